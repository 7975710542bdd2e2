#pragma once
// The converged coefficient: the limit the trapezoid sums of Kive tend to as
// the number of steps grows, computed from the same formulas in double with
// no float rounding after the parameters are read, each term integrated by an
// adaptive Gauss-Kronrod rule. It does not depend on the number of steps.
//
// Beside it, the drift assessment of a sweep: how far the float computation
// strays from the converged values, why, and how many steps to use instead.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "model/Params.h"

namespace zelvor {

enum class ConvergedStatus {
  Ok,
  Unconverged,     // the tolerance was not reached; value and bound still hold
  NonFinite,       // an input is infinite or NaN
  NonPositive,     // W, Eo, Ef or Ep is zero or negative: the factors are undefined
  PoleInRange,     // Ef lies in [W, Eo], ends included: the integral diverges
  InfiniteScale,   // sin(phase) = 0 or Eo = 7 Ef / 5: the scale factor is infinite
  Overflow,        // an integrand or the result overflowed
};

// A short English reason for a status other than Ok.
const char* ConvergedStatusText(ConvergedStatus status);
// The status as the batch outputs name it: "ok", "unconverged", "non-finite",
// "non-positive", "pole-in-range", "infinite-scale" or "overflow".
const char* ConvergedStatusName(ConvergedStatus status);

struct ConvergedValue {
  double K = 0.0;      // the converged coefficient; NaN or infinite when there is none
  double error = 0.0;  // bound on |K - exact|, quadrature and rounding; NaN when K is
  ConvergedStatus status = ConvergedStatus::Ok;
  double INT[4] = {};  // the four term integrals over [W, Eo]
  double scale = 0.0;  // 10^8 * 88 * lamo / Ep, so that K = scale * sum of weighted INT
  // Leading trapezoid error: a sum on n equal steps in exact arithmetic gives
  // about K + trapezoidLead / n^2.
  double trapezoidLead = 0.0;
};

// The converged coefficient at primary energy Ep for the parameters `p`
// (W, Eo, Ef and phase; m_iterations plays no part).
ConvergedValue Converged(const EmissionParams& p, float Ep);

// The integrand of term l (0..3) at secondary energy E, in double, by the
// same evaluation order as Kive: Ll(E) * Il(E) / (E - Ef)^2.
double ConvergedIntegrand(int l, double E, const EmissionParams& p, double Ep);

struct ConvergedOptions {
  unsigned threads = 0;                       // 0: every core
  const std::atomic<bool>* cancel = nullptr;  // set to stop early
};

// Converged(p, energies[k]) for every k, in parallel; the same values whatever
// the number of threads. Nothing when cancelled.
std::optional<std::vector<ConvergedValue>> ConvergedSweep(const EmissionParams& p,
                                                          std::span<const float> energies,
                                                          const ConvergedOptions& options = {});

// Texts for the batch outputs: the shortest decimal that reads back as the
// same double, "nan", "inf" or "-inf" otherwise (C format, whatever the locale).
std::string ConvergedNumberText(double v);
// ", \"converged\": V, \"converged_error\": E" for one point of the JSON
// output; non-finite values are the strings "nan", "inf" and "-inf".
std::string ConvergedJsonFields(const ConvergedValue& v);
// ",V,E" appended to one CSV row, and the header's ",converged,converged_error".
std::string ConvergedCsvFields(const ConvergedValue& v);
inline constexpr const char* kConvergedCsvHeader = ",converged,converged_error";

// ---- Drift of the float computation -------------------------------------

// Above this share of the curve's scale the user is warned.
inline constexpr double kDriftWarnLevel = 1e-3;

enum class DriftCause {
  None,           // nothing to compare (no point has a converged value)
  TooFewSteps,    // the trapezoid's own error dominates
  FloatRounding,  // the float sums and node walk dominate: too many steps
};

struct DriftAssessment {
  // max |K - K_inf| / max |K_inf| over the points with a converged value;
  // infinite when a computed coefficient is not finite where K_inf is.
  double deviation = 0.0;
  // The part of it the trapezoid's step alone explains (the same sum in
  // double), at the point that deviates most.
  double truncation = 0.0;
  // Modelled growth of the float rounding's share per step.
  double roundingPerStep = 0.0;
  DriftCause cause = DriftCause::None;
  bool warn = false;                // deviation above kDriftWarnLevel
  int32_t recommendedSteps = 0;     // steps that keep the deviation smallest
  int32_t steps = 0;                // the steps the sweep used
};

// Compares the computed points with their converged values (same order and
// count) for a sweep done with p.m_iterations steps.
DriftAssessment AssessDrift(const EmissionParams& p, std::span<const ResultPoint> points,
                            std::span<const ConvergedValue> converged);

// Everything a sweep's outputs need: the converged value at every point's
// energy and the drift assessment. Nothing when cancelled.
struct ConvergedReport {
  std::vector<ConvergedValue> values;  // one per point, in order
  DriftAssessment drift;
};
std::optional<ConvergedReport> ConvergedForSweep(const EmissionParams& p,
                                                 std::span<const ResultPoint> points,
                                                 const ConvergedOptions& options = {});

// The drift of a whole sweep, judged on at most kDriftSamples evenly spread
// points (the ends included) when it has more: the assessment costs more per
// point than the sweep at its usual step counts. Nothing when cancelled.
inline constexpr size_t kDriftSamples = 4096;
std::optional<DriftAssessment> AssessSweepDrift(const EmissionParams& p, std::span<const ResultPoint> points,
                                                const ConvergedOptions& options = {});

// One English line (no line end) for standard error; empty when no warning.
std::string DriftWarningText(const DriftAssessment& a);
// The same for the form's warning box, in Russian, UTF-8; empty when no warning.
std::string DriftWarningTextRu(const DriftAssessment& a);

}  // namespace zelvor
