// Profile intervals of derived quantities (see DerivedInterval.h).
#include "fit/DerivedInterval.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "base/ThreadTeam.h"
#include "fit/EngineParts.h"

namespace zelvor::fit {
namespace {

using namespace detail;

// As the parameters' profiles: steps out before giving up, the crossing's
// resolution as a share of sqrt(level), the edge's as a share of the first step.
constexpr int kMarches = 40;
constexpr int kRootIterations = 30;
constexpr double kResolution = 1e-2;
constexpr double kEdgeResolution = 1e-3;
// The penalty's weight puts the reached g within this share of the
// half-width of its target at the interval's end: the half-width first
// linearised, then read off the profile's last point as if it were a
// parabola. A larger weight only stiffens the descents.
constexpr double kPenaltyShare = 1e-2;
// A point this far up the threshold, as a share of the level, tells the
// profile's curvature; one below it, on a nearly flat stretch, does not.
constexpr double kTellingRise = 1e-3;
// Iterations of a penalised descent before the polish takes over.
constexpr int kPenalisedIterations = 40;
// The most a step grows from one point to the next.
constexpr double kStepGrowth = 8;
// A point that falls short of its target by more than this share of the
// step to it is solved again with the weight kPenaltyGrowth times larger,
// up to kPenaltyRounds times; still short, g can go no further there.
constexpr double kShortShare = 0.1;
constexpr double kPenaltyGrowth = 10;
constexpr int kPenaltyRounds = 4;
// Newton's method on a curve: iterations, and a step below this share of
// the range is converged (far above the noise of the curve's sums); the
// one step more taken then leaves an error of its square.
constexpr int kNewtonIterations = 60;
constexpr double kNewtonConverged = 1e-7;
constexpr double kNewtonLongest = 0.1;  // share of the range one step may take

std::optional<double> Value(const DerivedFunction& g, const double* x) {
  std::optional<double> v = g(x);
  if (v && !std::isfinite(*v)) v.reset();
  return v;
}

// The gradient of g by central differences at the problem's step, one-sided
// at a bound or where g has no value on one side.
bool Differences(const std::vector<EngineParam>& params, double step, const DerivedFunction& g, const double* x,
                 double g0, double* grad) {
  const size_t p = params.size();
  std::vector<double> y(x, x + p);
  for (size_t j = 0; j < p; ++j) {
    const EngineParam& q = params[j];
    const double h = step * std::max(std::abs(x[j]), 1e-3 * (q.hi - q.lo));
    double up = std::min(x[j] + h, q.hi), down = std::max(x[j] - h, q.lo);
    y[j] = up;
    std::optional<double> gu = up > x[j] ? Value(g, y.data()) : std::optional<double>(g0);
    y[j] = down;
    std::optional<double> gd = down < x[j] ? Value(g, y.data()) : std::optional<double>(g0);
    y[j] = x[j];
    if (!gu) {
      gu = g0;
      up = x[j];
    }
    if (!gd) {
      gd = g0;
      down = x[j];
    }
    if (!(up > down)) return false;
    grad[j] = (*gu - *gd) / (up - down);
  }
  return true;
}

bool Gradient(const std::vector<EngineParam>& params, double step, const DerivedQuantity& g, const double* x,
              double g0, double* grad) {
  if (g.gradient) {
    if (!g.gradient(x, g0, grad)) return false;
    return std::all_of(grad, grad + params.size(), [](double v) { return std::isfinite(v); });
  }
  return Differences(params, step, g.value, x, g0, grad);
}

// The problem with g held near `target` by one penalty residual w (g - target).
EngineProblem Penalised(const EngineProblem& smooth, const DerivedQuantity& g, double w, double target) {
  EngineProblem a = smooth;
  const size_t m = smooth.residuals, p = smooth.params.size();
  a.residuals = m + 1;
  a.points = Points(smooth);
  const ResidualFunction base = smooth.residual;
  a.residual = [base, g, w, target, m](const double* x, double* r) {
    if (!base(x, r)) return false;
    const std::optional<double> v = Value(g.value, x);
    if (!v) return false;
    r[m] = w * (*v - target);
    return true;
  };
  if (smooth.jacobian) {
    const JacobianFunction jacobian = smooth.jacobian;
    const std::vector<EngineParam> params = smooth.params;
    const double step = smooth.differenceStep;
    a.jacobian = [jacobian, g, w, target, m, p, params, step](const double* x, double* r, double* J) {
      // The data rows fill the first m * p entries, row-major.
      if (!jacobian(x, r, J)) return false;
      const std::optional<double> v = Value(g.value, x);
      if (!v) return false;
      r[m] = w * (*v - target);
      std::vector<double> grad(p);
      if (!Gradient(params, step, g, x, *v, grad.data())) return false;
      for (size_t j = 0; j < p; ++j) J[m * p + j] = w * grad[j];
      return true;
    };
  }
  return a;
}

// What every end of one quantity starts from.
struct Centre {
  double value = 0;          // g at the fit
  std::vector<double> step;  // x per unit of g along the linearised profile; empty without it
  double halfWidth = 0;      // the linearised half-width at the level
  bool ok = false;
};

struct Shared {
  EngineProblem smooth;
  std::vector<double> x;  // the fit
  double cost = 0;        // the smooth minimum's
  double level = 0;
};

Centre MakeCentre(const Shared& s, const EngineResult& res, const DerivedQuantity& g) {
  Centre c;
  const std::optional<double> v = Value(g.value, s.x.data());
  if (!v) return c;
  c.value = *v;
  const size_t p = s.x.size();
  std::vector<double> grad(p, 0.0);
  if (!Gradient(s.smooth.params, s.smooth.differenceStep, g, s.x.data(), *v, grad.data())) return c;
  c.ok = true;
  // Along the linearised profile x moves by C grad / (grad' C grad) per unit
  // of g; at-bound parameters (NaN rows) stay.
  double var = 0;
  std::vector<double> Cg(p, 0.0);
  if (res.covariance.size() == p * p) {
    for (size_t a = 0; a < p; ++a) {
      for (size_t b = 0; b < p; ++b) {
        const double cab = res.covariance[a * p + b];
        if (std::isfinite(cab)) Cg[a] += cab * grad[b];
      }
      var += grad[a] * Cg[a];
    }
  }
  const double variance = Variance(res, s.smooth);
  if (var > 0 && std::isfinite(var) && variance > 0) {
    c.halfWidth = std::sqrt(var * s.level / variance);
    c.step.resize(p);
    for (size_t a = 0; a < p; ++a) c.step[a] = Cg[a] / var;
    // Along a direction the data leave flat the linearised width is far
    // too wide; no further than the path keeps each parameter within its
    // own interval, which the bounds and the curvature limit.
    for (size_t j = 0; j < p && j < res.interval.size(); ++j) {
      const Interval& in = res.interval[j];
      if (!in.found || !(std::abs(c.step[j]) > 0)) continue;
      const double room = 0.5 * (in.hi - in.lo) / std::abs(c.step[j]);
      if (room > 0) c.halfWidth = std::min(c.halfWidth, room);
    }
  } else {
    // From the parameters' own intervals, to first order.
    double sum = 0;
    for (size_t j = 0; j < p && j < res.interval.size(); ++j) {
      const Interval& in = res.interval[j];
      if (in.found) sum += std::pow(grad[j] * 0.5 * (in.hi - in.lo), 2);
    }
    c.halfWidth = std::sqrt(sum);
  }
  if (!(c.halfWidth > 0) || !std::isfinite(c.halfWidth)) c.halfWidth = 1e-3 * std::max(std::abs(c.value), 1e-12);
  return c;
}

struct End {
  double value = 0;
  bool atBound = false;
  bool found = false;
};

// Parameter j of x moved until g is `target`: chord steps on `chord` (d g /
// d x_j near x; 0: none known), the slope taken by differences where there
// is none or a step gains less than tenfold; false when g fails or j would
// leave its bounds.
bool SolveFor(const EngineProblem& pr, const DerivedQuantity& g, size_t j, double target, double* x,
              double chord = 0) {
  const EngineParam& q = pr.params[j];
  const double scale = std::max(std::abs(x[j]), 1e-3 * (q.hi - q.lo));
  double slope = chord, last = std::numeric_limits<double>::infinity();
  for (int it = 0; it < kNewtonIterations; ++it) {
    const std::optional<double> v = Value(g.value, x);
    if (!v) return false;
    const double miss = std::abs(*v - target);
    if (slope == 0 || !(miss < 0.1 * last)) {
      const double x0 = x[j], h = pr.differenceStep * scale;
      x[j] = std::min(x0 + h, q.hi);
      const std::optional<double> up = Value(g.value, x);
      const double hu = x[j] - x0;
      x[j] = std::max(x0 - h, q.lo);
      const std::optional<double> down = Value(g.value, x);
      const double hd = x0 - x[j];
      x[j] = x0;
      if (!up || !down || !(hu + hd > 0)) return false;
      slope = (*up - *down) / (hu + hd);
      if (!(slope != 0) || !std::isfinite(slope)) return false;
    }
    last = miss;
    const double step = -(*v - target) / slope;
    x[j] += step;
    if (!(x[j] >= q.lo && x[j] <= q.hi)) return false;
    if (std::abs(step) <= 1e-13 * scale) return Value(g.value, x).has_value();
  }
  return false;
}

// The problem with g held at `target` exactly: parameter j is no longer
// searched but solved for at every point (SolveFor, from `anchor`), the
// Jacobian by the chain rule. A penalty's Gauss-Newton model lacks the
// curvature of a curved constraint, and its descents crawl along one; this
// has none to lack. It has no chart: it polishes a point the penalised
// descent, which has, brought near.
struct Eliminated {
  EngineProblem problem;
  std::vector<double> Full(const double* y, size_t j, double anchor) const {
    std::vector<double> x(y, y + j);
    x.push_back(anchor);
    x.insert(x.end(), y + j, y + problem.params.size());
    return x;
  }
};

Eliminated Eliminate(const EngineProblem& smooth, const DerivedQuantity& g, size_t j, double target, double anchor,
                     double chord) {
  Eliminated e;
  EngineProblem& a = e.problem;
  a.params = smooth.params;
  a.params.erase(a.params.begin() + static_cast<std::ptrdiff_t>(j));
  a.residuals = smooth.residuals;
  a.points = Points(smooth);
  a.sigma = smooth.sigma;
  a.differenceStep = smooth.differenceStep;
  const size_t p = smooth.params.size(), m = smooth.residuals;
  const auto full = [p, j, anchor](const double* y) {
    std::vector<double> x(y, y + j);
    x.push_back(anchor);
    x.insert(x.end(), y + j, y + p - 1);
    return x;
  };
  a.residual = [smooth, g, j, target, full, chord](const double* y, double* r) {
    std::vector<double> x = full(y);
    return SolveFor(smooth, g, j, target, x.data(), chord) && smooth.residual(x.data(), r);
  };
  if (smooth.jacobian) {
    a.jacobian = [smooth, g, j, target, full, p, m, chord](const double* y, double* r, double* J) {
      std::vector<double> x = full(y);
      if (!SolveFor(smooth, g, j, target, x.data(), chord)) return false;
      std::vector<double> Jx(m * p), grad(p);
      if (!smooth.jacobian(x.data(), r, Jx.data())) return false;
      const std::optional<double> v = Value(g.value, x.data());
      if (!v || !Gradient(smooth.params, smooth.differenceStep, g, x.data(), *v, grad.data()) || !(grad[j] != 0)) {
        return false;
      }
      // x_j follows the others: d x_j / d x_k = -g_k / g_j.
      for (size_t i = 0; i < m; ++i) {
        size_t c = 0;
        for (size_t k = 0; k < p; ++k) {
          if (k == j) continue;
          J[i * (p - 1) + c++] = Jx[i * p + k] - Jx[i * p + j] * grad[k] / grad[j];
        }
      }
      return true;
    };
  }
  return e;
}

// A profile point: the penalised optimum, the g it reached and the data cost there.
struct Point {
  bool ok = false;
  bool reached = false;  // g came within kShortShare of the step to its target
  std::vector<double> x;
  double g = 0, cost = 0;
};

End Profile(const Shared& s, const Centre& c, const DerivedQuantity& g, int side, const EngineOptions& o) {
  End end;
  const EngineProblem& pr = s.smooth;
  const std::vector<bool> none(pr.params.size(), false);
  const double threshold = s.cost + s.level;
  double w = std::sqrt(s.level / kPenaltyShare) / c.halfWidth;
  const double wMax = w * std::pow(kPenaltyGrowth, 2 * kPenaltyRounds);
  double gIn = c.value, costIn = s.cost;
  std::vector<double> xIn = s.x;
  double gPrev = gIn;
  std::vector<double> xPrev;

  // The penalised descents bring a point near and the polish ends it, each
  // in a few iterations: where the data leave a direction flat, more only
  // creep along it, moving the cost by far less than the interval resolves.
  EngineOptions penalised = o;
  penalised.maxIterations = std::min(o.maxIterations, kPenalisedIterations);
  // The penalised point, descended again with g held at the value it reached.
  const auto Polish = [&](Point& pt) {
    const size_t p = pt.x.size();
    std::vector<double> grad(p);
    if (!Gradient(pr.params, pr.differenceStep, g, pt.x.data(), pt.g, grad.data())) return;
    // The pivot: the parameter that moves g most across its bounds, off them.
    size_t j = p;
    double most = 0;
    for (size_t k = 0; k < p; ++k) {
      const EngineParam& q = pr.params[k];
      const double reach = std::abs(grad[k]) * (q.hi - q.lo);
      if (!OnBound(q, pt.x[k], false) && !OnBound(q, pt.x[k], true) && reach > most) {
        most = reach;
        j = k;
      }
    }
    if (j == p) return;
    // The slope at the start serves every point the polish visits, close by.
    const Eliminated e = Eliminate(pr, g, j, pt.g, pt.x[j], grad[j]);
    std::vector<double> y = pt.x;
    y.erase(y.begin() + static_cast<std::ptrdiff_t>(j));
    const Local l = Descend(e.problem, y, std::vector<bool>(p - 1, false), penalised, 0, false);
    if (!l.ok || !(l.cost + l.penalty < pt.cost)) return;
    std::vector<double> x = e.Full(l.x.data(), j, pt.x[j]);
    if (!SolveFor(pr, g, j, pt.g, x.data(), grad[j])) return;
    pt.x = std::move(x);
    pt.cost = l.cost + l.penalty;
  };
  const auto solve = [&](double target) {
    Point pt;
    // Start where the last two points say the valley goes, or the
    // linearised profile; only where that starts lower.
    std::vector<double> x = xIn;
    const size_t p = x.size();
    const bool secant = !xPrev.empty() && gIn != gPrev;
    if (secant || !c.step.empty()) {
      std::vector<double> guess = x;
      for (size_t k = 0; k < p; ++k) {
        const double slope = secant ? (xIn[k] - xPrev[k]) / (gIn - gPrev) : c.step[k];
        if (!std::isfinite(slope)) continue;
        guess[k] = std::clamp(xIn[k] + slope * (target - gIn), pr.params[k].lo, pr.params[k].hi);
      }
      const EngineProblem a = Penalised(pr, g, w, target);
      double c0 = 0, p0 = 0, c1 = 0, p1 = 0;
      int64_t evaluations = 0;
      const bool plain = CostAt(a, x, c0, p0, evaluations, false);
      if (CostAt(a, guess, c1, p1, evaluations, false) && (!plain || c1 + p1 <= c0 + p0)) x = std::move(guess);
    }
    for (int round = 0; round <= kPenaltyRounds && !Cancel(o); ++round) {
      const EngineProblem a = Penalised(pr, g, w, target);
      double c0 = 0, p0 = 0;
      int64_t evaluations = 0;
      if (pr.repair && !CostAt(a, x, c0, p0, evaluations, false)) pr.repair(x.data(), -1);
      Local l = Descend(a, x, none, penalised, 0, true);
      if (!l.ok) return pt;
      const std::optional<double> v = Value(g.value, l.x.data());
      if (!v) return pt;
      const double own = w * (*v - target);
      pt.ok = true;
      pt.x = l.x;
      pt.g = *v;
      pt.cost = l.cost + std::max(l.penalty - own * own, 0.0);
      const double miss = std::abs(*v - target), wanted = std::abs(target - gIn);
      pt.reached = miss <= kShortShare * wanted;
      if (pt.reached || w * kPenaltyGrowth > wMax) break;
      // The miss falls as 1 / w^2: at once to a tenth of what is allowed.
      w *= std::clamp(std::sqrt(miss / (0.1 * kShortShare * wanted)), kPenaltyGrowth, kPenaltyGrowth * kPenaltyGrowth);
      w = std::min(w, wMax);
      x = l.x;
    }
    // Polished, the point is the profile's: the penalised descent along a
    // curved constraint may have stopped short, crawling.
    if (pt.ok && p > 1 && !Cancel(o)) Polish(pt);
    return pt;
  };
  // Further out than gIn on this side.
  const auto beyond = [side](double a, double b) { return side > 0 ? a > b : a < b; };

  double h = c.halfWidth;
  for (int k = 0; k < kMarches && !Cancel(o); ++k) {
    const Point pt = solve(gIn + side * h);
    if (!pt.ok || (!pt.reached && !beyond(pt.g, gIn))) {
      // The model or g fails there, or g moves no further: closer in, and
      // when the step is down to the resolution, the edge is a one-sided end.
      h /= 4;
      if (h <= kEdgeResolution * c.halfWidth) {
        end.value = gIn;
        end.atBound = true;
        end.found = true;
        return end;
      }
      continue;
    }
    if (pt.cost < threshold) {
      if (!pt.reached) {
        // Inside, and g can be taken no further: the bounds or the edge of
        // where g exists stop it.
        end.value = pt.g;
        end.atBound = true;
        end.found = true;
        return end;
      }
      gPrev = gIn;
      xPrev = xIn;
      gIn = pt.g;
      xIn = pt.x;
      costIn = pt.cost;
      // Where the rise tells it, the parabola through the fit and this
      // point says where the threshold lies: step to just past it.
      const double rise = pt.cost - s.cost, out = std::abs(pt.g - c.value);
      if (rise > kTellingRise * s.level) {
        const double half = out * std::sqrt(s.level / rise);
        w = std::max(std::sqrt(s.level / kPenaltyShare) / half, w / kPenaltyGrowth);
        h = std::clamp(1.1 * half - out, h, kStepGrowth * h);
      } else {
        h *= 2;
      }
      continue;
    }
    // Bracketed: regula falsi (Illinois) on sqrt(S - S_min), nearly linear
    // in g; each point starts from the inside end.
    const auto f = [&](double cost) { return std::sqrt(std::max(cost - s.cost, 0.0)) - std::sqrt(s.level); };
    double gOut = pt.g;
    double fIn = f(costIn), fOut = f(pt.cost);
    const double tolerance = kResolution * std::sqrt(s.level);
    int kept = 0;
    for (int it = 0; it < kRootIterations && !Cancel(o); ++it) {
      if (std::abs(gOut - gIn) <= 1e-12 * std::max(std::abs(gIn), c.halfWidth)) break;
      double mid = fOut > fIn ? gIn + (gOut - gIn) * (-fIn / (fOut - fIn)) : 0.5 * (gIn + gOut);
      if (!(beyond(mid, gIn) && beyond(gOut, mid))) mid = 0.5 * (gIn + gOut);
      const Point m = solve(mid);
      if (!m.ok || !(beyond(m.g, gIn) && beyond(gOut, m.g))) {
        gOut = mid;  // no point there: close in on it
        continue;
      }
      const double fm = f(m.cost);
      if (std::abs(fm) <= tolerance) {
        end.value = m.g;
        end.found = true;
        return end;
      }
      if (fm < 0) {
        gPrev = gIn;
        xPrev = xIn;
        gIn = m.g;
        xIn = m.x;
        fIn = fm;
        kept = kept > 0 ? kept + 1 : 1;
        if (kept >= 2) fOut /= 2;
      } else {
        gOut = m.g;
        fOut = fm;
        kept = kept < 0 ? kept - 1 : -1;
        if (kept <= -2) fIn /= 2;
      }
    }
    end.value = 0.5 * (gIn + gOut);
    end.found = !Cancel(o);
    return end;
  }
  return end;
}

unsigned Threads(const EngineOptions& o, size_t tasks) {
  const unsigned t = o.threads != 0 ? o.threads : UsableCores();
  return static_cast<unsigned>(std::max<size_t>(1, std::min<size_t>(t, tasks)));
}

}  // namespace

std::vector<Interval> DerivedIntervals(const EngineProblem& pr, const EngineResult& res,
                                       const std::vector<DerivedQuantity>& g, double level, const EngineOptions& o) {
  std::vector<Interval> out(g.size());
  if (g.empty() || res.x.size() != pr.params.size() || !(level > 0) || !std::isfinite(level)) {
    for (Interval& in : out) in.reason = level > 0 ? IntervalReason::ModelFails : IntervalReason::Rounding;
    return out;
  }
  EngineOptions quiet = o;
  quiet.progress = nullptr;
  Shared s;
  s.smooth = pr;
  s.smooth.reported = nullptr;
  s.x = res.x;
  s.level = level;
  // From the smooth form's own minimum near the fit, as the parameters'
  // profiles: the reported residuals' rounding does not shift the threshold.
  int64_t evaluations = 0;
  double pen = 0;
  s.cost = CostAt(s.smooth, res.x, s.cost, pen, evaluations) ? s.cost + pen : res.cost;
  if (pr.reported) {
    const Local polished = Descend(s.smooth, res.x, std::vector<bool>(pr.params.size(), false), quiet, 0, true);
    if (polished.ok && polished.penalty == 0) s.cost = std::min(s.cost, polished.cost);
  }
  std::vector<Centre> centres;
  for (const DerivedQuantity& one : g) centres.push_back(MakeCentre(s, res, one));
  std::vector<End> ends(2 * g.size());
  ThreadTeam team(Threads(o, ends.size()));
  team.Run(ends.size(), [&](size_t t) {
    const size_t k = t / 2;
    if (!centres[k].ok || Cancel(quiet)) return;
    ends[t] = Profile(s, centres[k], g[k], t % 2 == 0 ? -1 : 1, quiet);
  });
  for (size_t k = 0; k < g.size(); ++k) {
    Interval& in = out[k];
    const End& lo = ends[2 * k];
    const End& hi = ends[2 * k + 1];
    in.lo = lo.value;
    in.hi = hi.value;
    in.loAtBound = lo.atBound;
    in.hiAtBound = hi.atBound;
    in.found = lo.found && hi.found;
    in.reason = in.found ? IntervalReason::None : Cancel(o) ? IntervalReason::NotAsked : IntervalReason::ModelFails;
    // Never of zero width, never leaving the estimate out.
    const double v = centres[k].value;
    const double resolution = 1e-12 * std::max(std::abs(v), centres[k].halfWidth);
    const bool thin = (!in.loAtBound && !(v - in.lo > resolution)) || (!in.hiAtBound && !(in.hi - v > resolution)) ||
                      !(in.hi - in.lo > resolution);
    if (in.found && (thin || !(in.lo <= v && v <= in.hi))) {
      in.found = false;
      in.reason = IntervalReason::Rounding;
    }
  }
  return out;
}

Interval DerivedInterval(const EngineProblem& pr, const EngineResult& res, const DerivedFunction& g, double level,
                         const EngineOptions& o) {
  return DerivedIntervals(pr, res, {DerivedQuantity{g, {}}}, level, o).front();
}

std::optional<CurvePeak> PeakNear(const CurveFunction& y, double lo, double hi, double hint) {
  if (!(lo < hi) || !std::isfinite(lo) || !std::isfinite(hi) || !std::isfinite(hint)) return std::nullopt;
  const double range = hi - lo, h = kPeakStep * range;
  double E = std::clamp(hint, lo, hi);
  bool converged = false;
  for (int it = 0; it < kNewtonIterations; ++it) {
    const double e[3] = {E - h, E, E + h};
    double v[3];
    if (!y(e, v) || !std::isfinite(v[0]) || !std::isfinite(v[1]) || !std::isfinite(v[2])) return std::nullopt;
    // y(E + h) - y(E - h) and its slope 2 (y(E + h) - 2 y(E) + y(E - h)) / h.
    const double F = v[2] - v[0], curvature = v[2] - 2 * v[1] + v[0];
    double step = 0;
    if (curvature < 0) {
      step = -h * F / (2 * curvature);
    } else if (F != 0) {
      step = std::copysign(kNewtonLongest * range, F);  // not concave here: uphill
    } else {
      return std::nullopt;
    }
    step = std::clamp(step, -kNewtonLongest * range, kNewtonLongest * range);
    E += step;
    if (!(E >= lo && E <= hi)) return std::nullopt;
    // One step more once converged: the end then moves with the curve alone.
    if (converged) {
      // The curve at the end from the parabola through the last three
      // values: the step is far below h, where it is exact to its cube.
      const double t = step / h;
      return CurvePeak{E, v[1] + 0.5 * F * t + 0.5 * curvature * t * t};
    }
    converged = curvature < 0 && std::abs(step) <= kNewtonConverged * range;
  }
  return std::nullopt;
}

std::optional<double> CrossingNear(const CurveFunction& y, double lo, double hi, double hint, double level) {
  if (!(lo < hi) || !std::isfinite(lo) || !std::isfinite(hi) || !std::isfinite(hint)) return std::nullopt;
  const double range = hi - lo, h = kPeakStep * range;
  double E = std::clamp(hint, lo, hi);
  bool converged = false;
  for (int it = 0; it < kNewtonIterations; ++it) {
    const double e[3] = {E - h, E, E + h};
    double v[3];
    if (!y(e, v) || !std::isfinite(v[0]) || !std::isfinite(v[1]) || !std::isfinite(v[2])) return std::nullopt;
    const double slope = (v[2] - v[0]) / (2 * h);
    if (!(slope > 0)) return std::nullopt;
    const double step = std::clamp(-(v[1] - level) / slope, -kNewtonLongest * range, kNewtonLongest * range);
    E += step;
    if (!(E >= lo && E <= hi)) return std::nullopt;
    if (converged) return E;
    converged = std::abs(step) <= kNewtonConverged * range;
  }
  return std::nullopt;
}

namespace {

// Differences in each parameter of what `read` takes off the curve at x.
bool CurveDifferences(const CurveAt& curve, const std::vector<EngineParam>& params, double step, const double* x,
                      double centre, const std::function<std::optional<double>(const CurveFunction&)>& read,
                      double* out) {
  const DerivedFunction f = [&](const double* at) -> std::optional<double> {
    const CurveFunction y = curve(at);
    if (!y) return std::nullopt;
    return read(y);
  };
  return Differences(params, step, f, x, centre, out);
}

// The curve at energies e, all finite.
bool At(const CurveFunction& y, std::span<const double> e, double* v) {
  return y(e, v) && std::all_of(v, v + e.size(), [](double t) { return std::isfinite(t); });
}

}  // namespace

namespace {

// Where the search for a curve's point at x starts.
using Start = std::function<double(const double* x)>;

// The curve's peak at x, searched for from the start for x.
std::optional<CurvePeak> PeakAt(const CurveAt& curve, const double* x, double lo, double hi, const Start& hint) {
  const CurveFunction y = curve(x);
  if (!y) return std::nullopt;
  return PeakNear(y, lo, hi, hint(x));
}

DerivedQuantity PeakEnergyFrom(const CurveAt& curve, const std::vector<EngineParam>& params, double step, double lo,
                               double hi, const Start& hint) {
  DerivedQuantity q;
  q.value = [=](const double* x) -> std::optional<double> {
    const std::optional<CurvePeak> p = PeakAt(curve, x, lo, hi, hint);
    return p ? std::optional<double>(p->E) : std::nullopt;
  };
  // F(E, x) = y(E + h) - y(E - h) = 0 at the peak: dE/dx = -F_x / F_E, with
  // F_E = 2 (y(E + h) - 2 y(E) + y(E - h)) / h.
  q.gradient = [=](const double* x, double E, double* grad) {
    const CurveFunction y = curve(x);
    const double h = kPeakStep * (hi - lo);
    const double e[3] = {E - h, E, E + h};
    double v[3];
    if (!y || !At(y, e, v)) return false;
    const double FE = 2 * (v[2] - 2 * v[1] + v[0]) / h;
    if (!(FE < 0)) return false;
    const auto F = [E, h](const CurveFunction& at) -> std::optional<double> {
      const double ends[2] = {E - h, E + h};
      double w[2];
      if (!At(at, ends, w)) return std::nullopt;
      return w[1] - w[0];
    };
    if (!CurveDifferences(curve, params, step, x, v[2] - v[0], F, grad)) return false;
    for (size_t j = 0; j < params.size(); ++j) grad[j] = -grad[j] / FE;
    return true;
  };
  return q;
}

DerivedQuantity PeakValueFrom(const CurveAt& curve, const std::vector<EngineParam>& params, double step, double lo,
                              double hi, const Start& hint) {
  DerivedQuantity q;
  q.value = [=](const double* x) -> std::optional<double> {
    const std::optional<CurvePeak> p = PeakAt(curve, x, lo, hi, hint);
    return p ? std::optional<double>(p->value) : std::nullopt;
  };
  // At a maximum the energy's own move changes the value to second order:
  // d dmax / dx = dy/dx at Epmax.
  q.gradient = [=](const double* x, double top, double* grad) {
    const std::optional<CurvePeak> p = PeakAt(curve, x, lo, hi, hint);
    if (!p) return false;
    const double E = p->E;
    const auto value = [E](const CurveFunction& at) -> std::optional<double> {
      double w = 0;
      if (!At(at, std::span<const double>(&E, 1), &w)) return std::nullopt;
      return w;
    };
    return CurveDifferences(curve, params, step, x, top, value, grad);
  };
  return q;
}

DerivedQuantity CrossingFrom(const CurveAt& curve, const std::vector<EngineParam>& params, double step, double lo,
                             double hi, const Start& hint) {
  DerivedQuantity q;
  q.value = [=](const double* x) -> std::optional<double> {
    const CurveFunction y = curve(x);
    if (!y) return std::nullopt;
    return CrossingNear(y, lo, hi, hint(x));
  };
  // y(E1, x) = 1: dE1/dx = -y_x / y_E.
  q.gradient = [=](const double* x, double E, double* grad) {
    const CurveFunction y = curve(x);
    const double h = kPeakStep * (hi - lo);
    const double e[3] = {E - h, E, E + h};
    double v[3];
    if (!y || !At(y, e, v)) return false;
    const double yE = (v[2] - v[0]) / (2 * h);
    if (!(yE > 0)) return false;
    const auto value = [E](const CurveFunction& at) -> std::optional<double> {
      double w = 0;
      if (!At(at, std::span<const double>(&E, 1), &w)) return std::nullopt;
      return w;
    };
    if (!CurveDifferences(curve, params, step, x, v[1], value, grad)) return false;
    for (size_t j = 0; j < params.size(); ++j) grad[j] = -grad[j] / yE;
    return true;
  };
  return q;
}

// The point at the fit moved to first order by x's distance from it: a
// function of x alone, from which a step or two finds the point. Without
// the fit, or where the point has no gradient there, `hint` itself.
Start Linearised(const DerivedQuantity& q, const std::vector<double>& fit, double hint, double lo, double hi) {
  const Start plain = [hint](const double*) { return hint; };
  if (fit.empty()) return plain;
  const std::optional<double> at = Value(q.value, fit.data());
  std::vector<double> grad(fit.size());
  if (!at || !q.gradient(fit.data(), *at, grad.data()) ||
      !std::all_of(grad.begin(), grad.end(), [](double v) { return std::isfinite(v); })) {
    return plain;
  }
  const double E0 = *at;
  return [E0, grad, fit, lo, hi](const double* x) {
    double E = E0;
    for (size_t j = 0; j < fit.size(); ++j) E += grad[j] * (x[j] - fit[j]);
    return std::clamp(E, lo, hi);
  };
}

Start PeakStart(const CurveAt& curve, const std::vector<EngineParam>& params, double step, double lo, double hi,
                double hint, const std::vector<double>& fit) {
  const Start plain = [hint](const double*) { return hint; };
  return Linearised(PeakEnergyFrom(curve, params, step, lo, hi, plain), fit, hint, lo, hi);
}

}  // namespace

DerivedQuantity PeakEnergy(const CurveAt& curve, const std::vector<EngineParam>& params, double step, double lo,
                           double hi, double hint, const std::vector<double>& fit) {
  return PeakEnergyFrom(curve, params, step, lo, hi, PeakStart(curve, params, step, lo, hi, hint, fit));
}

DerivedQuantity PeakValue(const CurveAt& curve, const std::vector<EngineParam>& params, double step, double lo,
                          double hi, double hint, const std::vector<double>& fit) {
  return PeakValueFrom(curve, params, step, lo, hi, PeakStart(curve, params, step, lo, hi, hint, fit));
}

DerivedQuantity Crossing(const CurveAt& curve, const std::vector<EngineParam>& params, double step, double lo,
                         double hi, double hint, const std::vector<double>& fit) {
  const Start plain = [hint](const double*) { return hint; };
  return CrossingFrom(curve, params, step, lo, hi,
                      Linearised(CrossingFrom(curve, params, step, lo, hi, plain), fit, hint, lo, hi));
}

}  // namespace zelvor::fit
