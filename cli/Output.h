#pragma once
// Where a command's text goes as it is made: standard output, or a file
// through the atomic writer, so that a file holds all of it or what it held
// before.
#include <optional>
#include <string>
#include <string_view>

#include "io/AtomicFile.h"

namespace zelvor::cli {

class Output {
 public:
  // Starts the output: standard output without a path. On failure prints why
  // and returns kFileFailure, else kDone.
  int Open(const std::optional<std::string>& path);
  // Adds bytes; false once the output has failed (stop making more).
  bool Write(std::string_view bytes);
  // Ends the output: commits the file or flushes standard output. Prints why
  // it failed and returns kFileFailure, else kDone.
  int Finish();

 private:
  bool toFile_ = false;
  std::string path_;
  AtomicFile file_;
};

// "cannot write 'PATH': why" for a failed write of `path`, the path shown as
// messages show names.
std::string WriteFailureText(const WriteOutcome& failure, const std::string& path);

// Checks, before a long computation, that `path` may be written
// (CheckOutputPath); prints why not and returns kFileFailure, else kDone.
int CheckOutputFile(const std::string& path);

// The same, written whole through the atomic writer; prints why it failed
// and returns kFileFailure, else kDone. For outputs that are one piece of
// bytes (a picture).
int WriteFileOutput(const std::string& path, std::string_view bytes);

// A whole text to standard output or to the file at `path`, as Open, Write
// and Finish together; kDone or kFileFailure.
int WriteOutput(const std::optional<std::string>& path, std::string_view bytes);

// Collects text and hands it to an Output in pieces of about kChunk bytes.
class ChunkedText {
 public:
  static constexpr size_t kChunk = size_t{1} << 20;
  explicit ChunkedText(Output& output) : output_(output) { text_.reserve(kChunk + 4096); }
  std::string& text() { return text_; }
  // Passes the text on once it has grown to a chunk; false once the output failed.
  bool Pass() { return text_.size() < kChunk || Flush(); }
  bool Flush();

 private:
  Output& output_;
  std::string text_;
};

}  // namespace zelvor::cli
