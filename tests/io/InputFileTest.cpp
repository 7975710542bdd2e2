/*
 * Checks how InputFile opens and reads input under an upper bound in bytes, with regular files,
 * devices, FIFOs, folders and files that cannot be read. A test calls Open with a path and a
 * bound, then Read or ReadAll, and looks at outcome() for the reason and at taken() for the bytes
 * consumed; ReadInputFile does both steps in one call. A regular file can be refused by its length
 * on opening, whereas other inputs have to be counted while they are read. Fifo supplies an input
 * whose end and delays the test controls.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "io/InputFile.h"
#include "tests/support/TempDir.h"

namespace zelvor {
namespace {

namespace fs = std::filesystem;
using testing_support::TempDir;

constexpr uint64_t kMiB = uint64_t{1} << 20;

// Extra text for failure messages, so that a failed check also shows the status, the errno and the
// wording.
std::string Describe(const ReadOutcome& o) {
  return std::to_string(static_cast<int>(o.status)) + " errno " + std::to_string(o.error) + ": " + o.what;
}

TEST(InputFile, ReadsARegularFileByItsLengthUpToTheBound) {
  TempDir dir;
  // The length of 17 is given because of the zero byte inside: 10 bytes up to \xFF and 7 after it.
  // The literal is split there, since the digits of "20" would otherwise be read as part of the
  // hexadecimal escape.
  const std::string bytes("10,0.5\r\n\0\xFF" "20,0.7\n", 17);
  const std::string path = dir.Write("points.csv", bytes);
  const struct {
    uint64_t bound;
    ReadStatus status;
  } cases[] = {
      {bytes.size() + 1, ReadStatus::Ok},
      {bytes.size(), ReadStatus::Ok},  // the bound itself is allowed
      {bytes.size() - 1, ReadStatus::TooLarge},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("bound " + std::to_string(c.bound));
    InputFile in;
    const bool opened = in.Open(path, c.bound);
    EXPECT_EQ(in.outcome().status, c.status) << Describe(in.outcome());
    if (!opened) {
      EXPECT_EQ(in.outcome().what, "too large (more than " + std::to_string(c.bound) + " bytes)");
      EXPECT_FALSE(in.isOpen());
      EXPECT_EQ(in.taken(), 0u) << "refused by its length, not by reading";
      continue;
    }
    EXPECT_TRUE(in.regular());
    EXPECT_EQ(in.length(), bytes.size());
    // Shows that ReadAll appends to what the string already holds.
    std::string out = "kept ";
    ASSERT_TRUE(in.ReadAll(out)) << Describe(in.outcome());
    EXPECT_EQ(out, "kept " + bytes);
    EXPECT_EQ(in.taken(), bytes.size());
  }
}

TEST(InputFile, RefusesASparseFileBeyondTheBoundWithoutReadingIt) {
  TempDir dir;
  const std::string path = dir.Write("huge.csv", "");
  fs::resize_file(path, 1024 * kMiB + 1);  // nothing is written, nothing may be read
  InputFile in;
  EXPECT_FALSE(in.Open(path, 1024 * kMiB));
  EXPECT_EQ(in.outcome().status, ReadStatus::TooLarge);
  // A bound of whole MiB is worded in MiB, while the odd ones in the test above are worded in
  // bytes.
  EXPECT_EQ(in.outcome().what, "too large (more than 1024 MiB)");
  EXPECT_EQ(in.taken(), 0u);
  EXPECT_FALSE(in.isOpen());

  // Unlike InputFile::ReadAll, this function does not append: the old text is gone even though
  // nothing could be read.
  std::string out = "old";
  const ReadOutcome whole = ReadInputFile(path, 1024 * kMiB, out);
  EXPECT_EQ(whole.status, ReadStatus::TooLarge);
  EXPECT_EQ(out, "");
}

TEST(InputFile, ReadsToTheEndWhateverTheLengthSaid) {
  // The file grows after it was opened: the bound still holds.
  const struct {
    uint64_t bound;
    ReadStatus status;
  } cases[] = {{40, ReadStatus::Ok}, {30, ReadStatus::Ok}, {29, ReadStatus::TooLarge}};
  for (const auto& c : cases) {
    SCOPED_TRACE("bound " + std::to_string(c.bound));
    // A folder of its own for each bound, because the file has grown by the end of a round.
    TempDir dir;
    const std::string path = dir.Write("growing.csv", "0123456789");
    InputFile in;
    ASSERT_TRUE(in.Open(path, c.bound)) << Describe(in.outcome());
    EXPECT_EQ(in.length(), 10u);
    // Adds 20 bytes to the 10 known at opening, so 30 are there to read: a bound of 30 is just
    // enough and one of 29 is not.
    std::ofstream(path, std::ios::binary | std::ios::app) << "abcdefghijklmnopqrst";
    std::string out;
    EXPECT_EQ(in.ReadAll(out), c.status == ReadStatus::Ok);
    EXPECT_EQ(in.outcome().status, c.status) << Describe(in.outcome());
    if (c.status == ReadStatus::Ok) {
      EXPECT_EQ(out, "0123456789abcdefghijklmnopqrst");
    } else {
      // Reading stops one byte past the bound, which is enough to know that it is exceeded.
      EXPECT_EQ(in.taken(), c.bound + 1);
    }
  }
}

TEST(InputFile, RefusesAFolderAndAMissingFileNamingWhy) {
  TempDir dir;
  // The wording is compared in full, including the system's text for the error. A missing folder
  // on the way gives the same ENOENT as a missing file.
  const struct {
    std::string path;
    ReadStatus status;
    int error;
    std::string what;
  } cases[] = {
      {dir.path().string(), ReadStatus::Folder, 0, "is a folder, not a file"},
      {dir.In("missing.csv"), ReadStatus::CannotOpen, ENOENT, "cannot open: No such file or directory"},
      {dir.In("missing/points.csv"), ReadStatus::CannotOpen, ENOENT, "cannot open: No such file or directory"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    InputFile in;
    EXPECT_FALSE(in.Open(c.path, kMiB));
    EXPECT_EQ(in.outcome().status, c.status);
    EXPECT_EQ(in.outcome().error, c.error);
    EXPECT_EQ(in.outcome().what, c.what);
    EXPECT_FALSE(in.isOpen());
    std::string out;
    const ReadOutcome whole = ReadInputFile(c.path, kMiB, out);
    EXPECT_EQ(whole.status, c.status);
    EXPECT_EQ(whole.what, c.what);
  }
}

TEST(InputFile, ReportsAReadThatFails) {
  // Opens, but nothing is mapped at its start.
  InputFile in;
  // On Linux this file stands for the process's own memory, with the offset as address, and the
  // read starts at address 0.
  ASSERT_TRUE(in.Open("/proc/self/mem", kMiB)) << Describe(in.outcome());
  std::string out;
  EXPECT_FALSE(in.ReadAll(out));
  EXPECT_EQ(in.outcome().status, ReadStatus::CannotRead);
  EXPECT_EQ(in.outcome().error, EIO);
  EXPECT_EQ(in.outcome().what, "cannot read: Input/output error");
}

TEST(InputFile, ReadsAnEmptyDevice) {
  InputFile in;
  // Even a bound of 0 admits an input that turns out to be empty, since not a single byte exceeds
  // it.
  ASSERT_TRUE(in.Open("/dev/null", 0)) << Describe(in.outcome());
  EXPECT_FALSE(in.regular());
  std::string out;
  EXPECT_TRUE(in.ReadAll(out)) << Describe(in.outcome());
  EXPECT_EQ(out, "");
}

TEST(InputFile, ReadsAnEndlessDeviceOneBytePastTheBoundAtMost) {
  InputFile in;
  ASSERT_TRUE(in.Open("/dev/zero", 10)) << Describe(in.outcome());
  char buf[4];
  size_t got = 0;
  // Two reads of 4 bytes make 8 of the 10 allowed.
  for (int k = 0; k < 2; ++k) {
    ASSERT_TRUE(in.Read(buf, sizeof buf, got)) << Describe(in.outcome());
    EXPECT_EQ(got, 4u);
  }
  // Two bytes are left within the bound: the third that shows it exceeded is
  // all that is asked for.
  EXPECT_FALSE(in.Read(buf, sizeof buf, got));
  // The failed read hands out nothing, although it did take 3 bytes, which makes 8 + 3 = 11 in
  // all.
  EXPECT_EQ(got, 0u);
  EXPECT_EQ(in.taken(), 11u);
  EXPECT_EQ(in.outcome().what, "too large (more than 10 bytes)");

  std::string out;
  const ReadOutcome whole = ReadInputFile("/dev/zero", 1000, out);
  EXPECT_EQ(whole.status, ReadStatus::TooLarge) << Describe(whole);
  EXPECT_LE(out.size(), 1001u);
}

// A FIFO whose writer has written `bytes` and gone: open for reading and
// writing first, so that neither end waits for the other.
class Fifo {
 public:
  Fifo(const TempDir& dir, const std::string& bytes) : path_(dir.In("fifo")) {
    if (mkfifo(path_.c_str(), 0600) != 0) {
      ADD_FAILURE() << "mkfifo: " << errno;
      return;
    }
    // On Linux, opening a FIFO for both directions returns at once, and the descriptor keeps the
    // bytes alive until the reader under test has opened its end.
    writer_ = open(path_.c_str(), O_RDWR | O_CLOEXEC);
    if (writer_ < 0) ADD_FAILURE() << "open fifo: " << errno;
    // Nobody reads yet, so the bytes must fit into the pipe's buffer, or this write would block.
    if (!bytes.empty() && write(writer_, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()))
      ADD_FAILURE() << "write fifo: " << errno;
  }
  ~Fifo() { CloseWriter(); }
  // May be called more than once: the -1 keeps the destructor from closing a number that may by
  // then belong to another file.
  void CloseWriter() {
    if (writer_ >= 0) close(writer_);
    writer_ = -1;
  }
  // Lent to the caller; the descriptor stays owned by this object.
  int writer() const { return writer_; }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
  int writer_ = -1;
};

TEST(InputFile, ReadsAFifoCountingAgainstTheBound) {
  const std::string bytes = "energy,coefficient\n100,1.5\n";
  const struct {
    uint64_t bound;
    ReadStatus status;
  } cases[] = {{bytes.size(), ReadStatus::Ok}, {bytes.size() - 1, ReadStatus::TooLarge}};
  // The text has 27 bytes, so the bounds are 27 and 26. A FIFO has no length to check on opening,
  // so Open succeeds in both rounds and the excess shows during reading.
  for (const auto& c : cases) {
    SCOPED_TRACE("bound " + std::to_string(c.bound));
    TempDir dir;
    Fifo fifo(dir, bytes);
    InputFile in;
    ASSERT_TRUE(in.Open(fifo.path(), c.bound)) << Describe(in.outcome());
    // Must follow Open: with no end held open the buffered bytes would be lost. Left open, it
    // would keep ReadAll waiting for more.
    fifo.CloseWriter();  // the end of the input, once the buffered bytes are read
    EXPECT_FALSE(in.regular());
    std::string out;
    EXPECT_EQ(in.ReadAll(out), c.status == ReadStatus::Ok);
    EXPECT_EQ(in.outcome().status, c.status) << Describe(in.outcome());
    if (c.status == ReadStatus::Ok) {
      EXPECT_EQ(out, bytes);
    }
  }
}

// Atomic, because a signal handler changes it while the test runs.
std::atomic<int> g_interruptions{0};
void CountInterruption(int) { ++g_interruptions; }

TEST(InputFile, AnInterruptedReadIsTakenUpAgain) {
  TempDir dir;
  // Empty but with its writer open, so the read below blocks instead of meeting the end of the
  // input.
  Fifo fifo(dir, "");
  InputFile in;
  ASSERT_TRUE(in.Open(fifo.path(), kMiB)) << Describe(in.outcome());
  struct sigaction action {}, before {};
  action.sa_handler = CountInterruption;  // no SA_RESTART: the blocked read fails with EINTR
  sigemptyset(&action.sa_mask);
  ASSERT_EQ(sigaction(SIGUSR1, &action, &before), 0);
  g_interruptions = 0;
  // The signal is aimed at this very thread; one sent to the process could be handled by the
  // helper and leave the read undisturbed.
  const pthread_t reader = pthread_self();
  const int writer = fifo.writer();
  // The writer always writes in the end, so the read below cannot wait forever.
  std::thread late([reader, writer] {
    // The first pause lets the reader block, the second leaves it interrupted with still nothing
    // to read, so it has to wait again to get the bytes.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    pthread_kill(reader, SIGUSR1);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    if (write(writer, "late", 4) != 4) std::abort();
  });
  char buf[16];
  size_t got = 0;
  const bool ok = in.Read(buf, sizeof buf, got);
  // The helper has finished before the old handler returns, so its signal cannot meet the default
  // action, which would end the process.
  late.join();
  sigaction(SIGUSR1, &before, nullptr);
  EXPECT_TRUE(ok) << Describe(in.outcome());
  EXPECT_EQ(std::string(buf, got), "late");
  // Confirms that the signal did arrive; otherwise the test would pass without any interruption.
  EXPECT_EQ(g_interruptions, 1);
}

bool IsRoot() { return geteuid() == 0; }

// In a child, as an unprivileged user when run as root: root may read anything.
[[noreturn]] void OpenAsUser(const std::string& path) {
  constexpr uid_t kNobody = 65534;
  // Exit code 3 keeps a failure to change user apart from 1, a wrong outcome. The user id goes
  // last, as the groups can no longer be changed after it.
  if (IsRoot() && (setgroups(0, nullptr) != 0 || setgid(kNobody) != 0 || setuid(kNobody) != 0)) std::_Exit(3);
  InputFile in;
  const bool opened = in.Open(path, kMiB);
  // Goes to stderr because that is where the death test looks for its expected text.
  std::fprintf(stderr, "%s\n", in.outcome().what.c_str());
  std::_Exit(!opened && in.outcome().status == ReadStatus::CannotOpen && in.outcome().error == EACCES ? 0 : 1);
}

TEST(InputFile, RefusesAFileThatMayNotBeRead) {
  TempDir dir;
  const std::string path = dir.Write("secret.csv", "10,0.5\n");
  // The folder may be passed through by anyone; the file alone is closed.
  ASSERT_EQ(chmod(dir.path().c_str(), 0711), 0);
  // No permission bits at all, so even the owner is refused unless root.
  ASSERT_EQ(chmod(path.c_str(), 0), 0);
  // The statement runs in a child process, so giving up root there does not affect the tests that
  // follow. Both the exit code and the message must match.
  EXPECT_EXIT(OpenAsUser(path), ::testing::ExitedWithCode(0), "cannot open: Permission denied");
}

}  // namespace
}  // namespace zelvor
