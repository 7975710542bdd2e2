#pragma once
// The four numbers a yield curve is talked about in: the largest yield dmax,
// the energy Epmax where it occurs, and the energies E1 < Epmax < E2 where
// the yield passes 1 on its way up and down.
#include <atomic>
#include <optional>
#include <span>

#include "model/Params.h"

namespace zelvor::curves {

struct Characteristics {
  double dmax = 0;
  double Epmax = 0;
  bool maxAtEnd = false;     // no interior maximum: the largest value, at an end of the range
  std::optional<double> E1;  // rising through 1, nearest below Epmax
  std::optional<double> E2;  // falling through 1, nearest above Epmax
  // Of the model's points only (0 for sampled curves): how far Epmax, E1
  // and E2 can move before the coefficient changes by more than its float
  // rounding, in eV; their printed digits follow from these.
  double EpmaxResolution = 0;
  std::optional<double> E1Resolution;
  std::optional<double> E2Resolution;
};

// For a curve given by points, energies rising. Epmax is that of the largest
// interior local maximum: a point higher than both neighbours, or a run of
// equal points higher than the points on both sides of the run (its first
// point stands for it). Only when there is none, the largest value, flagged
// as at the end. Crossings are interpolated linearly between the two points
// that enclose them. Points with a non-finite energy or value are left out.
// Nothing for a curve without a finite point.
std::optional<Characteristics> SampledCharacteristics(std::span<const double> energy,
                                                      std::span<const double> value);
// The same, read between every 65536 points: nothing once `cancel` is set.
std::optional<Characteristics> SampledCharacteristics(std::span<const double> energy,
                                                      std::span<const double> value,
                                                      const std::atomic<bool>* cancel);

// For the computed coefficient: the points of a sweep (energies rising) locate
// the maximum and the crossings, which are then refined between the sweep
// points on the converged (smooth) coefficient at float energies, the
// maximum with Brent's bracketing minimiser and the crossings with TOMS 748,
// both to the float resolution of the energy: the float rounding of the
// computed curve then cannot move them. A maximum at the first or the last
// energy, or within the rounding of the curve's value from it, is at the
// end. dmax is the computed coefficient at Epmax. Where the converged value
// has no value, the computed coefficient is refined instead. Only sweep
// points within [lo, hi] count, and nothing outside it is evaluated.
// `threads` as for the sweep (0: every core); the result has the same bits
// for any count. Nothing when no sweep point lies in the range, and nothing
// soon after `cancel` is set.
std::optional<Characteristics> ModelCharacteristics(const EmissionParams& p, double lo, double hi,
                                                    std::span<const float> sweepEnergies,
                                                    std::span<const float> sweepValues, unsigned threads = 0,
                                                    const std::atomic<bool>* cancel = nullptr);

// The same, on a sweep of kModelSamples evenly spaced energies of [lo, hi]
// made here.
inline constexpr int kModelSamples = 201;
std::optional<Characteristics> ModelCharacteristics(const EmissionParams& p, double lo, double hi,
                                                    unsigned threads = 0,
                                                    const std::atomic<bool>* cancel = nullptr);

}  // namespace zelvor::curves
