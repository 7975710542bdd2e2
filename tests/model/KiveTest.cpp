/*
 * Compares KiveReference with published tables and pins down what it returns at the edges of its
 * parameters. Each test starts from default EmissionParams and changes at most one field, so a
 * changed default shifts the expected numbers too. Where a published or fixed value exists, the
 * float goes through Sig7 and is compared as text, so it has to agree in all 7 printed digits.
 * Degenerate settings are checked by kind instead: finite, NaN, or the sign of a term.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>

#include "model/Kive.h"

namespace zelvor {
namespace {

// The published values are given to 7 significant digits.
std::string Sig7(float v) {
  char buf[32];
  // %g drops trailing zeros, which is why the tables hold entries such as "0.848412" with fewer
  // than 7 digits.
  std::snprintf(buf, sizeof buf, "%.7g", static_cast<double>(v));
  return buf;
}

struct SweepCase {
  float Ep;
  const char* K;
};

TEST(Kive, DefaultSweepMatchesTable) {
  const SweepCase cases[] = {
      {100, "-0.1172011"}, {200, "0.1357638"},  {300, "0.6401339"},  {400, "0.8388941"},
      {500, "0.9067128"},  {600, "0.9180084"},  {700, "0.9039479"},  {800, "0.8785264"},
      {900, "0.848412"},   {1000, "0.8168926"}, {1100, "0.7856289"}, {1200, "0.7554393"},
      {1300, "0.7267042"}, {1400, "0.699572"},  {1500, "0.6740605"}, {1600, "0.6501233"},
      {1700, "0.6276816"}, {1800, "0.6066397"}, {1900, "0.586899"},  {2000, "0.5683627"},
  };
  const EmissionParams p;
  // Sig7 returns a std::string, so this compares contents although c.K is a plain pointer.
  for (const auto& c : cases) EXPECT_EQ(Sig7(KiveReference(p, c.Ep)), c.K) << "Ep = " << c.Ep;
}

// The published intermediate values, 7 significant digits each.
struct TermsCase {
  const char* name;
  int32_t iterations;
  float Ep;
  const char* INT[4];
  const char* S;      // nullptr where none is published
  const char* lamo;
  const char* K;
};

TEST(Kive, IntermediateValuesMatchTheWorkedExample) {
  const TermsCase cases[] = {
      {"Ep 100", 100, 100, {"2.560672", "1.034181", "0.02980572", "-0.05528336"}, "-0.00292976",
       "4.545869e-07", "-0.1172011"},
      {"Ep 1000", 100, 1000, {"2.560672", "0.3270368", "-0.2661281", "-0.02278398"}, "0.2042045",
       "4.545869e-07", "0.8168926"},
      {"two nodes", 1, 1000, {"0.8145255", "0.1217357", "-0.02303976", "0.002866575"}, nullptr,
       "4.545869e-07", "0.6281645"},
  };
  for (const auto& c : cases) {
    EmissionParams p;
    // The step count is one less than the node count: 1 step gives the "two nodes" row.
    p.m_iterations = c.iterations;
    KiveTerms t;
    const float K = KiveReference(p, c.Ep, t);
    for (int l = 0; l < 4; ++l) EXPECT_EQ(Sig7(t.INT[l]), c.INT[l]) << c.name << ", term " << l;
    if (c.S) {
      EXPECT_EQ(Sig7(t.S), c.S) << c.name;
    }
    EXPECT_EQ(Sig7(t.lamo), c.lamo) << c.name;
    EXPECT_EQ(Sig7(K), c.K) << c.name;
    // The overload that also hands out the terms must return exactly the same float as the plain
    // one, so this compares the numbers and not their 7 digits.
    EXPECT_EQ(K, KiveReference(p, c.Ep)) << c.name;
  }
}

TEST(Kive, DefaultsAreTheFloatsOfTheDecimalValues) {
  const EmissionParams p;
  EXPECT_EQ(static_cast<double>(p.m_Ef), 7.03999996185302734375);
  EXPECT_EQ(static_cast<double>(p.m_W), 12.03999996185302734375);
}

struct ParamCase {
  const char* name;
  // A plain function pointer is enough because the lambdas in the table capture nothing.
  void (*edit)(EmissionParams&);
  float Ep;
  const char* K;
};

TEST(Kive, EdgeCases) {
  const ParamCase cases[] = {
      {"two nodes", [](EmissionParams& p) { p.m_iterations = 1; }, 1000, "0.6281645"},
      {"phase 90", [](EmissionParams& p) { p.m_phase = 90; }, 1000, "0.03531204"},
      {"Eo below 7Ef/5", [](EmissionParams& p) { p.m_Eo = 9; }, 1000, "-2.915586"},
      {"negative n", [](EmissionParams& p) { p.m_iterations = -3; }, 1000, "0"},
      {"Eo = W", [](EmissionParams& p) { p.m_Eo = p.m_W; }, 1000, "0"},
  };
  for (const auto& c : cases) {
    EmissionParams p;
    c.edit(p);
    // A negative zero would print as "-0", so the rows expecting "0" also fix the sign of the
    // result.
    EXPECT_EQ(Sig7(KiveReference(p, c.Ep)), c.K) << c.name;
  }
}

TEST(Kive, Phase180IsHugeButFinite) {
  EmissionParams p;
  p.m_phase = 180;
  const float K = KiveReference(p, 1000);
  EXPECT_TRUE(std::isfinite(K));
  EXPECT_NEAR(K, 1.2e13, 0.1e13);
}

TEST(Kive, PhaseZeroIsNotFinite) {
  EmissionParams p;
  p.m_phase = 0;
  EXPECT_FALSE(std::isfinite(KiveReference(p, 1000)));
}

TEST(Kive, ZeroStepsGiveNaN) {
  EmissionParams p;
  p.m_iterations = 0;
  EXPECT_TRUE(std::isnan(KiveReference(p, 1000)));
}

TEST(Kive, EoBelowWIntegratesDownward) {
  // The l = 0 integrand is never negative, so its trapezoid sum takes the
  // sign of the step: positive upward from W, negative from W down to Eo.
  EmissionParams up;
  EmissionParams down;
  down.m_Eo = 11.0f;  // below W = 12.04, above Ef = 7.04
  KiveTerms tu, td;
  KiveReference(up, 1000, tu);
  const float K = KiveReference(down, 1000, td);
  EXPECT_GT(tu.INT[0], 0.0f);
  EXPECT_LT(td.INT[0], 0.0f);
  EXPECT_TRUE(std::isfinite(K));
}

}  // namespace
}  // namespace zelvor
