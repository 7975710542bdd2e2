#include "cli/Output.h"

#include <cstdio>

#include "cli/CommandLine.h"

namespace zelvor::cli {

int Output::Open(const std::optional<std::string>& path) {
  toFile_ = path.has_value();
  if (!toFile_) return kDone;
  const WriteOutcome opened = file_.Open(*path);
  if (!opened.ok()) {
    std::fprintf(stderr, "zelvor-cli: %s\n", opened.reason.c_str());
    return kFileFailure;
  }
  return kDone;
}

bool Output::Write(std::string_view bytes) {
  if (toFile_) return file_.Write(bytes);
  if (!bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), stdout);
  return !std::ferror(stdout);
}

int Output::Finish() {
  if (!toFile_) return FinishStandardOutput();
  const WriteOutcome committed = file_.Commit();
  if (!committed.ok()) {
    std::fprintf(stderr, "zelvor-cli: %s\n", committed.reason.c_str());
    return kFileFailure;
  }
  return kDone;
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
