#pragma once
// The converged coefficient: the limit the trapezoid sums of Kive tend to as
// the number of steps grows, computed from the same formulas in double with
// no float rounding after the parameters are read. It does not depend on the
// number of steps.
//
// Every term's integrand is a function of the secondary energy E times
// powers of the primary energy Ep (Ep^-1/2, Ep^-1, Ep^-3/2), so six integrals
// over E, taken once per parameter set by an adaptive Gauss-Kronrod rule,
// give the coefficient at any energy in a few operations. They are taken in
// t = ln|E - Ef|, where the pole's factor stays smooth however near the
// range it lies, and the phase's angle is reduced exactly before its sine,
// so that neither a near pole nor a huge phase costs the value its digits.
// The drift of the float computation from these values is judged in
// model/Drift.h.
#include <array>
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
  // Eo < W: no secondary electron has the energy to cross the barrier. The
  // value and bound are still the limit of the computation, whose sums run
  // from W down to Eo, but they describe no emission.
  BelowBarrier,
};
inline constexpr int kConvergedStatusCount = 8;

// The status as the batch outputs name it: "ok", "unconverged", "non-finite",
// "non-positive", "pole-in-range", "infinite-scale", "overflow" or
// "below-barrier".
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

// The parts of the term integrals, each a function of E alone:
//   INT0 = J0, INT1 = J1 Ep^-1/2, INT2 = J2a / Ep + J2b,
//   INT3 = J3a Ep^-3/2 + J3b Ep^-1/2.
inline constexpr int kConvergedParts = 6;
using ConvergedParts = std::array<double, kConvergedParts>;

// What one parameter set gives every energy.
struct ConvergedIntegrals {
  double W = 0, Eo = 0, Ef = 0, phase = 0;
  // The status the parameters alone decide: NonFinite, NonPositive,
  // PoleInRange, Overflow, BelowBarrier or Unconverged; Ok when the energy decides.
  ConvergedStatus status = ConvergedStatus::Ok;
  ConvergedParts J{};      // the six integrals over [W, Eo]
  ConvergedParts bound{};  // bound on each one's error, quadrature and rounding
  ConvergedParts lead{};   // each one's leading trapezoid error times n^2
  double lamo = 0;         // the scale factor in double
  double lamoError = 0;    // bound on its relative error (the phase's sine, the factor 1 - 7 Ef / 5 Eo)
};

ConvergedIntegrals PrepareConverged(const EmissionParams& p);
// The same for parameters held in double, not rounded to the record's floats.
ConvergedIntegrals PrepareConverged(double W, double Eo, double Ef, double phase);
// The converged coefficient at Ep from the prepared integrals.
ConvergedValue ConvergedAt(const ConvergedIntegrals& c, float Ep);
// The same sum for other values of the parts (a trapezoid rule's, say):
// scale(Ep) times the weighted terms they make at Ep.
double CombineParts(const ConvergedIntegrals& c, const ConvergedParts& parts, float Ep);

// The converged coefficient at primary energy Ep for the parameters `p`
// (W, Eo, Ef and phase; m_iterations plays no part).
ConvergedValue Converged(const EmissionParams& p, float Ep);

// The integrand of term l (0..3) at secondary energy E: Ll(E) * Il(E) / (E - Ef)^2.
double ConvergedIntegrand(int l, double E, const EmissionParams& p, double Ep);
// The integrands of the six parts at E.
ConvergedParts ConvergedPartIntegrands(double E, const EmissionParams& p);

struct ConvergedOptions {
  unsigned threads = 0;                       // 0: every core
  const std::atomic<bool>* cancel = nullptr;  // set to stop early
};

// Converged(p, energies[k]) for every k; the same values whatever the number
// of threads. Nothing when cancelled.
std::optional<std::vector<ConvergedValue>> ConvergedSweep(const EmissionParams& p,
                                                          std::span<const float> energies,
                                                          const ConvergedOptions& options = {});

// The shortest decimal that reads back as the same double, "nan", "inf" or
// "-inf" otherwise (C format, whatever the locale).
std::string ConvergedNumberText(double v);

}  // namespace zelvor
