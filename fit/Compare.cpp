#include "fit/Compare.h"

#include <algorithm>
#include <atomic>

#include "base/ThreadTeam.h"

namespace zelvor::fit {

std::vector<ModelFitRequest> ComparedRequests(const CompareRequest& c) {
  std::vector<ModelFitRequest> out;
  const auto add = [&](std::string model, models::Backscatter b, const models::Solid* solid) {
    ModelFitRequest r;
    r.model = std::move(model);
    r.backscatter = b;
    r.solid = solid;
    r.from = c.from;
    r.to = c.to;
    r.useSigma = c.useSigma;
    r.engine = c.engine;
    if (!models::FindModel(r.model)) {
      if (c.converged) r.model = "converged";
      r.theory.m_iterations = c.iterations;
    }
    out.push_back(std::move(r));
  };
  // Measured curves are total yields: the theory's true secondaries always
  // come with a backscatter term, the constant one first.
  add("specified", models::Backscatter::Constant, nullptr);
  if (c.solid != nullptr) add("specified", models::Backscatter::Constant, c.solid);
  add("specified", models::Backscatter::FurmanPivi, nullptr);
  add("specified", models::Backscatter::EcloudElastic, nullptr);
  add("vaughan", models::Backscatter::None, nullptr);
  add("furman-pivi", models::Backscatter::None, nullptr);
  add("ecloud", models::Backscatter::None, nullptr);
  return out;
}

bool StartsFromConstantTerm(const ModelFitRequest& r) {
  return r.backscatter == models::Backscatter::FurmanPivi || r.backscatter == models::Backscatter::EcloudElastic;
}

void WarmStart(ModelFitRequest& r, const std::vector<std::pair<std::string, double>>& parameters) {
  for (const auto& [name, value] : parameters) {
    if (name == "Eo" || name == "Ef" || name == "W" || name == "phase") r.values.emplace_back(name, value);
    if (name == "eta" && r.backscatter == models::Backscatter::FurmanPivi) r.values.emplace_back("P1e_inf", value);
  }
}

std::optional<std::vector<ModelFitResult>> RankedByAic(std::vector<std::optional<ModelFitResult>> done) {
  std::vector<ModelFitResult> out;
  for (std::optional<ModelFitResult>& d : done) {
    if (!d) return std::nullopt;
    out.push_back(std::move(*d));
  }
  std::stable_sort(out.begin(), out.end(),
                   [](const ModelFitResult& a, const ModelFitResult& b) { return a.engine.aic < b.engine.aic; });
  return out;
}

std::optional<std::vector<ModelFitResult>> CompareModels(const curves::MeasuredCurve& curve,
                                                         const CompareRequest& request) {
  // The fits run side by side, each with its own team: their profiles keep
  // fewer threads busy than there are cores. Each result is the same to the
  // bit whatever the threads. The theory with an energy-dependent term runs
  // after the one with a constant term and starts from its optimum (the
  // term's level from eta), so that its first start already explains the
  // curve as well as the constant does.
  std::vector<ModelFitRequest> requests = ComparedRequests(request);
  std::vector<std::optional<ModelFitResult>> done(requests.size());
  // request.engine.threads (0: every usable core) bounds them all together:
  // at most that many fits at once, and the threads split among them.
  const unsigned cores = std::max(1u, request.engine.threads != 0 ? request.engine.threads : UsableCores());
  const auto later = [&requests](size_t k) { return StartsFromConstantTerm(requests[k]); };
  const auto run = [&](bool second) {
    std::vector<size_t> picked;
    for (size_t k = 0; k < requests.size(); ++k)
      if (later(k) == second) picked.push_back(k);
    const size_t together = std::min<size_t>(picked.size(), cores);
    std::atomic<size_t> next{0};
    RunInParts(together, [&](size_t) {
      for (size_t i = next++; i < picked.size(); i = next++) {
        const size_t k = picked[i];
        ModelFitRequest r = requests[k];
        r.engine.threads = static_cast<unsigned>(std::max<size_t>(1, cores / together));
        done[k] = FitNamedModel(curve, r);
        if (request.fitsDone != nullptr) request.fitsDone->fetch_add(1, std::memory_order_relaxed);
      }
    });
  };
  run(false);
  // requests[0] is the theory with a constant term.
  if (done[0]) {
    for (size_t k = 0; k < requests.size(); ++k) {
      if (later(k)) WarmStart(requests[k], done[0]->parameters);
    }
  }
  run(true);
  return RankedByAic(std::move(done));
}

}  // namespace zelvor::fit
