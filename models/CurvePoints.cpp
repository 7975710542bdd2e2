/*
 * Samples the yield function evenly, lets curves::SampledCharacteristics pick the maximum and the
 * crossings of 1, then calls the function again between samples to place them more finely. The
 * maximum goes through Best, which takes a refined point only where it beats the sample. Each
 * crossing is refined from the same stored samples, and the straight-line guess stands where no
 * bracket can be solved.
 */
#include "models/CurvePoints.h"

#include <algorithm>
#include <boost/math/tools/minima.hpp>
#include <boost/math/tools/roots.hpp>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

namespace zelvor::models {
namespace {

// Half a double's digits: Brent's method cannot place a smooth maximum
// closer than the square root of the rounding of the values.
constexpr int kBrentBits = std::numeric_limits<double>::digits / 2;

struct Best {
  double E = 0, value = -std::numeric_limits<double>::infinity();
  void Offer(double e, double v) {
    // A non-finite value is dropped and a tie keeps the earlier point, so a search that gets no
    // higher leaves the sample in place.
    if (std::isfinite(v) && v > value) {
      E = e;
      value = v;
    }
  }
};

void RefineMaximum(const std::function<double(double)>& f, double a, double b, Best& best) {
  if (!(a < b)) return;
  std::uintmax_t iterations = 200;
  const auto r = boost::math::tools::brent_find_minima(
      [&f](double x) {
        const double v = f(x);
        return std::isfinite(v) ? -v : std::numeric_limits<double>::infinity();
      },
      a, b, kBrentBits, iterations);
  best.Offer(r.first, -r.second);
}

// The crossing of 1 inside the segment of samples that encloses `guess`.
double RefineCrossing(const std::function<double(double)>& f, const std::vector<double>& e,
                      const std::vector<double>& v, double guess) {
  for (size_t j = 0; j + 1 < e.size(); ++j) {
    if (!(e[j] <= guess && guess <= e[j + 1])) continue;
    const double a = v[j] - 1, b = v[j + 1] - 1;
    if (a == 0) return e[j];
    if (b == 0) return e[j + 1];
    // A guess exactly on a sample belongs to two segments; if this one has no change of sign, the
    // next is tried.
    if ((a < 0) == (b < 0)) continue;
    try {
      std::uintmax_t iterations = 200;
      const auto r = boost::math::tools::toms748_solve([&f](double x) { return f(x) - 1; }, e[j], e[j + 1], a, b,
                                                       boost::math::tools::eps_tolerance<double>(), iterations);
      return (r.first + r.second) / 2;
    } catch (const std::exception&) {
      return guess;  // a NaN inside the bracket: the straight line stands
    }
  }
  return guess;
}

}  // namespace

std::optional<curves::Characteristics> CurveCharacteristics(const std::function<double(double)>& yield,
                                                            double lo, double hi, int samples) {
  if (lo > hi) std::swap(lo, hi);
  if (!std::isfinite(lo) || !std::isfinite(hi) || samples < 2) return std::nullopt;
  std::vector<double> e, v;
  e.reserve(samples);
  v.reserve(samples);
  for (int k = 0; k < samples; ++k) {
    // The last energy is hi itself, not a rounded product: 0 to 10 with 5 samples gives 0, 2.5, 5,
    // 7.5 and 10.
    const double x = k + 1 == samples ? hi : lo + (hi - lo) * k / (samples - 1);
    const double y = yield(x);
    if (!std::isfinite(y) || (!e.empty() && !(x > e.back()))) continue;
    e.push_back(x);
    v.push_back(y);
  }
  std::optional<curves::Characteristics> c = curves::SampledCharacteristics(e, v);
  if (!c) return c;
  const size_t m = e.size();
  const size_t k = static_cast<size_t>(std::find(e.begin(), e.end(), c->Epmax) - e.begin());
  Best best;
  best.Offer(e[k], v[k]);
  if (!c->maxAtEnd) {
    // A flat top spans several equal samples, so the bracket must reach to the sample after the
    // last of them.
    size_t end = k;
    while (end + 1 < m && v[end + 1] == v[k]) ++end;
    RefineMaximum(yield, e[k - 1], e[std::min(end + 1, m - 1)], best);
  } else if (m >= 2) {
    const size_t j = k == 0 ? 0 : k - 1;
    RefineMaximum(yield, e[j], e[j + 1], best);
    // An end maximum becomes an inner one only if the search rises above the end sample and lands
    // more than kApart away; otherwise the sampled dmax and Epmax stay.
    if (best.value > v[k] && std::fabs(best.E - e[k]) > kApart) c->maxAtEnd = false;
  }
  if (!c->maxAtEnd) {
    c->dmax = best.value;
    c->Epmax = best.E;
  }
  if (c->E1) c->E1 = RefineCrossing(yield, e, v, *c->E1);
  if (c->E2) c->E2 = RefineCrossing(yield, e, v, *c->E2);
  return c;
}

}  // namespace zelvor::models
