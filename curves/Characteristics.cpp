#include "curves/Characteristics.h"

#include <algorithm>
#include <boost/math/tools/minima.hpp>
#include <boost/math/tools/roots.hpp>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <vector>

#include "base/ThreadTeam.h"
#include "model/Converged.h"
#include "model/Kive.h"
#include "model/KiveKernel.h"
#include "model/Sweep.h"

namespace zelvor::curves {
namespace {

// Where the features of a sampled curve are, by point index.
struct Located {
  size_t peak = 0;     // first point of the maximum
  size_t peakEnd = 0;  // last point of its run of equal values
  bool atEnd = false;
  std::optional<size_t> rise;  // segment (j, j + 1) rising through 1
  std::optional<size_t> fall;  // segment (j, j + 1) falling through 1
};

// `v` finite and not empty.
Located Locate(const std::vector<double>& v) {
  const size_t m = v.size();
  Located loc;
  bool found = false;
  for (size_t a = 0; a < m;) {
    size_t b = a;
    while (b + 1 < m && v[b + 1] == v[a]) ++b;
    if (a > 0 && b + 1 < m && v[a - 1] < v[a] && v[b + 1] < v[a] && (!found || v[a] > v[loc.peak])) {
      loc.peak = a;
      loc.peakEnd = b;
      found = true;
    }
    a = b + 1;
  }
  if (!found) {
    loc.atEnd = true;
    loc.peak = 0;
    for (size_t i = 1; i < m; ++i)
      if (v[i] > v[loc.peak]) loc.peak = i;
    loc.peakEnd = loc.peak;
  }
  for (size_t j = loc.peak; j-- > 0;)
    if (v[j] < 1 && v[j + 1] >= 1) {
      loc.rise = j;
      break;
    }
  for (size_t j = loc.peak; j + 1 < m; ++j)
    if (v[j] >= 1 && v[j + 1] < 1) {
      loc.fall = j;
      break;
    }
  return loc;
}

// Where the segment between the two points passes 1; a point on 1 is the
// crossing itself.
double Interpolate(double e0, double v0, double e1, double v1) {
  if (v0 == 1) return e0;
  if (v1 == 1) return e1;
  return e0 + (1 - v0) * (e1 - e0) / (v1 - v0);
}

Characteristics FromLocated(const Located& loc, const std::vector<double>& e, const std::vector<double>& v) {
  Characteristics c;
  c.dmax = v[loc.peak];
  c.Epmax = e[loc.peak];
  c.maxAtEnd = loc.atEnd;
  if (loc.rise) c.E1 = Interpolate(e[*loc.rise], v[*loc.rise], e[*loc.rise + 1], v[*loc.rise + 1]);
  if (loc.fall) c.E2 = Interpolate(e[*loc.fall], v[*loc.fall], e[*loc.fall + 1], v[*loc.fall + 1]);
  return c;
}

// Thrown through the root finders when the cancel flag is set; not a
// std::exception, so that no handler for a misbehaving coefficient takes it.
struct CancelledSearch {};

// The production coefficient at float energies, remembering the highest
// finite value it met (the first of equal ones).
class Coefficient {
 public:
  Coefficient(const EmissionParams& p, unsigned threads, const std::atomic<bool>* cancel)
      : p_(p), threads_(threads), cancel_(cancel) {}

  void Many(const float* Ep, float* K, size_t count) {
    KiveBatchOptions options;
    options.threads = SweepThreads(p_, count, threads_);
    options.team = TeamOf(options.threads);
    options.cancel = cancel_;
    if (!KiveBatch(p_, Ep, K, count, options)) throw CancelledSearch{};
    for (size_t i = 0; i < count; ++i) Offer(Ep[i], K[i]);
  }
  double At(double x) {
    const float Ep = static_cast<float>(x);
    float K = 0;
    Many(&Ep, &K, 1);
    return K;
  }
  void Offer(double E, double K) {
    if (std::isfinite(K) && (!hasBest_ || K > bestK_)) {
      bestE_ = E;
      bestK_ = K;
      hasBest_ = true;
    }
  }
  double bestE() const { return bestE_; }
  double bestK() const { return bestK_; }

 private:
  // The searches ask for one energy at a time, dozens of times: one team
  // serves them all rather than one started for each.
  ThreadTeam* TeamOf(unsigned threads) {
    if (threads < 2) return nullptr;
    if (teamThreads_ != threads) {
      team_.emplace(threads);
      teamThreads_ = threads;
    }
    return &*team_;
  }

  const EmissionParams& p_;
  unsigned threads_;
  const std::atomic<bool>* cancel_;
  bool hasBest_ = false;
  double bestE_ = 0, bestK_ = 0;
  std::optional<ThreadTeam> team_;
  unsigned teamThreads_ = 0;
};

// Searches [a, b] (float sweep energies) for the maximum: a grid of
// kGrid - 1 inner points evaluated together narrows the bracket, then
// Brent's method works inside it. The best value met is kept by `K`.
void RefineMaximum(Coefficient& K, float a, float b) {
  if (!(a < b)) return;
  constexpr int kGrid = 16;
  float pos[kGrid + 1];
  float val[kGrid + 1];
  for (int k = 0; k <= kGrid; ++k) pos[k] = static_cast<float>(double{a} + (double{b} - a) * k / kGrid);
  pos[0] = a;
  pos[kGrid] = b;
  K.Many(pos, val, kGrid + 1);
  int best = 0;
  for (int k = 1; k <= kGrid; ++k)
    if (std::isfinite(val[k]) && (!std::isfinite(val[best]) || val[k] > val[best])) best = k;
  const double lo = pos[std::max(best - 1, 0)];
  const double hi = pos[std::min(best + 1, kGrid)];
  std::uintmax_t iterations = 200;
  // 24 bits: the float resolution of the energy.
  boost::math::tools::brent_find_minima([&K](double x) { return -K.At(x); }, lo, hi, 24, iterations);
}

// The crossing of 1 between the sweep points (e0, v0) and (e1, v1), which
// enclose it, refined to the float resolution of the energy.
double RefineCrossing(Coefficient& K, float e0, double v0, float e1, double v1) {
  if (v0 == 1) return e0;
  if (v1 == 1) return e1;
  try {
    const auto f = [&K](double x) { return K.At(x) - 1; };
    const auto tol = [](double lo, double hi) {
      const float top = static_cast<float>(std::max(std::fabs(lo), std::fabs(hi)));
      const double ulp = double{std::nextafter(top, std::numeric_limits<float>::infinity())} - top;
      return hi - lo <= ulp;
    };
    std::uintmax_t iterations = 200;
    const auto r =
        boost::math::tools::toms748_solve(f, double{e0}, double{e1}, v0 - 1, v1 - 1, tol, iterations);
    return (r.first + r.second) / 2;
  } catch (const std::exception&) {
    // The coefficient misbehaved inside the bracket (a NaN, say): the sweep's
    // own straight line stands.
    return Interpolate(e0, v0, e1, v1);
  }
}

// The converged coefficient at float energies, NaN where it has none.
double Smooth(const EmissionParams& p, double E) {
  const ConvergedValue v = Converged(p, static_cast<float>(E));
  return v.status == ConvergedStatus::Ok || v.status == ConvergedStatus::Unconverged ? v.K : NAN;
}

// The float rounding of a computed value near K: a few units in its last place.
double Rounding(double K) {
  const float k = static_cast<float>(std::fabs(K));
  return 4.0 * (double{std::nextafter(k, std::numeric_limits<float>::infinity())} - k);
}

double FloatStep(double E) {
  const float e = static_cast<float>(std::fabs(E));
  return double{std::nextafter(e, std::numeric_limits<float>::infinity())} - e;
}

// The smooth maximum on [a, b] to the float resolution of the energy.
std::pair<double, double> SmoothMaximum(const EmissionParams& p, double a, double b) {
  std::uintmax_t iterations = 200;
  const auto r = boost::math::tools::brent_find_minima([&p](double x) { return -Smooth(p, x); }, a, b, 24, iterations);
  return {r.first, -r.second};
}

// Half the width of the top where the smooth curve stays within its
// rounding of the maximum: sqrt(2 rounding / curvature).
double PeakResolution(const EmissionParams& p, double E, double K, double lo, double hi) {
  const double h = std::max(1e-3 * (hi - lo), 1e-2);
  const double a = std::max(lo, E - h), b = std::min(hi, E + h);
  const double ka = Smooth(p, a), kb = Smooth(p, b);
  const double c = -2 * ((ka - K) / (a - E) - (kb - K) / (b - E)) / (a - b);  // -K''
  const double res = c > 0 ? std::sqrt(2 * Rounding(K) / c) : h;
  return std::max(res, FloatStep(E));
}

// The crossing of 1 on the smooth curve between e0 and e1, when it has one there.
std::optional<std::pair<double, double>> SmoothCrossing(const EmissionParams& p, double e0, double e1) {
  const double f0 = Smooth(p, e0) - 1, f1 = Smooth(p, e1) - 1;
  if (!std::isfinite(f0) || !std::isfinite(f1) || (f0 < 0) == (f1 < 0)) return std::nullopt;
  if (f0 == 0 || f1 == 0) return std::make_pair(f0 == 0 ? e0 : e1, FloatStep(e0));
  try {
    const auto tol = [](double a, double b) { return b - a <= FloatStep(std::max(std::fabs(a), std::fabs(b))); };
    std::uintmax_t iterations = 200;
    const auto r = boost::math::tools::toms748_solve([&p](double x) { return Smooth(p, x) - 1; }, e0, e1, f0, f1,
                                                     tol, iterations);
    const double E = (r.first + r.second) / 2;
    const double slope = std::fabs((f1 - f0) / (e1 - e0));
    return std::make_pair(E, std::max(FloatStep(E), slope > 0 ? Rounding(1.0) / slope : e1 - e0));
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

// The maximum on the smooth curve: from the sweep's peak uphill over the
// sweep points, then refined. False when the smooth curve has no value there.
bool SmoothPeak(const EmissionParams& p, const std::vector<double>& e, size_t start, double lo, double hi,
                Characteristics& c) {
  const size_t m = e.size();
  std::vector<double> k(m, NAN);
  const auto at = [&](size_t i) {
    if (std::isnan(k[i])) k[i] = Smooth(p, e[i]);
    return k[i];
  };
  size_t i = start;
  if (!std::isfinite(at(i))) return false;
  for (;;) {
    if (i > 0 && at(i - 1) > at(i)) {
      --i;
    } else if (i + 1 < m && at(i + 1) > at(i)) {
      ++i;
    } else {
      break;
    }
    if (!std::isfinite(k[i])) return false;
  }
  const double a = e[i > 0 ? i - 1 : 0], b = e[i + 1 < m ? i + 1 : m - 1];
  if (!(a < b)) {
    c.Epmax = e[i];
    c.maxAtEnd = true;
    c.EpmaxResolution = FloatStep(e[i]);
    return true;
  }
  auto [E, K] = SmoothMaximum(p, a, b);
  if (!std::isfinite(K) || K < k[i]) {
    E = e[i];
    K = k[i];
  }
  // At an end, or within the rounding of the value there: the end.
  for (const size_t end : {size_t{0}, m - 1}) {
    if (std::fabs(E - e[end]) <= std::fabs(b - a) && K - at(end) <= Rounding(K)) {
      c.Epmax = e[end];
      c.maxAtEnd = true;
      c.EpmaxResolution = FloatStep(e[end]);
      return true;
    }
  }
  c.Epmax = E;
  c.maxAtEnd = false;
  c.EpmaxResolution = PeakResolution(p, E, K, lo, hi);
  return true;
}

// Where the converged value has none: the maximum refined on the computed
// coefficient itself.
void SpecifiedPeak(Coefficient& K, const Located& loc, const std::vector<float>& ef, const std::vector<double>& e,
                   const std::vector<double>& v, Characteristics& c) {
  const size_t m = e.size();
  K.Offer(e[loc.peak], v[loc.peak]);
  if (!loc.atEnd) {
    RefineMaximum(K, ef[loc.peak - 1], ef[loc.peakEnd + 1]);
  } else if (m >= 2) {
    const size_t j = loc.peak == 0 ? 0 : loc.peak - 1;
    RefineMaximum(K, ef[j], ef[j + 1]);
    // Found inside the segment, clearly off the end point: an interior peak.
    constexpr double kApart = 0.01;  // eV
    if (K.bestK() > v[loc.peak] && std::fabs(K.bestE() - e[loc.peak]) > kApart) c.maxAtEnd = false;
  }
  // At the end the end point stands, not the noise of its last bits beside it.
  if (!c.maxAtEnd) {
    c.dmax = K.bestK();
    c.Epmax = K.bestE();
  }
  c.EpmaxResolution = FloatStep(c.Epmax);
}

}  // namespace

std::optional<Characteristics> SampledCharacteristics(std::span<const double> energy,
                                                      std::span<const double> value) {
  return SampledCharacteristics(energy, value, nullptr);
}

std::optional<Characteristics> SampledCharacteristics(std::span<const double> energy,
                                                      std::span<const double> value,
                                                      const std::atomic<bool>* cancel) {
  std::vector<double> e, v;
  const size_t n = std::min(energy.size(), value.size());
  e.reserve(n);
  v.reserve(n);
  for (size_t i = 0; i < n; ++i) {
    if ((i & 65535) == 0 && Cancelled(cancel)) return std::nullopt;
    if (std::isfinite(energy[i]) && std::isfinite(value[i])) {
      e.push_back(energy[i]);
      v.push_back(value[i]);
    }
  }
  if (e.empty() || Cancelled(cancel)) return std::nullopt;
  return FromLocated(Locate(v), e, v);
}

std::optional<Characteristics> ModelCharacteristics(const EmissionParams& p, double lo, double hi,
                                                    std::span<const float> sweepEnergies,
                                                    std::span<const float> sweepValues, unsigned threads,
                                                    const std::atomic<bool>* cancel) {
  if (lo > hi) std::swap(lo, hi);
  std::vector<float> ef;
  std::vector<double> e, v;
  const size_t n = std::min(sweepEnergies.size(), sweepValues.size());
  for (size_t i = 0; i < n; ++i) {
    const float E = sweepEnergies[i], K = sweepValues[i];
    if (std::isfinite(E) && std::isfinite(K) && E >= lo && E <= hi) {
      ef.push_back(E);
      e.push_back(E);
      v.push_back(K);
    }
  }
  if (e.empty()) return std::nullopt;
  const Located loc = Locate(v);
  Characteristics c = FromLocated(loc, e, v);
  c.EpmaxResolution = 0;

  Coefficient K(p, threads, cancel);
  try {
    // The smooth searches take a few milliseconds each: the flag is read between them.
    if (SmoothPeak(p, e, loc.peak, e.front(), e.back(), c)) {
      c.dmax = K.At(c.Epmax);
    } else {
      SpecifiedPeak(K, loc, ef, e, v, c);
    }
    const auto crossing = [&](size_t j, std::optional<double>& at, std::optional<double>& resolution) {
      if (Cancelled(cancel)) throw CancelledSearch{};
      if (const auto s = SmoothCrossing(p, e[j], e[j + 1])) {
        at = s->first;
        resolution = s->second;
      } else {
        at = RefineCrossing(K, ef[j], v[j], ef[j + 1], v[j + 1]);
        resolution = FloatStep(*at);
      }
    };
    if (loc.rise) crossing(*loc.rise, c.E1, c.E1Resolution);
    if (loc.fall) crossing(*loc.fall, c.E2, c.E2Resolution);
    if (Cancelled(cancel)) return std::nullopt;
  } catch (const CancelledSearch&) {
    return std::nullopt;
  }
  return c;
}

std::optional<Characteristics> ModelCharacteristics(const EmissionParams& p, double lo, double hi,
                                                    unsigned threads, const std::atomic<bool>* cancel) {
  if (lo > hi) std::swap(lo, hi);
  if (!std::isfinite(lo) || !std::isfinite(hi)) return std::nullopt;
  std::vector<float> E;
  E.reserve(kModelSamples);
  for (int k = 0; k < kModelSamples; ++k) {
    float x = static_cast<float>(lo + (hi - lo) * k / (kModelSamples - 1));
    // Rounding to float must not step outside the range.
    if (x < lo) x = std::nextafter(x, std::numeric_limits<float>::infinity());
    if (x > hi) x = std::nextafter(x, -std::numeric_limits<float>::infinity());
    if (x >= lo && x <= hi && (E.empty() || x > E.back())) E.push_back(x);
  }
  std::vector<float> K(E.size());
  KiveBatchOptions options;
  options.threads = SweepThreads(p, E.size(), threads);
  options.cancel = cancel;
  if (!KiveBatch(p, E.data(), K.data(), E.size(), options)) return std::nullopt;
  return ModelCharacteristics(p, lo, hi, E, K, threads, cancel);
}

}  // namespace zelvor::curves
