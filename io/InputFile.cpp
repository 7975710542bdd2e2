/*
 * Reads an input through a raw descriptor while counting its bytes against a bound set at opening.
 * Open resets the state, refuses folders and regular files already longer than the bound, and
 * leaves the rest to Read, which counts what really arrives. ReadAll repeats Read until an empty
 * read marks the end. Failures go through Fail, which stores the outcome and returns false, so the
 * reason must be fetched before another Open clears it.
 */
#include "io/InputFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <new>
#include <stdexcept>
#include <system_error>
#include <utility>

namespace zelvor {
namespace {

constexpr size_t kChunk = size_t{1} << 16;

// Only whole multiples of a MiB are shown in MiB: 67108864 gives "64 MiB", while 1500000 stays in
// bytes.
std::string TooLargeText(uint64_t bound) {
  constexpr uint64_t kMiB = uint64_t{1} << 20;
  if (bound >= kMiB && bound % kMiB == 0) return "too large (more than " + std::to_string(bound / kMiB) + " MiB)";
  return "too large (more than " + std::to_string(bound) + " bytes)";
}

}  // namespace

std::string ErrnoText(int error) { return std::generic_category().message(error); }

InputFile::~InputFile() { Close(); }

// The source is left with -1, so its destructor cannot close the descriptor that now belongs here.
InputFile::InputFile(InputFile&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)),
      regular_(other.regular_),
      length_(other.length_),
      bound_(other.bound_),
      taken_(other.taken_),
      outcome_(std::move(other.outcome_)) {}

InputFile& InputFile::operator=(InputFile&& other) noexcept {
  if (this != &other) {
    Close();
    fd_ = std::exchange(other.fd_, -1);
    regular_ = other.regular_;
    length_ = other.length_;
    bound_ = other.bound_;
    taken_ = other.taken_;
    outcome_ = std::move(other.outcome_);
  }
  return *this;
}

void InputFile::Close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

bool InputFile::Fail(ReadStatus status, int error, std::string what) {
  outcome_ = {status, error, std::move(what)};
  return false;
}

bool InputFile::Open(const std::string& path, uint64_t bound) {
  Close();
  regular_ = false;
  length_ = 0;
  bound_ = bound;
  taken_ = 0;
  outcome_ = {};
  // No controlling terminal from a tty path, and nothing handed on to children.
  fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
  if (fd_ < 0) {
    // Saved first, since building the message or closing the descriptor may change errno.
    const int e = errno;
    return Fail(ReadStatus::CannotOpen, e, "cannot open: " + ErrnoText(e));
  }
  struct stat st {};
  if (::fstat(fd_, &st) != 0) {
    const int e = errno;
    Close();
    return Fail(ReadStatus::CannotRead, e, "cannot read: " + ErrnoText(e));
  }
  if (S_ISDIR(st.st_mode)) {
    Close();
    return Fail(ReadStatus::Folder, 0, "is a folder, not a file");
  }
  if (S_ISREG(st.st_mode)) {
    regular_ = true;
    length_ = static_cast<uint64_t>(st.st_size);
    if (length_ > bound_) {
      Close();
      return Fail(ReadStatus::TooLarge, 0, TooLargeText(bound_));
    }
  }
  return true;
}

bool InputFile::Read(char* dst, size_t size, size_t& got) {
  got = 0;
  if (fd_ < 0) return Fail(ReadStatus::CannotRead, EBADF, "cannot read: " + ErrnoText(EBADF));
  // One byte past the bound is enough to know it is exceeded.
  const uint64_t left = bound_ - std::min(taken_, bound_);
  // With bound 10, 8 taken and size 100, left is 2 and want is 3: a third byte proves the excess,
  // while exactly 2 pass and the next call asks for 1 to find the end. The + 1 cannot overflow or
  // outgrow dst, because left is below size here.
  const size_t want = left < size ? static_cast<size_t>(left) + 1 : size;
  ssize_t n = 0;
  do {
    n = ::read(fd_, dst, want);
  } while (n < 0 && errno == EINTR);
  if (n < 0) {
    const int e = errno;
    return Fail(ReadStatus::CannotRead, e, "cannot read: " + ErrnoText(e));
  }
  taken_ += static_cast<uint64_t>(n);
  // got is still 0 here, so ReadAll drops the chunk that crossed the bound.
  if (taken_ > bound_) return Fail(ReadStatus::TooLarge, 0, TooLargeText(bound_));
  got = static_cast<size_t>(n);
  return true;
}

bool InputFile::ReadAll(std::string& out) {
  try {
    if (regular_ && length_ > taken_) out.reserve(out.size() + static_cast<size_t>(length_ - taken_));
    for (;;) {
      const size_t have = out.size();
      const size_t room = out.capacity() - have;
      size_t got = 0;
      if (room >= kChunk || (regular_ && room > 0)) {
        // Straight into the text while it has room: a regular file fills what
        // its length reserved.
        const size_t want = std::min(room, kChunk);
        out.resize(have + want);
        const bool ok = Read(out.data() + have, want, got);
        // Cuts off the part the read did not fill; after a failure got is 0, which restores the
        // earlier text.
        out.resize(have + got);
        if (!ok) return false;
      } else {
        // The last read of a regular file (it finds the end) lands here, so
        // the text is not grown for nothing.
        char chunk[kChunk];
        if (!Read(chunk, sizeof chunk, got)) return false;
        out.append(chunk, got);
      }
      if (got == 0) return true;
    }
  } catch (const std::bad_alloc&) {
    return Fail(ReadStatus::OutOfMemory, 0, "out of memory");
  } catch (const std::length_error&) {
    return Fail(ReadStatus::OutOfMemory, 0, "out of memory");
  }
}

// On a failed read, out keeps the chunks that arrived before it.
ReadOutcome ReadInputFile(const std::string& path, uint64_t bound, std::string& out) {
  out.clear();
  InputFile in;
  if (!in.Open(path, bound) || !in.ReadAll(out)) return in.outcome();
  return {};
}

}  // namespace zelvor
