#pragma once
// Many measured curves fitted at once: a team of threads over the curves,
// each curve's fits keeping threads of their own, so that together they use
// the cores asked for and no more. Each curve's result is the one a fit of
// that curve alone gives, to the bit (the engine's answer does not depend on
// its threads). A curve that cannot be read or fitted is one failed entry;
// the others still go on.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "curves/MeasuredCurve.h"
#include "fit/Compare.h"
#include "fit/ModelFit.h"

namespace zelvor::fit {

// Why one curve gave no result.
struct BatchFailure {
  enum class Kind {
    Format,   // the curve's content (a CurveError of that kind)
    Read,     // the file could not be read (missing, a folder, too large)
    Request,  // the fit cannot take the request on this curve (ModelFitError)
    Model,    // the model has no value anywhere under the bounds given
    Memory,
  };
  Kind kind = Kind::Format;
  std::string detail;  // one line, without the curve's name
  int line = 0;        // the curve's line it is about, 0 for none
};

// One curve's outcome: a result, a failure, or neither when cancelled first.
template <class Result>
struct BatchEntry {
  std::optional<Result> result;
  std::optional<BatchFailure> failure;
};

// The k-th curve; throws curves::CurveError when it cannot be had.
using CurveSource = std::function<curves::MeasuredCurve(size_t k)>;

// How `threads` (0: every usable core) are shared among `curves` curves whose
// fits each run `fitsAtOnce` side by side: curves at once, and the engine
// threads of each fit. Both at least 1; their product with fitsAtOnce is
// within `threads` wherever that allows one thread a fit.
struct BatchShare {
  unsigned curvesAtOnce = 1;
  unsigned threadsPerFit = 1;
};
BatchShare ShareThreads(size_t curves, unsigned threads, unsigned fitsAtOnce);

// FitNamedModel on each curve, the request's engine threads shared as above
// and its cancel flag heeded between curves. `done`, when given, is raised
// by one per curve ended.
std::vector<BatchEntry<ModelFitResult>> FitEach(size_t count, const CurveSource& curve,
                                                const ModelFitRequest& request,
                                                std::atomic<int32_t>* done = nullptr);
// CompareModels on each curve, likewise.
std::vector<BatchEntry<std::vector<ModelFitResult>>> CompareEach(size_t count, const CurveSource& curve,
                                                                 const CompareRequest& request,
                                                                 std::atomic<int32_t>* done = nullptr);

}  // namespace zelvor::fit
