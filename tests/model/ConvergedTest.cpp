#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <future>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "model/Converged.h"
#include "model/Drift.h"
#include "model/Kive.h"
#include "model/Sweep.h"
#include "tests/model/PerPointValues.h"

namespace zelvor {
namespace {

// The short value is part of the definition being tested. At phase 12 it moves the squared sine by
// about 3.4e-8 of itself, more than the 1e-8 allowed below, so a fuller pi here would break the
// comparisons. It also leaves sin(pi) near 5.4e-8 instead of almost nothing, which keeps phase 180
// finite.
constexpr double kPi = 3.1415926;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// The four integrands written out from their closed forms, independently of
// the evaluation order the model follows, in long double so that their own
// cancellation near E = W stays below the model's.
double Integrand(int l, double Ed, double Wd, double Efd, double Epd) {
  using R = long double;
  const R E = Ed, W = Wd, Ef = Efd, Ep = Epd, pi = kPi;
  const R F = Ef * std::sqrt(Ef);
  const R x = std::log(E / W);
  R L = 0, I = 0;
  switch (l) {
    case 0:
      L = (E - W) * (E - W) / (2 * E * W);
      I = 8 * F / 3;
      break;
    case 1:
      L = ((W * W + 3 * E * E) / (E * std::sqrt(E) * std::sqrt(W)) - 4) / 3;
      I = 8 * F * (5 * E - 2 * Ef) / (15 * std::sqrt(E * Ep));
      break;
    case 2:
      L = ((E * E - 2 * W * E + 3 * W * W) / (E * E) -
           4 * std::sqrt(W / E) * std::cos(std::sqrt(R{3}) / 2 * x + pi / 3)) /
          8;
      I = 4 * F * (105 * E * E - 35 * (3 * Ef + Ep) * E + 3 * Ef * (7 * Ep + 12 * Ef)) /
          (105 * E * Ep);
      break;
    default: {
      const R r = W / E;
      L = R{0.5} * r * std::sqrt(r) *
          (2 / std::sqrt(R{11}) * std::sqrt(E / W) * std::sin(std::sqrt(R{11}) / 2 * x) - (E - W) / E);
      const R P = 525 * E * E * E - 315 * (3 * Ef + Ep) * E * E +
                  9 * Ef * (49 * Ep + 80 * Ef) * E - 20 * Ef * Ef * (9 * Ep + 10 * Ef);
      const R q = E * Ep;
      I = 4 * F * P / (315 * q * std::sqrt(q));
    }
  }
  return static_cast<double>(L * I / ((E - Ef) * (E - Ef)));
}

// A running sum that keeps the low bits each addition loses. Adding 1e16, 1 and -1e16 leaves sum
// at 0 and carry at 1, so Value() gives 1 where a plain sum gives 0. The reference adds about two
// million terms and needs this to stay well inside the bounds it checks.
struct Compensated {
  double sum = 0, carry = 0;
  void Add(double v) {
    const double t = sum + v;
    // The rounding error is recovered by subtracting t from the larger operand first; the other
    // order could lose it. This works only while the compiler keeps the written order, so options
    // that reorder floating-point arithmetic would cancel the correction.
    carry += std::abs(sum) >= std::abs(v) ? (sum - t) + v : (v - t) + sum;
    sum = t;
  }
  double Value() const { return sum + carry; }
};

// Trapezoid sums on 2^20 and 2^21 steps, one Richardson step.
double ReferenceTerm(int l, double W, double Eo, double Ef, double Ep) {
  // Must stay even, so that the even-numbered points alone form the coarse grid with both ends in
  // it. As a power of two it also makes i / kSteps exact.
  constexpr int64_t kSteps = int64_t{1} << 21;
  // Negative when Eo is below W, which gives a downward range its sign without a special case.
  const double h = (Eo - W) / kSteps;
  Compensated even, odd;
  for (int64_t i = 0; i <= kSteps; ++i) {
    // The abscissa is computed from i and not by adding h repeatedly, so no error builds up along
    // the range.
    double f = Integrand(l, W + (Eo - W) * (static_cast<double>(i) / kSteps), W, Ef, Ep);
    // The trapezoid rule gives its end points half weight. Both have even indices, so the halved
    // values enter the coarse and the fine sum alike.
    if (i == 0 || i == kSteps) f /= 2;
    (i % 2 ? odd : even).Add(f);
  }
  const double coarse = 2 * h * even.Value();
  const double fine = h * (even.Value() + odd.Value());
  // Halving the step cuts the trapezoid's leading error to a quarter, so a third of the difference
  // removes it. With a true value of 1, coarse 1.04 and fine 1.01 give 1.01 - 0.03 / 3 = 1.
  return fine + (fine - coarse) / 3;
}

double ReferenceK(const EmissionParams& p, float EpF) {
  const double W = p.m_W, Eo = p.m_Eo, Ef = p.m_Ef, Ep = EpF;
  std::future<double> t[4];
  // The terms run on separate threads and take their arguments by value. Adding them later in
  // order of l keeps the rounding of S independent of which thread ends first.
  for (int l = 0; l < 4; ++l) t[l] = std::async(std::launch::async, ReferenceTerm, l, W, Eo, Ef, Ep);
  // The weights are (2l + 1) / 2 with alternating sign, so the terms can largely cancel and an
  // error in one of them can weigh more in S than in the term itself.
  const double w[4] = {0.5, -1.5, 2.5, -3.5};
  double S = 0;
  for (int l = 0; l < 4; ++l) S += w[l] * t[l].get();
  const double s = std::sin(p.m_phase * kPi / 180);
  // Infinite when the sine is 0 or Eo = 7 Ef / 5, and negative when Eo is below that. With Ef 7.04
  // the change of sign is at Eo 9.856, so Eo 9 gives a last factor of about -0.095.
  const double lamo = 0.47e-7 / (s * s * std::sqrt(Ef) * (1 - 7 * Ef / (5 * Eo)));
  return 1e8 * 88 * S * lamo / Ep;
}

struct ParamCase {
  const char* name;
  float W, Eo, Ef, phase, Ep;
};

// A range that descends from W has a value, but no secondary crosses the barrier.
ConvergedStatus StatusOf(float W, float Eo) { return Eo < W ? ConvergedStatus::BelowBarrier : ConvergedStatus::Ok; }

// Ep is not carried over: it goes to the computation as a separate argument. Parameters not set
// here keep their defaults.
EmissionParams Make(const ParamCase& c) {
  EmissionParams p;
  p.m_W = c.W;
  p.m_Eo = c.Eo;
  p.m_Ef = c.Ef;
  p.m_phase = c.phase;
  return p;
}

TEST(Converged, AgreesWithRichardsonTrapezoidWithinItsBound) {
  const ParamCase cases[] = {
      {"defaults, strong cancellation", 12.04f, 100, 7.04f, 12, 100},
      {"defaults", 12.04f, 100, 7.04f, 12, 1000},
      {"downward range, negative scale", 12.04f, 9, 7.04f, 12, 1000},
      {"wide range", 5, 300, 3, 45, 500},
      {"pole close below W", 10, 40, 9.5f, 30, 300},
      {"Fermi energy above the range", 12.04f, 100, 150, 60, 2000},
      {"phase 90, low energy", 12.04f, 100, 7.04f, 90, 50},
  };
  std::vector<std::future<double>> refs;
  for (const auto& c : cases) {
    refs.push_back(std::async(std::launch::async, [c] { return ReferenceK(Make(c), c.Ep); }));
  }
  for (size_t k = 0; k < std::size(cases); ++k) {
    const auto& c = cases[k];
    const double ref = refs[k].get();
    const ConvergedValue v = Converged(Make(c), c.Ep);
    SCOPED_TRACE(c.name);
    EXPECT_EQ(v.status, StatusOf(c.W, c.Eo));
    EXPECT_LE(std::abs(v.K - ref), v.error) << "K " << v.K << " reference " << ref;
    EXPECT_LE(v.error, 1e-8 * std::abs(ref));
    EXPECT_GT(v.error, 0.0);
  }
}

// A short sweep at the energies the sweep itself makes, not hand-picked ones.
TEST(Converged, ShortSweepIsWithinOneInAHundredMillionOfTheIntegrals) {
  EmissionParams p;
  p.m_Ep0 = 200;
  p.m_EpN = 1800;
  p.m_N = 3;
  p.m_iterations = 1000000;
  const SweepPlan plan = PlanSweep(p.m_Ep0, p.m_EpN, p.m_N);
  const auto conv = ConvergedSweep(p, plan.energies);
  ASSERT_TRUE(conv);
  ASSERT_EQ(conv->size(), 3u);
  for (size_t k = 0; k < plan.energies.size(); ++k) {
    // Uses the plan's own float energy, since a decimal energy that rounds differently would shift
    // the reference.
    const double ref = ReferenceK(p, plan.energies[k]);
    EXPECT_LE(std::abs((*conv)[k].K - ref), 1e-8 * std::abs(ref)) << "Ep " << plan.energies[k];
  }
  EXPECT_NEAR((*conv)[0].K, 0.1357379, 5e-8);
}

// The parts split each integrand by its powers of Ep; put back together at
// any energy they give the integrand written out from its closed form.
TEST(Converged, PartsRecombineIntoEachTermsIntegrand) {
  const ParamCase cases[] = {
      {"defaults", 12.04f, 100, 7.04f, 12, 100},
      {"high energy", 12.04f, 100, 7.04f, 12, 40000},
      {"low energy", 5, 300, 3, 45, 2},
      {"pole above", 12.04f, 100, 150, 60, 2000},
  };
  for (const ParamCase& c : cases) {
    const EmissionParams p = Make(c);
    // Starts just above W because the integrand vanishes at W and a relative tolerance would have
    // nothing to measure there. The cast keeps the three list elements of one type, which the
    // braced list requires.
    for (const double E : {c.W * 1.001, 0.5 * (c.W + c.Eo), static_cast<double>(c.Eo)}) {
      for (int l = 0; l < 4; ++l) {
        SCOPED_TRACE(testing::Message() << c.name << ", E " << E << ", term " << l);
        const double want = Integrand(l, E, c.W, c.Ef, c.Ep);
        EXPECT_NEAR(ConvergedIntegrand(l, E, p, c.Ep), want, 1e-11 * std::abs(want) + 1e-300);
      }
    }
  }
}

// Integrals taken once per parameter set and combined per energy: each value
// lies within both bounds of the one integrated at its own energy.
TEST(Converged, CombinedIntegralsGiveThePerPointValuesWithinTheirBounds) {
  for (const fixtures::PerPointValue& c : fixtures::kPerPointValues) {
    SCOPED_TRACE(testing::Message() << "W " << c.W << " Eo " << c.Eo << " Ef " << c.Ef << " phase " << c.phase
                                    << " Ep " << c.Ep);
    const ConvergedValue v = Converged(Make({"", c.W, c.Eo, c.Ef, c.phase, c.Ep}), c.Ep);
    EXPECT_EQ(v.status, StatusOf(c.W, c.Eo));
    EXPECT_LE(std::abs(v.K - c.K), std::min(v.error, c.error));
    EXPECT_LE(v.error, 1e-7 * std::abs(v.K));
  }
}

// Near Eo = 7 Ef / 5 the factor 1 - 7 Ef / (5 Eo) keeps its rounding as a
// large share of it: the bound counts it. The reference keeps the integrals
// and takes the scale factor in long double. (The phase's sine near a
// multiple of 180 degrees is checked against exact values elsewhere.)
TEST(Converged, BoundCountsTheRoundingOfTheScaleFactor) {
  const ParamCase cases[] = {
      {"Eo near 7 Ef / 5", 12, 9.8000002f, 7, 40, 1000},
  };
  for (const ParamCase& c : cases) {
    SCOPED_TRACE(c.name);
    const ConvergedValue v = Converged(Make(c), c.Ep);
    ASSERT_EQ(v.status, StatusOf(c.W, c.Eo));
    const long double w[4] = {0.5L, -1.5L, 2.5L, -3.5L};
    long double S = 0;
    for (int l = 0; l < 4; ++l) S += w[l] * static_cast<long double>(v.INT[l]);
    const long double ph = (static_cast<long double>(c.phase) / 180) * 3.1415926L;
    const long double s = std::sin(ph), Ef = c.Ef, Eo = c.Eo;
    const long double lamo = 0.47e-7L / (s * s * std::sqrt(Ef) * (1 - 7 * Ef / (5 * Eo)));
    const long double K = 1e8L * 88 * S * lamo / c.Ep;
    const double off = static_cast<double>(std::abs(static_cast<long double>(v.K) - K));
    EXPECT_LE(off, v.error) << "K " << v.K;
    // Not loose beyond reason either.
    EXPECT_LE(v.error, 1e-6 * std::abs(v.K));
  }
}

TEST(Converged, DoesNotDependOnTheNumberOfSteps) {
  EmissionParams p;
  p.m_iterations = 100;
  const ConvergedValue a = Converged(p, 300);
  for (const int32_t n : {0, -7, 1, 1000000, 2147483647}) {
    p.m_iterations = n;
    const ConvergedValue b = Converged(p, 300);
    // Compares bits, so even a change in the last place shows. The counts include zero, a negative
    // number and the largest int32_t.
    EXPECT_EQ(std::memcmp(&a.K, &b.K, sizeof a.K), 0) << "n = " << n;
    EXPECT_EQ(a.error, b.error);
  }
}

// NaN matches only NaN, an infinity only one of the same sign, and any finite value any other, so
// 1e30 and 2 are the same kind. NaN has to be tested first because it compares unequal even to
// itself.
bool SameKind(double a, double b) {
  if (std::isnan(a) || std::isnan(b)) return std::isnan(a) && std::isnan(b);
  if (std::isinf(a) || std::isinf(b)) return a == b;
  return std::isfinite(a) && std::isfinite(b);
}

struct DegenerateCase {
  const char* name;
  float W, Eo, Ef, phase, Ep;
  ConvergedStatus status;
  // False means the float result is not compared at all, not that it has to differ.
  bool likeSpecified;  // the float computation gives the same kind of value
};

TEST(Converged, DegenerateInputsSayWhyOrFollowTheFloatComputation) {
  const float inf = std::numeric_limits<float>::infinity();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // The pole cases include Ef exactly at either end and a range that runs downward. Eo 7 with Ef 5
  // makes 7 Ef / (5 Eo) exactly 1, so the scale divides by zero although the pole lies outside the
  // range from 6 to 7.
  const DegenerateCase cases[] = {
      {"phase 0", 12.04f, 100, 7.04f, 0, 1000, ConvergedStatus::InfiniteScale, true},
      {"Eo = 7 Ef / 5", 6, 7, 5, 12, 1000, ConvergedStatus::InfiniteScale, true},
      {"phase 180: huge but finite", 12.04f, 100, 7.04f, 180, 1000, ConvergedStatus::Ok, true},
      {"Ef inside the range", 12.04f, 100, 50, 12, 1000, ConvergedStatus::PoleInRange, false},
      {"Ef at W", 12.04f, 100, 12.04f, 12, 1000, ConvergedStatus::PoleInRange, true},
      {"Ef at Eo", 12.04f, 100, 100, 12, 1000, ConvergedStatus::PoleInRange, false},
      {"Ef inside a downward range", 12.04f, 9, 10, 12, 1000, ConvergedStatus::PoleInRange, false},
      {"W zero", 0, 100, 7.04f, 12, 1000, ConvergedStatus::NonPositive, true},
      {"W negative", -3, 100, -7.04f, 12, 1000, ConvergedStatus::NonPositive, true},
      {"Ef negative", 12.04f, 100, -1, 12, 1000, ConvergedStatus::NonPositive, true},
      {"Ep negative", 12.04f, 100, 7.04f, 12, -5, ConvergedStatus::NonPositive, true},
      {"W not a number", nan, 100, 7.04f, 12, 1000, ConvergedStatus::NonFinite, true},
      {"Eo infinite", 12.04f, inf, 7.04f, 12, 1000, ConvergedStatus::NonFinite, true},
      {"phase infinite", 12.04f, 100, 7.04f, inf, 1000, ConvergedStatus::NonFinite, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EmissionParams p = Make({c.name, c.W, c.Eo, c.Ef, c.phase, c.Ep});
    const ConvergedValue v = Converged(p, c.Ep);
    EXPECT_EQ(v.status, c.status);
    EXPECT_STRNE(ConvergedStatusName(v.status), "");
    if (c.status == ConvergedStatus::Ok) {
      // A ratio is used because K is huge at phase 180, where an absolute tolerance would mean
      // nothing.
      EXPECT_NEAR(v.K / KiveReference(p, c.Ep), 1.0, 1e-3);
    } else {
      // Either NaN or an infinity passes here; where the kind matters, the comparison with the
      // float result settles it.
      EXPECT_FALSE(std::isfinite(v.K));
      EXPECT_TRUE(std::isnan(v.error));
    }
    if (c.likeSpecified) {
      const float K = KiveReference(p, c.Ep);
      EXPECT_TRUE(SameKind(v.K, K)) << "converged " << v.K << ", float computation " << K;
    }
  }
}

TEST(Converged, EmptyRangeIsZero) {
  EmissionParams p;
  p.m_Eo = p.m_W;
  const ConvergedValue v = Converged(p, 1000);
  EXPECT_EQ(v.status, ConvergedStatus::Ok);
  EXPECT_EQ(v.K, 0.0);
  EXPECT_EQ(v.error, 0.0);
  EXPECT_EQ(KiveReference(p, 1000), 0.0f);
  p.m_phase = 0;  // 0 times an infinite scale, as in the float computation
  EXPECT_TRUE(std::isnan(Converged(p, 1000).K));
  EXPECT_TRUE(std::isnan(KiveReference(p, 1000)));
}

TEST(Converged, SweepGivesThePointValuesWhateverTheThreads) {
  const EmissionParams p;
  const SweepPlan plan = PlanSweep(p.m_Ep0, p.m_EpN, p.m_N);
  for (const unsigned threads : {1u, 3u, 8u}) {
    ConvergedOptions o;
    o.threads = threads;
    const auto all = ConvergedSweep(p, plan.energies, o);
    ASSERT_TRUE(all);
    ASSERT_EQ(all->size(), plan.energies.size());
    for (size_t k = 0; k < all->size(); ++k) {
      const ConvergedValue one = Converged(p, plan.energies[k]);
      // The sweep must match the single-point call bit for bit, so neither the split over threads
      // nor sharing work between energies may change the arithmetic of a point.
      EXPECT_EQ(std::memcmp(&(*all)[k].K, &one.K, sizeof one.K), 0) << threads << " threads, point " << k;
      EXPECT_EQ((*all)[k].error, one.error);
    }
  }
}

TEST(Converged, CancelledSweepGivesNothing) {
  const EmissionParams p;
  const SweepPlan plan = PlanSweep(p.m_Ep0, p.m_EpN, p.m_N);
  // Set before the sweep starts, so the outcome does not depend on timing. The options hold only
  // its address, so it must outlive the call.
  std::atomic<bool> cancel{true};
  ConvergedOptions o;
  o.cancel = &cancel;
  o.threads = 4;
  EXPECT_FALSE(ConvergedSweep(p, plan.energies, o));
}

TEST(ConvergedText, NumbersReadBackAndNonFiniteAreSpelledOut) {
  EXPECT_EQ(ConvergedNumberText(0.1), "0.1");
  EXPECT_EQ(ConvergedNumberText(0.1357379118217), "0.1357379118217");
  EXPECT_EQ(ConvergedNumberText(-2.5e-12), "-2.5e-12");
  EXPECT_EQ(ConvergedNumberText(kNaN), "nan");
  // The sign of a NaN is dropped, while that of an infinity is kept.
  EXPECT_EQ(ConvergedNumberText(-kNaN), "nan");
  EXPECT_EQ(ConvergedNumberText(-kInf), "-inf");
}

// A sweep by the production computation and its drift assessment.
DriftAssessment SweepDrift(EmissionParams p, int32_t steps) {
  p.m_iterations = steps;
  const auto run = RunSweep(p, SweepState{});
  const auto report = ConvergedForSweep(p, run->points);
  // A fatal assertion cannot be used here, because it returns without a value and this function
  // returns one.
  EXPECT_EQ(report->values.size(), run->points.size());
  return report->drift;
}

struct DriftCase {
  int32_t steps;
  bool warn;
  // Checked even without a warning: at 100 steps truncation is still the larger error, though it
  // is under the level.
  DriftCause cause;
};

TEST(Drift, WarnsAboveTheLevelAndNamesTheCause) {
  // Measured on the default sweep: the trapezoid's error falls below the
  // float rounding between 100 and 300 steps; the rounding passes the
  // warning level between 10^4 and 10^5.
  const DriftCase cases[] = {
      {-3, true, DriftCause::TooFewSteps},      {0, true, DriftCause::TooFewSteps},
      {10, true, DriftCause::TooFewSteps},      {100, false, DriftCause::TooFewSteps},
      {10000, false, DriftCause::FloatRounding}, {100000, true, DriftCause::FloatRounding},
  };
  EmissionParams p;
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.steps << " steps");
    const DriftAssessment a = SweepDrift(p, c.steps);
    EXPECT_EQ(a.warn, c.warn) << "deviation " << a.deviation;
    EXPECT_EQ(a.cause, c.cause) << "deviation " << a.deviation << ", truncation " << a.truncation;
    EXPECT_EQ(a.steps, c.steps);
    if (c.warn) {
      // Checked advice: the sweep at that number stays under the level.
      EXPECT_GE(a.recommendedSteps, 50);
      EXPECT_LE(a.recommendedSteps, 1500);
      EXPECT_LT(a.recommendedDeviation, kDriftWarnLevel);
      p.m_iterations = a.recommendedSteps;
      EXPECT_FALSE(SweepDrift(p, a.recommendedSteps).warn);
    } else {
      EXPECT_EQ(a.recommendedSteps, 0);
    }
    EXPECT_EQ(a.limit, DriftLimit::None);
    EXPECT_TRUE(a.statuses.AllOk());
    EXPECT_EQ(a.statuses.points, 20u);
  }
}

TEST(Drift, DefaultsStayWellBelowTheLevel) {
  const DriftAssessment a = SweepDrift(EmissionParams{}, 100);
  EXPECT_LT(a.deviation, 5e-4);
  // The lower limit catches an assessment that reports next to no deviation because it compared
  // nothing.
  EXPECT_GT(a.deviation, 1e-5);
}

TEST(Drift, ShortSweepWarnsAtAMillionStepsAndNotAtAThousand) {
  EmissionParams p;
  p.m_Ep0 = 200;
  p.m_EpN = 1800;
  p.m_N = 3;
  const DriftAssessment many = SweepDrift(p, 1000000);
  EXPECT_TRUE(many.warn) << many.deviation;
  EXPECT_EQ(many.cause, DriftCause::FloatRounding);
  EXPECT_GT(many.recommendedSteps, 0);
  const DriftAssessment thousand = SweepDrift(p, 1000);
  EXPECT_FALSE(thousand.warn) << thousand.deviation;
}

// The sweep at the advised number of steps stays under the level; where no
// number helps, nothing is advised and the measured limit is named.
TEST(Drift, AdviceIsCheckedBeforeItIsGiven) {
  // The range is about 3.58 wide, so at 100 steps one step is 0.036, nearly eight times the
  // distance from Eo to the pole. At 50000 steps it is only 7e-5, and a warning is still expected.
  EmissionParams pole;  // Ef 0.0046 eV above Eo
  pole.m_N = 1;
  pole.m_Ep0 = 394.106323f;
  pole.m_Eo = 17.7081833f;
  pole.m_Ef = 17.7128239f;
  pole.m_W = 14.1257944f;
  pole.m_phase = 54.9933395f;
  for (const int32_t steps : {30, 100, 50000}) {
    SCOPED_TRACE(steps);
    const DriftAssessment a = SweepDrift(pole, steps);
    EXPECT_TRUE(a.warn) << a.deviation;
    EXPECT_EQ(a.recommendedSteps, 0);
    EXPECT_EQ(a.limit, DriftLimit::PoleNearRange);
    EXPECT_FALSE(a.poleEndIsW);
    EXPECT_EQ(a.poleEnd, pole.m_Eo);
  }

  // Sets drawn over the whole parameter space that warn at 100 steps.
  std::mt19937 draw(2323);
  // The seed is fixed, but the standard leaves the distribution's algorithm to the library, so the
  // drawn sets can differ between platforms. Checks on them should not rely on exact counts.
  std::uniform_real_distribution<float> unit(0, 1);
  int warned = 0, advised = 0;
  while (warned < 40) {
    EmissionParams p;
    p.m_N = 1;
    p.m_W = 1 + 29 * unit(draw);
    p.m_Eo = p.m_W + (unit(draw) < 0.3f ? 2 : 300) * unit(draw) + 0.5f;
    // Places Ef below W or at least about 0.01 above Eo, so the pole stays out of the range. The
    // product of two draws favours small values and so brings many poles close to Eo.
    p.m_Ef = unit(draw) < 0.5f ? p.m_W * unit(draw) : p.m_Eo * (1 + 0.2f * unit(draw) * unit(draw)) + 0.01f;
    p.m_phase = 1 + 358 * unit(draw);
    p.m_Ep0 = 20 + 50000 * unit(draw) * unit(draw);
    const DriftAssessment a = SweepDrift(p, 100);
    if (!a.warn) continue;
    ++warned;
    SCOPED_TRACE(testing::Message() << "W " << p.m_W << " Eo " << p.m_Eo << " Ef " << p.m_Ef << " phase "
                                    << p.m_phase << " Ep " << p.m_Ep0);
    if (a.recommendedSteps == 0) {
      EXPECT_NE(a.limit, DriftLimit::None);
      continue;
    }
    ++advised;
    const DriftAssessment at = SweepDrift(p, a.recommendedSteps);
    EXPECT_FALSE(at.warn) << a.recommendedSteps << " steps: " << at.deviation;
    // Exact equality holds only if the advised deviation was measured on the same computation that
    // this sweep repeats.
    EXPECT_EQ(at.deviation, a.recommendedDeviation);
  }
  // Ensures that the check of the advice has really run on more than half of the 40 warned sets.
  EXPECT_GT(advised, 20);
}

// A long sweep is judged in parts: the same assessment whatever the threads,
// every point counted once.
TEST(Drift, LongSweepsGiveTheSameAssessmentWhateverTheThreads) {
  EmissionParams p;
  p.m_N = 600000;
  p.m_EpN = 3000;
  p.m_iterations = 3;  // warned, so the advice is in it too
  const auto sweep = RunSweep(p, SweepState{});
  ConvergedOptions one;
  one.threads = 1;
  const DriftAssessment a = *AssessSweepDrift(p, sweep->points, one);
  EXPECT_TRUE(a.warn);
  EXPECT_EQ(a.statuses.points, sweep->points.size());
  EXPECT_TRUE(a.statuses.AllOk());
  EXPECT_EQ(a.statuses.lowestEp[0], sweep->points.front().energy);
  EXPECT_EQ(a.statuses.highestEp[0], sweep->points.back().energy);
  for (const unsigned threads : {3u, 7u}) {
    ConvergedOptions o;
    o.threads = threads;
    const DriftAssessment b = *AssessSweepDrift(p, sweep->points, o);
    // Compared exactly: a floating-point sum grouped by thread could differ in its last bits, so
    // the parts must combine in a way that does not depend on the thread count.
    EXPECT_EQ(b.deviation, a.deviation) << threads;
    EXPECT_EQ(b.truncation, a.truncation);
    EXPECT_EQ(b.recommendedSteps, a.recommendedSteps);
    EXPECT_EQ(b.recommendedDeviation, a.recommendedDeviation);
    EXPECT_EQ(b.statuses.count, a.statuses.count);
  }
}

// Points built from the converged values with chosen errors.
std::vector<ResultPoint> Offset(const std::vector<ConvergedValue>& conv, const std::vector<double>& dK) {
  std::vector<ResultPoint> pts;
  for (size_t k = 0; k < conv.size(); ++k) {
    pts.push_back({static_cast<float>(k), static_cast<float>(conv[k].K + dK[k])});
  }
  return pts;
}

TEST(Drift, MeasuresAgainstTheCurvesScaleNotEachPoint) {
  EmissionParams p;
  p.m_iterations = 100000;  // any error here is the rounding's
  std::vector<ConvergedValue> conv(3);
  for (int k = 0; k < 3; ++k) {
    conv[k].K = k == 1 ? 1e-6 : 0.5 * (k + 1);  // largest |K| is 1.5; point 1 sits near a zero
    conv[k].scale = 1;
  }
  // Far off at the point near zero, small against the scale: no warning.
  DriftAssessment a = *AssessDrift(p, Offset(conv, {0, 1.2e-3, 0}), conv);
  // The error is 8e-4 of the largest |K|, yet about 1200 times the point's own value of 1e-6. The
  // tolerance leaves room for the rounding to float.
  EXPECT_NEAR(a.deviation, 1.2e-3 / 1.5, 1e-7);
  EXPECT_FALSE(a.warn);
  // Just either side of the level.
  a = *AssessDrift(p, Offset(conv, {0, 0, 1.05e-3 * 1.5}), conv);
  EXPECT_TRUE(a.warn) << a.deviation;
  a = *AssessDrift(p, Offset(conv, {0, 0, 0.95e-3 * 1.5}), conv);
  EXPECT_FALSE(a.warn) << a.deviation;
  // Points without a converged value take no part.
  conv[2].status = ConvergedStatus::PoleInRange;
  // Without this point the largest |K| is 0.5 and the two points left differ only by float
  // rounding. A NaN let into the maximum or the differences could spoil the result.
  conv[2].K = kNaN;
  a = *AssessDrift(p, Offset(conv, {0, 0, 1.0}), conv);
  EXPECT_FALSE(a.warn) << a.deviation;
  // Nothing to compare with: no warning, no cause.
  for (auto& v : conv) {
    v.status = ConvergedStatus::NonPositive;
    v.K = kNaN;
  }
  a = *AssessDrift(p, Offset(conv, {0, 0, 0}), conv);
  EXPECT_FALSE(a.warn);
  EXPECT_EQ(a.cause, DriftCause::None);
}

}  // namespace
}  // namespace zelvor
