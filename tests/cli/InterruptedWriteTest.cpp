// Outputs that an ending signal or a second writer meets halfway: the
// visible file stays whole and nothing hidden is left beside it.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/RunCli.h"
#include "tests/support/TempDir.h"

namespace zelvor {
namespace {

namespace fs = std::filesystem;
using testing_support::ReadAll;
using testing_support::RunCli;
using testing_support::RunResult;
using testing_support::TempDir;

// Starts zelvor-cli with `args`, its output and messages thrown away.
pid_t StartCli(const std::vector<std::string>& args) {
  std::vector<std::string> words = {ZELVOR_CLI};
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    const int null = open("/dev/null", O_RDWR);
    dup2(null, 1);
    dup2(null, 2);
    execv(argv[0], argv.data());
    _exit(127);
  }
  return pid;
}

bool HasTemporary(const fs::path& folder, const std::string& target = "out.txt") {
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(folder, ec))
    if (e.path().filename().string().rfind("." + target + ".tmp-", 0) == 0) return true;
  return false;
}

// The theory at a million steps a point: minutes of computation for the export.
std::vector<std::string> SlowExport(const std::string& format, const std::string& out) {
  return {"export", "--model", "specified", "--param", "iterations=1000000", "--from", "100", "--to", "2000",
          "--step", "1", "--format", format, "--output", out};
}

TEST(InterruptedWrite, AnEndingSignalLeavesTheOldFileAndNoTemporary) {
  for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
    SCOPED_TRACE(strsignal(signal));
    TempDir dir("zelvor interrupted ");
    dir.Write("out.txt", "old report");
    // A run may finish between the sight of its temporary file and the signal: then again.
    bool interrupted = false;
    for (int attempt = 0; attempt < 5 && !interrupted; ++attempt) {
      const pid_t pid = StartCli({"calc", "--N", "1000000", "--output", dir.In("out.txt")});
      ASSERT_GT(pid, 0);
      const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
      bool seen = false;
      int status = 0;
      while (!seen && std::chrono::steady_clock::now() < until && waitpid(pid, &status, WNOHANG) == 0) {
        seen = HasTemporary(dir.path());
        if (!seen) std::this_thread::sleep_for(std::chrono::microseconds(200));
      }
      if (seen) {
        kill(pid, signal);
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
      } else if (std::chrono::steady_clock::now() >= until) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
        FAIL() << "the run neither wrote nor ended within 60 s";
      }
      if (WIFEXITED(status)) {
        ASSERT_EQ(WEXITSTATUS(status), 0);
        dir.Write("out.txt", "old report");  // it finished first: the old content again
        continue;
      }
      ASSERT_TRUE(WIFSIGNALED(status));
      EXPECT_EQ(WTERMSIG(status), signal) << "the program must end by the signal it got";
      interrupted = true;
    }
    ASSERT_TRUE(interrupted) << "no run was caught in the middle of its write";
    EXPECT_EQ(dir.Names(), std::vector<std::string>{"out.txt"});
    EXPECT_EQ(dir.Read("out.txt"), "old report");
  }
}

// The PyECLOUD file too is a temporary of the program's own beside its
// target, removed by the signal: nothing in the temporary folder, nothing
// beside the file, and the old file as it was.
TEST(InterruptedWrite, AnInterruptedPyecloudExportLeavesTheOldFileAndNoTemporary) {
  TempDir dir("zelvor interrupted mat ");
  TempDir tmp("zelvor tmpdir ");
  dir.Write("sey.mat", "old file");
  std::vector<std::string> words = {"env", "TMPDIR=" + tmp.path().string(), ZELVOR_CLI};
  const std::vector<std::string> args = SlowExport("pyecloud", dir.In("sey.mat"));
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    execvp("env", argv.data());
    _exit(127);
  }
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!HasTemporary(dir.path(), "sey.mat") && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  kill(pid, SIGTERM);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFSIGNALED(status)) << "the export ended before the signal: " << status;
  EXPECT_EQ(WTERMSIG(status), SIGTERM);
  EXPECT_EQ(dir.Names(), std::vector<std::string>{"sey.mat"});
  EXPECT_EQ(dir.Read("sey.mat"), "old file");
  EXPECT_TRUE(tmp.Names().empty());
}

// A target with a second name is written in place, and only once the
// curve is complete: a signal during the computation ends it at once.
TEST(InterruptedWrite, AnInPlaceExportStopsWithinASecondOfTheSignal) {
  for (const char* format : {"vsim", "pyecloud"}) {
    SCOPED_TRACE(format);
    TempDir dir("zelvor in place ");
    dir.Write("hl.out", "old file");
    fs::create_hard_link(dir / "hl.out", dir / "other.out");
    const pid_t pid = StartCli(SlowExport(format, dir.In("hl.out")));
    ASSERT_GT(pid, 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));  // well into the computation
    const auto sent = std::chrono::steady_clock::now();
    kill(pid, SIGTERM);
    int status = 0;
    // A signal held for the whole computation would wait minutes: not waited for.
    while (waitpid(pid, &status, WNOHANG) == 0 && std::chrono::steady_clock::now() - sent < std::chrono::seconds(10))
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    const auto took = std::chrono::steady_clock::now() - sent;
    if (took >= std::chrono::seconds(10)) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      FAIL() << "the export went on for 10 s after the signal";
    }
    ASSERT_TRUE(WIFSIGNALED(status)) << "the export ended before the signal: " << status;
    EXPECT_EQ(WTERMSIG(status), SIGTERM);
    EXPECT_LT(took, std::chrono::seconds(1));
    EXPECT_EQ(dir.Read("hl.out"), "old file");
    EXPECT_EQ(dir.Read("other.out"), "old file");
    EXPECT_EQ(dir.Names(), (std::vector<std::string>{"hl.out", "other.out"}));
  }
}

// Two runs write one file that has a second name, so both write it in place:
// one waits for the other, and the file ends as one run's whole report.
TEST(InterruptedWrite, TwoRunsWritingOneLinkedFileLeaveOneWholeReport) {
  TempDir dir("zelvor linked ");
  const std::vector<std::string> first = {"calc", "--N", "200000", "--Eo", "90"};
  const std::vector<std::string> second = {"calc", "--N", "150000", "--W", "12"};
  const RunResult a = RunCli(first), b = RunCli(second);
  ASSERT_EQ(a.status, 0) << a.err;
  ASSERT_EQ(b.status, 0) << b.err;
  ASSERT_NE(a.out, b.out);
  for (int attempt = 0; attempt < 4; ++attempt) {
    SCOPED_TRACE(attempt);
    fs::remove(dir / "other.txt");
    dir.Write("hl.txt", "old");
    fs::create_hard_link(dir / "hl.txt", dir / "other.txt");
    RunResult ra, rb;
    const auto run = [&dir](std::vector<std::string> args, RunResult& into) {
      args.insert(args.end(), {"--output", dir.In("hl.txt")});
      into = RunCli(args);
    };
    std::thread one(run, first, std::ref(ra)), two(run, second, std::ref(rb));
    one.join();
    two.join();
    EXPECT_EQ(ra.status, 0) << ra.err;
    EXPECT_EQ(rb.status, 0) << rb.err;
    const std::string written = dir.Read("hl.txt");
    EXPECT_TRUE(written == a.out || written == b.out) << "the two reports' bytes are mixed";
    EXPECT_TRUE(dir.Read("other.txt") == written) << "the second name shows other bytes";
    EXPECT_EQ(dir.Names(), (std::vector<std::string>{"hl.txt", "other.txt"}));
  }
}

}  // namespace
}  // namespace zelvor
