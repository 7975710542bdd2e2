#pragma once
#include <utility>
#include <vector>
// A fitted parameter's interval, apart from the engine that finds it, so that
// the text of a result needs only this.

namespace zelvor::fit {

// Why a parameter has no interval.
enum class IntervalReason {
  None,        // it has one
  ModelFails,  // the model cannot be evaluated along the profile
  Rounding,    // the reported model's float rounding is as large as the interval
  NotAsked,    // intervals were not asked for
};

// Profile-likelihood 68.3 % interval, found on the smooth residuals (the ones
// the search runs on): never of zero width, always holding its estimate;
// where that cannot be had, not found, with the reason.
struct Interval {
  double lo = 0;
  double hi = 0;
  bool loAtBound = false;  // the profile stays under the threshold down to the bound
  bool hiAtBound = false;
  bool found = false;      // false: see reason
  // When the set is two pieces (either side of a flat direction's fold, see
  // fit/Engine.h), each, lowest first; lo..hi is then their hull. Empty: one.
  std::vector<std::pair<double, double>> pieces;
  IntervalReason reason = IntervalReason::NotAsked;
};

}  // namespace zelvor::fit
