#pragma once
// Which model explains a measured curve: the theory and the reference models
// fitted on the same points by the same engine, ranked by AIC.
#include <atomic>
#include <cstdint>
#include <optional>
#include <vector>

#include "fit/ModelFit.h"

namespace zelvor::fit {

struct CompareRequest {
  std::optional<double> from, to;
  const models::Solid* solid = nullptr;  // adds the theory with the solid's constants
  int32_t iterations = EmissionParams{}.m_iterations;  // the specified theory's integration steps
  bool converged = false;                // the theory's rows fitted on its converged value
  bool useSigma = true;
  EngineOptions engine;
  std::atomic<int32_t>* fitsDone = nullptr;  // += 1 per fit that ended
};

// The fits, in the order they are made (see kCompared), before ranking.
std::vector<ModelFitRequest> ComparedRequests(const CompareRequest& request);

// The theory with an energy-dependent term (Furman-Pivi's or ECLOUD's): it
// runs after the one with a constant term and starts from its optimum.
bool StartsFromConstantTerm(const ModelFitRequest& r);

// Adds to `r`'s starting values what the theory with a constant term found
// (its `parameters`): Eo, Ef, W and phase, and eta as Furman-Pivi's P1e_inf.
void WarmStart(ModelFitRequest& r, const std::vector<std::pair<std::string, double>>& parameters);

// The fits sorted by AIC (ties: their order); nothing when one is missing.
std::optional<std::vector<ModelFitResult>> RankedByAic(std::vector<std::optional<ModelFitResult>> done);

// Every fit, sorted by AIC (ties: the order above). Throws as FitNamedModel;
// nothing when cancelled.
std::optional<std::vector<ModelFitResult>> CompareModels(const curves::MeasuredCurve& curve,
                                                         const CompareRequest& request);

}  // namespace zelvor::fit
