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

// For the computed coefficient: the points of a sweep (energies rising) locate
// the maximum and the crossings, which are then refined between the sweep
// points on the coefficient itself at float energies, the maximum with
// Brent's bracketing minimiser and the crossings with TOMS 748, both to the
// float resolution of the energy. Only sweep points within [lo, hi] count,
// and nothing outside it is evaluated. When the sweep shows no interior
// maximum the segment next to the end is searched too, and a maximum found
// inside it counts as interior. dmax is never below the best sweep point.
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
