/*
 * Sends a command's bytes to standard output or into a file that Commit puts in place. Open picks
 * the target and remembers it, Write feeds it and Finish ends it, in that order; without Finish a
 * file target is never committed. The free functions wrap the same path for whole texts, and
 * failures are printed here and returned as kFileFailure.
 */
#include "cli/Output.h"

#include <cstdio>

#include "cli/CommandLine.h"

namespace zelvor::cli {

int Output::Open(const std::optional<std::string>& path) {
  toFile_ = path.has_value();
  if (!toFile_) return kDone;
  path_ = *path;
  const WriteOutcome opened = file_.Open(path_);
  if (!opened.ok()) {
    Say(WriteFailureText(opened, path_));
    return kFileFailure;
  }
  return kDone;
}

bool Output::Write(std::string_view bytes) {
  if (toFile_) return file_.Write(bytes);
  if (!bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), stdout);
  // ferror is sticky, so after one failed write later calls return false too, even for empty
  // bytes.
  return !std::ferror(stdout);
}

int Output::Finish() {
  if (!toFile_) return FinishStandardOutput();
  const WriteOutcome committed = file_.Commit();
  if (!committed.ok()) {
    Say(WriteFailureText(committed, path_));
    return kFileFailure;
  }
  return kDone;
}

std::string WriteFailureText(const WriteOutcome& failure, const std::string& path) {
  return failure.action + " " + QuotedName(path) + ": " + failure.cause;
}

int CheckOutputFile(const std::string& path) {
  const WriteOutcome checked = CheckOutputPath(path);
  if (checked.ok()) return kDone;
  Say(WriteFailureText(checked, path));
  return kFileFailure;
}

int WriteFileOutput(const std::string& path, std::string_view bytes) {
  const WriteOutcome written = WriteFileAtomically(path, bytes);
  if (written.ok()) return kDone;
  Say(WriteFailureText(written, path));
  return kFileFailure;
}

int WriteOutput(const std::optional<std::string>& path, std::string_view bytes) {
  Output output;
  if (const int status = output.Open(path)) return status;
  output.Write(bytes);
  return output.Finish();
}

bool ChunkedText::Flush() {
  const bool ok = output_.Write(text_);
  text_.clear();
  return ok;
}

}  // namespace zelvor::cli
