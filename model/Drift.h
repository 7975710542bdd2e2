#pragma once
// How far the float computation of a sweep strays from its converged values,
// why, and which number of steps helps, if any: advice is given only after
// the sweep has been computed at that number and found within the level.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "model/Converged.h"
#include "model/Params.h"

namespace zelvor {

// Above this share of the curve's scale the user is warned.
inline constexpr double kDriftWarnLevel = 1e-3;
// The most steps advice may name: checking it costs a sweep of the sample at
// that many steps.
inline constexpr int32_t kMaxAdvisedSteps = 3000000;
// Points of a sweep the advice is first tried on, spread evenly, ends
// included (with the point that deviates most and the one the trapezoid errs
// at most); a sample must stay under half the level. The advice given has
// then been computed on the whole sweep, under the level, or, where that
// would cost far more than the run being judged, on a second sample as large
// as the check may cost, with a margin from how much the largest deviation
// grew from the first sample to it.
inline constexpr size_t kAdviceSamples = 64;

// How many points of a sweep have each status, and over which energies.
struct ConvergedStatusSummary {
  size_t points = 0;
  std::array<size_t, kConvergedStatusCount> count{};
  std::array<float, kConvergedStatusCount> lowestEp{}, highestEp{};
  void Add(float Ep, ConvergedStatus status);
  void Merge(const ConvergedStatusSummary& other);
  size_t Of(ConvergedStatus s) const { return count[static_cast<size_t>(s)]; }
  bool AllOk() const { return Of(ConvergedStatus::Ok) == points; }
};
ConvergedStatusSummary SummarizeStatuses(std::span<const float> energies, std::span<const ConvergedValue> values);

enum class DriftCause {
  None,           // nothing to compare (no point has a converged value)
  TooFewSteps,    // the trapezoid's own error explains at least half the deviation
  FloatRounding,  // the float sums and node walk explain most of it
  ScaleRounding,  // the scale factor as computed is off by about as much (a huge phase's angle)
};

// Why no number of steps helps, as measured.
enum class DriftLimit {
  None,             // a number of steps was checked and helps (or no warning)
  PoleNearRange,    // Ef lies close to W or Eo, and the float sums lose the pole at every number of steps tried
  FloatRange,       // the float computation overflows or underflows where the converged values are finite
  DegenerateScale,  // the scale factor does not fit a float
  ScaleRounding,    // the scale factor as computed (its phase angle in double above all) is off beyond the level
  Rounding,         // at every number of steps the trapezoid needs, the float rounding is above the level
  TooManySteps,     // the trapezoid needs more than kMaxAdvisedSteps
};

struct DriftAssessment {
  // max |K - K_inf| / max |K_inf| over the points with a converged value;
  // infinite when a computed coefficient is not finite where K_inf is.
  double deviation = 0.0;
  // The part of it the trapezoid's step alone explains (the same sum in
  // exact arithmetic), at the point that deviates most.
  double truncation = 0.0;
  DriftCause cause = DriftCause::None;
  bool warn = false;                // deviation above kDriftWarnLevel
  int32_t steps = 0;                // the steps the sweep used
  // Advice, only when warned: a number of steps whose sweep was computed and
  // stays under the level (its deviation beside it), or none and why.
  int32_t recommendedSteps = 0;
  double recommendedDeviation = 0.0;
  size_t checkedPoints = 0;  // the points it was computed on: all of them, or two samples
  DriftLimit limit = DriftLimit::None;
  // The pole, the range and its end nearer to the pole, the phase and the
  // relative error of the computation's scale factor, for naming the limit.
  double Ef = 0.0, W = 0.0, Eo = 0.0, poleEnd = 0.0, phase = 0.0, scaleError = 0.0;
  bool poleEndIsW = false;
  ConvergedStatusSummary statuses;  // of every point
};

// Compares the computed points with their converged values (same order and
// count) for a sweep done with p.m_iterations steps, and checks the advice.
// Nothing when cancelled.
std::optional<DriftAssessment> AssessDrift(const EmissionParams& p, std::span<const ResultPoint> points,
                                           std::span<const ConvergedValue> converged,
                                           const ConvergedOptions& options = {});

// Everything a sweep's outputs need: the converged value at every point's
// energy and the drift assessment. Nothing when cancelled.
struct ConvergedReport {
  std::vector<ConvergedValue> values;  // one per point, in order
  DriftAssessment drift;
};
std::optional<ConvergedReport> ConvergedForSweep(const EmissionParams& p, std::span<const ResultPoint> points,
                                                 const ConvergedOptions& options = {});

// The same assessment of every point, without keeping the converged values.
std::optional<DriftAssessment> AssessSweepDrift(const EmissionParams& p, std::span<const ResultPoint> points,
                                                const ConvergedOptions& options = {});
// The same from integrals already prepared for `p`.
std::optional<DriftAssessment> AssessSweepDrift(const EmissionParams& p, const ConvergedIntegrals& c,
                                                std::span<const ResultPoint> points,
                                                const ConvergedOptions& options = {});

}  // namespace zelvor
