#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/Files.h"
#include "io/AtomicFile.h"

namespace zelvor {
namespace {

namespace fs = std::filesystem;

using testing_support::ReadAll;

void WriteRaw(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

mode_t ModeOf(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(stat(path.c_str(), &st), 0) << path;
  return st.st_mode & 07777;
}

mode_t CurrentUmask() {
  const mode_t m = umask(022);
  umask(m);
  return m;
}

// Every test works in a fresh folder, so leftover temporary files show up.
class AtomicFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string tmpl = (fs::temp_directory_path() / "zelvor-io-XXXXXX").string();
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    dir_ = tmpl;
  }
  void TearDown() override {
    chmod(dir_.c_str(), 0700);
    fs::remove_all(dir_);
  }
  std::string In(const std::string& name) const { return dir_ + "/" + name; }
  std::vector<std::string> Entries() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir_)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

  std::string dir_;
};

TEST_F(AtomicFileTest, CreatesANewFileWithTheUsualMode) {
  const std::string bytes = std::string("***\r\xC5\xED\xE5\xF0\xE3\xE8\xFF\r", 12) + std::string(1, '\0') + "end";
  const WriteOutcome out = WriteFileAtomically(In("report.txt"), bytes);
  ASSERT_TRUE(out.ok()) << out.reason;
  EXPECT_EQ(ReadAll(In("report.txt")), bytes);
  EXPECT_EQ(ModeOf(In("report.txt")), 0666 & ~CurrentUmask());
  EXPECT_EQ(Entries(), std::vector<std::string>{"report.txt"});
}

TEST_F(AtomicFileTest, EmptyBytesGiveAnEmptyFile) {
  WriteRaw(In("old.txt"), "previous content");
  ASSERT_TRUE(WriteFileAtomically(In("old.txt"), "").ok());
  EXPECT_EQ(fs::file_size(In("old.txt")), 0u);
}

TEST_F(AtomicFileTest, ReplacesAnExistingFileKeepingItsPermissions) {
  WriteRaw(In("r.txt"), "a much longer previous content than the new one");
  ASSERT_EQ(chmod(In("r.txt").c_str(), 0640), 0);
  struct stat before {};
  stat(In("r.txt").c_str(), &before);
  ASSERT_TRUE(WriteFileAtomically(In("r.txt"), "new").ok());
  EXPECT_EQ(ReadAll(In("r.txt")), "new");
  EXPECT_EQ(ModeOf(In("r.txt")), 0640u);
  struct stat after {};
  stat(In("r.txt").c_str(), &after);
  EXPECT_NE(after.st_ino, before.st_ino) << "replaced in place, not through a new file";
  EXPECT_EQ(Entries(), std::vector<std::string>{"r.txt"});
}

TEST_F(AtomicFileTest, RelativePathInTheCurrentFolder) {
  const fs::path cwd = fs::current_path();
  fs::current_path(dir_);
  const WriteOutcome out = WriteFileAtomically("here.txt", "x");
  fs::current_path(cwd);
  ASSERT_TRUE(out.ok()) << out.reason;
  EXPECT_EQ(ReadAll(In("here.txt")), "x");
  EXPECT_EQ(Entries(), std::vector<std::string>{"here.txt"});
}

TEST_F(AtomicFileTest, ThroughASymbolicLinkTheTargetIsReplaced) {
  fs::create_directory(In("sub"));
  WriteRaw(In("sub/target.txt"), "old");
  chmod(In("sub/target.txt").c_str(), 0604);
  fs::create_symlink("sub/target.txt", In("relative-link"));
  fs::create_symlink(In("relative-link"), In("absolute-link"));  // a chain of two
  ASSERT_TRUE(WriteFileAtomically(In("absolute-link"), "new").ok());
  EXPECT_TRUE(fs::is_symlink(In("absolute-link")));
  EXPECT_TRUE(fs::is_symlink(In("relative-link")));
  EXPECT_EQ(ReadAll(In("sub/target.txt")), "new");
  EXPECT_EQ(ModeOf(In("sub/target.txt")), 0604u);
  EXPECT_EQ(Entries(), (std::vector<std::string>{"absolute-link", "relative-link", "sub"}));
  EXPECT_EQ(fs::directory_iterator(In("sub"))->path().filename(), "target.txt");
}

TEST_F(AtomicFileTest, ADanglingLinkGetsItsTargetCreated) {
  fs::create_symlink("missing.txt", In("link"));
  ASSERT_TRUE(WriteFileAtomically(In("link"), "made").ok());
  EXPECT_TRUE(fs::is_symlink(In("link")));
  EXPECT_EQ(ReadAll(In("missing.txt")), "made");
}

TEST_F(AtomicFileTest, DevicesAreWrittenDirectlyAndNeverReplaced) {
  ASSERT_TRUE(WriteFileAtomically("/dev/null", "discarded").ok());
  struct stat st {};
  ASSERT_EQ(stat("/dev/null", &st), 0);
  EXPECT_TRUE(S_ISCHR(st.st_mode));

  fs::create_symlink("/dev/null", In("null-link"));
  ASSERT_TRUE(WriteFileAtomically(In("null-link"), "discarded").ok());
  EXPECT_TRUE(fs::is_symlink(In("null-link")));
}

TEST_F(AtomicFileTest, APipeIsWrittenDirectly) {
  ASSERT_EQ(mkfifo(In("fifo").c_str(), 0600), 0);
  std::string received;
  std::thread reader([&] { received = ReadAll(In("fifo")); });
  const WriteOutcome out = WriteFileAtomically(In("fifo"), "through the pipe");
  reader.join();
  ASSERT_TRUE(out.ok()) << out.reason;
  EXPECT_EQ(received, "through the pipe");
  EXPECT_TRUE(fs::is_fifo(In("fifo")));
}

TEST_F(AtomicFileTest, AFullDeviceIsAWriteError) {
  const WriteOutcome out = WriteFileAtomically("/dev/full", std::string(100000, 'x'));
  EXPECT_EQ(out.status, WriteStatus::CannotWrite);
  EXPECT_NE(out.reason.find("/dev/full"), std::string::npos) << out.reason;
}

TEST_F(AtomicFileTest, PathsThatCannotBeCreatedCannotBeOpened) {
  struct Case {
    std::string path;
  };
  const Case cases[] = {
      {In("no-such-folder/report.txt")},
      {"/proc/zelvor-report.txt"},  // not even root may create files here
      {In("")},                     // the folder itself
      {""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    const WriteOutcome out = WriteFileAtomically(c.path, "x");
    EXPECT_EQ(out.status, WriteStatus::CannotOpen);
    EXPECT_FALSE(out.reason.empty());
  }
  EXPECT_TRUE(Entries().empty());
}

// Root writes into read-only folders, so as root the write is made by a child
// that has dropped to an unprivileged user; the status is its exit code.
int StatusOfWriteWithoutPrivileges(const std::string& path, const std::string& bytes) {
  if (geteuid() != 0) return static_cast<int>(WriteFileAtomically(path, bytes).status);
  const pid_t child = fork();
  if (child < 0) return -1;
  if (child == 0) {
    if (setgid(65534) != 0 || setuid(65534) != 0) _exit(100);
    _exit(static_cast<int>(WriteFileAtomically(path, bytes).status));
  }
  int status = 0;
  if (waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

TEST_F(AtomicFileTest, ReadOnlyFolderKeepsTheOldFile) {
  WriteRaw(In("kept.txt"), "old content");
  ASSERT_EQ(chmod(In("kept.txt").c_str(), 0666), 0);  // the file itself may be written
  ASSERT_EQ(chmod(dir_.c_str(), 0555), 0);
  const int status = StatusOfWriteWithoutPrivileges(In("kept.txt"), "new content");
  if (status == 100) GTEST_SKIP() << "cannot drop root privileges here";
  EXPECT_EQ(status, static_cast<int>(WriteStatus::CannotOpen));
  EXPECT_EQ(ReadAll(In("kept.txt")), "old content");
  EXPECT_EQ(StatusOfWriteWithoutPrivileges(In("fresh.txt"), "x"),
            static_cast<int>(WriteStatus::CannotOpen));
  EXPECT_EQ(Entries(), std::vector<std::string>{"kept.txt"});
}

TEST_F(AtomicFileTest, ReadOnlyFileInAWritableFolderIsNotReplaced) {
  WriteRaw(In("locked.txt"), "old content");
  ASSERT_EQ(chmod(In("locked.txt").c_str(), 0444), 0);
  ASSERT_EQ(chmod(dir_.c_str(), 0777), 0);  // a rename would be allowed
  const int status = StatusOfWriteWithoutPrivileges(In("locked.txt"), "new content");
  if (status == 100) GTEST_SKIP() << "cannot drop root privileges here";
  EXPECT_EQ(status, static_cast<int>(WriteStatus::CannotOpen));
  EXPECT_EQ(ReadAll(In("locked.txt")), "old content");
  EXPECT_EQ(Entries(), std::vector<std::string>{"locked.txt"});
}

// A write that fails halfway (here: beyond the file size limit) leaves the
// old content and no temporary file. Runs in a child, which takes the limit.
TEST_F(AtomicFileTest, AFailedWriteKeepsTheOldContent) {
  WriteRaw(In("kept.txt"), "old content");
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{16, 16};
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(100);
    const WriteOutcome out = WriteFileAtomically(In("kept.txt"), std::string(4096, 'n'));
    _exit(static_cast<int>(out.status));
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), static_cast<int>(WriteStatus::CannotWrite));
  EXPECT_EQ(ReadAll(In("kept.txt")), "old content");
  EXPECT_EQ(Entries(), std::vector<std::string>{"kept.txt"});
}

}  // namespace
}  // namespace zelvor
