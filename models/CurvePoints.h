#pragma once
// The characteristic points of a yield curve given as a function of the
// energy, found as the theory's are: located on an even sample of the range,
// then refined between the samples, the maximum with Brent's method and the
// crossings of 1 with TOMS 748, here to the resolution of a double.
#include <functional>
#include <optional>

#include "curves/Characteristics.h"

namespace zelvor::models {

// Over [lo, hi] with `samples` evenly spaced energies (at least 2). A
// maximum found within kApart of an end counts as at the end. Nothing when
// the range is not finite or the function has no finite sample.
std::optional<curves::Characteristics> CurveCharacteristics(const std::function<double(double)>& yield,
                                                            double lo, double hi,
                                                            int samples = curves::kModelSamples);
inline constexpr double kApart = 0.01;  // eV

}  // namespace zelvor::models
