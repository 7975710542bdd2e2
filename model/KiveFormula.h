#pragma once
// The pieces of the coefficient that the literal and the fast computation
// must share to the bit: the algorithm's pi, the integration step, the
// trapezoid step, the weighted term sum and the final scaling with `lamo`.
// Internal to model/.
#include <cmath>
#include <cstdint>

#include "model/Params.h"

namespace zelvor::formula {

// The algorithm's own value of pi; the full-precision constant changes the
// low-energy coefficients in the seventh digit.
inline constexpr double kPi = 3.1415926;

// dE: the difference in double over n in double, rounded to float.
inline float Step(const EmissionParams& p) {
  return static_cast<float>((static_cast<double>(p.m_Eo) - p.m_W) /
                            static_cast<double>(p.m_iterations));
}

// One trapezoid step of a term sum, gd = g * dE; the two end nodes carry
// half weight.
inline void Trapezoid(float& INT, double gd, bool end) {
  if (end) {
    INT = static_cast<float>((gd / 2) + INT);
  } else {
    INT = static_cast<float>(gd + INT);
  }
}

// m_K after adding term l's weighted sum to it: weights +1/2, -3/2, +5/2, -7/2.
inline float AddTerm(float K, int l, float INT) {
  return static_cast<float>(((std::pow(-1.0, l) * (2 * l + 1)) / 2) * INT + K);
}

// The scale factor in double, from the phase in degrees, before the
// algorithm stores it into a float (the converged value keeps it whole).
inline double LamoExact(double Ef, double Eo, double phase) {
  const double ph = (phase / 180) * kPi;
  return (std::pow(10.0, -7) * 0.47) /
         ((std::sin(ph) * (std::sin(ph) * std::pow(Ef, 0.5))) * (1 - (7 * Ef) / (5 * Eo)));
}

// The scale factor as the algorithm stores it.
inline float Lamo(const EmissionParams& p) {
  return static_cast<float>(LamoExact(p.m_Ef, p.m_Eo, p.m_phase));
}

// The coefficient from the weighted sum S at primary energy Ep.
inline float Scale(float S, float lamo, float Ep) {
  return static_cast<float>(((std::pow(10.0, 8) * (static_cast<double>(S) * 88)) * lamo) / Ep);
}

}  // namespace zelvor::formula
