#pragma once
// A warning about a fit as a value: what was found (its kind), the
// parameters it concerns and the figures that say how much, made where the
// fact is found. Words come only from the renderers below: English for the
// command line and Python, Russian for the window.
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace zelvor::fit {

enum class WarningKind {
  NotConvergedIterations,  // the solver ran out of iterations
  NotConvergedNotMinimum,  // the best point found is not a minimum
  MissedLower,             // a profile found a lower cost than the fit
  AtBound,                 // names {p}; figures {bound, 1 for the upper}
  NoDegreesOfFreedom,      // as many parameters as points
  NoDerivative,            // no covariance: no derivative at the fit
  Singular,                // no covariance: the Jacobian is singular
  Correlated,              // names {a, b}; figures {r, caa, cbb, cab}
  // names: the parameters; figures {determined, of, then per parameter its
  // step (0 when not in it), then the lead's index, then lo and hi when known}
  Undetermined,
  RoundingCoarse,          // figures {share of the interval step}
  RoundingUntrusted,       // figures {share}
  IntervalModelFails,      // names {p}
  IntervalRounding,        // names {p}
  // The models' own, made where the model fit judges its answer.
  // names {} and figures {W - Ef, the metals' range lo, hi}, or names {solid}
  // and figures {W - Ef, the solid's work function}
  WorkFunctionLow,
  NoMaximumInRange,        // figures {from, to}
  NoFermiEnergy,           // names {solid}; figures {Ef as given}
  ModelVanishes,           // figures {from, to, the curve's largest value}
  NotConverged,            // no converged fit, though the engine's own test passed
  // The specified coefficient's drift from its converged values, in calc's
  // words (report/AccuracyText): names {English, Russian}.
  Drift,
  ElasticUndetermined,     // names {p}; figures {lo, hi}: any value in its bounds fits
  PeakFloor,               // names {solid}; figures {the lowest peak its constants allow, the data's Epmax}
  // The spectrum fit's own (fit/SpectrumFit.h), in its words.
  SpectrumNotConverged,    // the search did not meet its convergence test
  SpectrumAtBound,         // names {p}; figures {its value, lo, hi}
  SpectrumNoInterval,      // names {p}: its profile could not be followed
  SpectrumCorrelated,      // names {amplitude, the shape parameter}; figures {r}
  SpectrumNoCovariance,    // no covariance at the best fit
  PeakOutside,             // figures {the fitted peak, lo, hi of the points used}
  NegativeIntensity,       // figures {how many points of the spectrum are below zero}
};

struct Warning {
  Warning() = default;
  Warning(WarningKind k, std::vector<std::string> n = {}, std::vector<double> f = {})
      : kind(k), names(std::move(n)), figures(std::move(f)) {}
  WarningKind kind{};
  std::vector<std::string> names;
  std::vector<double> figures;
  // Of one incidence angle's part of a fit over several (degrees): the
  // words then open with it.
  std::optional<double> angle;
  bool operator==(const Warning&) const = default;
};

std::string English(const Warning& w);
// The window's words, with its symbols for the parameters (φ, η, W − Ef).
std::string Russian(const Warning& w);
std::vector<std::string> English(const std::vector<Warning>& ws);
std::vector<std::string> Russian(const std::vector<Warning>& ws);
bool Has(const std::vector<Warning>& ws, WarningKind kind);

// A parameter as the window writes it: "φ" for phase and for the spectrum's
// phi, "η" for eta, "W − Ef" for workfunction, "A" for the spectrum's
// amplitude, other names as they are.
std::string SymbolRu(const std::string& name);
// "dW:dEf:dphase:dEo = 0.144:0.151:0.0659:1": the nonzero steps of a
// direction, three significant digits each; `russian` writes the window's
// symbols and minus sign.
std::string DirectionText(const std::vector<std::string>& names, const std::vector<double>& steps, bool russian);

}  // namespace zelvor::fit
