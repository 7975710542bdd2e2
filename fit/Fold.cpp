// A flat direction's fold, and the levels of the intervals along it.
//
// Where the data leave one combination of the parameters undetermined to
// first order (a flat direction, or a fit just off such a point, whose
// profile then has the fold's two wells), the model still moves along the
// valley at second order: charted by one parameter t, it depends near some point t_f
// on u = (t - t_f)^2 alone, and the profile is a quartic
// Delta chi^2 = A (u - b)^2 + const. That is the singular-information case
// of Rotnitzky, Cox, Bottai and Robins (Bernoulli 6 (2000) 243): in u the
// model is regular but bounded, u >= 0. So the level of a point is that of a
// Gaussian mean with a physical bound, by the unified (likelihood-ratio
// ordered) construction of Feldman and Cousins (Phys. Rev. D 57 (1998)
// 3873): 0.226 at the fold (the 68.27 % point of 1/2 chi^2_0 + 1/2
// chi^2_1), rising to Wilks' 1 about one sigma of u from it. The set may then be
// two pieces, one on each side of the fold.
#include <Eigen/Dense>
#include <algorithm>
#include <cmath>
#include <limits>

#include "fit/EngineParts.h"

namespace zelvor::fit::detail {
namespace {

constexpr double kCoverage = 0.6827;
// Profile points within this many steps of the centre chart the quartic.
constexpr double kFoldReach = 6.0;
constexpr int kFoldGrid = 301;
constexpr double kFoldSpan = 0.9;
// Profile points added per candidate, spread from this share of its
// interval's width below its low end to as far above its high end.
constexpr int kFoldExtra = 7;
constexpr double kFoldPast = 0.25;
// Off a flat direction, the fold's quartic must fit a profile this much
// better (in rms) than a parabola.
constexpr double kFoldGain = 0.5;
// ... and the parabola must miss it by more than this, in interval steps:
// below, the profile is a parabola as far as the threshold can tell.
constexpr double kFoldMisfit = 0.05;
constexpr size_t kFoldPoints = 7;
// A parameter whose profile carries the valley's chart over this share of
// the chart's own profile is along the valley.
constexpr double kAlongShare = 0.5;

double Phi(double z) { return 0.5 * std::erfc(-z / std::sqrt(2.0)); }

// P(likelihood ratio <= c) for x ~ N(d, 1), the mean bounded below by 0.
double Coverage(double c, double d) {
  const double r = std::sqrt(c);
  double p = Phi(r) - Phi(std::max(-d, -r));  // x >= 0: (x - d)^2 <= c
  if (d == 0) return p + 0.5;                 // x < 0: the ratio is 0
  const double a = (d * d - c) / (2 * d);     // x < 0: d^2 - 2 d x <= c
  if (a < 0) p += Phi(-d) - Phi(a - d);
  return p;
}

// The points of parameter j's own profile within kFoldReach steps, and the
// centre: values and steps above it.
void OwnPoints(const ProfileBatch& b, size_t j, std::vector<double>& v, std::vector<double>& L) {
  v = {b.centre.x[j]};
  L = {0.0};
  for (const ProfileEnd* e : {&b.ends[2 * j], &b.ends[2 * j + 1]}) {
    for (const ProfilePoint& s : e->seen) {
      const double l = (s.cost - b.centre.cost) / b.delta;
      if (l < kFoldReach) {
        v.push_back(s.x[j]);
        L.push_back(std::max(l, 0.0));
      }
    }
  }
}

// The least-squares L = c0 + c1 g + c2 g^2 over the points, and its rms.
struct Quadratic {
  Eigen::Vector3d c;
  double rms = 0;
};
Quadratic FitQuadratic(const std::vector<double>& g, const std::vector<double>& L) {
  const Eigen::Index n = static_cast<Eigen::Index>(g.size());
  Eigen::MatrixXd M(n, 3);
  Eigen::VectorXd y(n);
  for (Eigen::Index i = 0; i < n; ++i) {
    const double t = g[static_cast<size_t>(i)];
    M(i, 0) = 1;
    M(i, 1) = t;
    M(i, 2) = t * t;
    y(i) = L[static_cast<size_t>(i)];
  }
  Quadratic q;
  q.c = M.colPivHouseholderQr().solve(y);
  q.rms = std::sqrt((M * q.c - y).squaredNorm() / static_cast<double>(n));
  return q;
}

}  // namespace

double BoundedLevel(double d) {
  if (!(d > 0)) d = 0;
  if (d > 8) return 1.0;
  double lo = 0, hi = 1.5;
  for (int k = 0; k < 60; ++k) {
    const double m = 0.5 * (lo + hi);
    (Coverage(m, d) < kCoverage ? lo : hi) = m;
  }
  return 0.5 * (lo + hi);
}

double LevelAt(const Fold* fold, size_t j, const std::vector<double>& x) {
  if (fold == nullptr) return 1.0;
  if (fold->coordinate >= 0 && j < fold->involves.size() && fold->involves[j]) {
    const double t = (x[static_cast<size_t>(fold->coordinate)] - fold->mid) / fold->half;
    return BoundedLevel((t - fold->at) * (t - fold->at) * fold->rootA);
  }
  if (j < fold->boundRootA.size() && fold->boundRootA[j] > 0) {
    return BoundedLevel(std::abs(x[j] - fold->bound[j]) * fold->boundRootA[j]);
  }
  return 1.0;
}

// The parameters along the fold's valley beyond the flat direction's own,
// and each one's value at the fold.
void Along(Fold& best, const ProfileBatch& b);
// The bounds the others' intervals reach, with their profiles' curvature.
void Bounds(Fold& f, const ProfileBatch& b, const EngineProblem& pr);

std::optional<Fold> FindFold(const ProfileBatch& b, const EngineResult& res, const EngineProblem& pr,
                             ThreadTeam& team, const EngineOptions& o, int64_t& evaluations) {
  const size_t p = pr.params.size();
  Fold best;
  best.involves.assign(p, false);
  // A profile whose cost is rough at a share of the step (an exact fit's
  // rounding) shows no shape to chart.
  if (!(b.delta > 0) || b.slack > kProfileSlack * b.delta * (1 + 1e-9)) return std::nullopt;
  // Every parameter off its bound whose profile has both ends is a
  // candidate: one in a flat direction, or one whose profile a fold's
  // quartic fits much better than a parabola (a fit just off the fold,
  // where the Jacobian is not yet singular).
  std::vector<bool> flat(p, false), candidate(p, false), folded(p, false);
  bool anyFlat = false;
  for (size_t j = 0; j < p; ++j) {
    flat[j] = Undetermined(res, j) && !b.atBound[j];
    anyFlat = anyFlat || flat[j];
    candidate[j] = !b.atBound[j] && b.ends[2 * j].found && b.ends[2 * j + 1].found &&
                   b.ends[2 * j + 1].value > b.ends[2 * j].value;
  }
  // The profile's own points, and a few more spread over it and past its
  // ends, so that its shape is seen whatever steps its ends took.
  std::vector<std::vector<double>> v(p), L(p);
  std::vector<std::pair<size_t, double>> extra;
  for (size_t j = 0; j < p; ++j) {
    if (!candidate[j]) continue;
    OwnPoints(b, j, v[j], L[j]);
    const double lo = b.ends[2 * j].value, hi = b.ends[2 * j + 1].value, w = hi - lo;
    for (int k = 0; k < kFoldExtra; ++k) {
      const double at = lo - kFoldPast * w + (1 + 2 * kFoldPast) * w * k / (kFoldExtra - 1);
      extra.emplace_back(j, std::clamp(at, pr.params[j].lo, pr.params[j].hi));
    }
  }
  std::vector<std::optional<ProfilePoint>> got(extra.size());
  std::vector<int64_t> spent(extra.size(), 0);
  team.Run(extra.size(), [&](size_t k) {
    if (Cancel(o)) return;
    const auto [j, at] = extra[k];
    // From the profile point nearest that value.
    const ProfilePoint* near = nullptr;
    for (const ProfileEnd* e : {&b.ends[2 * j], &b.ends[2 * j + 1]}) {
      for (const ProfilePoint& s : e->seen) {
        if (near == nullptr || std::abs(s.x[j] - at) < std::abs(near->x[j] - at)) near = &s;
      }
    }
    std::vector<double> x = near != nullptr ? near->x : b.centre.x;
    x[j] = at;
    std::vector<bool> held(p, false);
    held[j] = true;
    const Local l = Descend(b.smooth, x, held, o, 0, true);
    spent[k] = l.evaluations;
    if (l.ok && l.penalty == 0) got[k] = ProfilePoint{l.x, l.cost};
  });
  for (size_t k = 0; k < extra.size(); ++k) {
    evaluations += spent[k];
    if (!got[k]) continue;
    const size_t j = extra[k].first;
    const double l = (got[k]->cost - b.centre.cost) / b.delta;
    if (l < kFoldReach) {
      v[j].push_back(got[k]->x[j]);
      L[j].push_back(std::max(l, 0.0));
    }
  }
  double bestRms = std::numeric_limits<double>::infinity();
  for (size_t j = 0; j < p; ++j) {
    if (!candidate[j] || v[j].size() < kFoldPoints) continue;
    const auto [lo, hi] = std::minmax_element(v[j].begin(), v[j].end());
    const double mid = 0.5 * (*lo + *hi), half = 0.5 * (*hi - *lo);
    if (!(half > 0)) continue;
    // The parabola in t it must beat, off a flat direction.
    std::vector<double> t(v[j].size()), u(v[j].size());
    for (size_t i = 0; i < t.size(); ++i) t[i] = (v[j][i] - mid) / half;
    const double parabola = FitQuadratic(t, L[j]).rms;
    double own = std::numeric_limits<double>::infinity();
    Fold f;
    // The fold lies among the points: one at their edge is a slope, not a fold.
    for (int k = 0; k < kFoldGrid; ++k) {
      const double at = kFoldSpan * (-1.0 + 2.0 * k / (kFoldGrid - 1));
      for (size_t i = 0; i < t.size(); ++i) u[i] = (t[i] - at) * (t[i] - at);
      const Quadratic q = FitQuadratic(u, L[j]);
      if (!(q.c(2) > 0)) continue;
      if (q.rms < own) {
        own = q.rms;
        f.coordinate = static_cast<int>(j);
        f.mid = mid;
        f.half = half;
        f.at = at;
        f.rootA = std::sqrt(q.c(2));
        f.b = -q.c(1) / (2 * q.c(2));
        f.coefficients = {q.c(0), q.c(1), q.c(2)};
      }
    }
    const bool shaped = parabola > kFoldMisfit && own < kFoldGain * parabola;
    folded[j] = flat[j] || shaped;
    if (f.coordinate < 0 || std::abs(f.at) >= kFoldSpan * (1 - 1e-9)) continue;
    if (!folded[j]) continue;
    // Where the data leave a direction flat, the fold is along it: a
    // parameter off it (a constant term the data fix, say) never charts it.
    if (anyFlat && !flat[j]) continue;
    if (own < bestRms) {
      bestRms = own;
      const std::vector<bool> keep = best.involves;
      best = f;
      best.involves = keep;
    }
  }
  if (best.coordinate >= 0) {
    for (size_t j = 0; j < p; ++j) best.involves[j] = flat[j];
    best.involves[static_cast<size_t>(best.coordinate)] = true;
    Along(best, b);
  }
  Bounds(best, b, pr);
  const bool bounded = std::any_of(best.boundRootA.begin(), best.boundRootA.end(), [](double a) { return a > 0; });
  if (best.coordinate < 0 && !bounded) return std::nullopt;
  return best;
}


void Bounds(Fold& f, const ProfileBatch& b, const EngineProblem& pr) {
  const size_t p = pr.params.size();
  f.bound.assign(p, 0.0);
  f.boundRootA.assign(p, 0.0);
  for (size_t j = 0; j < p; ++j) {
    if (f.coordinate >= 0 && f.involves[j]) continue;
    const EngineParam& q = pr.params[j];
    const ProfileEnd& lo = b.ends[2 * j];
    const ProfileEnd& hi = b.ends[2 * j + 1];
    const bool low = lo.found && lo.atBound && OnBound(q, lo.value, false);
    const bool high = hi.found && hi.atBound && !q.mirrorHi && OnBound(q, hi.value, true);
    if (low == high) continue;  // neither, or both: the bounds, not the data, end it
    std::vector<double> v, L;
    OwnPoints(b, j, v, L);
    if (v.size() < 3) continue;
    // The curvature of the profile: L = c0 + c1 v + c2 v^2 over its points.
    const double scale = q.hi - q.lo;
    for (double& x : v) x = (x - q.lo) / scale;
    const Eigen::Vector3d c = FitQuadratic(v, L).c;
    if (!(c(2) > 0)) continue;
    f.bound[j] = low ? q.lo : q.hi;
    f.boundRootA[j] = std::sqrt(c(2)) / scale;
  }
}

void Along(Fold& best, const ProfileBatch& b) {
  const size_t p = best.involves.size();
  const size_t c = static_cast<size_t>(best.coordinate);
  // A parameter whose own profile runs far along the valley is along it
  // too, whatever its share of the flat direction's first-order step.
  const auto span = [&](size_t j) {
    double lo = b.centre.x[c], hi = lo;
    for (const ProfileEnd* e : {&b.ends[2 * j], &b.ends[2 * j + 1]}) {
      for (const ProfilePoint& s : e->seen) {
        if (s.cost - b.centre.cost < b.delta) lo = std::min(lo, s.x[c]), hi = std::max(hi, s.x[c]);
      }
    }
    return hi - lo;
  };
  const double own = span(c);
  for (size_t j = 0; j < p; ++j) {
    if (best.involves[j] || b.atBound[j] || !(own > 0) || span(j) < kAlongShare * own) continue;
    best.involves[j] = true;
  }
  const double there = best.mid + best.half * best.at;
  best.value.assign(p, std::numeric_limits<double>::quiet_NaN());
  const ProfilePoint* near = nullptr;
  for (const ProfileEnd& e : b.ends) {
    for (const ProfilePoint& s : e.seen) {
      if (near == nullptr || std::abs(s.x[c] - there) < std::abs(near->x[c] - there)) near = &s;
    }
  }
  for (size_t j = 0; j < p; ++j) {
    if (best.involves[j] && near != nullptr) best.value[j] = near->x[j];
  }
  best.value[c] = there;
}

}  // namespace zelvor::fit::detail
