#pragma once
// A Level 5 MAT-file of real double row vectors, as MATLAB, SciPy and
// libmatio read it, streamed through the atomic writer: every byte goes
// through its checked writes and nothing is installed unless complete.
// Layout after MathWorks, "MAT-File Format" (matfile_format.pdf), chapter 1,
// "Level 5 MAT-File Format": a 128-byte header, then one miMATRIX data
// element per variable.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "io/AtomicFile.h"

namespace zelvor::models {

class MatFileWriter {
 public:
  // Writes into `file`, which is open; the caller commits it once
  // complete() says every announced byte went in.
  explicit MatFileWriter(AtomicFile& file) : file_(file) {}

  // The header: `text` (at most 116 bytes, padded with blanks), no
  // subsystem data, version 0x0100, the endian indicator "IM".
  bool Header(std::string_view text);
  // Announces a 1-by-n double array named `name` (1..63 bytes); its n
  // values follow through Values, in one or more pieces.
  bool BeginVector(std::string_view name, size_t n);
  bool Values(const double* v, size_t m);
  bool Vector(std::string_view name, const double* v, size_t n) { return BeginVector(name, n) && Values(v, n); }

  // The bytes one such variable takes, its tags and padding included.
  static uint64_t VectorBytes(std::string_view name, size_t n);
  static constexpr uint64_t kHeaderBytes = 128;

  uint64_t written() const { return written_; }
  // Every announced value was given, and the writes so far succeeded.
  bool complete() const { return ok_ && valuesDue_ == 0; }

 private:
  bool Put(std::string_view bytes);

  AtomicFile& file_;
  uint64_t written_ = 0;
  size_t valuesDue_ = 0;
  bool ok_ = true;
  std::string scratch_;
};

}  // namespace zelvor::models
