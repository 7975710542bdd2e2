// Profile-likelihood intervals, on the smooth residuals (see EngineParts.h).
#include <algorithm>
#include <cmath>
#include <limits>

#include "fit/EngineParts.h"

namespace zelvor::fit::detail {
namespace {

// Profile ends: steps out before giving up, and the crossing's resolution
// as a share of the step to it.
constexpr int kProfileMarches = 40;
constexpr int kProfileRootIterations = 30;
constexpr double kProfileResolution = 1e-2;  // of sqrt(Delta chi^2): ~2 % in Delta chi^2
constexpr double kEdgeResolution = 1e-3;     // of the first step, to the model's edge
// Times a profile marches on past a step in its descents (see Profile).
constexpr int kProfileJumps = 4;

// With `settling`, an end stops at the first point below the best cost: the
// fit moves there, and its interval is found again from the new point.
// `ticks`, when not null, counts the end's progress steps: one per point,
// short of the last (RunProfiles makes up the rest when the end is found).
ProfileEnd Profile(const EngineProblem& pr, const ProfileCentre& best, size_t j, int side, double delta,
                   const Fold* fold, double slack, double step0, bool settling, const EngineOptions& o, int* ticks,
                   const ProfilePoint* startAt = nullptr) {
  ProfileEnd end;
  // The threshold at a point: one interval step above the centre, or the
  // fold's level there (see Fold.cpp).
  const auto top = [&](const std::vector<double>& x) { return best.cost + delta * LevelAt(fold, j, x); };
  const double threshold = best.cost + delta;
  const EngineParam& q = pr.params[j];
  std::vector<bool> held(pr.params.size(), false);
  held[j] = true;
  const double limit = side > 0 ? q.hi : q.lo;
  // The last two points inside, for a secant start along the valley.
  double prevV = best.x[j];
  std::vector<double> prevX;
  auto at = [&](double v, const std::vector<double>& from) {
    if (ticks != nullptr && *ticks + 1 < kProgressPerEnd) {
      ++*ticks;
      Progress(o);
    }
    std::vector<double> x = from;
    x[j] = v;
    double c0 = 0, p0 = 0;
    // In a valley the others follow the held one: start where the last two
    // points say they go, or from the fit where the covariance says (the
    // others' regression on the held one), which keeps a start off the
    // model's edge and in the valley.
    const size_t p = x.size();
    const bool secant = !prevX.empty() && from[j] != prevV;
    const bool linear = !secant && best.covariance.size() == p * p && std::isfinite(best.covariance[j * p + j]) &&
                        best.covariance[j * p + j] > 0;
    if (secant || linear) {
      std::vector<double> guess = x;
      for (size_t k = 0; k < p; ++k) {
        if (k == j) continue;
        const double slope = secant ? (from[k] - prevX[k]) / (from[j] - prevV)
                                    : best.covariance[k * p + j] / best.covariance[j * p + j];
        if (!std::isfinite(slope)) continue;
        guess[k] = std::clamp(from[k] + slope * (v - from[j]), pr.params[k].lo, pr.params[k].hi);
      }
      // Only where it starts lower: a regression on a flat direction's
      // parameters can throw the others far off.
      double c1 = 0, p1 = 0;
      const bool plain = CostAt(pr, x, c0, p0, end.evaluations, false);
      if (CostAt(pr, guess, c1, p1, end.evaluations, false) && (!plain || c1 + p1 <= c0 + p0)) x = std::move(guess);
    }
    // Only a point the model fails at is repaired: the repair keeps a margin
    // to the feasible set's edge, and a fit on that edge would be pushed off
    // the valley it lies in.
    if (pr.repair && !CostAt(pr, x, c0, p0, end.evaluations, false)) pr.repair(x.data(), static_cast<int>(j));
    // Where the smooth and the reported residuals agree to well within the
    // interval's resolution, the reported cost is taken where the smooth
    // descent ends; elsewhere (near W = Ef, say) the point is refined.
    Local l = Descend(pr, std::move(x), held, o, kRefineShare * (threshold - best.cost), true);
    end.evaluations += l.evaluations;
    if (l.ok && l.penalty == 0) end.seen.push_back({l.x, l.cost});
    if (l.ok && l.penalty == 0 && l.cost < best.cost - slack &&
        l.cost < end.lowest.cost) {
      end.lower = true;
      end.lowest = l;
    }
    return l;
  };
  // The last value known below the threshold: the fit's, or a point that
  // another profile found inside, further out along the valley.
  double inV = startAt != nullptr ? startAt->x[j] : best.x[j];
  std::vector<double> inX = startAt != nullptr ? startAt->x : best.x;
  double inCost = startAt != nullptr ? startAt->cost : best.cost;
  prevV = inV;
  double h = step0;
  int jumps = 0;
  // A fold's barrier may be narrower than a step: a step that would jump it
  // stops on it first.
  const double foldAt = fold != nullptr && j < fold->value.size() ? fold->value[j]
                                                                   : std::numeric_limits<double>::quiet_NaN();
  for (int k = 0; k < kProfileMarches && !Cancel(o); ++k) {
    double v = inV + side * h;
    if (std::isfinite(foldAt) && (v - foldAt) * (inV - foldAt) < 0 &&
        std::abs(inV - foldAt) > kEdgeResolution * step0) {
      v = foldAt;
    }
    const bool last = side > 0 ? v >= limit : v <= limit;
    if (last) v = limit;
    Local l = at(v, inX);
    if (settling && end.lower) return end;
    if (!l.ok) {
      // The edge of where the model is defined: closer in, and when the
      // step is down to the resolution, that edge is a one-sided end.
      h /= 4;
      if (h <= kEdgeResolution * step0) {
        end.value = inV;
        end.atBound = true;
        end.found = true;
        return end;
      }
      continue;
    }
    if (l.cost + l.penalty < top(l.x)) {
      if (last) {
        end.value = limit;
        end.atBound = true;
        end.found = true;
        return end;
      }
      prevV = inV;
      prevX = inX;
      inV = v;
      inX = l.x;
      inCost = l.cost + l.penalty;
      h *= 2;
      continue;
    }
    // Bracketed. sqrt(S - S_min) is nearly linear in the parameter, so
    // regula falsi on it (Illinois) finds the crossing in a few solves; each
    // solve starts from the inside end, which keeps it in the fit's valley.
    const auto g = [&](double cost, const std::vector<double>& x) {
      return std::sqrt(std::max(cost - best.cost, 0.0)) - std::sqrt(top(x) - best.cost);
    };
    double outV = v;
    double gIn = g(inCost, inX), gOut = g(l.cost + l.penalty, l.x);
    const double tolerance = kProfileResolution * std::sqrt(top(inX) - best.cost);
    bool crossed = false;  // a point within the tolerance of the threshold was found
    int kept = 0;  // > 0: the outside end kept that many times in a row; < 0: the inside end
    for (int it = 0; it < kProfileRootIterations && !Cancel(o); ++it) {
      if (std::abs(outV - inV) <= 1e-9 * std::max(std::abs(inV), q.hi - q.lo)) break;
      double mid = gOut > gIn ? inV + (outV - inV) * (-gIn / (gOut - gIn)) : 0.5 * (inV + outV);
      if (!(side > 0 ? mid > inV && mid < outV : mid < inV && mid > outV)) mid = 0.5 * (inV + outV);
      Local lm = at(mid, inX);
      if (settling && end.lower) return end;
      if (!lm.ok) {
        outV = mid;  // the model's edge lies inside: close in on it
        continue;
      }
      const double gm = g(lm.cost + lm.penalty, lm.x);
      if (std::abs(gm) <= tolerance) {
        inV = outV = mid;
        crossed = true;
        break;
      }
      // Illinois: an end kept twice running has its value halved.
      if (gm < 0) {
        inV = mid;
        inX = lm.x;
        inCost = lm.cost + lm.penalty;
        gIn = gm;
        kept = kept > 0 ? kept + 1 : 1;
        if (kept >= 2) gOut /= 2;
      } else {
        outV = mid;
        gOut = gm;
        kept = kept < 0 ? kept - 1 : -1;
        if (kept <= -2) gIn /= 2;
      }
    }
    // The inside never neared the threshold: the step is not the cost's but
    // a descent's, one begun far off that fell into another valley. March
    // on from the last point inside, with a step just past it.
    if (!crossed && g(inCost, inX) < -0.5 * std::sqrt(top(inX) - best.cost) && jumps < kProfileJumps) {
      ++jumps;
      h = std::max(4 * std::abs(outV - inV), kEdgeResolution * step0);
      continue;
    }
    end.value = 0.5 * (inV + outV);
    end.found = true;
    return end;
  }
  return end;
}

}  // namespace

ProfileBatch PrepareProfiles(EngineResult& res, const EngineProblem& pr, bool count, bool settling,
                             const EngineOptions& o) {
  ProfileBatch b;
  b.settling = settling;
  b.res = &res;
  b.count = count;
  const double delta = Variance(res, pr);
  b.atBound = AtBound(pr, res.x);
  const double noise = CostNoise(pr, res.x, res.cost, res.evaluations);
  b.slack = std::max(kProfileSlack * delta, 2 * noise);
  res.roundingShare = delta > 0 ? noise / delta : 0.0;
  if (res.roundingShare > 1) {
    res.warnings.push_back({WarningKind::RoundingUntrusted, {}, {res.roundingShare}});
  } else if (res.roundingShare > kCoarseShare) {
    res.warnings.push_back({WarningKind::RoundingCoarse, {}, {res.roundingShare}});
  }
  b.smooth = pr;
  b.smooth.reported = nullptr;
  b.centre.x = res.x;
  b.centre.cost = res.cost;
  b.centre.covariance = res.covariance;
  if (pr.reported) {
    // Measured from the smooth form's own minimum near the fit, so that the
    // rounding that the refinement followed does not shift the threshold.
    const std::vector<bool> none(pr.params.size(), false);
    const Local polished = Descend(b.smooth, res.x, none, o, 0, true);
    res.evaluations += polished.evaluations;
    double c = 0, pen = 0;
    b.centre.cost = CostAt(b.smooth, res.x, c, pen, res.evaluations) ? c : res.cost;
    if (polished.ok && polished.penalty == 0) b.centre.cost = std::min(b.centre.cost, polished.cost);
    b.slack = kProfileSlack * delta;
  }
  b.delta = delta;
  // Below the smooth cost's own rounding no point is lower (exact fits).
  b.slack = std::max(b.slack, 2 * CostNoise(pr, res.x, b.centre.cost, res.evaluations, true));
  b.ends.assign(2 * pr.params.size(), ProfileEnd{});
  return b;
}

// Each end is a pure function of its batch's fit.
void RunProfiles(std::vector<ProfileBatch>& batches, const EngineProblem& pr, ThreadTeam& team,
                 const EngineOptions& o) {
  const size_t per = 2 * pr.params.size();
  team.Run(per * batches.size(), [&](size_t task) {
    ProfileBatch& b = batches[task / per];
    const size_t t = task % per;
    const size_t j = t / 2;
    const int side = t % 2 == 0 ? -1 : 1;
    const EngineParam& q = pr.params[j];
    const EngineResult& res = *b.res;
    if (Cancel(o) || (!b.only.empty() && !b.only[t])) return;
    int ticks = 0;
    if (b.atBound[j] && OnBound(q, res.x[j], side > 0)) {
      b.ends[t].value = side > 0 ? q.hi : q.lo;
      b.ends[t].atBound = true;
      b.ends[t].found = true;
    } else {
      double step0 = res.sigma[j].value_or(0.01 * (q.hi - q.lo));
      step0 = std::clamp(step0, 1e-6 * (q.hi - q.lo), 0.25 * (q.hi - q.lo));
      const ProfilePoint* from = b.from.empty() || !b.from[t] ? nullptr : &*b.from[t];
      b.ends[t] = Profile(b.smooth, b.centre, j, side, b.delta, b.fold, b.slack, step0, b.settling, o,
                          b.count ? &ticks : nullptr, from);
    }
    if (b.count && !Cancel(o)) {
      for (; ticks < kProgressPerEnd; ++ticks) Progress(o);
    }
  });
}

std::optional<Local> CollectProfiles(const ProfileBatch& b, const EngineProblem& pr) {
  EngineResult& res = *b.res;
  const size_t p = pr.params.size();
  res.interval.assign(p, Interval{});
  std::optional<Local> lower;
  for (size_t j = 0; j < p; ++j) {
    const ProfileEnd& lo = b.ends[2 * j];
    const ProfileEnd& hi = b.ends[2 * j + 1];
    res.evaluations += lo.evaluations + hi.evaluations;
    Interval& in = res.interval[j];
    in.lo = lo.value;
    in.hi = hi.value;
    in.loAtBound = lo.atBound;
    in.hiAtBound = hi.atBound;
    in.found = lo.found && hi.found;
    in.reason = in.found ? IntervalReason::None : IntervalReason::ModelFails;
    // An end closer to the fit than the reported value's own rounding, or a
    // model whose rounding alone crosses the threshold, gives no interval.
    const double x = res.x[j];
    const double resolution = pr.reported ? kFloatStep * std::abs(x) : 0.0;
    const bool thin = (!in.loAtBound && !(x - in.lo > resolution)) || (!in.hiAtBound && !(in.hi - x > resolution));
    if (in.found && (thin || !(in.lo <= x && x <= in.hi))) {
      in.found = false;
      in.reason = IntervalReason::Rounding;
    }
    if (in.reason == IntervalReason::ModelFails) {
      res.warnings.push_back({WarningKind::IntervalModelFails, {pr.params[j].name}, {}});
    } else if (in.reason == IntervalReason::Rounding) {
      res.warnings.push_back({WarningKind::IntervalRounding, {pr.params[j].name}, {}});
    }
    for (const ProfileEnd* e : {&lo, &hi}) {
      if (e->lower && (!lower || e->lowest.cost < lower->cost)) lower = e->lowest;
    }
  }
  return lower;
}

}  // namespace zelvor::fit::detail
