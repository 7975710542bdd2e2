#include "model/Drift.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <iterator>
#include <limits>
#include <thread>
#include <utility>

#include "base/ThreadTeam.h"
#include "model/KiveFormula.h"
#include "model/KiveKernel.h"

namespace zelvor {

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();

// A point the float computation can be compared with: below the barrier the
// limit is still the computation's, though it means no emission.
bool HasValue(const ConvergedValue& v) {
  return (v.status == ConvergedStatus::Ok || v.status == ConvergedStatus::Unconverged ||
          v.status == ConvergedStatus::BelowBarrier) &&
         std::isfinite(v.K);
}

// Beyond this many steps the trapezoid's error follows its leading term.
constexpr int32_t kDirectSteps = 16384;
// Advice asks the trapezoid's own error to stay this far below the level,
// leaving the rest to the float rounding.
constexpr double kTruncationShare = 0.125;
// Candidates at which the float sweep is computed before giving up: past the
// first the rounding only grows.
constexpr int kAdviceTries = 2;
// A pole this close to the range, as a share of its width, is what limits.
constexpr double kNearPole = 0.05;

// The parts' trapezoid sums on n equal steps in double, less their integrals.
ConvergedParts TrapezoidShift(const EmissionParams& p, const ConvergedIntegrals& c, int32_t n) {
  ConvergedParts shift{};
  if (n > kDirectSteps) {
    for (int j = 0; j < kConvergedParts; ++j) shift[j] = c.lead[j] / (static_cast<double>(n) * n);
    return shift;
  }
  const double h = (c.Eo - c.W) / n;
  ConvergedParts sum{}, carry{};  // compensated, so that the sums add no error of their own
  for (int32_t i = 0; i <= n; ++i) {
    ConvergedParts f = ConvergedPartIntegrands(c.W + i * h, p);
    for (int j = 0; j < kConvergedParts; ++j) {
      const double y = ((i == 0 || i == n) ? f[j] / 2 : f[j]) - carry[j];
      const double t = sum[j] + y;
      carry[j] = (t - sum[j]) - y;
      sum[j] = t;
    }
  }
  for (int j = 0; j < kConvergedParts; ++j) shift[j] = sum[j] * h - c.J[j];
  return shift;
}

// The points advice is checked on: evenly spread, ends included, and the
// given ones; in order, each once.
std::vector<size_t> AdviceSample(size_t count, std::initializer_list<size_t> also) {
  std::vector<size_t> at;
  if (count <= kAdviceSamples + also.size()) {
    for (size_t k = 0; k < count; ++k) at.push_back(k);
    return at;
  }
  for (size_t k = 0; k < kAdviceSamples; ++k) at.push_back(k * (count - 1) / (kAdviceSamples - 1));
  at.insert(at.end(), also);
  std::sort(at.begin(), at.end());
  at.erase(std::unique(at.begin(), at.end()), at.end());
  return at;
}

// A second sample of `size` points spread evenly, each halfway between two
// of an even grid, so that it barely meets the first.
std::vector<size_t> SecondSample(size_t count, size_t size) {
  std::vector<size_t> at;
  size = std::min(size, count);
  for (size_t j = 0; j < size; ++j)
    at.push_back(static_cast<size_t>((static_cast<double>(j) + 0.5) * static_cast<double>(count) /
                                     static_cast<double>(size)));
  at.erase(std::unique(at.begin(), at.end()), at.end());
  return at;
}

// The sweep's energies and converged values, read from the judged points.
struct Sweep {
  std::span<const ResultPoint> points;
  std::function<ConvergedValue(size_t)> valueAt;
};

struct Sample {
  std::vector<float> energies;
  std::vector<double> K;  // converged values; NaN where there is none to compare with
};

void Add(Sample& s, const Sweep& w, size_t k) {
  const ConvergedValue v = w.valueAt(k);
  s.energies.push_back(w.points[k].energy);
  s.K.push_back(HasValue(v) ? v.K : std::numeric_limits<double>::quiet_NaN());
}

Sample SampleOf(const Sweep& w, const std::vector<size_t>& at) {
  Sample s;
  s.energies.reserve(at.size());
  s.K.reserve(at.size());
  for (const size_t k : at) Add(s, w, k);
  return s;
}

Sample WholeOf(const Sweep& w) {
  Sample s;
  s.energies.reserve(w.points.size());
  s.K.reserve(w.points.size());
  for (size_t k = 0; k < w.points.size(); ++k) Add(s, w, k);
  return s;
}

// A sample judged for the whole sweep leaves room for the points between.
constexpr double kSampleMargin = 0.5;
// The whole sweep is computed at the advice when that costs no more than
// twice this many node evaluations (a few seconds on a few cores), or than
// the run being judged; beyond, a second sample of as many points as this
// affords, under half the sweep.
constexpr double kWholeCheckNodes = 4e9;

// What the float computation gives on the sample at n steps.
struct Measured {
  double deviation = 0;
  bool nonFinite = false;  // a coefficient is not finite where the converged value is
  bool zero = false;       // a coefficient is zero where the converged value is not
};

std::optional<Measured> MeasureAt(const EmissionParams& p, int32_t n, const Sample& s, double scale,
                                  const ConvergedOptions& options) {
  EmissionParams at = p;
  at.m_iterations = n;
  std::vector<float> K(s.energies.size());
  KiveBatchOptions o;
  o.threads = options.threads ? options.threads : UsableCores();
  o.cancel = options.cancel;
  if (!KiveBatch(at, s.energies.data(), K.data(), K.size(), o)) return std::nullopt;
  Measured m;
  for (size_t k = 0; k < K.size(); ++k) {
    const double v = s.K[k];
    if (std::isnan(v)) continue;
    if (!std::isfinite(K[k])) {
      m.nonFinite = true;
      m.deviation = kInf;
      continue;
    }
    if (K[k] == 0 && v != 0) m.zero = true;
    m.deviation = std::max(m.deviation, std::abs(K[k] - v) / scale);
  }
  return m;
}

double TruncationAt(const ConvergedIntegrals& c, const ConvergedParts& shift, float Ep, double scale) {
  return std::abs(CombineParts(c, shift, Ep)) / scale;
}

double PoleDistance(const ConvergedIntegrals& c) { return std::min(std::abs(c.Ef - c.W), std::abs(c.Ef - c.Eo)); }

bool PoleNear(const ConvergedIntegrals& c) { return PoleDistance(c) < kNearPole * std::abs(c.Eo - c.W); }

// The smallest round number of steps whose trapezoid error is small and
// whose float sweep, computed, stays under the level; or why there is none.
// A candidate is tried on a sample first; then on the whole sweep when that
// is affordable, or else on a second sample as large as the check may cost,
// where the growth of the largest deviation from the first sample sets the
// margin for the points neither holds.
bool Advise(const EmissionParams& p, const ConvergedIntegrals& c, const Sweep& w, const std::vector<size_t>& at,
            double scale, const ConvergedOptions& options, DriftAssessment& a) {
  a.Ef = c.Ef;
  a.W = c.W;
  a.Eo = c.Eo;
  a.phase = c.phase;
  a.poleEndIsW = std::abs(c.Ef - c.W) <= std::abs(c.Ef - c.Eo);
  a.poleEnd = a.poleEndIsW ? c.W : c.Eo;
  const float lamo = formula::Lamo(p);
  if ((!std::isfinite(lamo) || lamo == 0) && std::isfinite(c.lamo) && c.lamo != 0) {
    a.limit = DriftLimit::DegenerateScale;
    return true;
  }
  // The same factor scales every point at every number of steps.
  a.scaleError = std::abs(lamo / c.lamo - 1);
  if (a.scaleError > kSampleMargin * kDriftWarnLevel) {
    a.limit = DriftLimit::ScaleRounding;
    if (a.cause == DriftCause::FloatRounding && a.scaleError >= 0.5 * a.deviation) a.cause = DriftCause::ScaleRounding;
    return true;
  }
  const size_t count = w.points.size();
  const Sample s = SampleOf(w, at);
  const bool whole = at.size() == count;
  int tries = 0;
  Measured last;
  for (double decade = 1; decade <= kMaxAdvisedSteps && tries < kAdviceTries; decade *= 10) {
    for (const double m : {1.0, 1.5, 2.0, 3.0, 5.0, 7.0}) {
      const double steps = m * decade;
      if (steps > kMaxAdvisedSteps || tries >= kAdviceTries) break;
      const auto n = static_cast<int32_t>(steps);
      const ConvergedParts shift = TrapezoidShift(p, c, n);
      double truncation = 0;
      for (size_t k = 0; k < s.energies.size(); ++k)
        if (!std::isnan(s.K[k])) truncation = std::max(truncation, TruncationAt(c, shift, s.energies[k], scale));
      if (!(truncation <= kTruncationShare * kDriftWarnLevel)) continue;
      const std::optional<Measured> measured = MeasureAt(p, n, s, scale, options);
      if (!measured) return false;
      ++tries;
      last = *measured;
      if (!(last.deviation < (whole ? 1.0 : kSampleMargin) * kDriftWarnLevel)) continue;
      if (whole) {
        a.recommendedSteps = n;
        a.recommendedDeviation = last.deviation;
        a.checkedPoints = count;
        return true;
      }
      const double nodes = static_cast<double>(count) * (static_cast<double>(n) + 1);
      const double judged = static_cast<double>(count) * (std::max(p.m_iterations, 0) + 1.0);
      if (nodes <= std::max(2 * kWholeCheckNodes, judged)) {
        const std::optional<Measured> all = MeasureAt(p, n, WholeOf(w), scale, options);
        if (!all) return false;
        last = *all;
        if (last.deviation < kDriftWarnLevel) {
          a.recommendedSteps = n;
          a.recommendedDeviation = last.deviation;
          a.checkedPoints = count;
          return true;
        }
        continue;
      }
      // As many points as the whole check could afford: the largest
      // deviation grows with the points looked at, and how much it grew from
      // the first sample to this one says how much more the rest may add.
      const auto affordable = static_cast<size_t>(kWholeCheckNodes / (static_cast<double>(n) + 1));
      const std::vector<size_t> more = SecondSample(count, std::max(affordable, 2 * kAdviceSamples));
      const Sample second = SampleOf(w, more);
      const std::optional<Measured> other = MeasureAt(p, n, second, scale, options);
      if (!other) return false;
      const double high = std::max(last.deviation, other->deviation);
      double growth = 1;
      const auto sizeA = static_cast<double>(at.size()), sizeB = static_cast<double>(more.size());
      if (other->deviation > last.deviation && sizeB > sizeA) {
        const double times = std::log(static_cast<double>(count) / sizeB) / std::log(sizeB / sizeA);
        growth = last.deviation > 0 ? std::pow(other->deviation / last.deviation, times) : kInf;
      }
      if (other->deviation < kSampleMargin * kDriftWarnLevel && high * growth < kDriftWarnLevel) {
        a.recommendedSteps = n;
        a.recommendedDeviation = high;
        std::vector<size_t> both;
        std::set_union(at.begin(), at.end(), more.begin(), more.end(), std::back_inserter(both));
        a.checkedPoints = both.size();
        return true;
      }
      if (other->deviation > last.deviation) last = *other;
    }
  }
  if (tries == 0) {
    a.limit = DriftLimit::TooManySteps;
  } else if (last.nonFinite || last.zero) {
    a.limit = DriftLimit::FloatRange;
  } else {
    a.limit = PoleNear(c) ? DriftLimit::PoleNearRange : DriftLimit::Rounding;
  }
  return true;
}

// The assessment of every point; valueAt(k) gives point k's converged value.
template <class ValueAt>
std::optional<DriftAssessment> Judge(const EmissionParams& p, const ConvergedIntegrals& c,
                                     std::span<const ResultPoint> points, const ValueAt& valueAt,
                                     const ConvergedOptions& options) {
  DriftAssessment a;
  a.steps = p.m_iterations;
  // One pass over the points, in parts on threads of their own for long
  // sweeps; the parts merge in order, so the first of equal extremes wins
  // as in a single pass.
  struct Pass {
    ConvergedStatusSummary statuses;
    double scale = 0, worst = -1, lead = -1;
    size_t worstAt = 0, leadAt = 0;
    bool any = false;
  };
  constexpr size_t kPerPart = 1 << 18;
  const unsigned threads = options.threads ? options.threads : UsableCores();
  const size_t parts = std::clamp<size_t>(std::min<size_t>(threads, points.size() / kPerPart), 1, 64);
  std::vector<Pass> passes(parts);
  RunInParts(parts, [&](size_t part) {
    Pass& r = passes[part];
    const size_t begin = points.size() * part / parts, end = points.size() * (part + 1) / parts;
    for (size_t k = begin; k < end; ++k) {
      if ((k & 65535) == 0 && Cancelled(options.cancel)) return;
      const ConvergedValue v = valueAt(k);
      r.statuses.Add(points[k].energy, v.status);
      if (!HasValue(v)) continue;
      r.any = true;
      r.scale = std::max(r.scale, std::abs(v.K));
      if (std::abs(v.trapezoidLead) > r.lead) {
        r.lead = std::abs(v.trapezoidLead);
        r.leadAt = k;
      }
      const double K = points[k].coeff;
      const double d = std::isfinite(K) ? std::abs(K - v.K) : kInf;
      if (d > r.worst) {
        r.worst = d;
        r.worstAt = k;
      }
    }
  });
  if (Cancelled(options.cancel)) return std::nullopt;
  double scale = 0, worst = -1, lead = -1;
  size_t worstAt = 0, leadAt = 0;
  bool any = false;
  for (const Pass& r : passes) {
    a.statuses.Merge(r.statuses);
    if (!r.any) continue;
    any = true;
    scale = std::max(scale, r.scale);
    if (r.lead > lead) {
      lead = r.lead;
      leadAt = r.leadAt;
    }
    if (r.worst > worst) {
      worst = r.worst;
      worstAt = r.worstAt;
    }
  }
  if (!any || !(scale > 0)) return a;

  const int32_t n = p.m_iterations;
  a.deviation = worst / scale;
  a.warn = a.deviation > kDriftWarnLevel;
  // Whether the step explains the deviation is asked where it is largest.
  a.truncation = n >= 1 ? TruncationAt(c, TrapezoidShift(p, c, n), points[worstAt].energy, scale) : kInf;
  // A coefficient that is not finite where its converged value is: too few
  // steps if the trapezoid alone is off, the float computation otherwise.
  const bool truncated = std::isfinite(a.deviation) ? a.truncation >= 0.5 * a.deviation
                                                    : !(a.truncation <= kDriftWarnLevel);
  a.cause = truncated ? DriftCause::TooFewSteps : DriftCause::FloatRounding;
  if (!a.warn) return a;

  const Sweep w{points, [&](size_t k) { return valueAt(k); }};
  if (!Advise(p, c, w, AdviceSample(points.size(), {worstAt, leadAt}), scale, options, a)) return std::nullopt;
  return a;
}

}  // namespace

void ConvergedStatusSummary::Add(float Ep, ConvergedStatus status) {
  const auto s = static_cast<size_t>(status);
  if (count[s] == 0 || Ep < lowestEp[s]) lowestEp[s] = Ep;
  if (count[s] == 0 || Ep > highestEp[s]) highestEp[s] = Ep;
  ++count[s];
  ++points;
}

void ConvergedStatusSummary::Merge(const ConvergedStatusSummary& other) {
  for (size_t s = 0; s < count.size(); ++s) {
    if (other.count[s] == 0) continue;
    if (count[s] == 0 || other.lowestEp[s] < lowestEp[s]) lowestEp[s] = other.lowestEp[s];
    if (count[s] == 0 || other.highestEp[s] > highestEp[s]) highestEp[s] = other.highestEp[s];
    count[s] += other.count[s];
  }
  points += other.points;
}

ConvergedStatusSummary SummarizeStatuses(std::span<const float> energies, std::span<const ConvergedValue> values) {
  ConvergedStatusSummary s;
  for (size_t k = 0; k < std::min(energies.size(), values.size()); ++k) s.Add(energies[k], values[k].status);
  return s;
}

std::optional<DriftAssessment> AssessDrift(const EmissionParams& p, std::span<const ResultPoint> points,
                                           std::span<const ConvergedValue> converged,
                                           const ConvergedOptions& options) {
  const ConvergedIntegrals c = PrepareConverged(p);
  return Judge(p, c, points.first(std::min(points.size(), converged.size())),
               [&](size_t k) { return converged[k]; }, options);
}

std::optional<ConvergedReport> ConvergedForSweep(const EmissionParams& p, std::span<const ResultPoint> points,
                                                 const ConvergedOptions& options) {
  std::vector<float> energies(points.size());
  for (size_t k = 0; k < points.size(); ++k) energies[k] = points[k].energy;
  std::optional<std::vector<ConvergedValue>> values = ConvergedSweep(p, energies, options);
  if (!values) return std::nullopt;
  std::optional<DriftAssessment> drift = AssessDrift(p, points, *values, options);
  if (!drift) return std::nullopt;
  return ConvergedReport{std::move(*values), std::move(*drift)};
}

std::optional<DriftAssessment> AssessSweepDrift(const EmissionParams& p, std::span<const ResultPoint> points,
                                                const ConvergedOptions& options) {
  if (Cancelled(options.cancel)) return std::nullopt;
  return AssessSweepDrift(p, PrepareConverged(p), points, options);
}

std::optional<DriftAssessment> AssessSweepDrift(const EmissionParams& p, const ConvergedIntegrals& c,
                                                std::span<const ResultPoint> points,
                                                const ConvergedOptions& options) {
  return Judge(p, c, points, [&](size_t k) { return ConvergedAt(c, points[k].energy); }, options);
}

}  // namespace zelvor
