#pragma once
// The options that choose a measured curve's yield column, shared by
// `curve`, `plot --measured` and `fit --data`, and how a reader's error ends
// a command.
#include <optional>
#include <span>
#include <string>

#include "cli/CommandLine.h"
#include "curves/Characteristics.h"
#include "curves/MeasuredCurve.h"
#include "model/Params.h"

namespace zelvor::cli {

class CurveInput {
 public:
  // Adds --column K and --angle A to `line`, in the group `group`; with
  // `sigma`, --sigma-column K too.
  CurveInput(CommandLine& line, const std::string& group, bool sigma = false);

  const curves::CurveReadOptions& options() const { return options_; }
  // Whether any of the options was given.
  bool Given() const;
  // The refusal when both --column and --angle were given, else empty.
  std::string Conflict() const;

 private:
  curves::CurveReadOptions options_;
  CLI::Option* column_ = nullptr;
  CLI::Option* angle_ = nullptr;
  CLI::Option* sigma_ = nullptr;
};

// Prints the reader's message and returns the exit status: kBadUsage for a
// file whose content is wrong, kFileFailure for one that could not be read
// (a folder, a read error, too large, out of memory).
int ReportCurveError(const CommandLine& line, const curves::CurveError& error);

// The characteristic points of the computed curve over the range of the sweep
// that gave `points`, refined on the coefficient between them.
std::optional<curves::Characteristics> SweepCharacteristics(const EmissionParams& p,
                                                            std::span<const ResultPoint> points, unsigned threads);

}  // namespace zelvor::cli
