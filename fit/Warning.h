#pragma once
// A warning about a fit as a value: what was found (its kind), the
// parameters it concerns and the figures that say how much, made where the
// fact is found. Words come only from the renderers below: English for the
// command line and Python, Russian for the window.
#include <string>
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
  // The models' own, for their adapters.
  WorkFunctionLow,         // figures {W - Ef}
  NoMaximumInRange,        // figures {from, to}
  NoFermiEnergy,           // names {solid}; figures {Ef as given}
};

struct Warning {
  WarningKind kind{};
  std::vector<std::string> names;
  std::vector<double> figures;
  bool operator==(const Warning&) const = default;
};

std::string English(const Warning& w);
std::string Russian(const Warning& w);
std::vector<std::string> English(const std::vector<Warning>& ws);

}  // namespace zelvor::fit
