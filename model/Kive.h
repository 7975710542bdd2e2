#pragma once
// The coefficient of true secondary electron emission at one primary energy.
//
// Every operation is done in double and rounded to float exactly where the
// algorithm stores into a float; the results are reproducible to the bit.
#include <atomic>
#include <optional>

#include "model/Params.h"

namespace zelvor {

// The literal algorithm, one node at a time. Reads W, Eo, Ef, phase and
// iterations of `p`; `Ep` is the current primary energy.
float KiveReference(const EmissionParams& p, float Ep);

// The same, stopping early (nullopt) once *cancel is set.
std::optional<float> KiveReference(const EmissionParams& p, float Ep,
                                   const std::atomic<bool>* cancel);

// The intermediate values of one literal computation, as the algorithm
// stores them: each term's trapezoid sum, their weighted sum and the scale.
struct KiveTerms {
  float INT[4] = {};
  float S = 0.0f;
  float lamo = 0.0f;
};
float KiveReference(const EmissionParams& p, float Ep, KiveTerms& terms);

// The same value, to the bit, computed the fast way (see model/KiveKernel.h);
// for many energies of one parameter set use KiveBatch or RunSweep.
float Kive(const EmissionParams& p, float Ep);

}  // namespace zelvor
