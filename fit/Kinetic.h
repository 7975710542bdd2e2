#pragma once
// The coefficient of the kinetic theory as a smooth function of double
// parameters, for the fit's search and its derivatives: the same four term
// integrals as the converged value, integrated over E = Ef + e^t on a fixed
// composite Gauss-Legendre rule, so that the result (and, with ceres::Jet
// arguments, its exact gradient) is a smooth function of W, Ef, phase and Eo.
// The substitution keeps the 1/(E - Ef)^2 factor smooth when W nears Ef,
// which the fits' valleys do. Agrees with Converged() to a few 1e-12.
#include <ceres/jet.h>

#include <atomic>
#include <cstdint>
#include <span>

namespace zelvor::fit {

// K[i] at the primary energies Ep[i] (eV) for W, Ef, Eo (eV) and phase
// (degrees). Defined for 0 < Ef < W < Eo, 0 < phase < 180, 5 Eo > 7 Ef.
// The integrals do not depend on Ep, so many energies cost little more than one.
void SmoothCoefficients(double W, double Ef, double phase, double Eo, std::span<const double> Ep,
                        double* K);
// The same with the gradient d/d(W, Ef, phase, Eo) in each Jet.
using Jet4 = ceres::Jet<double, 4>;
void SmoothCoefficients(const Jet4& W, const Jet4& Ef, const Jet4& phase, const Jet4& Eo,
                        std::span<const double> Ep, Jet4* K);
double SmoothCoefficient(double W, double Ef, double phase, double Eo, double Ep);

// The specified coefficient of n integration steps as a smooth function:
// its trapezoid sums taken in double, without the float rounding of each
// factor and node. It differs from Kive() by that rounding alone (a few
// 1e-7 relative), where the converged value above differs by the whole
// discretisation, which near W = Ef is large. The cost grows with n, one
// node per step for all energies together. False for n < 1, or once
// *cancel is set.
bool SteppedCoefficients(double W, double Ef, double phase, double Eo, int32_t n, std::span<const double> Ep,
                         double* K, const std::atomic<bool>* cancel = nullptr);
bool SteppedCoefficients(const Jet4& W, const Jet4& Ef, const Jet4& phase, const Jet4& Eo, int32_t n,
                         std::span<const double> Ep, Jet4* K, const std::atomic<bool>* cancel = nullptr);

}  // namespace zelvor::fit
