// The atomic writer's temporary files on an ending signal and at quitting.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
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

// A file with a second name is overwritten in place: an ending signal waits
// until it is whole again, old or new, and then ends the program.
TEST_F(OwnedTemporariesTest, AnEndingSignalWaitsUntilAFileWrittenInPlaceIsWhole) {
  const struct {
    const char* name;
    bool commit;  // after the signal: commit, or go on writing
    std::string expected;
  } cases[] = {
      {"going on writing puts the old bytes back", false, "old content"},
      {"a commit completes the new content", true, std::string(200000, 'n')},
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
      file.Write(std::string(200000, 'n'));  // past the buffer: the file is half overwritten
      kill(getpid(), SIGTERM);
      std::ofstream(In("w/held")) << "the signal waited";
      if (c.commit) {
        file.Commit();
      } else {
        file.Write(std::string(200000, 'm'));
      }
      _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status)) << "exited with " << WEXITSTATUS(status);
    EXPECT_EQ(WTERMSIG(status), SIGTERM);
    EXPECT_TRUE(std::filesystem::exists(In("w/held"))) << "the signal did not wait";
    for (const char* name : {"w/hl.txt", "w/other.txt"}) {
      const std::string bytes = ReadAll(In(name));
      EXPECT_TRUE(bytes == c.expected) << name << " holds " << bytes.size() << " bytes, starting '"
                                       << bytes.substr(0, 12) << "'";
    }
  }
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
