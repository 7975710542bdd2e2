#pragma once
// Writing a whole file so that a failure never costs the file it replaces.
#include <memory>
#include <string>
#include <string_view>

namespace zelvor {

// CannotOpen: nothing was written (the windows say "Невозможно открыть файл");
// CannotWrite: writing, flushing or committing failed ("Невозможно записать файл").
enum class WriteStatus { Ok, CannotOpen, CannotWrite };

struct WriteOutcome {
  WriteStatus status = WriteStatus::Ok;
  std::string reason;  // for a person: what failed, on which path, and why
  int error = 0;       // the errno behind it, 0 when there is none
  // The parts of `reason` around the path, "ACTION 'PATH': CAUSE", for callers that show
  // the path their own way.
  std::string action, cause;
  bool ok() const { return status == WriteStatus::Ok; }
};

// One output file, written in chunks and made the file's content by Commit().
// Until then, and whenever anything fails, the old file keeps its content:
// - a new file, or a regular file whose folder may be written, is replaced by
//   a temporary file beside it (same mode, owner and group), renamed over it;
// - a regular file that a rename could not replace faithfully (a folder that
//   may not be written, other hard links, an owner or group that cannot be
//   given to a new file) is written in place; the old bytes it overwrites are
//   kept in memory and put back if the write fails or is abandoned; an
//   exclusive lock on the file makes a second such writer wait until the
//   first has finished;
// - a character device, a FIFO or another non-regular file is written
//   directly and never replaced;
// - symbolic links are followed, so their final target gets the content and
//   the links stay; a loop or too many levels of links is an error.
// A read-only file is never replaced, even where its folder would allow it.
// Once the program has asked for it (io/OwnedTemporaries.h), an ending
// signal removes the temporary file, and waits while a file written in place
// is not whole: its old bytes go back at the next chunk, or it is committed.
class AtomicFile {
 public:
  AtomicFile();
  // An open write that was not committed is undone.
  ~AtomicFile();
  AtomicFile(AtomicFile&&) noexcept;
  AtomicFile& operator=(AtomicFile&&) noexcept;
  AtomicFile(const AtomicFile&) = delete;
  AtomicFile& operator=(const AtomicFile&) = delete;

  // Starts writing `path`; an earlier uncommitted write of this object is undone first.
  WriteOutcome Open(const std::string& path);
  // Appends bytes (buffered); false once the write has failed, and Commit() then says why.
  bool Write(std::string_view bytes);
  // Makes everything written the file's content, or reports why it is not.
  WriteOutcome Commit();
  // Undoes an open write now, leaving the old file as it was.
  void Abandon();

  bool IsOpen() const;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// What Open would refuse at once, checked before a long computation: a
// folder, a file that may not be written, or a new file whose folder is
// missing or may not be written. Nothing is created; Ok means only that the
// write may be tried.
WriteOutcome CheckOutputPath(const std::string& path);

// The file holds either all of `bytes` or what it held before.
WriteOutcome WriteFileAtomically(const std::string& path, std::string_view bytes);

}  // namespace zelvor
