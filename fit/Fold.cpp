// A flat direction's fold, and the levels of the intervals along it.
//
// Where the data leave one combination of the parameters undetermined to
// first order (a flat direction), the model still moves along the valley at
// second order: charted by one parameter t, it depends near some point t_f
// on u = (t - t_f)^2 alone, and the profile is a quartic
// Delta chi^2 = A (u - b)^2 + const. That is the singular-information case
// of Rotnitzky, Cox, Bottai and Robins (Bernoulli 6 (2000) 243): in u the
// model is regular but bounded, u >= 0. So the level of a point is that of a
// Gaussian mean with a physical bound, by the unified (likelihood-ratio
// ordered) construction of Feldman and Cousins (Phys. Rev. D 57 (1998)
// 3873): 0.2262 at the fold (the 68.27 % point of 1/2 chi^2_0 + 1/2
// chi^2_1), rising to Wilks' 1 a few sigma of u from it. The set may then be
// two pieces, one on each side of the fold.
#include <Eigen/Dense>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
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
  if (fold == nullptr || fold->coordinate < 0 || j >= fold->involves.size() || !fold->involves[j]) return 1.0;
  const double t = (x[static_cast<size_t>(fold->coordinate)] - fold->mid) / fold->half;
  return BoundedLevel((t - fold->at) * (t - fold->at) * fold->rootA);
}

std::optional<Fold> FindFold(const ProfileBatch& b, const EngineResult& res, const EngineProblem& pr) {
  const size_t p = pr.params.size();
  Fold best;
  best.involves.assign(p, false);
  bool any = false;
  for (size_t j = 0; j < p; ++j) best.involves[j] = Undetermined(res, j) && !b.atBound[j];
  for (size_t j = 0; j < p; ++j) any = any || best.involves[j];
  if (std::getenv("ZFOLD")) std::fprintf(stderr, "fold any %d delta %g\n", any ? 1 : 0, b.delta);
  if (!any || !(b.delta > 0)) return std::nullopt;
  double bestRms = std::numeric_limits<double>::infinity();
  for (size_t j = 0; j < p; ++j) {
    if (!best.involves[j]) continue;
    // The parameter's own profile: its points, in steps above the centre.
    std::vector<double> v{b.centre.x[j]}, L{0.0};
    for (const ProfileEnd* e : {&b.ends[2 * j], &b.ends[2 * j + 1]}) {
      for (const ProfilePoint& s : e->seen) {
        const double l = (s.cost - b.centre.cost) / b.delta;
        if (l < kFoldReach) {
          v.push_back(s.x[j]);
          L.push_back(std::max(l, 0.0));
        }
      }
    }
    if (std::getenv("ZFOLD")) std::fprintf(stderr, "fold param %zu: %zu points\n", j, v.size());
    if (v.size() < kFoldPoints) continue;
    const auto [lo, hi] = std::minmax_element(v.begin(), v.end());
    const double mid = 0.5 * (*lo + *hi), half = 0.5 * (*hi - *lo);
    if (!(half > 0)) continue;
    const Eigen::Index n = static_cast<Eigen::Index>(v.size());
    Eigen::VectorXd y(n);
    for (Eigen::Index i = 0; i < n; ++i) y(i) = L[static_cast<size_t>(i)];
    // The fold lies among the points: one at their edge is a slope, not a fold.
    for (int k = 0; k < kFoldGrid; ++k) {
      const double at = kFoldSpan * (-1.0 + 2.0 * k / (kFoldGrid - 1));
      Eigen::MatrixXd M(n, 3);
      for (Eigen::Index i = 0; i < n; ++i) {
        const double t = (v[static_cast<size_t>(i)] - mid) / half;
        const double u = (t - at) * (t - at);
        M(i, 0) = 1;
        M(i, 1) = u;
        M(i, 2) = u * u;
      }
      const Eigen::Vector3d c = M.colPivHouseholderQr().solve(y);
      if (!(c(2) > 0)) continue;
      const double rms = std::sqrt((M * c - y).squaredNorm() / static_cast<double>(n));
      if (rms < bestRms) {
        bestRms = rms;
        best.coordinate = static_cast<int>(j);
        best.mid = mid;
        best.half = half;
        best.at = at;
        best.rootA = std::sqrt(c(2));
        best.b = -c(1) / (2 * c(2));
      }
    }
  }
  if (best.coordinate < 0) return std::nullopt;
  const size_t c = static_cast<size_t>(best.coordinate);
  // A parameter whose own profile runs far along the valley is along it too,
  // whatever its share of the flat direction's first-order step.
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
    if (!best.involves[j] && !b.atBound[j] && own > 0 && span(j) >= kAlongShare * own) best.involves[j] = true;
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
  return best;
}

}  // namespace zelvor::fit::detail
