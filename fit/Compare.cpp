#include "fit/Compare.h"

#include <algorithm>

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

std::optional<std::vector<ModelFitResult>> CompareModels(const curves::MeasuredCurve& curve,
                                                         const CompareRequest& request) {
  std::vector<ModelFitResult> out;
  for (const ModelFitRequest& r : ComparedRequests(request)) {
    std::optional<ModelFitResult> one = FitNamedModel(curve, r);
    if (!one) return std::nullopt;
    out.push_back(std::move(*one));
  }
  std::stable_sort(out.begin(), out.end(),
                   [](const ModelFitResult& a, const ModelFitResult& b) { return a.engine.aic < b.engine.aic; });
  return out;
}

}  // namespace zelvor::fit
