// The answer's intervals, joined along valleys (see EngineParts.h).
//
// A profile follows its valley by local descents, each begun from the last
// point inside. Where the valley is long and nearly flat, a descent with one
// parameter held can settle in a part of it far from where the same
// parameter's best value lies, so that one parameter's interval stops short
// while another's runs on along the same valley. But every point a descent
// reached below the threshold shows, for each parameter, that its value
// there is inside: the profile at that value is no higher. So an end short
// of such a point marches on from it.
#include <algorithm>

#include "fit/EngineParts.h"

namespace zelvor::fit::detail {
namespace {

// Rounds of marching ends on from points found further out.
constexpr int kJoinRounds = 3;

bool IntervalWarning(WarningKind k) {
  return k == WarningKind::IntervalModelFails || k == WarningKind::IntervalRounding ||
         k == WarningKind::RoundingUntrusted || k == WarningKind::RoundingCoarse;
}

}  // namespace

void FinalIntervals(EngineResult& res, const EngineProblem& pr, std::vector<ProfileEnd> ends,
                    const std::vector<std::vector<double>>& alternates, ThreadTeam& team, const EngineOptions& o) {
  const size_t p = pr.params.size();
  // PrepareProfiles and CollectProfiles say these again.
  res.warnings.erase(std::remove_if(res.warnings.begin(), res.warnings.end(),
                                    [](const Warning& w) { return IntervalWarning(w.kind); }),
                     res.warnings.end());
  std::vector<ProfileBatch> batches{PrepareProfiles(res, pr, false, false, o)};
  ProfileBatch& b = batches[0];
  if (ends.size() == 2 * p) {
    b.ends = std::move(ends);
    for (ProfileEnd& e : b.ends) e.evaluations = 0;  // counted where they ran
  } else {
    RunProfiles(batches, pr, team, o);
  }
  std::vector<ProfilePoint> witnesses;
  for (const std::vector<double>& x : alternates) {
    double c = 0, pen = 0;
    if (CostAt(b.smooth, x, c, pen, res.evaluations, false) && pen == 0) witnesses.push_back({x, c});
  }
  // Inside by more than the cost's resolution: where the rounding is as
  // large as the step (an exact fit), no point shows anything.
  const double top = b.centre.cost + b.delta - b.slack;
  for (int round = 0; round < kJoinRounds && !Cancel(o); ++round) {
    for (ProfileEnd& e : b.ends) {
      for (ProfilePoint& s : e.seen) {
        if (s.cost < top) witnesses.push_back(std::move(s));
      }
      e.seen.clear();
    }
    b.only.assign(2 * p, false);
    b.from.assign(2 * p, std::nullopt);
    bool any = false;
    for (size_t t = 0; t < 2 * p; ++t) {
      const size_t j = t / 2;
      const int side = t % 2 == 0 ? -1 : 1;
      const ProfileEnd& e = b.ends[t];
      if (!e.found || e.atBound) continue;
      const ProfilePoint* far = nullptr;
      for (const ProfilePoint& w : witnesses) {
        if (!(w.cost < top)) continue;
        const double reach = far == nullptr ? e.value : far->x[j];
        if (side > 0 ? w.x[j] > reach : w.x[j] < reach) far = &w;
      }
      if (far == nullptr) continue;
      b.only[t] = true;
      b.from[t] = *far;
      any = true;
    }
    if (!any) break;
    // The ends that march on keep their evaluations' count.
    int64_t before = 0;
    for (size_t t = 0; t < 2 * p; ++t) {
      if (b.only[t]) before += b.ends[t].evaluations;
    }
    RunProfiles(batches, pr, team, o);
    res.evaluations += before;
  }
  b.only.clear();
  b.from.clear();
  if (Cancel(o)) return;
  if (CollectProfiles(b, pr) && res.converged) {
    res.converged = false;
    res.warnings.push_back({WarningKind::MissedLower, {}, {}});
  }
}

}  // namespace zelvor::fit::detail
