#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <utility>

#include "model/Converged.h"

namespace zelvor {

namespace {

constexpr double kFloatUnit = 5.9604644775390625e-08;  // 2^-24, half a float ulp at 1
constexpr double kWeight[4] = {0.5, -1.5, 2.5, -3.5};

// Past the first thousand steps the float sums and the node walk lose about
// this share of a half-ulp of the weighted terms per step: measured with
// bench/converged between 0.0007 and 0.007 on several parameter sets.
constexpr double kRoundingPerStep = 3e-3;

bool HasValue(const ConvergedValue& v) {
  return (v.status == ConvergedStatus::Ok || v.status == ConvergedStatus::Unconverged) &&
         std::isfinite(v.K);
}

// Beyond this many steps the trapezoid's error follows its leading term.
constexpr int32_t kDirectSteps = 16384;

// K_T - K_inf for the trapezoid sum on n equal steps in double.
double TrapezoidError(const EmissionParams& p, float Ep, int32_t n, const ConvergedValue& v) {
  if (n > kDirectSteps) return v.trapezoidLead / (static_cast<double>(n) * n);
  const double W = p.m_W;
  const double h = (static_cast<double>(p.m_Eo) - W) / n;
  double S = 0;
  for (int l = 0; l < 4; ++l) {
    double sum = 0, c = 0;  // compensated, so that the sum adds no error of its own
    for (int32_t i = 0; i <= n; ++i) {
      double f = ConvergedIntegrand(l, W + i * h, p, Ep);
      if (i == 0 || i == n) f /= 2;
      const double y = f - c;
      const double t = sum + y;
      c = (t - sum) - y;
      sum = t;
    }
    S += kWeight[l] * (sum * h - v.INT[l]);
  }
  return v.scale * S;
}

// A share as a percentage with two significant digits, '.' or ',' between.
std::string Percent(double share, char point) {
  if (!std::isfinite(share)) return "";
  const double pc = share * 100;
  int decimals = 0;
  if (pc > 0 && pc < 10) decimals = std::min(6, 1 - static_cast<int>(std::floor(std::log10(pc))));
  char buf[64];
  const auto r = std::to_chars(buf, buf + sizeof buf, pc, std::chars_format::fixed, decimals);
  std::string t(buf, r.ptr);
  for (char& c : t)
    if (c == '.') c = point;
  return t;
}

std::string Int(int32_t v) {
  char buf[16];
  const auto r = std::to_chars(buf, buf + sizeof buf, v);
  return std::string(buf, r.ptr);
}

}  // namespace

DriftAssessment AssessDrift(const EmissionParams& p, std::span<const ResultPoint> points,
                            std::span<const ConvergedValue> converged) {
  DriftAssessment a;
  a.steps = p.m_iterations;
  const size_t count = std::min(points.size(), converged.size());
  double scale = 0, weighted = 0, worst = -1, lead = -1;
  size_t worstAt = 0, leadAt = 0;
  bool any = false;
  for (size_t k = 0; k < count; ++k) {
    const ConvergedValue& v = converged[k];
    if (!HasValue(v)) continue;
    any = true;
    scale = std::max(scale, std::abs(v.K));
    if (std::abs(v.trapezoidLead) > lead) {
      lead = std::abs(v.trapezoidLead);
      leadAt = k;
    }
    double terms = 0;
    for (int l = 0; l < 4; ++l) terms += std::abs(kWeight[l] * v.INT[l]);
    weighted = std::max(weighted, std::abs(v.scale) * terms);
    const double K = points[k].coeff;
    const double d = std::isfinite(K) ? std::abs(K - v.K) : std::numeric_limits<double>::infinity();
    if (d > worst) {
      worst = d;
      worstAt = k;
    }
  }
  if (!any || !(scale > 0)) return a;

  // The trapezoid's error in exact arithmetic, as a share of the scale, at
  // point k.
  const auto truncationAt = [&](size_t k, int32_t n) {
    return std::abs(TrapezoidError(p, points[k].energy, n, converged[k])) / scale;
  };
  const int32_t n = p.m_iterations;
  a.roundingPerStep = kRoundingPerStep * kFloatUnit * weighted / scale;
  a.deviation = worst / scale;
  // Whether the step explains the deviation is asked where it is largest.
  a.truncation = n >= 1 ? truncationAt(worstAt, n) : std::numeric_limits<double>::infinity();
  a.warn = a.deviation > kDriftWarnLevel;
  a.cause = a.truncation >= 0.5 * a.deviation ? DriftCause::TooFewSteps : DriftCause::FloatRounding;

  // The steps that keep truncation plus rounding smallest, among round
  // numbers, at the point with the largest leading trapezoid error: the same
  // advice whatever the steps used.
  double best = std::numeric_limits<double>::infinity();
  for (double decade = 1; decade <= 1e7; decade *= 10) {
    for (const double m : {1.0, 1.5, 2.0, 3.0, 5.0, 7.0}) {
      const auto c = static_cast<int32_t>(m * decade);
      const double total = truncationAt(leadAt, c) + a.roundingPerStep * c;
      if (total < best) {
        best = total;
        a.recommendedSteps = c;
      }
    }
  }
  return a;
}

std::optional<ConvergedReport> ConvergedForSweep(const EmissionParams& p,
                                                 std::span<const ResultPoint> points,
                                                 const ConvergedOptions& options) {
  std::vector<float> energies(points.size());
  for (size_t k = 0; k < points.size(); ++k) energies[k] = points[k].energy;
  auto values = ConvergedSweep(p, energies, options);
  if (!values) return std::nullopt;
  ConvergedReport r;
  r.drift = AssessDrift(p, points, *values);
  r.values = std::move(*values);
  return r;
}

std::optional<DriftAssessment> AssessSweepDrift(const EmissionParams& p, std::span<const ResultPoint> points,
                                                const ConvergedOptions& options) {
  if (points.size() <= kDriftSamples) {
    std::optional<ConvergedReport> r = ConvergedForSweep(p, points, options);
    if (!r) return std::nullopt;
    return r->drift;
  }
  std::vector<ResultPoint> sample(kDriftSamples);
  const size_t last = points.size() - 1;
  for (size_t k = 0; k < kDriftSamples; ++k) sample[k] = points[k * last / (kDriftSamples - 1)];
  std::optional<ConvergedReport> r = ConvergedForSweep(p, sample, options);
  if (!r) return std::nullopt;
  return r->drift;
}

std::string DriftWarningText(const DriftAssessment& a) {
  if (!a.warn) return {};
  std::string t = "warning: the coefficients ";
  if (std::isfinite(a.deviation)) {
    t += "deviate from the converged values by " + Percent(a.deviation, '.') +
         "% of the curve's largest value";
  } else {
    t += "are not finite where the converged values are";
  }
  t += a.cause == DriftCause::FloatRounding
           ? " (float rounding in the sums past about a thousand steps)"
           : " (too few integration steps)";
  t += "; recommended number of steps: " + Int(a.recommendedSteps);
  return t;
}

std::string DriftWarningTextRu(const DriftAssessment& a) {
  if (!a.warn) return {};
  std::string t;
  if (std::isfinite(a.deviation)) {
    t = "Вычисленные коэффициенты отклоняются от точных значений на " + Percent(a.deviation, ',') +
        " % от наибольшего значения кривой";
  } else {
    t = "Вычисленные коэффициенты не конечны там, где точные значения конечны";
  }
  t += a.cause == DriftCause::FloatRounding
           ? ": при числе шагов больше тысячи накапливаются ошибки округления."
           : ": слишком мало шагов интегрирования.";
  t += " Рекомендуемое число шагов: " + Int(a.recommendedSteps) + ".";
  return t;
}

}  // namespace zelvor
