// The atomic writer's temporary files on an ending signal and at quitting.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "io/AtomicFile.h"
#include "io/OwnedTemporaries.h"
#include "tests/support/Files.h"
#include "tests/support/TempDir.h"

namespace zelvor {
namespace {

using testing_support::ReadAll;

class OwnedTemporariesTest : public ::testing::Test {
 protected:
  std::string In(const std::string& name) const { return folder_.In(name); }
  testing_support::TempDir folder_{"zelvor signals 'q\" "};
};

// Writes that have not been committed when the signal comes: more than one
// block of owned paths, replacing an old file and making new ones, some of
// them past the writer's buffer so their temporary files hold bytes.
constexpr int kWriters = 40;

[[noreturn]] void WriteThenSignal(const std::string& folder, int signal, bool ignored) {
  if (ignored) ::signal(signal, SIG_IGN);
  RemoveTemporariesOnSignals();
  std::vector<AtomicFile> files(kWriters);
  for (int k = 0; k < kWriters; ++k) {
    const std::string name = k == 0 ? "old.txt" : "new-" + std::to_string(k) + ".txt";
    if (!files[k].Open(folder + "/" + name).ok()) _exit(3);
    files[k].Write(std::string(k % 2 == 0 ? 100000 : 10, 'n'));
  }
  kill(getpid(), signal);
  // Reached only when the signal is ignored: the writes complete as usual.
  for (AtomicFile& f : files)
    if (!f.Commit().ok()) _exit(4);
  _exit(0);
}

TEST_F(OwnedTemporariesTest, AnEndingSignalRemovesTheTemporariesAndStillEndsTheProgram) {
  const struct {
    int signal;
    bool ignored;
  } cases[] = {{SIGINT, false}, {SIGTERM, false}, {SIGHUP, false}, {SIGHUP, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(strsignal(c.signal)) + (c.ignored ? ", ignored" : ""));
    std::filesystem::remove_all(In("w"));
    std::filesystem::create_directory(In("w"));
    std::ofstream(In("w/old.txt")) << "old content";
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) WriteThenSignal(In("w"), c.signal, c.ignored);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(In("w"))) names.push_back(e.path().filename());
    if (c.ignored) {
      // The signal is still ignored, as the program's caller chose.
      ASSERT_TRUE(WIFEXITED(status)) << status;
      EXPECT_EQ(WEXITSTATUS(status), 0);
      EXPECT_EQ(names.size(), static_cast<size_t>(kWriters));
      EXPECT_EQ(ReadAll(In("w/old.txt")), std::string(100000, 'n'));
      continue;
    }
    ASSERT_TRUE(WIFSIGNALED(status)) << "exited with " << WEXITSTATUS(status);
    EXPECT_EQ(WTERMSIG(status), c.signal);
    EXPECT_EQ(names, std::vector<std::string>{"old.txt"});
    EXPECT_EQ(ReadAll(In("w/old.txt")), "old content");
  }
}

// A file with a second name is overwritten in place, and only at the commit:
// a signal before it ends the program at once; one during the commit's copy
// waits until the old bytes are back, then ends the program.
TEST_F(OwnedTemporariesTest, AnEndingSignalMeetsAFileWrittenInPlaceWhole) {
  const struct {
    const char* name;
    bool duringCommit;
  } cases[] = {
      {"before the commit nothing is overwritten and nothing waits", false},
      {"during the commit's copy the old bytes go back first", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(In("w"));
    std::filesystem::create_directory(In("w"));
    std::ofstream(In("w/hl.txt")) << "old content";
    std::filesystem::create_hard_link(In("w/hl.txt"), In("w/other.txt"));
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      RemoveTemporariesOnSignals();
      AtomicFile file;
      if (!file.Open(In("w/hl.txt")).ok()) _exit(3);
      file.Write(std::string(200000, 'n'));  // past the buffer
      // Another hold stands for the commit's copy being under way when the signal comes.
      EndingSignalHold underway;
      if (c.duringCommit) underway.Take();
      kill(getpid(), SIGTERM);
      const bool committed = file.Commit().ok();
      std::ofstream(In("w/held")) << (committed ? "committed" : "put back");
      underway.Release();
      _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status)) << "exited with " << WEXITSTATUS(status);
    EXPECT_EQ(WTERMSIG(status), SIGTERM);
    if (c.duringCommit) {
      EXPECT_EQ(ReadAll(In("w/held")), "put back");
    } else {
      EXPECT_FALSE(std::filesystem::exists(In("w/held"))) << "the signal waited for nothing";
    }
    for (const char* name : {"w/hl.txt", "w/other.txt"}) EXPECT_EQ(ReadAll(In(name)), "old content") << name;
  }
}

// The file size limit (ulimit -f) would end the program by SIGXFSZ at its
// default, leaving the temporary behind; the write fails and says so instead.
TEST_F(OwnedTemporariesTest, AWritePastTheFileSizeLimitFailsAndLeavesNothing) {
  std::ofstream(In("old.txt")) << "old content";
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::signal(SIGXFSZ, SIG_DFL);
    RemoveTemporariesOnSignals();
    const rlimit limit{4096, 4096};
    setrlimit(RLIMIT_FSIZE, &limit);
    const WriteOutcome o = WriteFileAtomically(In("old.txt"), std::string(100000, 'n'));
    _exit(o.error == EFBIG ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(folder_.Names(), std::vector<std::string>{"old.txt"});
  EXPECT_EQ(ReadAll(In("old.txt")), "old content");
}

TEST_F(OwnedTemporariesTest, QuittingRemovesTheTemporariesAndTheirWritesFail) {
  std::ofstream(In("old.txt")) << "old content";
  AtomicFile replacing, creating;
  ASSERT_TRUE(replacing.Open(In("old.txt")).ok());
  ASSERT_TRUE(creating.Open(In("new.txt")).ok());
  replacing.Write(std::string(100000, 'n'));
  RemoveOwnedTemporaries();
  EXPECT_EQ(folder_.Names(), std::vector<std::string>{"old.txt"});
  EXPECT_EQ(replacing.Commit().status, WriteStatus::CannotWrite);
  EXPECT_EQ(creating.Commit().status, WriteStatus::CannotWrite);
  EXPECT_EQ(ReadAll(In("old.txt")), "old content");
  EXPECT_EQ(folder_.Names(), std::vector<std::string>{"old.txt"});
  // The entries are free again: a later write is owned and commits as usual.
  ASSERT_TRUE(WriteFileAtomically(In("old.txt"), "new").ok());
  EXPECT_EQ(ReadAll(In("old.txt")), "new");
}

// A relative target is removed by its whole path, wherever the program has gone since.
TEST_F(OwnedTemporariesTest, ARelativeTemporaryIsRemovedAfterAChangeOfFolder) {
  const std::filesystem::path before = std::filesystem::current_path();
  std::filesystem::current_path(folder_.path());
  AtomicFile file;
  ASSERT_TRUE(file.Open("relative.txt").ok());
  std::filesystem::current_path("/");
  RemoveOwnedTemporaries();
  std::filesystem::current_path(before);
  EXPECT_TRUE(folder_.Names().empty());
}

}  // namespace
}  // namespace zelvor
