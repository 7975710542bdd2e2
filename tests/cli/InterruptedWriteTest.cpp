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

bool HasTemporary(const fs::path& folder) {
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(folder, ec))
    if (e.path().filename().string().rfind(".out.txt.tmp-", 0) == 0) return true;
  return false;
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
