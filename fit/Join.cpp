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
// Just past an end, as a share of its distance from the fit.
constexpr double kJoinStep = 0.02;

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
  // Marches on the ends `b.only` names, counting what the ends they replace cost.
  const auto rerun = [&] {
    int64_t before = 0;
    for (size_t t = 0; t < 2 * p; ++t) {
      if (b.only[t]) before += b.ends[t].evaluations;
    }
    RunProfiles(batches, pr, team, o);
    res.evaluations += before;
  };
  // A fold sets the levels of the parameters along its valley: their ends
  // are found again from the fit.
  const std::optional<Fold> fold = FindFold(b, res, pr, team, o, res.evaluations);
  // The points the ends reached at one step's level show where the valley
  // runs, on both sides of a fold.
  for (ProfileEnd& e : b.ends) {
    for (ProfilePoint& s : e.seen) witnesses.push_back(std::move(s));
    e.seen.clear();
  }
  const bool valley = fold && fold->coordinate >= 0;
  // The parameters whose levels the fold or a bound sets.
  std::vector<bool> set(p, false);
  for (size_t j = 0; fold && j < p; ++j) {
    set[j] = (valley && fold->involves[j]) || (j < fold->boundRootA.size() && fold->boundRootA[j] > 0);
  }
  if (valley && res.identifiability) {
    res.identifiability->foldParameter = fold->coordinate;
    res.identifiability->foldAt = fold->mid + fold->half * fold->at;
  }
  if (fold) {
    b.fold = &*fold;
    b.only.assign(2 * p, false);
    for (size_t t = 0; t < 2 * p; ++t) b.only[t] = set[t / 2];
    rerun();
  }
  const auto inside = [&](const ProfilePoint& w, size_t j) {
    return w.cost < b.centre.cost + b.delta * LevelAt(b.fold, j, w.x) - b.slack;
  };
  // Along a fold the set may be two pieces, one each side: an end marches
  // on only to points on the fit's side, unless its piece holds the fold.
  const auto SameSide = [&](const std::vector<double>& x) {
    const size_t c = static_cast<size_t>(fold->coordinate);
    const double there = fold->mid + fold->half * fold->at;
    const ProfileEnd& lo = b.ends[2 * c];
    const ProfileEnd& hi = b.ends[2 * c + 1];
    if (lo.found && hi.found && lo.value <= there && there <= hi.value) return true;
    return (x[c] - there) * (res.x[c] - there) >= 0;
  };
  for (int round = 0; round < kJoinRounds && !Cancel(o); ++round) {
    for (ProfileEnd& e : b.ends) {
      for (ProfilePoint& s : e.seen) witnesses.push_back(std::move(s));
      e.seen.clear();
    }
    b.only.assign(2 * p, false);
    b.from.assign(2 * p, std::nullopt);
    // Per end, the nearest point inside beyond it: the end was a descent's
    // failure to follow the valley, not the profile's, when from that
    // point's others the value just past the end is inside too. Else the
    // two lie in separate pieces, and the end stands.
    std::vector<const ProfilePoint*> near(2 * p, nullptr);
    for (size_t t = 0; t < 2 * p; ++t) {
      const size_t j = t / 2;
      const int side = t % 2 == 0 ? -1 : 1;
      const ProfileEnd& e = b.ends[t];
      if (!e.found || e.atBound) continue;
      for (const ProfilePoint& w : witnesses) {
        if (!inside(w, j) || (valley && fold->involves[j] && !SameSide(w.x))) continue;
        if (!(side > 0 ? w.x[j] > e.value : w.x[j] < e.value)) continue;
        if (near[t] == nullptr || std::abs(w.x[j] - e.value) < std::abs(near[t]->x[j] - e.value)) near[t] = &w;
      }
    }
    std::vector<std::optional<ProfilePoint>> past(2 * p);
    std::vector<int64_t> spent(2 * p, 0);
    team.Run(2 * p, [&](size_t t) {
      if (near[t] == nullptr || Cancel(o)) return;
      const size_t j = t / 2;
      const int side = t % 2 == 0 ? -1 : 1;
      const double v = b.ends[t].value;
      std::vector<double> x = near[t]->x;
      x[j] = std::clamp(v + side * kJoinStep * std::abs(v - b.centre.x[j]), pr.params[j].lo, pr.params[j].hi);
      std::vector<bool> held(p, false);
      held[j] = true;
      const Local l = Descend(b.smooth, x, held, o, 0, true);
      spent[t] = l.evaluations;
      if (l.ok && l.penalty == 0 && inside({l.x, l.cost}, j)) past[t] = ProfilePoint{l.x, l.cost};
    });
    bool any = false;
    for (size_t t = 0; t < 2 * p; ++t) {
      res.evaluations += spent[t];
      if (!past[t]) continue;
      b.only[t] = true;
      b.from[t] = std::move(past[t]);
      any = true;
    }
    if (!any) break;
    rerun();
  }
  b.only.clear();
  b.from.clear();
  if (Cancel(o)) return;
  // The other side of the fold: the lowest point found there, when the fit's
  // own piece does not reach it and it is inside.
  std::vector<ProfileEnd> mirror;
  if (valley) {
    const size_t c = static_cast<size_t>(fold->coordinate);
    const double there = fold->mid + fold->half * fold->at;
    const double side = res.x[c] < there ? 1.0 : -1.0;
    const ProfileEnd& lo = b.ends[2 * c];
    const ProfileEnd& hi = b.ends[2 * c + 1];
    const ProfilePoint* at = nullptr;
    for (const ProfilePoint& w : witnesses) {
      if (!((w.x[c] - there) * side > 0) || !inside(w, c)) continue;
      if (lo.found && hi.found && w.x[c] >= lo.value && w.x[c] <= hi.value) continue;
      if (at == nullptr || w.cost < at->cost) at = &w;
    }
    if (at != nullptr) {
      std::vector<ProfileBatch> other{b};
      other[0].only.assign(2 * p, false);
      other[0].from.assign(2 * p, std::nullopt);
      for (size_t k = 0; k < 2 * p; ++k) {
        if (!fold->involves[k / 2]) continue;
        other[0].only[k] = true;
        other[0].from[k] = *at;
      }
      RunProfiles(other, pr, team, o);
      mirror = std::move(other[0].ends);
      for (size_t k = 0; k < 2 * p; ++k) {
        if (fold->involves[k / 2]) res.evaluations += mirror[k].evaluations;
      }
    }
  }
  bool lower = CollectProfiles(b, pr).has_value();
  for (size_t j = 0; j < p && !mirror.empty(); ++j) {
    if (!fold->involves[j]) continue;
    const ProfileEnd& lo = mirror[2 * j];
    const ProfileEnd& hi = mirror[2 * j + 1];
    lower = lower || lo.lower || hi.lower;
    Interval& in = res.interval[j];
    if (!in.found || !lo.found || !hi.found || !(lo.value < hi.value)) continue;
    Interval other;
    other.lo = lo.value;
    other.hi = hi.value;
    other.loAtBound = lo.atBound;
    other.hiAtBound = hi.atBound;
    if (other.lo <= in.hi && other.hi >= in.lo) {
      // They meet: one piece.
      if (other.lo < in.lo) in.lo = other.lo, in.loAtBound = other.loAtBound;
      if (other.hi > in.hi) in.hi = other.hi, in.hiAtBound = other.hiAtBound;
      continue;
    }
    const Interval& first = other.lo < in.lo ? other : in;
    const Interval& last = other.lo < in.lo ? in : other;
    in.pieces = {{first.lo, first.hi}, {last.lo, last.hi}};
    const bool loAtBound = first.loAtBound, hiAtBound = last.hiAtBound;
    const double l = first.lo, h = last.hi;
    in.lo = l;
    in.hi = h;
    in.loAtBound = loAtBound;
    in.hiAtBound = hiAtBound;
  }
  if (lower && res.converged) {
    res.converged = false;
    res.warnings.push_back({WarningKind::MissedLower, {}, {}});
  }
}

}  // namespace zelvor::fit::detail
