#include "fit/Kinetic.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>

#include "fit/FitText.h"
#include "model/Converged.h"
#include "model/Kive.h"

namespace zelvor::fit {
namespace {

struct Case {
  float W, Ef, phase, Eo;
};

// Across the fits' bounds, W near Ef included: the smooth coefficient is the
// converged one, and its Jet gradient that of central differences.
TEST(SmoothCoefficient, IsTheConvergedValueWithItsExactGradient) {
  const Case cases[] = {{12.04f, 7.04f, 12, 100}, {14, 13.9986f, 8, 1000}, {1.0002f, 1, 10, 5},
                        {50, 1, 90, 1000},       {4.687745f, 4.6332f, 14.836197f, 16.975218f}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.W);
    EmissionParams p;
    p.m_W = c.W;
    p.m_Ef = c.Ef;
    p.m_phase = c.phase;
    p.m_Eo = c.Eo;
    for (const float Ep : {100.0f, 575.0f, 5000.0f}) {
      const double K = Converged(p, Ep).K;
      EXPECT_NEAR(SmoothCoefficient(c.W, c.Ef, c.phase, c.Eo, Ep), K, 1e-11 * std::abs(K)) << Ep;
    }
    const double v[4] = {c.W, c.Ef, c.phase, c.Eo};
    Jet4 q[4];
    for (int k = 0; k < 4; ++k) q[k] = Jet4(v[k], k);
    const double Ep = 575;
    Jet4 K;
    SmoothCoefficients(q[0], q[1], q[2], q[3], std::span<const double>(&Ep, 1), &K);
    for (int k = 0; k < 4; ++k) {
      double up[4] = {v[0], v[1], v[2], v[3]}, down[4] = {v[0], v[1], v[2], v[3]};
      // Steps well inside the distance to the pole at W = Ef.
      const double h = 1e-5 * (k <= 1 ? v[0] - v[1] : v[k]);
      up[k] += h;
      down[k] -= h;
      const double d = (SmoothCoefficient(up[0], up[1], up[2], up[3], Ep) -
                        SmoothCoefficient(down[0], down[1], down[2], down[3], Ep)) /
                       (2 * h);
      // The differences carry the rounding of K over h: a few 1e-5 where W nears Ef.
      EXPECT_NEAR(K.v[k], d, 2e-4 * std::abs(d) + 1e-9) << k;
    }
  }
}

// The stepped coefficient is the specified one without its float rounding:
// close to Kive at every step count, near W = Ef too, where the converged
// value is far from it; and its Jet gradient is that of central differences.
TEST(SteppedCoefficient, IsTheSpecifiedValueWithItsExactGradient) {
  const Case cases[] = {{12.04f, 7.04f, 12, 100}, {14, 13.9986f, 8, 1000}, {13.4573f, 13.4534f, 9.6f, 53.9f},
                        {50, 1, 90, 1000},       {4.687745f, 4.6332f, 14.836197f, 16.975218f}};
  const double energies[] = {250, 575, 1800, 5000};
  for (const Case& c : cases) {
    for (const int32_t n : {7, 100, 1000}) {
      SCOPED_TRACE(testing::Message() << "W " << c.W << ", n " << n);
      EmissionParams p;
      p.m_W = c.W;
      p.m_Ef = c.Ef;
      p.m_phase = c.phase;
      p.m_Eo = c.Eo;
      p.m_iterations = n;
      double K[4];
      ASSERT_TRUE(SteppedCoefficients(c.W, c.Ef, c.phase, c.Eo, n, energies, K));
      for (size_t i = 0; i < 4; ++i) {
        const double specified = KiveReference(p, static_cast<float>(energies[i]));
        // Float sums over a thousand steps drift by a few 1e-5.
        EXPECT_NEAR(K[i], specified, 1e-4 * std::abs(specified) + 1e-8) << energies[i];
      }
    }
  }
  const int32_t n = 100;
  const double Ep = 575;
  for (const Case& c : {cases[0], cases[2]}) {
    SCOPED_TRACE(c.W);
    const double v[4] = {c.W, c.Ef, c.phase, c.Eo};
    Jet4 q[4];
    for (int k = 0; k < 4; ++k) q[k] = Jet4(v[k], k);
    Jet4 K;
    ASSERT_TRUE(SteppedCoefficients(q[0], q[1], q[2], q[3], n, std::span<const double>(&Ep, 1), &K));
    const auto at = [&](const double* x) {
      double out = 0;
      EXPECT_TRUE(SteppedCoefficients(x[0], x[1], x[2], x[3], n, std::span<const double>(&Ep, 1), &out));
      return out;
    };
    for (int k = 0; k < 4; ++k) {
      double up[4] = {v[0], v[1], v[2], v[3]}, down[4] = {v[0], v[1], v[2], v[3]};
      // W and Ef step by a share of W - Ef: K's rounding over a smaller
      // step hides the derivative.
      const double h = k <= 1 ? 1e-4 * (v[0] - v[1]) : 1e-5 * v[k];
      up[k] += h;
      down[k] -= h;
      const double d = (at(up) - at(down)) / (2 * h);
      EXPECT_NEAR(K.v[k], d, 2e-4 * std::abs(d) + 1e-9) << k;
    }
  }
  const Case& c = cases[2];
  double none = 0;
  EXPECT_FALSE(SteppedCoefficients(c.W, c.Ef, c.phase, c.Eo, 0, std::span<const double>(&Ep, 1), &none));
  const std::atomic<bool> cancel{true};
  EXPECT_FALSE(SteppedCoefficients(c.W, c.Ef, c.phase, c.Eo, n, std::span<const double>(&Ep, 1), &none, &cancel));
}

// Two pieces either side of a fold: the value's own with its extents, then
// the other's ends, a bound named as such, in either language.
TEST(IntervalText, TwoPiecesReadAsTheValuesOwnOrTheOther) {
  Interval in{2.49, 24.16, false, false, true};
  in.pieces = {{2.49, 10.04}, {17.27, 24.16}};
  EXPECT_EQ(IntervalText(5.6, in, std::nullopt), "5.6 (+4.4 \xE2\x88\x92" "3.1; or 17.3 to 24.2)");
  EXPECT_EQ(IntervalText(20.0, in, std::nullopt), "20.0 (+4.2 \xE2\x88\x92" "2.7; or 2.5 to 10.0)");
  EXPECT_EQ(IntervalText(5.6, in, std::nullopt, true), "5.6 (+4.4 \xE2\x88\x92" "3.1; или от 17.3 до 24.2)");
  Interval bound = in;
  bound.hiAtBound = true;
  bound.hi = 30;
  bound.pieces[1].second = 30;
  EXPECT_EQ(IntervalText(5.6, bound, std::nullopt), "5.6 (+4.4 \xE2\x88\x92" "3.1; or 17.3 to the bound 30)");
  EXPECT_EQ(IntervalText(5.6, bound, std::nullopt, true), "5.6 (+4.4 \xE2\x88\x92" "3.1; или от 17.3 до границы 30)");
}

TEST(IntervalText, ShowsTheDigitsTheIntervalSupports) {
  struct Row {
    double value;
    Interval in;
    const char* text;
  };
  const Row rows[] = {
      {13.156018, {11.25, 15.26, false, false, true}, "13.2 (+2.1 \xE2\x88\x92" "1.9)"},
      {0.0500, {0, 0.07, true, false, true}, "0.050 (+0.020, down to the bound 0)"},
      {1.0, {0.96, 1.0, false, true, true}, "1.000 (\xE2\x88\x92" "0.040, up to the bound 1)"},
      {14.25, {14.24, 14.262, false, false, true}, "14.250 (+0.012 \xE2\x88\x92" "0.010)"},
      {57.0, {44, 71, false, false, true}, "57 (+14 \xE2\x88\x92" "13)"},
  };
  for (const Row& r : rows) EXPECT_EQ(IntervalText(r.value, r.in, std::nullopt), r.text);
  EXPECT_EQ(IntervalText(13.16, std::nullopt, 0.23), "13.16 (\xCF\x83 0.23, linearised)");
  EXPECT_EQ(IntervalText(13.16, std::nullopt, std::nullopt), "13.16");
  // A sigma that does not describe the fit is not shown, and the text says so.
  EXPECT_EQ(IntervalText(13.1634, std::nullopt, 668.0, false, false), "13.16 (the linearisation does not hold)");
  EXPECT_EQ(IntervalText(13.1634, std::nullopt, 668.0, true, false), "13.16 (линеаризованная оценка здесь неприменима)");
  // With an interval the interval speaks, whatever the sigma.
  EXPECT_EQ(IntervalText(57.0, Interval{44, 71, false, false, true}, 668.0, false, false), "57 (+14 \xE2\x88\x92" "13)");
}

// A pair of very different scales never reads as "W + 86396*eta": past a
// tenfold weight the heavier parameter leads.
TEST(DeterminedCombination, LeadsWithTheHeavierParameter) {
  struct Row {
    double caa, cbb, cab;
    const char* text;
  };
  const Row rows[] = {
      {1.0, 1.0, 0.999, "W - Ef"},                     // equal scales: coefficient 1 left out
      {1.0, 1.0, -0.999, "W + Ef"},
      {1.0, 0.25, 0.4995, "W - 2*Ef"},                 // W moves twice as far as Ef
      {0.25, 1.0, 0.4995, "W - 0.5*Ef"},
      {1.0, 0.0025, 0.04995, "Ef - 0.05*W"},           // twentyfold: the heavier one leads
      {1.4e6, 2.5e-4, -0.96 * std::sqrt(1.4e6 * 2.5e-4), "Ef + 1.28e-05*W"},
  };
  for (const Row& r : rows) EXPECT_EQ(DeterminedCombination("W", "Ef", r.caa, r.cbb, r.cab), r.text);
}

}  // namespace
}  // namespace zelvor::fit
