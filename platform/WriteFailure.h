#pragma once
// What the windows say when a file could not be written.
#include "io/AtomicFile.h"

namespace zelvor {

// "Невозможно открыть файл" when nothing could be written, "Невозможно
// записать файл" when writing failed, in a warning box; nothing for success.
void ReportWriteFailure(const WriteOutcome& outcome);

}  // namespace zelvor
