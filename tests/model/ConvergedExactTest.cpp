// The converged values against exact ones, where the double computation
// once lost them: huge phases, a pole next to the range, a range below the
// barrier; and the step advice on long sweeps.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "model/Converged.h"
#include "model/Drift.h"
#include "model/Kive.h"
#include "model/Sweep.h"
#include "tests/support/ConvergedExact.h"

namespace zelvor {
namespace {

using testing_support::ExactCase;
using testing_support::ExactParams;
using testing_support::ExactRow;
using testing_support::kExact;

// The bound holds and is close: once 1e3 times too small for phases above
// 1e16 and 1e10 times too large next to the pole.
TEST(ConvergedExact, ValuesLieWithinBoundsOfAFewDigits) {
  for (const ExactCase& c : kExact) {
    SCOPED_TRACE(c.name);
    const ConvergedValue v = Converged(ExactParams(c), c.Ep);
    EXPECT_EQ(v.status, c.Eo < c.W ? ConvergedStatus::BelowBarrier : ConvergedStatus::Ok);
    // The stored value is itself rounded to double.
    const double rounding = std::abs(c.K) * std::numeric_limits<double>::epsilon();
    EXPECT_LE(std::abs(v.K - c.K), v.error + rounding) << "K " << v.K << ", exact " << c.K;
    EXPECT_LE(v.error, 1e-9 * std::abs(c.K)) << "K " << v.K;
  }
}

// The coefficient keeps its bits: past phases of about 1e15 degrees its
// double angle has too few digits for the sine, and the drift says so.
TEST(ConvergedExact, HugePhasesWarnThatTheCoefficientsScaleFactorIsWrong) {
  for (const ExactCase& c : kExact) {
    const bool huge = c.phase >= 1e15f;
    if (c.W != 12.04f || c.Eo != 100) continue;
    SCOPED_TRACE(c.name);
    const EmissionParams p = ExactParams(c);
    const auto sweep = RunSweep(p, SweepState{});
    const DriftAssessment a = *AssessSweepDrift(p, sweep->points);
    const double off = std::abs(sweep->points[0].coeff - c.K) / std::abs(c.K);
    if (huge) {
      EXPECT_GT(off, 1e-3);
      EXPECT_TRUE(a.warn) << a.deviation;
      EXPECT_EQ(a.limit, DriftLimit::ScaleRounding);
      EXPECT_EQ(a.cause, DriftCause::ScaleRounding);
      EXPECT_EQ(a.recommendedSteps, 0);
      EXPECT_NEAR(a.deviation, off, 1e-6 + 1e-3 * off);
      EXPECT_GT(a.scaleError, 5e-4);
    } else {
      EXPECT_LT(off, 1e-3);
      EXPECT_FALSE(a.warn) << a.deviation;
    }
  }
}

// Advice is given only once the float computation at that number of steps
// has been seen under the level on the whole sweep, when that costs about
// the run advised; this sweep's first advice (100000 steps) left it at 0.39%.
TEST(ConvergedExact, LongSweepNextToThePoleIsAdvisedOnlyWhatHolds) {
  const ExactCase& exact = ExactRow(testing_support::kLongSweepRow);
  EmissionParams p = testing_support::LongSweepNearPole();
  const auto sweep = RunSweep(p, SweepState{});
  const DriftAssessment a = *AssessSweepDrift(p, sweep->points);
  EXPECT_TRUE(a.warn);
  EXPECT_EQ(ConvergedAt(PrepareConverged(p), sweep->points[0].energy).K, Converged(ExactParams(exact), exact.Ep).K);
  if (a.recommendedSteps == 0) {
    EXPECT_EQ(a.limit, DriftLimit::PoleNearRange);
    return;
  }
  EXPECT_EQ(a.checkedPoints, sweep->points.size());
  p.m_iterations = a.recommendedSteps;
  const auto advised = RunSweep(p, SweepState{});
  const DriftAssessment b = *AssessSweepDrift(p, advised->points);
  EXPECT_FALSE(b.warn) << b.deviation;
  EXPECT_EQ(b.deviation, a.recommendedDeviation);
}

// Where the whole sweep at the advice would cost far more than the run
// judged, the advice comes from a second sample as large as the check may
// cost, disjoint from the first, and says so. (At 2 meV from the pole, 50000
// steps looked right on 127 points and left 10^6 points at 0.16%: a second
// sample that large says no number helps.)
TEST(ConvergedExact, AdviceTooCostlyToCheckWhollyIsCheckedOnALargeSecondSample) {
  EmissionParams p;
  p.m_N = 2000000;
  p.m_W = 7.05f;  // 10 meV above Ef: thousands of steps
  p.m_iterations = 10;
  const auto sweep = RunSweep(p, SweepState{});
  const DriftAssessment a = *AssessSweepDrift(p, sweep->points);
  ASSERT_TRUE(a.warn);
  ASSERT_GE(a.recommendedSteps, 3000);
  EXPECT_GT(a.checkedPoints, sweep->points.size() / 4);
  EXPECT_LE(a.checkedPoints, sweep->points.size() / 2 + kAdviceSamples + 2);
  EXPECT_LT(a.recommendedDeviation, 0.5 * kDriftWarnLevel);
}

}  // namespace
}  // namespace zelvor
