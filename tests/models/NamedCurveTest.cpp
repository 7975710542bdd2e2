// The named curve of the converged theory: its integrals are taken once per
// parameter set, and a curve whose parameters changed after that never uses
// the stale ones.
#include <gtest/gtest.h>

#include <atomic>
#include <vector>

#include "model/Converged.h"
#include "models/NamedCurve.h"

namespace zelvor::models {
namespace {

NamedCurve ConvergedCurve() {
  NamedCurve c;
  EXPECT_EQ(MakeNamedCurve("converged", Backscatter::None, {{"W", 12.5}, {"phase", 20.0}}, c), "");
  return c;
}

TEST(NamedCurveTest, PreparedOnceAndEqualToTheValueAtEachEnergy) {
  const NamedCurve c = ConvergedCurve();
  ASSERT_TRUE(c.prepared);
  const std::vector<double> E{100.0, 333.5, 1999.0};
  std::vector<YieldValue> y(E.size());
  CurveRunOptions options;
  options.threads = 0;
  ASSERT_TRUE(c.Many(E.data(), y.data(), E.size(), options));
  for (size_t k = 0; k < E.size(); ++k) EXPECT_EQ(y[k].total, Converged(c.theory, static_cast<float>(E[k])).K) << k;
}

TEST(NamedCurveTest, ChangedParametersAreNotServedFromTheOldPreparation) {
  NamedCurve c = ConvergedCurve();
  c.theory.m_W = 13.0f;  // as a fit moves it, without Prepare()
  const YieldValue moved = c.At(500.0);
  EXPECT_EQ(moved.total, Converged(c.theory, 500.0f).K);
  c.Prepare();
  EXPECT_EQ(c.At(500.0).total, moved.total);
}

TEST(NamedCurveTest, ACancelledEvaluationSaysSo) {
  for (const char* model : {"converged", "specified", "vaughan"}) {
    NamedCurve c;
    ASSERT_EQ(MakeNamedCurve(model, Backscatter::None, {}, c), "");
    const std::atomic<bool> cancel{true};
    CurveRunOptions options;
    options.cancel = &cancel;
    std::vector<double> E(100000, 500.0);
    std::vector<YieldValue> y(E.size());
    EXPECT_FALSE(c.Many(E.data(), y.data(), E.size(), options)) << model;
  }
}

}  // namespace
}  // namespace zelvor::models
