#pragma once
// The options that set the parameter record, shared by `calc` and `plot`.
// Each value is read by the same conversion as its form field.
#include "cli/CommandLine.h"
#include "model/Params.h"

#include <vector>

namespace zelvor::cli {

// Adds --Ep0 … --material to `line`, in their own help group; the values land in `params`.
class CalcOptions {
 public:
  CalcOptions(CommandLine& line, EmissionParams& params);
  // Whether any of them was on the command line.
  bool Given() const;

 private:
  std::vector<const CLI::Option*> options_;
};

}  // namespace zelvor::cli
