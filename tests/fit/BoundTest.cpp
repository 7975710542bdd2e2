// Fits that end with a parameter on its bound, over the copper curves: each
// must be no worse than the fit with that parameter held there. A bounded
// descent that stalled on the face once ended up to 0.15 of the interval
// step above it and still said "converged".
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "curves/MeasuredCurve.h"
#include "fit/ModelFit.h"

namespace zelvor::fit {
namespace {

std::filesystem::path Curve(const char* name) {
  const char* shared = std::getenv("ZELVOR_SHARED_DIR");
  if (shared == nullptr) return {};
  return std::filesystem::path(shared) / "testdata" / "sey" / (std::string(name) + ".csv");
}

double ValueOf(const ModelFitResult& r, const std::string& name) {
  for (const auto& [n, v] : r.parameters) {
    if (n == name) return v;
  }
  ADD_FAILURE() << "no parameter " << name;
  return 0;
}

TEST(Bounds, AFitOnABoundIsNoWorseThanWithThatParameterHeldThere) {
  const char* curves[] = {"cu_1_eroded", "cu_2_eroded", "cu_1_heated", "cu_2_heated", "cu_2_as-received"};
  const char* models[] = {"vaughan", "spark3d-vaughan", "furman-pivi", "ecloud", "specified"};
  int onBound = 0;
  for (const char* name : curves) {
    const std::filesystem::path path = Curve(name);
    if (path.empty() || !std::filesystem::exists(path)) GTEST_SKIP() << "copper curves not found (ZELVOR_SHARED_DIR)";
    const curves::MeasuredCurve curve = curves::ReadCurveFile(path.string());
    for (const char* model : models) {
      SCOPED_TRACE(std::string(name) + " " + model);
      ModelFitRequest request;
      request.model = model;
      // The profiles cost the theory most of its time and move no fit here.
      request.engine.intervals = std::string(model) != "specified";
      std::optional<ModelFitResult> free;
      ASSERT_NO_THROW(free = FitNamedModel(curve, request));
      ASSERT_TRUE(free);
      const EngineResult& e = free->engine;
      // The theory is judged on its float model, refined only where that
      // could gain more than 2 % of the interval step: that is its resolution.
      const double delta = e.cost / (e.points - e.freeCount);
      const double slack = std::string(model) == "specified" ? 0.02 * delta : 1e-12 * e.cost;
      for (const std::string& bound : e.atBound) {
        SCOPED_TRACE(bound);
        ++onBound;
        ModelFitRequest held = request;
        // From the free fit's answer, which the held descent can only improve.
        for (const std::string& f : free->free) {
          if (f != bound) held.free.push_back(f);
          if (f != bound) held.values.emplace_back(f, ValueOf(*free, f));
        }
        if (held.free.empty()) continue;
        held.values.emplace_back(bound, ValueOf(*free, bound));
        std::optional<ModelFitResult> h;
        ASSERT_NO_THROW(h = FitNamedModel(curve, held));
        ASSERT_TRUE(h);
        EXPECT_LE(e.cost, h->engine.cost + slack) << "rms " << e.rms << " against " << h->engine.rms << " held";
      }
    }
  }
  // The copper curves put Vaughan's E0 and ECLOUD's R0 on their bounds.
  EXPECT_GE(onBound, 4);
}

}  // namespace
}  // namespace zelvor::fit
