#include "io/AtomicFile.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <ctime>
#include <new>
#include <system_error>
#include <utility>

#include "io/OwnedTemporaries.h"

namespace zelvor {

namespace {

// Small writes are gathered up to this size before they reach the file.
constexpr size_t kBufferSize = size_t{1} << 16;
// The kernel's own limit on links followed while resolving one path.
constexpr int kMaxLinkHops = 40;

std::string ErrorText(int err) { return std::system_category().message(err); }

WriteOutcome Failure(WriteStatus status, const std::string& what, const std::string& path, int err) {
  const std::string cause = ErrorText(err);
  return WriteOutcome{status, what + " '" + path + "': " + cause, err, what, cause};
}

// The folder part of a path, with its final slash ("" for a bare name).
std::string FolderOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string NameOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Follows symbolic links to the path that finally gets written, so the rename
// replaces the target and the link stays a link. A dangling link gives the
// path of its missing target, which is then created. 0 or the error number.
int FollowLinks(const std::string& path, std::string& target) {
  target = path;
  for (int hop = 0; hop <= kMaxLinkHops; ++hop) {
    struct stat st;
    if (lstat(target.c_str(), &st) != 0) return errno == ENOENT ? 0 : errno;
    if (!S_ISLNK(st.st_mode)) return 0;
    if (hop == kMaxLinkHops) break;
    std::string link(st.st_size > 0 ? static_cast<size_t>(st.st_size) + 1 : 256, '\0');
    for (;;) {
      const ssize_t n = readlink(target.c_str(), link.data(), link.size());
      if (n < 0) return errno;
      if (static_cast<size_t>(n) < link.size()) {
        link.resize(static_cast<size_t>(n));
        break;
      }
      link.resize(link.size() * 2);
    }
    target = (!link.empty() && link[0] == '/') ? link : FolderOf(target) + link;
  }
  return ELOOP;
}

// Repeats step(at, n, offset), a read or write of at most n bytes that
// returns how many it moved, until all n are moved, going on after
// interruptions; `offset` follows unless it is negative. 0 or the error
// number; a step that moves nothing is an error too.
template <class Byte, class Step>
int MoveAll(Byte* at, size_t n, off_t offset, Step step) {
  while (n > 0) {
    const ssize_t k = step(at, n, offset);
    if (k < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (k == 0) return EIO;
    at += k;
    n -= static_cast<size_t>(k);
    if (offset >= 0) offset += k;
  }
  return 0;
}

// Writes all of [at, at + n), at `offset` unless it is negative.
int WriteAll(int fd, const char* at, size_t n, off_t offset = -1) {
  return MoveAll(at, n, offset, [fd](const char* p, size_t m, off_t o) {
    return o < 0 ? write(fd, p, m) : pwrite(fd, p, m, o);
  });
}

// Reads exactly n bytes at `offset`; a file that got shorter is an error.
int ReadExactly(int fd, char* at, size_t n, off_t offset) {
  return MoveAll(at, n, offset, [fd](char* p, size_t m, off_t o) { return pread(fd, p, m, o); });
}

// A pipe whose reader has gone would end the process with SIGPIPE; while this
// lives the signal is held back, so the write fails with EPIPE instead, and a
// signal raised by that write is taken away again.
class HeldBackPipeSignal {
 public:
  HeldBackPipeSignal() {
    sigemptyset(&pipe_);
    sigaddset(&pipe_, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe_, &previous_);
    sigset_t pending;
    sigpending(&pending);
    wasPending_ = sigismember(&pending, SIGPIPE) == 1;
  }
  ~HeldBackPipeSignal() {
    sigset_t pending;
    sigpending(&pending);
    if (!wasPending_ && sigismember(&pending, SIGPIPE) == 1) {
      const timespec now{0, 0};
      sigtimedwait(&pipe_, nullptr, &now);
    }
    pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
  }
  HeldBackPipeSignal(const HeldBackPipeSignal&) = delete;
  HeldBackPipeSignal& operator=(const HeldBackPipeSignal&) = delete;

 private:
  sigset_t pipe_, previous_;
  bool wasPending_ = false;
};

// The temporary file's name: hidden, beside the target, unique, and never
// longer than the folder allows, however long the target's own name is.
std::string TemporaryPath(const std::string& target, unsigned serial) {
  const std::string folder = FolderOf(target);
  long limit = pathconf(folder.empty() ? "." : folder.c_str(), _PC_NAME_MAX);
  if (limit <= 0) limit = 255;
  const std::string suffix = ".tmp-" + std::to_string(getpid()) + "-" + std::to_string(serial);
  std::string name = NameOf(target);
  const long room = limit - 1 - static_cast<long>(suffix.size());
  if (room < static_cast<long>(name.size())) {
    // Cut before a UTF-8 sequence rather than through it.
    size_t cut = static_cast<size_t>(std::max(room, 0L));
    while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) --cut;
    name.resize(cut);
  }
  return folder + "." + name + suffix;
}

// Creates a fresh temporary file beside `target`, owned so that an ending
// signal removes it; -1 with errno on failure.
int CreateTemporary(const std::string& target, mode_t mode, std::string& tmpPath, OwnedTemporary& owned) {
  static std::atomic<unsigned> serial{0};
  for (int attempt = 0; attempt < 100; ++attempt) {
    tmpPath = TemporaryPath(target, serial.fetch_add(1));
    owned.Take(tmpPath.c_str());
    const int fd = open(tmpPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, mode);
    if (fd >= 0) return fd;
    const int err = errno;
    owned.Release();
    if (err != EEXIST) {
      errno = err;
      return -1;
    }
  }
  errno = EEXIST;
  return -1;
}

// Waits for an exclusive lock on the whole file. It belongs to this open
// file, not to the process, so two writers in one program wait for each
// other too, and it ends when the file is closed. 0 or the error number; a
// file system that keeps no locks is written unlocked, as before.
int LockWholeFile(int fd) {
  struct flock whole {};
  whole.l_type = F_WRLCK;
  whole.l_whence = SEEK_SET;
  for (;;) {
    if (fcntl(fd, F_OFD_SETLKW, &whole) == 0) return 0;
    if (errno != EINTR) break;
  }
  if (errno == EINVAL) {  // a kernel without open-file locks
    for (;;) {
      if (flock(fd, LOCK_EX) == 0) return 0;
      if (errno != EINTR) break;
    }
  }
  if (errno == ENOLCK || errno == EOPNOTSUPP || errno == EINVAL) return 0;
  return errno;
}

void SyncFolderOf(const std::string& path) {
  const std::string folder = FolderOf(path);
  const int dirFd = open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dirFd >= 0) {
    fsync(dirFd);
    close(dirFd);
  }
}

enum class Mode { Closed, Replace, InPlace, Direct };

}  // namespace

struct AtomicFile::State {
  Mode mode = Mode::Closed;
  std::string path;    // as given, for messages
  std::string target;  // after following links
  int fd = -1;
  std::string tmpPath;  // Replace: the temporary file
  OwnedTemporary owned;  // Replace: tmpPath, for removal on an ending signal
  EndingSignalHold hold;  // InPlace: an ending signal waits until the file is whole again
  bool replacesFile = false;
  // InPlace: the old size and the old bytes [0, backup.size()) overwritten so far.
  off_t oldSize = 0;
  std::string backup;
  off_t offset = 0;  // InPlace: bytes written so far
  std::string buffer;
  bool failed = false;
  WriteOutcome failure;

  WriteOutcome Fail(WriteStatus status, const std::string& what, int err) {
    Undo();
    failed = true;
    failure = Failure(status, what, path, err);
    if (restoreError != 0) {
      const std::string lost = "; its old content could not be put back: " + ErrorText(restoreError);
      failure.reason += lost;
      failure.cause += lost;
      restoreError = 0;
    }
    return failure;
  }

  // Leaves the old file as it was and closes everything.
  void Undo() {
    switch (mode) {
      case Mode::Replace:
        close(fd);
        unlink(tmpPath.c_str());
        owned.Release();
        break;
      case Mode::InPlace:
        if (fd >= 0) {
          restoreError = Restore(fd);
          close(fd);
        } else {
          const int again = open(target.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
          restoreError = again < 0 ? errno : Restore(again);
          if (again >= 0) close(again);
        }
        hold.Release();
        break;
      case Mode::Direct:
        close(fd);
        break;
      case Mode::Closed:
        break;
    }
    mode = Mode::Closed;
    fd = -1;
    buffer.clear();
    backup.clear();
    backup.shrink_to_fit();
  }

  int Restore(int to) {
    if (const int err = WriteAll(to, backup.data(), backup.size(), 0)) return err;
    if (ftruncate(to, oldSize) != 0) return errno;
    return fsync(to) != 0 ? errno : 0;
  }

  // Keeps the old bytes up to `end` before they are overwritten.
  int KeepOldBytesUpTo(off_t end) {
    const size_t want = static_cast<size_t>(std::min(end, oldSize));
    if (backup.size() >= want) return 0;
    const size_t from = backup.size();
    try {
      backup.resize(want);
    } catch (const std::bad_alloc&) {
      return ENOMEM;  // nothing has been overwritten yet
    }
    const int err = ReadExactly(fd, backup.data() + from, want - from, static_cast<off_t>(from));
    if (err != 0) backup.resize(from);
    return err;
  }

  int Put(const char* at, size_t n) {
    switch (mode) {
      case Mode::Replace:
        return WriteAll(fd, at, n);
      case Mode::Direct: {
        const HeldBackPipeSignal held;
        return WriteAll(fd, at, n);
      }
      case Mode::InPlace: {
        // An ending signal came: stop here, so the old bytes go back before it ends the program.
        if (EndingSignalPending()) return EINTR;
        if (const int err = KeepOldBytesUpTo(offset + static_cast<off_t>(n))) return err;
        if (const int err = WriteAll(fd, at, n, offset)) return err;
        offset += static_cast<off_t>(n);
        return 0;
      }
      case Mode::Closed:
        break;
    }
    return EBADF;
  }

  int Flush() {
    const int err = buffer.empty() ? 0 : Put(buffer.data(), buffer.size());
    buffer.clear();
    return err;
  }

  // 0: open; -1: a replacement could not keep what the file has, so write it in
  // place; else the error number.
  int OpenReplace(const struct stat* old) {
    // A new file gets the usual 0666 less the umask; a replaced one its old owner and bits.
    fd = CreateTemporary(target, old ? S_IRUSR | S_IWUSR : 0666, tmpPath, owned);
    // No temporary file beside an existing one (a folder that may not be
    // written, no inode or quota left): the file itself may still be written.
    if (fd < 0) return old ? -1 : errno;
    mode = Mode::Replace;
    replacesFile = old != nullptr;
    if (!old) return 0;
    struct stat now;
    bool kept = fstat(fd, &now) == 0;
    if (kept && (now.st_uid != old->st_uid || now.st_gid != old->st_gid))
      kept = fchown(fd, old->st_uid, old->st_gid) == 0;
    // After the owner, which may clear the set-id bits; and checked, since a
    // set-group-id bit is dropped silently for a group we are not in.
    kept = kept && fchmod(fd, old->st_mode & 07777) == 0 && fstat(fd, &now) == 0 &&
           now.st_uid == old->st_uid && now.st_gid == old->st_gid &&
           (now.st_mode & 07777) == (old->st_mode & 07777);
    if (kept) return 0;
    Undo();
    return -1;
  }

  int OpenInPlace(const struct stat& old) {
    fd = open(target.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    // A file that may be written but not read can only be written in place when
    // there is nothing in it to keep.
    if (fd < 0 && errno == EACCES && old.st_size == 0)
      fd = open(target.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return errno;
    // Another in-place writer of this file finishes first; its size is read after.
    int err = LockWholeFile(fd);
    struct stat now;
    if (err == 0 && fstat(fd, &now) != 0) err = errno;
    if (err != 0) {
      close(fd);
      fd = -1;
      return err;
    }
    mode = Mode::InPlace;
    hold.Take();
    oldSize = now.st_size;
    offset = 0;
    backup.clear();
    return 0;
  }

  // The rename was refused although the temporary file is complete (a file
  // mounted on its own, a file system that will not): its bytes go into the
  // file in place.
  int CopyTemporaryInPlace() {
    const std::string tmp = tmpPath;
    const int from = open(tmp.c_str(), O_RDONLY | O_CLOEXEC);
    unlink(tmp.c_str());
    owned.Release();
    if (from < 0) return errno;
    struct stat st;
    int err = stat(target.c_str(), &st) == 0 ? OpenInPlace(st) : errno;
    std::string chunk(kBufferSize, '\0');
    for (off_t at = 0; err == 0;) {
      const ssize_t n = pread(from, chunk.data(), chunk.size(), at);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) err = errno;
      if (n <= 0) break;
      err = Put(chunk.data(), static_cast<size_t>(n));
      at += n;
    }
    close(from);
    return err;
  }

  WriteOutcome CommitReplace() {
    int err = fsync(fd) != 0 ? errno : 0;
    // The data must be on disk before the rename makes it the file, or a crash
    // could leave an empty file where the old one was.
    if (close(fd) != 0 && err == 0) err = errno;
    fd = -1;
    if (err != 0) {
      mode = Mode::Closed;
      unlink(tmpPath.c_str());
      owned.Release();
      return Fail(WriteStatus::CannotWrite, "cannot write", err);
    }
    if (rename(tmpPath.c_str(), target.c_str()) == 0) {
      owned.Release();
      // Make the rename itself durable; the file is complete either way.
      SyncFolderOf(target);
      mode = Mode::Closed;
      return {};
    }
    err = errno;
    mode = Mode::Closed;
    if (replacesFile && (err == EPERM || err == EACCES || err == EBUSY)) {
      err = CopyTemporaryInPlace();
      if (err == 0) return CommitInPlace();
      return Fail(WriteStatus::CannotWrite, "cannot write", err);
    }
    unlink(tmpPath.c_str());
    owned.Release();
    return Fail(WriteStatus::CannotWrite, "cannot write", err);
  }

  WriteOutcome CommitInPlace() {
    int err = 0;
    if (offset < oldSize) {
      err = KeepOldBytesUpTo(oldSize);
      if (err == 0 && ftruncate(fd, offset) != 0) err = errno;
    }
    if (err == 0 && fsync(fd) != 0) err = errno;
    if (err != 0) return Fail(WriteStatus::CannotWrite, "cannot write", err);
    if (close(fd) != 0) {
      fd = -1;  // put back through a fresh descriptor
      return Fail(WriteStatus::CannotWrite, "cannot write", errno);
    }
    fd = -1;
    mode = Mode::Closed;
    backup.clear();
    backup.shrink_to_fit();
    hold.Release();
    return {};
  }

  WriteOutcome OpenDirect(const std::string& at) {
    fd = open(at.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return Fail(WriteStatus::CannotOpen, "cannot open", errno);
    mode = Mode::Direct;
    return {};
  }

  WriteOutcome CommitDirect() {
    const int err = close(fd) != 0 ? errno : 0;
    fd = -1;
    mode = Mode::Closed;
    if (err != 0) return Fail(WriteStatus::CannotWrite, "cannot write", err);
    return {};
  }

  int restoreError = 0;
};

AtomicFile::AtomicFile() : state_(std::make_unique<State>()) {}

AtomicFile::~AtomicFile() { Abandon(); }

// A moved-from object has no state until it is opened again.
AtomicFile::AtomicFile(AtomicFile&& other) noexcept = default;

AtomicFile& AtomicFile::operator=(AtomicFile&& other) noexcept {
  if (this != &other) {
    Abandon();
    std::swap(state_, other.state_);
  }
  return *this;
}

WriteOutcome AtomicFile::Open(const std::string& path) {
  Abandon();
  if (!state_) state_ = std::make_unique<State>();
  State& s = *state_;
  s.path = path;
  if (path.empty()) return s.Fail(WriteStatus::CannotOpen, "cannot open", ENOENT);
  struct stat st;
  // A device or pipe is opened by the kernel's own resolution: a link such as
  // /dev/stdout leads to a pipe through /proc, whose link text ("pipe:[N]") is no path.
  if (stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) return s.OpenDirect(path);
  if (const int err = FollowLinks(path, s.target)) return s.Fail(WriteStatus::CannotOpen, "cannot open", err);
  if (stat(s.target.c_str(), &st) != 0) {
    if (errno != ENOENT) return s.Fail(WriteStatus::CannotOpen, "cannot open", errno);
    // Nothing to keep: a missing file is only ever created by a rename.
    const int err = s.OpenReplace(nullptr);
    if (err != 0) return s.Fail(WriteStatus::CannotOpen, "cannot create a file beside", err);
    return {};
  }
  if (S_ISDIR(st.st_mode)) return s.Fail(WriteStatus::CannotOpen, "cannot open", EISDIR);
  if (!S_ISREG(st.st_mode)) return s.OpenDirect(s.target);
  // A file we may not write stays as it is, although its folder would let a
  // rename replace it.
  if (faccessat(AT_FDCWD, s.target.c_str(), W_OK, AT_EACCESS) != 0)
    return s.Fail(WriteStatus::CannotOpen, "cannot open", errno);
  // A rename would leave the other names of the file with the old content.
  int err = st.st_nlink > 1 ? -1 : s.OpenReplace(&st);
  if (err == -1) err = s.OpenInPlace(st);
  if (err != 0)
    return s.Fail(WriteStatus::CannotOpen, "cannot open", err);
  return {};
}

bool AtomicFile::Write(std::string_view bytes) {
  if (!state_) state_ = std::make_unique<State>();
  State& s = *state_;
  if (s.failed) return false;
  if (s.mode == Mode::Closed) {
    s.Fail(WriteStatus::CannotWrite, "cannot write", EBADF);
    return false;
  }
  if (s.buffer.size() + bytes.size() <= kBufferSize) {
    if (s.buffer.capacity() < kBufferSize) s.buffer.reserve(kBufferSize);
    s.buffer.append(bytes);
    return true;
  }
  int err = s.Flush();
  if (err == 0) {
    if (bytes.size() >= kBufferSize) err = s.Put(bytes.data(), bytes.size());
    else s.buffer.append(bytes);
  }
  if (err != 0) {
    s.Fail(WriteStatus::CannotWrite, "cannot write", err);
    return false;
  }
  return true;
}

WriteOutcome AtomicFile::Commit() {
  if (!state_) state_ = std::make_unique<State>();
  State& s = *state_;
  if (s.failed) {
    WriteOutcome out = std::move(s.failure);
    s = State{};
    return out;
  }
  if (s.mode == Mode::Closed) return Failure(WriteStatus::CannotOpen, "cannot open", s.path, EBADF);
  if (const int err = s.Flush()) {
    WriteOutcome out = s.Fail(WriteStatus::CannotWrite, "cannot write", err);
    s = State{};
    return out;
  }
  WriteOutcome out;
  switch (s.mode) {
    case Mode::Replace: out = s.CommitReplace(); break;
    case Mode::InPlace: out = s.CommitInPlace(); break;
    case Mode::Direct: out = s.CommitDirect(); break;
    case Mode::Closed: break;
  }
  s = State{};
  return out;
}

void AtomicFile::Abandon() {
  if (!state_) return;
  state_->Undo();
  *state_ = State{};
}

bool AtomicFile::IsOpen() const { return state_ && state_->mode != Mode::Closed && !state_->failed; }

WriteOutcome CheckOutputPath(const std::string& path) {
  if (path.empty()) return Failure(WriteStatus::CannotOpen, "cannot open", path, ENOENT);
  struct stat st;
  if (stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) return {};
  std::string target;
  if (const int err = FollowLinks(path, target)) return Failure(WriteStatus::CannotOpen, "cannot open", path, err);
  if (stat(target.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return Failure(WriteStatus::CannotOpen, "cannot open", path, EISDIR);
    if (S_ISREG(st.st_mode) && faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) != 0)
      return Failure(WriteStatus::CannotOpen, "cannot open", path, errno);
    return {};
  }
  if (errno != ENOENT) return Failure(WriteStatus::CannotOpen, "cannot open", path, errno);
  // A new file is made beside it, in its folder.
  const std::string folder = FolderOf(target);
  const char* at = folder.empty() ? "." : folder.c_str();
  if (stat(at, &st) != 0) return Failure(WriteStatus::CannotOpen, "cannot create a file beside", path, errno);
  if (!S_ISDIR(st.st_mode)) return Failure(WriteStatus::CannotOpen, "cannot create a file beside", path, ENOTDIR);
  if (faccessat(AT_FDCWD, at, W_OK | X_OK, AT_EACCESS) != 0)
    return Failure(WriteStatus::CannotOpen, "cannot create a file beside", path, errno);
  return {};
}

WriteOutcome WriteFileAtomically(const std::string& path, std::string_view bytes) {
  AtomicFile file;
  if (WriteOutcome opened = file.Open(path); !opened.ok()) return opened;
  file.Write(bytes);
  return file.Commit();
}

}  // namespace zelvor
