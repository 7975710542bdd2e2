#include "io/AtomicFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <system_error>

namespace zelvor {

namespace {

std::string ErrorText(int err) { return std::system_category().message(err); }

WriteOutcome Fail(WriteStatus status, const std::string& what, const std::string& path, int err) {
  return WriteOutcome{status, what + " '" + path + "': " + ErrorText(err)};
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
// path of its missing target, which is then created.
std::string FollowLinks(const std::string& path) {
  std::string p = path;
  for (int hop = 0; hop < 40; ++hop) {
    struct stat st;
    if (lstat(p.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return p;
    std::string target(st.st_size > 0 ? static_cast<size_t>(st.st_size) + 1 : 256, '\0');
    for (;;) {
      const ssize_t n = readlink(p.c_str(), target.data(), target.size());
      if (n < 0) return p;
      if (static_cast<size_t>(n) < target.size()) {
        target.resize(static_cast<size_t>(n));
        break;
      }
      target.resize(target.size() * 2);
    }
    p = (!target.empty() && target[0] == '/') ? target : FolderOf(p) + target;
  }
  return p;  // a loop: opening it reports ELOOP
}

// Writes all of `bytes`, going on after interrupted or partial writes.
// Returns 0 or the error number.
int WriteAll(int fd, std::string_view bytes) {
  const char* at = bytes.data();
  size_t left = bytes.size();
  while (left > 0) {
    const ssize_t n = write(fd, at, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    at += n;
    left -= static_cast<size_t>(n);
  }
  return 0;
}

WriteOutcome WriteDirectly(const std::string& path, std::string_view bytes) {
  const int fd = open(path.c_str(), O_WRONLY | O_TRUNC | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return Fail(WriteStatus::CannotOpen, "cannot open", path, errno);
  if (const int err = WriteAll(fd, bytes)) {
    close(fd);
    return Fail(WriteStatus::CannotWrite, "cannot write", path, err);
  }
  if (close(fd) != 0) return Fail(WriteStatus::CannotWrite, "cannot write", path, errno);
  return {};
}

// Creates a fresh temporary file beside `target`; -1 with errno on failure.
int CreateTemporary(const std::string& target, mode_t mode, std::string& tmpPath) {
  static std::atomic<unsigned> serial{0};
  const std::string stem = FolderOf(target) + "." + NameOf(target) + ".tmp-" +
                           std::to_string(getpid()) + "-";
  for (int attempt = 0; attempt < 100; ++attempt) {
    tmpPath = stem + std::to_string(serial.fetch_add(1));
    const int fd = open(tmpPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, mode);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  errno = EEXIST;
  return -1;
}

WriteOutcome ReplaceThroughTemporary(const std::string& target, const struct stat* old,
                                     std::string_view bytes) {
  std::string tmp;
  // A new file gets the usual 0666 less the umask; a replaced one keeps its owner and bits.
  const int fd = CreateTemporary(target, old ? S_IRUSR | S_IWUSR : 0666, tmp);
  if (fd < 0) return Fail(WriteStatus::CannotOpen, "cannot create a file beside", target, errno);
  if (old) {
    if (old->st_uid != geteuid() || old->st_gid != getegid()) {
      [[maybe_unused]] const int ignored = fchown(fd, old->st_uid, old->st_gid);
    }
    fchmod(fd, old->st_mode & 07777);
  }
  int err = WriteAll(fd, bytes);
  // The data must be on disk before the rename makes it the file, or a crash
  // could leave an empty file where the old one was.
  if (err == 0 && fsync(fd) != 0) err = errno;
  if (close(fd) != 0 && err == 0) err = errno;
  if (err == 0 && rename(tmp.c_str(), target.c_str()) != 0) err = errno;
  if (err != 0) {
    unlink(tmp.c_str());
    return Fail(WriteStatus::CannotWrite, "cannot write", target, err);
  }
  // Make the rename itself durable; the file is complete either way.
  const std::string folder = FolderOf(target);
  const int dirFd = open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dirFd >= 0) {
    fsync(dirFd);
    close(dirFd);
  }
  return {};
}

}  // namespace

WriteOutcome WriteFileAtomically(const std::string& path, std::string_view bytes) {
  if (path.empty()) return Fail(WriteStatus::CannotOpen, "cannot open", path, ENOENT);
  const std::string target = FollowLinks(path);
  struct stat st;
  if (stat(target.c_str(), &st) != 0) {
    if (errno != ENOENT) return Fail(WriteStatus::CannotOpen, "cannot open", path, errno);
    return ReplaceThroughTemporary(target, nullptr, bytes);
  }
  if (S_ISREG(st.st_mode)) {
    // A file we may not write stays as it is, although its folder would let
    // a rename replace it.
    if (faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) != 0)
      return Fail(WriteStatus::CannotOpen, "cannot open", path, errno);
    return ReplaceThroughTemporary(target, &st, bytes);
  }
  return WriteDirectly(target, bytes);
}

}  // namespace zelvor
