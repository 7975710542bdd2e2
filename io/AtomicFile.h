#pragma once
// Writing a whole file so that a failure never leaves it half written.
#include <string>
#include <string_view>

namespace zelvor {

enum class WriteStatus { Ok, CannotOpen, CannotWrite };

struct WriteOutcome {
  WriteStatus status = WriteStatus::Ok;
  std::string reason;  // for a person: what failed, on which path, and why
  bool ok() const { return status == WriteStatus::Ok; }
};

// The file holds either all of `bytes` or what it held before. Regular files and paths that do not
// exist yet are replaced through a temporary file beside them and a rename (through a symbolic link,
// the link's target is replaced, keeping the link). Anything else (/dev/null, /dev/full, a pipe, a
// terminal) is written directly. Errors while writing, flushing or closing are reported.
WriteOutcome WriteFileAtomically(const std::string& path, std::string_view bytes);

}  // namespace zelvor
