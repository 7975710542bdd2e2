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

namespace zelvor {
namespace {

struct ExactCase {
  const char* name;
  float W, Eo, Ef, phase, Ep;
  double K;  // exact, rounded to double
};

// Written by tests/model/exact_values.py: the closed form in 60-digit
// decimals, each term integral a Gauss-Legendre rule in t = ln|E - Ef| taken
// until it agrees with the rule of twice the panels to 1e-30, the phase's
// angle (with the algorithm's pi, the double nearest 3.1415926) reduced by a
// 120-digit pi.
constexpr ExactCase kExact[] = {
    {"defaults", 12.04f, 100.0f, 7.04f, 12.0f, 100.0f,
     -0.11716128633160222},
    {"defaults at 1000 eV", 12.04f, 100.0f, 7.04f, 12.0f, 1000.0f,
     0.8168787697247515},
    {"phase near 180", 11.0f, 120.0f, 6.5f, 179.99f, 2500.0f,
     1032211.2909792181},
    {"phase near 360", 19.08224f, 155.8476f, 2.8114712f, 359.9999f, 48390.676f,
     94428529.24099976},
    {"phase 1.7e15", 12.04f, 100.0f, 7.04f, 1.7e+15f, 100.0f,
     -0.05535797031115893},
    {"phase 1e16", 12.04f, 100.0f, 7.04f, 1e+16f, 1000.0f,
     0.03984080394394926},
    {"phase 8.841997e17", 12.04f, 100.0f, 7.04f, 8.841997e+17f, 100.0f,
     -0.18265251974723345},
    {"phase 1e19", 12.04f, 100.0f, 7.04f, 1e+19f, 1000.0f,
     0.036699412079280506},
    {"phase 3e38", 12.04f, 100.0f, 7.04f, 3e+38f, 1000.0f,
     0.03613290167685144},
    {"pole 1e-2 below W", 7.05f, 100.0f, 7.04f, 12.0f, 100.0f,
     5.87772236841078},
    {"pole 1e-4 below W", 7.0401f, 100.0f, 7.04f, 12.0f, 100.0f,
     6.092540578543062},
    {"pole 1e-6 below W", 7.040001f, 100.0f, 7.04f, 12.0f, 1000.0f,
     5.715989432861058},
    {"pole one float below W", 7.0400005f, 100.0f, 7.04f, 12.0f, 100.0f,
     19.268171409326452},
    {"pole 0.0046 above Eo", 14.125794f, 17.708183f, 17.712824f, 54.99334f, 394.10632f,
     -81.46431661289148},
    {"pole 1.1 meV below W, long sweep", 8.234352f, 85.84694f, 8.233236f, 45.859287f, 130.18927f,
     0.3895170877488645},
    {"Eo below W", 12.04f, 10.0f, 7.04f, 12.0f, 200.0f,
     3.137872903957778},
    {"Eo below W at 1000 eV", 12.04f, 10.0f, 7.04f, 12.0f, 1000.0f,
     2.821977745586426},
};

EmissionParams ParamsOf(const ExactCase& c) {
  EmissionParams p;
  p.m_W = c.W;
  p.m_Eo = c.Eo;
  p.m_Ef = c.Ef;
  p.m_phase = c.phase;
  p.m_Ep0 = c.Ep;
  p.m_N = 1;
  return p;
}

// The bound holds and is close: once 1e3 times too small for phases above
// 1e16 and 1e10 times too large next to the pole.
TEST(ConvergedExact, ValuesLieWithinBoundsOfAFewDigits) {
  for (const ExactCase& c : kExact) {
    SCOPED_TRACE(c.name);
    const ConvergedValue v = Converged(ParamsOf(c), c.Ep);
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
    const EmissionParams p = ParamsOf(c);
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
  EmissionParams p;
  p.m_Ep0 = 130.18927f;
  p.m_EpN = 3616.0933f;
  p.m_N = 30000;
  p.m_Eo = 85.84694f;
  p.m_Ef = 8.233236f;
  p.m_W = 8.234352f;
  p.m_phase = 45.859287f;
  p.m_iterations = 11;
  const ExactCase* exact = nullptr;
  for (const ExactCase& c : kExact)
    if (c.Ef == p.m_Ef && c.W == p.m_W) exact = &c;
  ASSERT_NE(exact, nullptr);
  const auto sweep = RunSweep(p, SweepState{});
  const DriftAssessment a = *AssessSweepDrift(p, sweep->points);
  EXPECT_TRUE(a.warn);
  EXPECT_EQ(ConvergedAt(PrepareConverged(p), sweep->points[0].energy).K, Converged(ParamsOf(*exact), exact->Ep).K);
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
