/*
 * Checks that a write either puts the complete new bytes in a file or leaves the old ones, and
 * what happens with links, devices, pipes and full file systems. Tests hand a whole string to
 * WriteFileAtomically or drive an AtomicFile through Open, Write and Commit, then compare content,
 * mode, inode and the folder's listing. Where another user, a size limit or private mounts are
 * needed, InChild forks, prepares the child, runs the write there and brings the outcome back
 * through a pipe; a refused preparation turns into a skip. InPlaceTest repeats its tests over a
 * table of files that must keep their inode.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "io/AtomicFile.h"
#include "tests/support/Files.h"
#include "tests/support/TempDir.h"

namespace zelvor {
namespace {

namespace fs = std::filesystem;

using testing_support::ReadAll;

// Serves as user and as group id, both for children that give up root and for files given away.
constexpr uid_t kNobody = 65534;

// Uses a plain stream, so that preparing a test does not depend on the code under test. An
// existing file is truncated and keeps its inode. Errors are not reported, which the full file
// system's test relies on when it writes its filler.
void WriteRaw(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

// Follows symbolic links. If stat fails, the test is marked as failed and the caller gets a zeroed
// struct.
struct stat StatOf(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(stat(path.c_str(), &st), 0) << path;
  return st;
}

// The mask keeps the permission, set-id and sticky bits and drops the file type.
mode_t ModeOf(const std::string& path) { return StatOf(path).st_mode & 07777; }

// The mask can only be read by setting another, so the second call puts the old one back. It
// belongs to the whole process: a file made by another thread in between would get the wrong mode.
mode_t CurrentUmask() {
  const mode_t m = umask(022);
  umask(m);
  return m;
}

bool IsRoot() { return geteuid() == 0; }

// Every test works in a fresh folder, so leftover temporary files show up.
class AtomicFileTest : public ::testing::Test {
 protected:
  std::string In(const std::string& name) const { return dir_ + "/" + name; }
  // Sorted because a directory iterator has no fixed order; the tests compare with lists in
  // alphabetical order. An empty `sub` means the test's own folder.
  std::vector<std::string> Entries(const std::string& sub = "") const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(sub.empty() ? dir_ : In(sub)))
      names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

  // Children that drop to another user reach it once a test opens its mode.
  testing_support::TempDir folder_{"zelvor io 'q\" "};
  // Must stay below folder_: members are initialised in the order of their declaration, and this
  // one reads the other.
  const std::string dir_ = folder_.path().string();
};

// What a write made in a child process reported, and what the child saw after
// it (inside its own mounts or limits), carried back through a pipe.
struct ChildReport {
  bool skipped = false;
  std::string skipReason;
  // Stays Ok when the child gave no usable answer; InChild has then already added a test failure.
  WriteStatus status = WriteStatus::Ok;
  int error = 0;
  std::string reason;
  std::string seen;
};

// What a body hands back inside the child: the outcome of the write and whatever it read before
// exiting.
struct ChildWrite {
  WriteOutcome out;
  std::string seen;
};

// Tells a refusal from an answer. A child that ran its body exits with 0.
constexpr int kSkipExit = 100;

// Runs `body` in a child; `prepare` may refuse (returning a reason), which skips.
// The child has 30 s to answer.
ChildReport InChild(const std::function<std::string()>& prepare, const std::function<ChildWrite()>& body) {
  ChildReport report;
  int fds[2];
  if (pipe(fds) != 0) {
    ADD_FAILURE() << "pipe: " << errno;
    return report;
  }
  const pid_t child = fork();
  if (child < 0) {
    ADD_FAILURE() << "fork: " << errno;
    return report;
  }
  if (child == 0) {
    close(fds[0]);
    std::string message;
    // Runs in the child, so dropped rights, limits and mounts end with it and the test process
    // stays as it was.
    const std::string refused = prepare();
    int code = 0;
    if (!refused.empty()) {
      message = refused;
      code = kSkipExit;
    } else {
      const ChildWrite w = body();
      // A head line of status, error and two lengths, then both texts back to back. The lengths
      // let the texts hold blanks and newlines: with no reason and "old content" seen, the head
      // ends in "0 11".
      message = std::to_string(static_cast<int>(w.out.status)) + " " + std::to_string(w.out.error) + " " +
                std::to_string(w.out.reason.size()) + " " + std::to_string(w.seen.size()) + "\n" +
                w.out.reason + w.seen;
    }
    // One write may take only part of a long message, so it goes on from where the last one
    // stopped.
    for (size_t at = 0; at < message.size();) {
      const ssize_t n = write(fds[1], message.data() + at, message.size() - at);
      if (n <= 0) break;
      at += static_cast<size_t>(n);
    }
    // Not exit or return: the child is a copy of the test program and must neither go on with the
    // tests nor run the exit handlers and flush the output buffers it inherited.
    _exit(code);
  }
  // While the parent holds a writing end itself, its read would never see the end of the data.
  close(fds[1]);
  std::string text;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  bool timedOut = false;
  for (;;) {
    using std::chrono::milliseconds;
    // Worked out anew on each turn, so that the 30 s hold for the whole answer and not for each
    // piece of it.
    const auto left = std::chrono::duration_cast<milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      timedOut = true;
      break;
    }
    pollfd p{fds[0], POLLIN, 0};
    // Covers both a timeout and an interrupted call; the check at the top of the loop then decides
    // whether time is up.
    if (poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
    char buf[4096];
    const ssize_t n = read(fds[0], buf, sizeof buf);
    // Zero is the normal end: the child has exited and its writing end is closed.
    if (n <= 0) break;
    text.append(buf, static_cast<size_t>(n));
  }
  close(fds[0]);
  // Must come before waitpid, which would otherwise wait for a child that hangs. Waiting only
  // after the pipe is drained also matters, as a child with more text than the pipe holds would be
  // stuck in its write.
  if (timedOut) kill(child, SIGKILL);
  int status = 0;
  waitpid(child, &status, 0);
  if (timedOut) {
    ADD_FAILURE() << "the child did not answer within 30 s";
    return report;
  }
  if (!WIFEXITED(status)) {
    ADD_FAILURE() << "the child ended by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : -1);
    return report;
  }
  // Checked before the text is taken apart, since a refusal is sent as bare text without a head
  // line.
  if (WEXITSTATUS(status) == kSkipExit) {
    report.skipped = true;
    report.skipReason = text;
    return report;
  }
  int st = 0;
  size_t reasonSize = 0, seenSize = 0;
  const size_t eol = text.find('\n');
  // The lengths must account for each byte after the head line, so an answer that was cut short is
  // caught here.
  if (eol == std::string::npos ||
      std::sscanf(text.c_str(), "%d %d %zu %zu", &st, &report.error, &reasonSize, &seenSize) != 4 ||
      text.size() != eol + 1 + reasonSize + seenSize) {
    ADD_FAILURE() << "the child's answer is garbled: " << text;
    return report;
  }
  report.status = static_cast<WriteStatus>(st);
  report.reason = text.substr(eol + 1, reasonSize);
  report.seen = text.substr(eol + 1 + reasonSize);
  return report;
}

// As root, the child drops to an unprivileged user: root may write where the
// tested user may not.
std::string DropPrivileges() {
  // Without root the caller is already an ordinary user, and the write runs under the caller's own
  // id.
  if (!IsRoot()) return "";
  // The order matters: once setuid has given up root, the process may no longer change its groups.
  // setgroups comes along because root's extra groups could still open files to the child.
  if (setgroups(0, nullptr) != 0 || setgid(kNobody) != 0 || setuid(kNobody) != 0)
    return "cannot drop root privileges here";
  return "";
}

// The write happens in the child only; the caller then looks at the files with its own rights.
ChildReport WriteAsUser(const std::string& path, const std::string& bytes) {
  return InChild(DropPrivileges, [&] { return ChildWrite{WriteFileAtomically(path, bytes), ""}; });
}

// The same, with writes beyond 16 bytes failing (EFBIG) halfway.
ChildReport WriteAsUserBeyondSizeLimit(const std::string& path, const std::string& bytes) {
  return InChild(
      [] {
        if (std::string refused = DropPrivileges(); !refused.empty()) return refused;
        // By default this signal ends the process when a write passes the limit. Ignored, it
        // leaves the write to fail with EFBIG.
        signal(SIGXFSZ, SIG_IGN);
        // The limit concerns files and not pipes, so a report longer than 16 bytes still gets back
        // to the parent.
        const rlimit limit{16, 16};
        return std::string(setrlimit(RLIMIT_FSIZE, &limit) == 0 ? "" : "cannot limit the file size");
      },
      [&] { return ChildWrite{WriteFileAtomically(path, bytes), ""}; });
}

TEST_F(AtomicFileTest, CreatesANewFileWithTheUsualMode) {
  // 16 bytes with carriage returns, values above 7F and a zero byte: they must arrive unchanged,
  // and the zero must not end them. The length 12 covers the first literal.
  const std::string bytes = std::string("***\r\xC5\xED\xE5\xF0\xE3\xE8\xFF\r", 12) + std::string(1, '\0') + "end";
  const WriteOutcome out = WriteFileAtomically(In("report.txt"), bytes);
  ASSERT_TRUE(out.ok()) << out.reason;
  EXPECT_EQ(ReadAll(In("report.txt")), bytes);
  // The mode an ordinary program's new file gets, 0644 under a mask of 022, rather than the 0600
  // that mkstemp gives a temporary file.
  EXPECT_EQ(ModeOf(In("report.txt")), 0666 & ~CurrentUmask());
  EXPECT_EQ(Entries(), std::vector<std::string>{"report.txt"});
}

TEST_F(AtomicFileTest, EmptyBytesGiveAnEmptyFile) {
  // Old content is needed here: with a new file, a write that skipped empty input without
  // truncating could go unnoticed.
  WriteRaw(In("old.txt"), "previous content");
  ASSERT_TRUE(WriteFileAtomically(In("old.txt"), "").ok());
  EXPECT_EQ(fs::file_size(In("old.txt")), 0u);
}

TEST_F(AtomicFileTest, ReplacesAnExistingFileKeepingItsPermissions) {
  WriteRaw(In("r.txt"), "a much longer previous content than the new one");
  // Differs from the 0644 a new file gets under the common mask, so a kept mode can be told from a
  // default one.
  ASSERT_EQ(chmod(In("r.txt").c_str(), 0640), 0);
  const struct stat before = StatOf(In("r.txt"));
  ASSERT_TRUE(WriteFileAtomically(In("r.txt"), "new").ok());
  EXPECT_EQ(ReadAll(In("r.txt")), "new");
  EXPECT_EQ(ModeOf(In("r.txt")), 0640u);
  // A new inode shows that another file was put under the name, so a reader that has the old one
  // open keeps the old bytes.
  EXPECT_NE(StatOf(In("r.txt")).st_ino, before.st_ino) << "replaced in place, not through a new file";
  EXPECT_EQ(Entries(), std::vector<std::string>{"r.txt"});
}

TEST_F(AtomicFileTest, ReplacementKeepsOwnerGroupAndSetIdBits) {
  if (!IsRoot()) GTEST_SKIP() << "giving a file to another owner needs root";
  WriteRaw(In("owned.txt"), "old");
  ASSERT_EQ(chown(In("owned.txt").c_str(), kNobody, kNobody), 0);
  // After chown, because a change of owner can clear the set-id bits on Linux. The code under test
  // meets the same rule when it gives the new file its owner and mode.
  ASSERT_EQ(chmod(In("owned.txt").c_str(), 06754), 0);
  ASSERT_TRUE(WriteFileAtomically(In("owned.txt"), "new").ok());
  const struct stat after = StatOf(In("owned.txt"));
  EXPECT_EQ(ReadAll(In("owned.txt")), "new");
  EXPECT_EQ(after.st_uid, kNobody);
  EXPECT_EQ(after.st_gid, kNobody);
  EXPECT_EQ(after.st_mode & 07777, 06754u);
}

TEST_F(AtomicFileTest, RelativePathInTheCurrentFolder) {
  const fs::path cwd = fs::current_path();
  fs::current_path(dir_);
  const WriteOutcome out = WriteFileAtomically("here.txt", "x");
  // Put back before the first assertion: a failed ASSERT returns at once, and the tests after it
  // would run in a folder that is about to go.
  fs::current_path(cwd);
  ASSERT_TRUE(out.ok()) << out.reason;
  EXPECT_EQ(ReadAll(In("here.txt")), "x");
  EXPECT_EQ(Entries(), std::vector<std::string>{"here.txt"});
}

TEST_F(AtomicFileTest, LongNamesFitTheTemporaryFile) {
  std::string cyrillic;
  while (cyrillic.size() < 250) cyrillic += "\xD0\xB6";  // UTF-8 "ж"
  // 255 bytes is the usual limit for a name on Linux, so a temporary name cannot be the full name
  // plus something. The last name has its two-byte characters at an odd offset: a cut after 250
  // bytes would leave half of one.
  const std::string names[] = {std::string(250, 'r'), std::string(255, 'n'), cyrillic,
                               std::string(249, 'x') + "\xD0\xB6" + "\xD0\xB6"};
  for (const std::string& name : names) {
    SCOPED_TRACE(name.size());
    fs::remove_all(In("sub"));
    fs::create_directory(In("sub"));
    const std::string path = In("sub/" + name);
    // The first write has no file to replace, the second has one; both need a temporary name that
    // fits.
    const WriteOutcome created = WriteFileAtomically(path, "first");
    ASSERT_TRUE(created.ok()) << created.reason;
    const WriteOutcome replaced = WriteFileAtomically(path, "second");
    ASSERT_TRUE(replaced.ok()) << replaced.reason;
    EXPECT_EQ(ReadAll(path), "second");
    EXPECT_EQ(Entries("sub"), std::vector<std::string>{name});
  }
}

TEST_F(AtomicFileTest, ThroughASymbolicLinkTheTargetIsReplaced) {
  fs::create_directory(In("sub"));
  WriteRaw(In("sub/target.txt"), "old");
  chmod(In("sub/target.txt").c_str(), 0604);
  // A relative link counts from the folder it lies in, not from the current folder, so resolving
  // it needs the link's own path.
  fs::create_symlink("sub/target.txt", In("relative-link"));
  fs::create_symlink(In("relative-link"), In("absolute-link"));  // a chain of two
  ASSERT_TRUE(WriteFileAtomically(In("absolute-link"), "new").ok());
  EXPECT_TRUE(fs::is_symlink(In("absolute-link")));
  EXPECT_TRUE(fs::is_symlink(In("relative-link")));
  EXPECT_EQ(ReadAll(In("sub/target.txt")), "new");
  EXPECT_EQ(ModeOf(In("sub/target.txt")), 0604u);
  // Neither the links' folder nor the target's may keep a temporary file.
  EXPECT_EQ(Entries(), (std::vector<std::string>{"absolute-link", "relative-link", "sub"}));
  EXPECT_EQ(Entries("sub"), std::vector<std::string>{"target.txt"});
}

TEST_F(AtomicFileTest, ADanglingLinkGetsItsTargetCreated) {
  // The target must appear beside the link, although the process runs in another folder.
  fs::create_symlink("missing.txt", In("link"));
  ASSERT_TRUE(WriteFileAtomically(In("link"), "made").ok());
  EXPECT_TRUE(fs::is_symlink(In("link")));
  EXPECT_EQ(ReadAll(In("missing.txt")), "made");
}

// Links chained `length` deep from "l0" to "file.txt".
void MakeChain(const std::string& dir, int length) {
  // With length 2, l0 points to l1 and l1 to file.txt; with length 1, l0 points straight to the
  // file.
  for (int k = 0; k < length; ++k)
    fs::create_symlink(k + 1 < length ? "l" + std::to_string(k + 1) : "file.txt", dir + "/l" + std::to_string(k));
}

TEST_F(AtomicFileTest, LinkLoopsAndTooDeepChainsAreRefused) {
  using Links = std::vector<std::pair<std::string, std::string>>;  // name, what it points to
  struct Case {
    const char* name;
    std::function<void(const std::string&)> make;
    bool ok;
  };
  // Turns a list of links into a function that makes them in a given folder. The list is captured
  // by value because the function outlives the call.
  const auto make = [](Links links) {
    return [links](const std::string& d) {
      for (const auto& [name, to] : links) fs::create_symlink(to, d + "/" + name);
    };
  };
  // Linux follows at most 40 links in one lookup, hence the pair 40 and 41. In the loop through a
  // folder, "here" is the folder itself, so here/l0 is l0 again under a longer path, and comparing
  // path texts would not notice it.
  const Case cases[] = {
      {"a loop of two", make({{"l0", "l1"}, {"l1", "l0"}}), false},
      {"a link to itself", make({{"l0", "l0"}}), false},
      {"a loop through a folder", make({{"here", "."}, {"l0", "here/l0"}}), false},
      {"41 links", [](const std::string& d) { MakeChain(d, 41); }, false},
      {"40 links", [](const std::string& d) { MakeChain(d, 40); }, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(In("sub"));
    fs::create_directory(In("sub"));
    WriteRaw(In("sub/file.txt"), "old");
    c.make(In("sub"));
    const std::vector<std::string> before = Entries("sub");
    const WriteOutcome out = WriteFileAtomically(In("sub/l0"), "new");
    if (c.ok) {
      EXPECT_TRUE(out.ok()) << out.reason;
      EXPECT_EQ(ReadAll(In("sub/file.txt")), "new");
    } else {
      EXPECT_EQ(out.status, WriteStatus::CannotOpen);
      EXPECT_EQ(out.error, ELOOP);
      // The message must name the path the caller gave, not a link further down the chain.
      EXPECT_NE(out.reason.find(In("sub/l0")), std::string::npos) << out.reason;
      EXPECT_EQ(ReadAll(In("sub/file.txt")), "old");
    }
    EXPECT_TRUE(fs::is_symlink(In("sub/l0")));
    EXPECT_EQ(Entries("sub"), before);
  }
}

TEST_F(AtomicFileTest, DevicesAreWrittenDirectlyAndNeverReplaced) {
  ASSERT_TRUE(WriteFileAtomically("/dev/null", "discarded").ok());
  // Run as root, a rename over the path would succeed and leave an ordinary file where the device
  // was.
  EXPECT_TRUE(S_ISCHR(StatOf("/dev/null").st_mode));

  fs::create_symlink("/dev/null", In("null-link"));
  ASSERT_TRUE(WriteFileAtomically(In("null-link"), "discarded").ok());
  EXPECT_TRUE(fs::is_symlink(In("null-link")));
}

// Character devices of our own, with the numbers of /dev/null (1, 3) and
// /dev/full (1, 7), written by an unprivileged user.
TEST_F(AtomicFileTest, PrivateDeviceNodesAreWrittenAndKept) {
  if (!IsRoot()) GTEST_SKIP() << "making device nodes needs root";
  struct statvfs vfs {};
  ASSERT_EQ(statvfs(dir_.c_str(), &vfs), 0);
  // On a file system mounted with nodev the nodes can be made but not opened, so the test would
  // fail for a reason of its own.
  if (vfs.f_flag & ST_NODEV) GTEST_SKIP() << "device nodes cannot be opened on " << dir_;
  struct Case {
    const char* name;
    unsigned minor;
    WriteStatus status;
    int error;
  };
  // The first device swallows what it gets; the second opens normally and refuses the bytes with
  // ENOSPC.
  const Case cases[] = {{"null", 3, WriteStatus::Ok, 0}, {"full", 7, WriteStatus::CannotWrite, ENOSPC}};
  // The child runs as another user and has to be able to pass through the folder.
  ASSERT_EQ(chmod(dir_.c_str(), 0755), 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (mknod(In(c.name).c_str(), S_IFCHR | 0666, makedev(1, c.minor)) != 0)
      GTEST_SKIP() << "mknod: " << std::strerror(errno);
    // mknod applies the process's mask to the mode, so the right to write for others is set again
    // here.
    ASSERT_EQ(chmod(In(c.name).c_str(), 0666), 0);
    const ChildReport r = WriteAsUser(In(c.name), std::string(100000, 'x'));
    if (r.skipped) GTEST_SKIP() << r.skipReason;
    EXPECT_EQ(r.status, c.status) << r.reason;
    EXPECT_EQ(r.error, c.error) << r.reason;
    if (c.error) {
      EXPECT_NE(r.reason.find(In(c.name)), std::string::npos) << r.reason;
    }
    const struct stat st = StatOf(In(c.name));
    EXPECT_TRUE(S_ISCHR(st.st_mode));
    // Type and device number together show that the node itself is still there.
    EXPECT_EQ(st.st_rdev, makedev(1, c.minor));
  }
  EXPECT_EQ(Entries(), (std::vector<std::string>{"full", "null"}));
}

// The read end is opened first, without waiting, so the writer never blocks.
TEST_F(AtomicFileTest, APipeIsWrittenDirectly) {
  ASSERT_EQ(mkfifo(In("fifo").c_str(), 0600), 0);
  const int reader = open(In("fifo").c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  // The 16 bytes fit in the pipe's buffer, so the write can finish before the read below starts.
  const WriteOutcome out = WriteFileAtomically(In("fifo"), "through the pipe");
  char buf[64] = {};
  const ssize_t n = read(reader, buf, sizeof buf);
  close(reader);
  ASSERT_TRUE(out.ok()) << out.reason;
  EXPECT_EQ(std::string(buf, n > 0 ? static_cast<size_t>(n) : 0), "through the pipe");
  EXPECT_TRUE(fs::is_fifo(In("fifo")));
  EXPECT_EQ(Entries(), std::vector<std::string>{"fifo"});
}

// /dev/stdout of a program whose output is a pipe: a link through /proc whose text is no path.
TEST_F(AtomicFileTest, ALinkToAPipeOfThisProcessIsWrittenDirectly) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  // Reading this link gives a text like "pipe:[123]", which cannot be opened as a name; the file
  // has to be opened through the link itself.
  const WriteOutcome out = WriteFileAtomically("/proc/self/fd/" + std::to_string(fds[1]), "through the link");
  // Closed before the read: with no writer left, a failed write shows up as an empty read instead
  // of a test that hangs.
  close(fds[1]);
  char buf[64] = {};
  const ssize_t n = read(fds[0], buf, sizeof buf);
  close(fds[0]);
  ASSERT_TRUE(out.ok()) << out.reason;
  EXPECT_EQ(std::string(buf, n > 0 ? static_cast<size_t>(n) : 0), "through the link");
}

// A reader that went away is a write error, not the end of the process.
TEST_F(AtomicFileTest, APipeWithoutReaderIsAWriteError) {
  ASSERT_EQ(mkfifo(In("fifo").c_str(), 0600), 0);
  const int reader = open(In("fifo").c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  AtomicFile file;
  ASSERT_TRUE(file.Open(In("fifo")).ok());
  // Only after Open, which needs a reader at the other end; from here on the pipe is broken.
  close(reader);
  // The result is not checked, because a text this short may wait in the buffer until the commit.
  file.Write("nobody reads this");
  const WriteOutcome out = file.Commit();
  EXPECT_EQ(out.status, WriteStatus::CannotWrite);
  EXPECT_EQ(out.error, EPIPE);
  // Getting this far shows that SIGPIPE did not end the process. A signal that was only blocked
  // would still be pending and strike once unblocked, so that is ruled out too.
  sigset_t pending;
  sigpending(&pending);
  EXPECT_FALSE(sigismember(&pending, SIGPIPE)) << "the broken pipe's signal was left behind";
  EXPECT_TRUE(fs::is_fifo(In("fifo")));
}

TEST_F(AtomicFileTest, AFullDeviceIsAWriteError) {
  // Opening the device succeeds and writing to it fails, hence CannotWrite and not CannotOpen.
  const WriteOutcome out = WriteFileAtomically("/dev/full", std::string(100000, 'x'));
  EXPECT_EQ(out.status, WriteStatus::CannotWrite);
  EXPECT_EQ(out.error, ENOSPC);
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
    // An empty path must bring an error number and a reason as well, just like a path the system
    // itself turned down.
    EXPECT_NE(out.error, 0);
    EXPECT_FALSE(out.reason.empty());
  }
  EXPECT_TRUE(Entries().empty());
}

TEST_F(AtomicFileTest, ReadOnlyFileInAWritableFolderIsNotReplaced) {
  WriteRaw(In("locked.txt"), "old content");
  // Takes the right to write from the owner too, so the test also holds without root, when the
  // child is the file's owner.
  ASSERT_EQ(chmod(In("locked.txt").c_str(), 0444), 0);
  // A rename needs only the right to write to the folder, so the file's own mode has to be checked
  // separately.
  ASSERT_EQ(chmod(dir_.c_str(), 0777), 0);  // a rename would be allowed
  const ChildReport r = WriteAsUser(In("locked.txt"), "new content");
  if (r.skipped) GTEST_SKIP() << r.skipReason;
  EXPECT_EQ(r.status, WriteStatus::CannotOpen);
  EXPECT_EQ(r.error, EACCES);
  EXPECT_EQ(ReadAll(In("locked.txt")), "old content");
  EXPECT_EQ(Entries(), std::vector<std::string>{"locked.txt"});
}

TEST_F(AtomicFileTest, ReadOnlyFolderTakesNoNewFile) {
  // Denies the owner as well, so the test works with and without root.
  ASSERT_EQ(chmod(dir_.c_str(), 0555), 0);
  const ChildReport r = WriteAsUser(In("fresh.txt"), "x");
  if (r.skipped) GTEST_SKIP() << r.skipReason;
  EXPECT_EQ(r.status, WriteStatus::CannotOpen);
  EXPECT_EQ(r.error, EACCES);
  EXPECT_NE(r.reason.find(In("fresh.txt")), std::string::npos) << r.reason;
  EXPECT_TRUE(Entries().empty());
}

// A write that fails halfway (here: beyond the file size limit) leaves the
// old content and no temporary file.
TEST_F(AtomicFileTest, AFailedWriteKeepsTheOldContent) {
  WriteRaw(In("kept.txt"), "old content");
  // Set in a child because an ordinary process cannot raise a hard limit again, and the tests
  // after this one need larger files.
  const ChildReport r = InChild(
      [] {
        signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{16, 16};
        return std::string(setrlimit(RLIMIT_FSIZE, &limit) == 0 ? "" : "cannot limit the file size");
      },
      [&] { return ChildWrite{WriteFileAtomically(In("kept.txt"), std::string(4096, 'n')), ""}; });
  if (r.skipped) GTEST_SKIP() << r.skipReason;
  EXPECT_EQ(r.status, WriteStatus::CannotWrite);
  EXPECT_EQ(r.error, EFBIG);
  // 4096 bytes pass the limit of 16, but it is the temporary file that hits it; this one has not
  // been touched.
  EXPECT_EQ(ReadAll(In("kept.txt")), "old content");
  EXPECT_EQ(Entries(), std::vector<std::string>{"kept.txt"});
}

// Files a rename could not replace faithfully are written in place: the same
// inode, owner and mode, and every name of it, get the new bytes; a failure
// halfway puts the old bytes back.
struct InPlaceCase {
  const char* name;
  // Set where the file must belong to someone other than the writer, which only root can arrange.
  bool needsRoot;
  // Applied last, once the files are in place.
  mode_t folderMode;
  mode_t fileMode;
  bool giveFileToUser;  // as root, the file belongs to the unprivileged writer
  bool hardLink;
};

// In the first case no temporary file can be made in the folder. In the second, a rename would
// leave the other name with the old bytes. In the third, root owns the file and the writer gets in
// through the rights of others, but cannot give a new file to root.
const InPlaceCase kInPlaceCases[] = {
    {"read-only folder, writable file", false, 0555, 0606, true, false},
    {"other hard links", false, 0777, 0604, true, true},
    {"owner and group that the writer cannot give", true, 0777, 0646, false, false},
};

// googletest finds this by its name and prints the case as text instead of dumping its bytes.
void PrintTo(const InPlaceCase& c, std::ostream* os) { *os << c.name; }

class InPlaceTest : public AtomicFileTest, public ::testing::WithParamInterface<InPlaceCase> {
 protected:
  // Called from the test's body, where a skip or a failed ASSERT leaves only this function.
  // Callers must therefore check for both before they go on.
  void Prepare() {
    const InPlaceCase& c = GetParam();
    if (c.needsRoot && !IsRoot()) GTEST_SKIP() << "needs a file of another owner";
    WriteRaw(In("kept.txt"), "old content");
    if (IsRoot() && c.giveFileToUser) {
      ASSERT_EQ(chown(In("kept.txt").c_str(), kNobody, kNobody), 0);
    }
    // Follows chown, which may clear mode bits.
    ASSERT_EQ(chmod(In("kept.txt").c_str(), c.fileMode), 0);
    if (c.hardLink) {
      ASSERT_EQ(link(In("kept.txt").c_str(), In("other-name.txt").c_str()), 0);
    }
    // Taken after owner, mode and links are settled, so that later differences come from the write
    // alone.
    before_ = StatOf(In("kept.txt"));
    names_ = Entries();
    // Comes last: in a read-only folder an ordinary user could make neither the file nor its
    // second name.
    ASSERT_EQ(chmod(dir_.c_str(), c.folderMode), 0);
  }
  void ExpectSameFile() {
    const struct stat after = StatOf(In("kept.txt"));
    // The inode tells a write in place from a replacement, which could have the same content,
    // owner and mode.
    EXPECT_EQ(after.st_ino, before_.st_ino);
    EXPECT_EQ(after.st_uid, before_.st_uid);
    EXPECT_EQ(after.st_gid, before_.st_gid);
    EXPECT_EQ(after.st_mode & 07777, GetParam().fileMode);
    EXPECT_EQ(Entries(), names_);
  }
  void ExpectContent(const std::string& bytes) {
    EXPECT_EQ(ReadAll(In("kept.txt")), bytes);
    if (GetParam().hardLink) {
      EXPECT_EQ(ReadAll(In("other-name.txt")), bytes);
    }
  }

  struct stat before_ {};
  std::vector<std::string> names_;
};

TEST_P(InPlaceTest, WritesTheFileItself) {
  Prepare();
  if (IsSkipped() || HasFatalFailure()) return;
  // First shorter, then longer than what is there. Without truncation "new" over "old content"
  // would read "new content".
  for (const std::string bytes : {"new", "a new content longer than the old one"}) {
    const ChildReport r = WriteAsUser(In("kept.txt"), bytes);
    if (r.skipped) GTEST_SKIP() << r.skipReason;
    EXPECT_EQ(r.status, WriteStatus::Ok) << r.reason;
    ExpectContent(bytes);
    ExpectSameFile();
  }
}

TEST_P(InPlaceTest, AFailedWritePutsTheOldBytesBack) {
  Prepare();
  if (IsSkipped() || HasFatalFailure()) return;
  // The old content has 11 bytes and fits under the limit of 16, so it can be written back after
  // the new bytes have failed.
  const ChildReport r = WriteAsUserBeyondSizeLimit(In("kept.txt"), std::string(4096, 'n'));
  if (r.skipped) GTEST_SKIP() << r.skipReason;
  EXPECT_EQ(r.status, WriteStatus::CannotWrite);
  EXPECT_EQ(r.error, EFBIG);
  EXPECT_NE(r.reason.find(In("kept.txt")), std::string::npos) << r.reason;
  ExpectContent("old content");
  ExpectSameFile();
}

// The stream waits outside the file until the commit, so dropping it leaves
// the file as it was all along.
TEST_P(InPlaceTest, AnAbandonedStreamNeverTouchesTheFile) {
  Prepare();
  if (IsSkipped() || HasFatalFailure()) return;
  const ChildReport r = InChild(DropPrivileges, [&] {
    ChildWrite w;
    // Destroyed without a commit when the body returns, which is the abandoning that is tested.
    AtomicFile file;
    w.out = file.Open(In("kept.txt"));
    // More than one buffer, which once reached the file at once.
    for (int k = 0; k < 40 && w.out.ok(); ++k) file.Write(std::string(10000, 'n'));
    // Read while the stream is still open. The parent looks at the file again after the stream is
    // gone.
    w.seen = ReadAll(In("kept.txt"));
    return w;
  });
  if (r.skipped) GTEST_SKIP() << r.skipReason;
  ASSERT_EQ(r.status, WriteStatus::Ok) << r.reason;
  EXPECT_EQ(r.seen, "old content") << "the stream reached the file before its commit";
  ExpectContent("old content");
  ExpectSameFile();
}

INSTANTIATE_TEST_SUITE_P(Files, InPlaceTest, ::testing::ValuesIn(kInPlaceCases),
                         [](const ::testing::TestParamInfo<InPlaceCase>& param) {
                           std::string name;
                           // googletest accepts only letters, digits and underscores in these
                           // names: "other hard links" becomes "otherhardlinks". The names must
                           // still differ afterwards.
                           for (const char* c = param.param.name; *c; ++c)
                             if (std::isalnum(static_cast<unsigned char>(*c))) name += *c;
                           return name;
                         });

// Two writers of a file with other names both write it in place: the second
// waits for the first, then takes the size the first left, so its own bytes
// end up whole, with nothing of the first after them.
TEST_F(AtomicFileTest, InPlaceWritersOfOneFileTakeTurns) {
  for (const bool firstCommits : {true, false}) {
    SCOPED_TRACE(firstCommits ? "the first commits" : "the first abandons");
    WriteRaw(In("hl.txt"), "old content");
    // On the second round the name is left from the first, and link fails if it exists. On the
    // first round there is nothing to remove, which is no error.
    fs::remove(In("other.txt"));
    // Has to exist before Open: the second name is what makes this a write in place.
    ASSERT_EQ(link(In("hl.txt").c_str(), In("other.txt").c_str()), 0);
    AtomicFile first;
    ASSERT_TRUE(first.Open(In("hl.txt")).ok());
    first.Write(std::string(200000, 'a'));  // past the buffer: in the file already
    // Atomic because this thread reads it while the other is running. `second` needs no such care,
    // as it is read only after the join.
    std::atomic<bool> secondDone{false};
    WriteOutcome second;
    std::thread other([&] {
      second = WriteFileAtomically(In("hl.txt"), std::string(150000, 'b'));
      secondDone = true;
    });
    // Time enough for the second writer to finish if nothing holds it back. A slow start cannot
    // make the test fail.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    // EXPECT and not ASSERT: returning here would destroy a thread that is still joinable and end
    // the whole program.
    EXPECT_FALSE(secondDone) << "the second writer did not wait for the first";
    if (firstCommits) {
      EXPECT_TRUE(first.Commit().ok());
    } else {
      first.Abandon();
    }
    // Only after the first writer has let go; joined earlier, the two would wait for each other
    // for ever.
    other.join();
    EXPECT_TRUE(second.ok()) << second.reason;
    for (const char* name : {"hl.txt", "other.txt"}) {
      const std::string bytes = ReadAll(In(name));
      // If the second writer kept the 200000 bytes of the first as the length, 50000 of them would
      // follow its own 150000.
      EXPECT_EQ(bytes.size(), 150000u) << name;
      EXPECT_EQ(bytes.find_first_not_of('b'), std::string::npos) << name << " holds more than the second's bytes";
    }
    EXPECT_EQ(Entries(), (std::vector<std::string>{"hl.txt", "other.txt"}));
  }
}

// A mount namespace of the child's own: as root directly, else through a user
// namespace mapping the caller to root.
std::string OwnMountNamespace() {
  // Read before unshare: in a new user namespace without a map, the process no longer sees its own
  // ids.
  const uid_t uid = geteuid();
  const gid_t gid = getegid();
  if (uid != 0) {
    // Both in one call: the new user namespace gives an ordinary user the right to make the mount
    // namespace.
    if (unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) return "cannot make a user namespace";
    const auto put = [](const char* file, const std::string& text) {
      std::ofstream out(file);
      out << text;
      // The kernel judges the map when the bytes are written, so they must leave the buffer before
      // the stream's state says anything.
      out.flush();
      return static_cast<bool>(out);
    };
    // An ordinary user may write gid_map only after setgroups is denied. A map of "0 1000 1" makes
    // user 1000 outside appear as user 0 inside, for one id.
    if (!put("/proc/self/setgroups", "deny") || !put("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1\n") ||
        !put("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1\n"))
      return "cannot map the user namespace";
  } else if (unshare(CLONE_NEWNS) != 0) {
    return "cannot make a mount namespace";
  }
  // Shared mounts would pass the test's own mounts on to the rest of the system.
  if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return "cannot make the mounts private";
  return "";
}

// A full file system: a tmpfs of 16 KiB when the test may mount one, else /dev/full.
TEST_F(AtomicFileTest, AFullFileSystemKeepsTheOldBytes) {
  fs::create_directory(In("small"));
  // Two files of 5000 bytes fit in 16 KiB; the 40000 new bytes do not, whatever else is there.
  const std::string old(5000, 'o');
  const std::string big(40000, 'n');
  const std::string kept = In("small/kept.txt");
  const std::string linked = In("small/linked.txt");
  const ChildReport r = InChild(
      [&] {
        if (std::string refused = OwnMountNamespace(); !refused.empty()) return refused;
        if (mount("tmpfs", In("small").c_str(), "tmpfs", 0, "size=16k") != 0)
          return std::string("cannot mount a tmpfs");
        return std::string();
      },
      [&] {
        ChildWrite w;
        // Written in the child, since the mounted file system exists only in its namespace.
        WriteRaw(kept, old);
        WriteRaw(linked, old);
        w.out = WriteFileAtomically(kept, big);  // through a temporary file
        // With another outcome `seen` stays empty, and the parent's comparison at the end fails.
        if (w.out.status != WriteStatus::CannotWrite || w.out.error != ENOSPC) return w;
        // Other names make it an in-place write; the file system is filled first.
        fs::remove(linked);
        if (link(kept.c_str(), linked.c_str()) != 0) return w;
        // Asks for more than can be free and takes what is left, so an in-place write finds no
        // room to grow.
        WriteRaw(In("small/filler"), std::string(64000, 'f'));
        w.out = WriteFileAtomically(linked, big);
        // Removed before the listing, which should show nothing but the two files.
        fs::remove(In("small/filler"));
        // Both names are read, as a half-restored file would show under either. It has to happen
        // here because the parent cannot see this mount.
        w.seen = ReadAll(kept) + "|" + ReadAll(linked) + "|";
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(In("small"))) names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        for (const std::string& name : names) w.seen += name + " ";
        return w;
      });
  if (r.skipped) {
    // No tmpfs to be had: a link to the full device instead.
    fs::create_symlink("/dev/full", In("full-link"));
    const WriteOutcome out = WriteFileAtomically(In("full-link"), big);
    EXPECT_EQ(out.status, WriteStatus::CannotWrite);
    EXPECT_EQ(out.error, ENOSPC);
    EXPECT_NE(out.reason.find(In("full-link")), std::string::npos) << out.reason;
    EXPECT_TRUE(fs::is_symlink(In("full-link")));
    EXPECT_TRUE(S_ISCHR(StatOf("/dev/full").st_mode));
    return;
  }
  EXPECT_EQ(r.status, WriteStatus::CannotWrite) << r.reason;
  EXPECT_EQ(r.error, ENOSPC) << r.reason;
  // Names the linked file and so shows that the second write was reached, not just the first.
  EXPECT_NE(r.reason.find(linked), std::string::npos) << r.reason;
  EXPECT_EQ(r.seen, old + "|" + old + "|kept.txt linked.txt ");
}

// A file mounted on its own cannot be renamed over (EBUSY); the complete
// temporary file is then copied into it.
TEST_F(AtomicFileTest, AFileMountedOnItsOwnIsWrittenInPlace) {
  WriteRaw(In("source.txt"), "old content");
  // Lies underneath the mount and is what the name shows outside the child.
  WriteRaw(In("mounted.txt"), "hidden");
  const ChildReport r = InChild(
      [&] {
        if (std::string refused = OwnMountNamespace(); !refused.empty()) return refused;
        // Inside the child both names now lead to the file of source.txt.
        if (mount(In("source.txt").c_str(), In("mounted.txt").c_str(), nullptr, MS_BIND, nullptr) != 0)
          return std::string("cannot bind-mount a file");
        return std::string();
      },
      [&] {
        ChildWrite w{WriteFileAtomically(In("mounted.txt"), "new content, longer"), ""};
        w.seen = ReadAll(In("mounted.txt"));
        return w;
      });
  if (r.skipped) GTEST_SKIP() << r.skipReason;
  EXPECT_EQ(r.status, WriteStatus::Ok) << r.reason;
  EXPECT_EQ(r.seen, "new content, longer");
  // The bytes went into the mounted file itself, so they are visible here, outside the child's
  // namespace.
  EXPECT_EQ(ReadAll(In("source.txt")), "new content, longer");
  // The mount never existed for this process, and the file underneath must not have been replaced.
  EXPECT_EQ(ReadAll(In("mounted.txt")), "hidden");
  EXPECT_EQ(Entries(), (std::vector<std::string>{"mounted.txt", "source.txt"}));
}

TEST_F(AtomicFileTest, AStreamReplacesTheFileOnlyOnCommit) {
  WriteRaw(In("out.txt"), "old");
  std::string expected;
  AtomicFile file;
  ASSERT_TRUE(file.Open(In("out.txt")).ok());
  EXPECT_TRUE(file.IsOpen());
  // Chunks smaller and larger than the writer's buffer, and empty ones.
  for (const size_t size : {size_t{1}, size_t{0}, size_t{70000}, size_t{65535}, size_t{3}, size_t{200000}}) {
    // The letter depends on how much came before, 'a' at 0 bytes and 'b' at 1, which helps to show
    // chunks that were lost or swapped.
    const std::string chunk(size, static_cast<char>('a' + expected.size() % 26));
    ASSERT_TRUE(file.Write(chunk));
    expected += chunk;
  }
  // Over 300000 bytes have been written by now, and still none may show under the name.
  EXPECT_EQ(ReadAll(In("out.txt")), "old");
  // The open stream changes hands halfway: the new object must take over what was written and be
  // able to commit it.
  AtomicFile moved = std::move(file);
  const WriteOutcome out = moved.Commit();
  ASSERT_TRUE(out.ok()) << out.reason;
  EXPECT_FALSE(moved.IsOpen());
  EXPECT_EQ(ReadAll(In("out.txt")), expected);
  EXPECT_EQ(Entries(), std::vector<std::string>{"out.txt"});
}

TEST_F(AtomicFileTest, AStreamDroppedWithoutCommitLeavesTheOldFile) {
  WriteRaw(In("out.txt"), "old");
  {
    // Dropped by its destructor at the closing brace, without a call to Abandon.
    AtomicFile file;
    ASSERT_TRUE(file.Open(In("out.txt")).ok());
    file.Write(std::string(300000, 'n'));
  }
  {
    AtomicFile file;
    ASSERT_TRUE(file.Open(In("new.txt")).ok());
    file.Write(std::string(300000, 'n'));
    file.Abandon();
    EXPECT_FALSE(file.IsOpen());
    // After Abandon there is nothing to commit, and that must not be reported as a success.
    EXPECT_EQ(file.Commit().status, WriteStatus::CannotOpen);
  }
  EXPECT_EQ(ReadAll(In("out.txt")), "old");
  // new.txt is missing from the list: an abandoned stream does not leave even an empty file.
  EXPECT_EQ(Entries(), std::vector<std::string>{"out.txt"});
}

TEST_F(AtomicFileTest, AFailedStreamRefusesFurtherWritesAndReportsOnCommit) {
  AtomicFile file;
  const WriteOutcome opened = file.Open(In("missing/out.txt"));
  EXPECT_EQ(opened.status, WriteStatus::CannotOpen);
  EXPECT_EQ(opened.error, ENOENT);
  EXPECT_FALSE(file.IsOpen());
  EXPECT_FALSE(file.Write("x"));
  // Commit repeats the error of the failed Open, so a caller may leave all checking to the end.
  const WriteOutcome committed = file.Commit();
  EXPECT_EQ(committed.status, WriteStatus::CannotOpen);
  EXPECT_EQ(committed.reason, opened.reason);

  // The same object can be opened again after a failure, and the old error must not stick to it.
  ASSERT_TRUE(file.Open("/dev/full").ok());
  // Large enough for the device's refusal to come up in Write itself and not only at the commit.
  EXPECT_FALSE(file.Write(std::string(200000, 'x')));
  EXPECT_FALSE(file.Write("more"));
  // The error from the first failed write is kept through the refused one and reported here.
  EXPECT_EQ(file.Commit().error, ENOSPC);
}

}  // namespace
}  // namespace zelvor
