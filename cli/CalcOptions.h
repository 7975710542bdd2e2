#pragma once
// The options that set the parameter record, shared by `calc` and `plot`.
// Each value is read by the same conversion as its form field.
#include <cstddef>

#include "cli/Commands.h"
#include "model/Params.h"

namespace zelvor::cli {

// Thrown after the message has been printed; `status` is the exit status.
struct UsageError {
  int status;
};

// Tries to take the calc option at args[i] (and its value); returns false when args[i] is not one.
// On success i is left at the last word taken (the value), so a `for (...; ++i)` loop goes on
// with the word after it. Options are "--Ep0 X" or "--Ep0=X".
// On a bad value prints "--Ef: Please enter a number." style errors to stderr and throws UsageError{2};
// a missing value is a one-line usage error, also UsageError{2}.
bool TakeCalcOption(const Args& args, size_t& i, EmissionParams& params);

// The lines describing --Ep0 … --material, each ended by a line feed.
const char* CalcOptionsUsage();

}  // namespace zelvor::cli
