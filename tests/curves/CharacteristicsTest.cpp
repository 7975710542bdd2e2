// Characteristic points: small curves whose answers are known by hand, and
// the refinement on the model checked against a fine sweep.
#include "curves/Characteristics.h"
#include "model/Converged.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <limits>
#include <thread>
#include <vector>

#include "model/KiveKernel.h"

namespace zelvor::curves {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr std::optional<double> kNone = std::nullopt;

struct Sampled {
  const char* what;
  std::vector<double> energy, value;
  double dmax, Epmax;
  bool atEnd;
  std::optional<double> E1, E2;
};

TEST(SampledCharacteristics, KnownAnswers) {
  const Sampled cases[] = {
      {"a single peak crossing 1 both ways", {0, 10, 20, 30, 40}, {0.5, 1.5, 2.0, 1.5, 0.5}, 2.0, 20, false, 5.0, 35.0},
      {"the larger of two interior maxima; crossings nearest it in their direction",
       {0, 10, 20, 30, 40, 50}, {0, 1.2, 0.9, 1.6, 1.1, 0.8}, 1.6, 30, false, 20 + 0.1 / 0.7 * 10,
       40 + 0.1 / 0.3 * 10},
      {"a divergent low end is not the peak", {10, 20, 30, 40, 50}, {5, 0.5, 0.8, 0.9, 0.7}, 0.9, 40, false, kNone,
       kNone},
      {"rising to the end", {1, 2, 3}, {0.2, 0.6, 1.2}, 1.2, 3, true, 2 + 0.4 / 0.6, kNone},
      {"falling from the start", {1, 2, 3}, {1.5, 1.25, 0.5}, 1.5, 1, true, kNone, 2 + 0.25 / 0.75},
      {"a flat top, and points on 1 are their own crossings", {10, 20, 30, 40}, {0.5, 1.0, 1.0, 0.5}, 1.0, 20,
       false, 20.0, 30.0},
      {"a flat run below the top is no maximum", {10, 20, 30, 40, 50}, {0.5, 0.7, 0.7, 0.9, 0.8}, 0.9, 40, false,
       kNone, kNone},
      {"above 1 everywhere", {10, 20, 30}, {1.1, 1.3, 1.2}, 1.3, 20, false, kNone, kNone},
      {"non-finite points are left out", {0, 10, 20, kNaN, 30}, {0.5, kNaN, 2, 1, 0.5}, 2, 20, false, 0 + 0.5 / 1.5 * 20,
       20 + 1.0 / 1.5 * 10},
      {"one point", {7}, {0.25}, 0.25, 7, true, kNone, kNone},
  };
  for (const Sampled& c : cases) {
    SCOPED_TRACE(c.what);
    const auto r = SampledCharacteristics(c.energy, c.value);
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(r->dmax, c.dmax);
    EXPECT_EQ(r->Epmax, c.Epmax);
    EXPECT_EQ(r->maxAtEnd, c.atEnd);
    ASSERT_EQ(r->E1.has_value(), c.E1.has_value());
    if (c.E1) {
      EXPECT_DOUBLE_EQ(*r->E1, *c.E1);
    }
    ASSERT_EQ(r->E2.has_value(), c.E2.has_value());
    if (c.E2) {
      EXPECT_DOUBLE_EQ(*r->E2, *c.E2);
    }
  }
}

TEST(SampledCharacteristics, NothingWithoutAFinitePoint) {
  EXPECT_FALSE(SampledCharacteristics({}, {}).has_value());
  const std::vector<double> e{1, 2}, v{kNaN, std::numeric_limits<double>::infinity()};
  EXPECT_FALSE(SampledCharacteristics(e, v).has_value());
}

std::vector<float> Energies(float from, float step, int count) {
  std::vector<float> e;
  for (int k = 0; k < count; ++k) e.push_back(from + step * static_cast<float>(k));
  return e;
}

std::vector<float> Coefficients(const EmissionParams& p, const std::vector<float>& Ep) {
  std::vector<float> K(Ep.size());
  KiveBatchOptions options;
  options.threads = 4;
  KiveBatch(p, Ep.data(), K.data(), Ep.size(), options);
  return K;
}

float At(const EmissionParams& p, double E) {
  return Coefficients(p, {static_cast<float>(E)})[0];
}

TEST(ModelCharacteristics, DefaultsPeakNear581WithNoCrossings) {
  const EmissionParams p;
  const auto E = Energies(100, 100, 20);
  const auto K = Coefficients(p, E);
  const auto r = ModelCharacteristics(p, 100, 2000, E, K);
  ASSERT_TRUE(r.has_value());
  EXPECT_NEAR(r->dmax, 0.9184, 5e-5);
  EXPECT_NEAR(r->Epmax, 581, 3);
  EXPECT_GE(r->dmax, 0.9180084);  // the best sweep point, at 600
  EXPECT_FALSE(r->maxAtEnd);
  EXPECT_FALSE(r->E1.has_value());
  EXPECT_FALSE(r->E2.has_value());
  // The value reported is the coefficient at the energy reported.
  EXPECT_EQ(r->dmax, At(p, r->Epmax));
}

TEST(ModelCharacteristics, MaximumAgreesWithAFineSweep) {
  const EmissionParams p;
  const auto E = Energies(100, 100, 20);
  const auto r = ModelCharacteristics(p, 100, 2000, E, Coefficients(p, E));
  ASSERT_TRUE(r.has_value());
  const auto fine = Energies(560, 0.01f, 4001);
  const auto K = Coefficients(p, fine);
  size_t best = 0;
  for (size_t i = 1; i < K.size(); ++i)
    if (K[i] > K[best]) best = i;
  // Near the top the float rounding inside the coefficient wobbles it by about
  // 1e-6 from one energy to the next, so the top is as flat as that over an
  // eV or two: the place is the smooth (converged) curve's, and the height
  // the coefficient's there, within the wobble of the fine sweep's best.
  size_t smoothBest = 0;
  double smoothK = 0;
  for (size_t i = 0; i < fine.size(); ++i) {
    const double k = Converged(p, fine[i]).K;
    if (k > smoothK) {
      smoothK = k;
      smoothBest = i;
    }
  }
  EXPECT_NEAR(r->Epmax, fine[smoothBest], 0.02);
  EXPECT_NEAR(r->Epmax, fine[best], 2.0);
  EXPECT_NEAR(r->dmax, K[best], 5e-6);
  EXPECT_GT(r->EpmaxResolution, 0);
  EXPECT_LT(r->EpmaxResolution, 2.0);
}

TEST(ModelCharacteristics, CrossingsAgreeWithAFineSweep) {
  EmissionParams p;
  p.m_phase = 11;  // raises the curve above 1 between about 300 and 1100 eV
  const auto E = Energies(100, 100, 20);
  const auto K = Coefficients(p, E);
  const auto r = ModelCharacteristics(p, 100, 2000, E, K);
  ASSERT_TRUE(r.has_value());
  ASSERT_TRUE(r->E1.has_value());
  ASSERT_TRUE(r->E2.has_value());
  EXPECT_LT(*r->E1, r->Epmax);
  EXPECT_GT(*r->E2, r->Epmax);
  // The smooth coefficient passes 1 within 0.01 eV of each crossing, and in
  // the right direction.
  const auto smooth = [&p](double energy) { return Converged(p, static_cast<float>(energy)).K; };
  EXPECT_LT(smooth(*r->E1 - 0.01), 1.0);
  EXPECT_GE(smooth(*r->E1 + 0.01), 1.0);
  EXPECT_GE(smooth(*r->E2 - 0.01), 1.0);
  EXPECT_LT(smooth(*r->E2 + 0.01), 1.0);
  ASSERT_TRUE(r->E1Resolution && r->E2Resolution);
  EXPECT_LT(*r->E1Resolution, 0.01);
  // Refining is not the sweep's straight line.
  const auto sampled = SampledCharacteristics(std::vector<double>(E.begin(), E.end()),
                                              std::vector<double>(K.begin(), K.end()));
  ASSERT_TRUE(sampled && sampled->E1 && sampled->E2);
  EXPECT_NE(*r->E1, *sampled->E1);
  EXPECT_NEAR(*r->E1, *sampled->E1, 100);
  EXPECT_NEAR(*r->E2, *sampled->E2, 100);
}

// A curve that rises all the way down to the first energy, with float noise
// making a bump a hundredth of an eV above it: the maximum is at the end, and
// the place of a smooth peak does not move with the sweep's energies.
TEST(ModelCharacteristics, PeakWithinRoundingOfAnEndIsAtTheEndAndTheSweepDoesNotMoveIt) {
  EmissionParams screen;
  screen.m_Eo = 16.975218f;
  screen.m_Ef = 4.6332f;
  screen.m_W = 4.687745f;
  screen.m_phase = 14.836197f;
  const auto E = Energies(250, 100, 16);
  const auto atEnd = ModelCharacteristics(screen, 250, 1750, E, Coefficients(screen, E));
  ASSERT_TRUE(atEnd);
  EXPECT_TRUE(atEnd->maxAtEnd);
  EXPECT_EQ(atEnd->Epmax, 250);
  EXPECT_EQ(atEnd->dmax, At(screen, 250));

  EmissionParams copper;
  copper.m_W = 14.566772f;
  copper.m_Ef = 14.4412985f;
  copper.m_phase = 8.467009f;
  copper.m_Eo = 56.664436f;
  double first = 0;
  for (const auto& sweep : {Energies(100, 100, 20), Energies(100, 10, 191), Energies(300, 100, 8)}) {
    const auto c = ModelCharacteristics(copper, sweep.front(), sweep.back(), sweep, Coefficients(copper, sweep));
    ASSERT_TRUE(c);
    EXPECT_FALSE(c->maxAtEnd);
    if (first == 0) first = c->Epmax;
    EXPECT_NEAR(c->Epmax, first, 1e-3);
    EXPECT_GT(c->EpmaxResolution, 0);
  }
}

TEST(ModelCharacteristics, StaysInTheRangeAsked) {
  const EmissionParams p;
  // From 10 eV the theory diverges (about 1042 there): still not the peak,
  // and its fall through 1 is no E1.
  {
    auto E = Energies(100, 100, 20);
    E.insert(E.begin(), 10.0f);
    const auto r = ModelCharacteristics(p, 10, 2000, E, Coefficients(p, E));
    ASSERT_TRUE(r.has_value());
    EXPECT_NEAR(r->Epmax, 581, 3);
    EXPECT_FALSE(r->E1.has_value());
  }
  // Sweep points outside [700, 2000] do not count: the curve only falls there,
  // so the maximum is its first point, at the end.
  {
    const auto E = Energies(100, 100, 20);
    const auto r = ModelCharacteristics(p, 700, 2000, E, Coefficients(p, E));
    ASSERT_TRUE(r.has_value());
    EXPECT_TRUE(r->maxAtEnd);
    EXPECT_EQ(r->Epmax, 700);
    EXPECT_EQ(r->dmax, 0.9039479f);
  }
  // No sweep point in range: nothing.
  {
    const auto E = Energies(100, 100, 3);
    EXPECT_FALSE(ModelCharacteristics(p, 1000, 2000, E, Coefficients(p, E)).has_value());
  }
}

TEST(ModelCharacteristics, PeakBetweenTheLastTwoSweepPointsIsFound) {
  const EmissionParams p;
  const auto E = Energies(100, 100, 6);  // up to 600: the sweep's highest point is its last
  const auto r = ModelCharacteristics(p, 100, 600, E, Coefficients(p, E));
  ASSERT_TRUE(r.has_value());
  EXPECT_FALSE(r->maxAtEnd);
  EXPECT_NEAR(r->Epmax, 581, 3);
  EXPECT_GT(r->dmax, 0.9180084);
}

TEST(ModelCharacteristics, SameBitsForAnyThreadCount) {
  EmissionParams p;
  p.m_phase = 11;
  const auto E = Energies(100, 100, 20);
  const auto K = Coefficients(p, E);
  const auto one = ModelCharacteristics(p, 100, 2000, E, K, 1);
  ASSERT_TRUE(one && one->E1 && one->E2);
  for (unsigned threads : {2u, 3u, 8u}) {
    SCOPED_TRACE(threads);
    const auto r = ModelCharacteristics(p, 100, 2000, E, K, threads);
    ASSERT_TRUE(r && r->E1 && r->E2);
    EXPECT_EQ(std::memcmp(&r->dmax, &one->dmax, sizeof(double)), 0);
    EXPECT_EQ(std::memcmp(&r->Epmax, &one->Epmax, sizeof(double)), 0);
    EXPECT_EQ(std::memcmp(&*r->E1, &*one->E1, sizeof(double)), 0);
    EXPECT_EQ(std::memcmp(&*r->E2, &*one->E2, sizeof(double)), 0);
  }
}

TEST(ModelCharacteristics, SamplesTheRangeItselfWhenGivenNoSweep) {
  const EmissionParams p;
  const auto r = ModelCharacteristics(p, 100, 2000);
  ASSERT_TRUE(r.has_value());
  EXPECT_NEAR(r->dmax, 0.9184, 5e-5);
  EXPECT_NEAR(r->Epmax, 581, 3);
  EXPECT_FALSE(r->E1.has_value());
}

// A refinement with slow points stops soon after the flag is set, in the
// search between the sweep points as well as in the sampling.
TEST(ModelCharacteristics, StopsWhenCancelled) {
  EmissionParams p;
  std::atomic<bool> cancel{true};
  EXPECT_FALSE(ModelCharacteristics(p, 100, 2000, 2, &cancel).has_value());
  const auto E = Energies(100, 100, 20);
  const auto K = Coefficients(p, E);
  EXPECT_FALSE(ModelCharacteristics(p, 100, 2000, E, K, 2, &cancel).has_value());

  // Tens of milliseconds per point at these steps, and the search takes dozens.
  p.m_iterations = 10'000'000;
  cancel = false;
  const auto started = std::chrono::steady_clock::now();
  std::thread stopper([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    cancel = true;
  });
  const auto r = ModelCharacteristics(p, 100, 2000, E, K, 2, &cancel);
  stopper.join();
  EXPECT_FALSE(r.has_value());
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(20));
}

}  // namespace
}  // namespace zelvor::curves
