#pragma once
// Reading a user's input file without ever taking more of it than a bound.
#include <cstddef>
#include <cstdint>
#include <string>

namespace zelvor {

// CannotOpen: open(2) failed; CannotRead: fstat or read failed; Folder: the
// path names a folder; TooLarge: the input holds more than the bound;
// OutOfMemory: the bytes did not fit in memory.
enum class ReadStatus { Ok, CannotOpen, CannotRead, Folder, TooLarge, OutOfMemory };

struct ReadOutcome {
  ReadStatus status = ReadStatus::Ok;
  int error = 0;  // the errno behind CannotOpen and CannotRead, else 0
  // Without the path, which the caller names as it likes:
  // "cannot open: No such file or directory", "cannot read: Input/output error",
  // "is a folder, not a file", "too large (more than 64 MiB)", "out of memory".
  std::string what;
  bool ok() const { return status == ReadStatus::Ok; }
};

// The text of an errno value, as the messages above carry it.
std::string ErrnoText(int error);

// One input, opened for reading. Regular files are known by their length and
// refused at once beyond the bound; anything else (a device, a pipe) may have
// no end at all, so every read counts against the bound: reading past it
// fails as TooLarge, having taken at most one byte more than the bound.
class InputFile {
 public:
  InputFile() = default;
  ~InputFile();
  InputFile(InputFile&& other) noexcept;
  InputFile& operator=(InputFile&& other) noexcept;
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;

  // Opens `path` (closing what was open before); false with outcome() saying
  // why, and nothing is left open then.
  bool Open(const std::string& path, uint64_t bound);
  // Reads up to `size` (> 0) bytes into `dst`, retrying interrupted reads;
  // `got` is 0 at the end. False with outcome() saying why.
  bool Read(char* dst, size_t size, size_t& got);
  // Appends everything left, to the end whatever the length said.
  bool ReadAll(std::string& out);

  bool isOpen() const { return fd_ >= 0; }
  bool regular() const { return regular_; }
  uint64_t length() const { return length_; }  // a regular file's length when opened, else 0
  uint64_t taken() const { return taken_; }    // bytes read so far
  const ReadOutcome& outcome() const { return outcome_; }

 private:
  bool Fail(ReadStatus status, int error, std::string what);
  void Close();

  int fd_ = -1;
  bool regular_ = false;
  uint64_t length_ = 0;
  uint64_t bound_ = 0;
  uint64_t taken_ = 0;
  ReadOutcome outcome_;
};

// The whole input at `path`, at most `bound` bytes, into `out` (replaced).
ReadOutcome ReadInputFile(const std::string& path, uint64_t bound, std::string& out);

}  // namespace zelvor
