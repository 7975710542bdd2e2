// The reference models against values worked out from their formulas with
// 30-digit arithmetic, their domains, and their characteristic points.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "models/CurvePoints.h"
#include "models/ModelSet.h"
#include "models/Yield.h"

namespace zelvor::models {
namespace {

// Relative tolerance for values above 1 in size; ExpectNear uses it as an absolute one below that.
constexpr double kRel = 1e-13;

void ExpectNear(double expected, double actual, const char* what) {
  // The floor of 1 keeps the tolerance from shrinking to nothing for small or zero expectations:
  // an expected 0.02 is allowed 1e-13, an expected -13.03 is allowed 1.3e-12.
  EXPECT_NEAR(actual, expected, kRel * std::max(1.0, std::fabs(expected))) << what;
}

TEST(VaughanYield, MatchesHandValuesOnEveryBranch) {
  struct Case {
    VaughanParams p;
    double E, theta, expected;
    const char* what;
  };
  // The branch depends on xi = (E - E0) / (Emax - E0). With E0 = 12.5 and Emax = 300, 100 eV gives
  // 87.5 / 287.5 = 0.30, 800 eV gives 2.74 and 2000 eV gives 6.91. The row without a threshold has
  // 1500 / 400 = 3.75, so it lies on the tail as well. In the angle row the height grows to 2 (1 +
  // 0.25 / 2 pi) = 2.0796, but the peak moves up to about 311.9 eV too, so the yield at 300 eV is
  // a little lower.
  const Case cases[] = {
      {{2.0, 300.0, 12.5, 1.0}, 12.5, 0, 0.0, "at the threshold"},
      {{2.0, 300.0, 12.5, 1.0}, 5.0, 0, 0.0, "below the threshold"},
      {{2.0, 300.0, 12.5, 1.0}, 100.0, 0, 1.5167127379472455916, "rising, k = 0.56"},
      {{2.0, 300.0, 12.5, 1.0}, 300.0, 0, 2.0, "the peak"},
      {{2.0, 300.0, 12.5, 1.0}, 800.0, 0, 1.6657487124080289133, "falling, k = 0.25"},
      {{2.0, 300.0, 12.5, 1.0}, 2000.0, 0, 1.1436635167914156752, "the tail beyond xi = 3.6"},
      {{1.5, 400.0, 0.0, 1.0}, 1500.0, 0, 1.062509539119265836, "no threshold"},
      {{2.0, 300.0, 12.5, 1.0}, 300.0, 0.5, 2.078627031084668633, "the angle law at 0.5 rad"},
  };
  for (const Case& c : cases) ExpectNear(c.expected, VaughanYield(c.p, c.E, c.theta), c.what);
}

TEST(Spark3dVaughan, ThresholdFromTheFirstCrossover) {
  struct Case {
    Spark3dVaughanParams p;
    double E0, at100;
  };
  const Case cases[] = {
      {{2.0, 300.0, 30.0}, -6.9373145675668156789, 1.5961239039052756715},  // a negative threshold
      {{1.2, 250.0, 150.0}, 85.013554678929898867, 0.52109269982708464862},
      {{3.0, 500.0, 15.0}, -13.026471239170917593, 1.989974671846897292},
  };
  for (const Case& c : cases) {
    // For the first row xi at E1 is (30 + 6.937) / (300 + 6.937) = 0.1203, and (0.1203
    // e^0.8797)^0.56 = 0.5; times the maximum of 2 this is the yield of 1 that defines E1.
    ExpectNear(c.E0, Spark3dThreshold(c.p), "E0");
    ExpectNear(c.at100, Spark3dVaughanYield(c.p, 100.0), "sigma(100)");
    // The crossing it was solved from.
    ExpectNear(1.0, Spark3dVaughanYield(c.p, c.p.E1), "sigma(E1)");
  }
  // Nothing below 10 eV, even where the threshold is lower.
  EXPECT_EQ(Spark3dVaughanYield({2.0, 300.0, 30.0}, 9.999), 0.0);
  // The cut-off itself still belongs to the curve: 10 eV gives a yield, 9.999 eV does not.
  EXPECT_GT(Spark3dVaughanYield({2.0, 300.0, 30.0}, 10.0), 0.0);
}

TEST(FurmanPiviYield, BuiltInSetsPartByPart) {
  struct Case {
    const FurmanPiviParams* p;
    double E, elastic, rediffused, trueSecondary;
  };
  // At the peak energy of the true secondaries, 276.8 eV for copper and 310 eV for stainless
  // steel, that part equals its peak height, 1.8848 and 1.22, without any rounding of the energy
  // ratio.
  const Case cases[] = {
      {&kFurmanPiviCopper, 10, 0.42387536163671241979, 0.16597465664337859846, 0.19205128719179375982},
      {&kFurmanPiviCopper, 276.8, 0.025039337245728686392, 0.183612822946749225, 1.8848},
      {&kFurmanPiviCopper, 1000, 0.020000034805483465749, 0.18853903905912064841, 1.3497949863429251744},
      {&kFurmanPiviStainless, 100, 0.21155298475739940085, 0.67925710101831489157, 0.75777518283704207231},
      {&kFurmanPiviStainless, 310, 0.08984215462156772762, 0.73968125051997399122, 1.22},
  };
  for (const Case& c : cases) {
    const FurmanPiviParts y = FurmanPiviYield(*c.p, c.E);
    ExpectNear(c.elastic, y.elastic, "elastic");
    ExpectNear(c.rediffused, y.rediffused, "rediffused");
    ExpectNear(c.trueSecondary, y.trueSecondary, "true secondaries");
    // The elastic part can be had alone as well, and both ways must give the same number.
    ExpectNear(c.elastic, FurmanPiviElastic(*c.p, c.E), "elastic alone");
  }
}

TEST(FurmanPiviYield, AngleFactorsRaiseEachPart) {
  // At 60 degrees cos = 1/2: each factor is 1 + a (1 - 2^-b).
  const double theta = std::numbers::pi / 3;
  const FurmanPiviParts n = FurmanPiviYield(kFurmanPiviCopper, 400.0);
  const FurmanPiviParts t = FurmanPiviYield(kFurmanPiviCopper, 400.0, theta);
  // The 0.75 is 1 - (1/2)^2, so the elastic part grows by the factor 1.195 at 60 degrees.
  ExpectNear(n.elastic * (1 + 0.26 * 0.75), t.elastic, "e1, e2");
  ExpectNear(n.rediffused * (1 + 0.26 * 0.75), t.rediffused, "r1, r2");
  // For the true secondaries the angle changes the peak height and the peak energy together, so no
  // single factor on the result would do. The same change is made to the parameters instead: the
  // height times about 1.281, the energy times 1.35, that is from 276.8 to 373.7 eV. The moved set
  // at normal incidence must then give the tilted yield.
  FurmanPiviParams moved = kFurmanPiviCopper;
  moved.delta_ts_hat *= 1 + 0.66 * (1 - std::pow(0.5, 0.8));
  moved.E_ts_hat *= 1 + 0.7 * 0.5;
  EXPECT_NEAR(t.trueSecondary, FurmanPiviYield(moved, 400.0).trueSecondary, 1e-14);
}

TEST(EcloudYield, MatchesHandValues) {
  struct Case {
    EcloudParams p;
    double E, trueSecondary, elastic;
  };
  // The elastic part is R0 times a squared ratio of square roots. At 10 eV this is ((sqrt(160) -
  // sqrt(10)) / (sqrt(160) + sqrt(10)))^2 = 0.6^2 = 0.36, and 0.7 * 0.36 = 0.252. At 300 eV, the
  // Emax of that set, the true secondaries reach delta_max = 1.7.
  const Case cases[] = {
      {{1.7, 300, 0.7}, 0, 0.0, 0.7},  // all reflected at 0 eV
      {{1.7, 300, 0.7}, 10, 0.21241948128157186104, 0.25199999999999998401},
      {{1.7, 300, 0.7}, 300, 1.7, 0.0071436010355066247848},
      {{1.7, 300, 0.7}, 1500, 1.2565255801699950162, 0.00039727595089036900013},
      {{2.1, 250, 0.5}, 100, 1.7711669358614237369, 0.025345861960298816891},
  };
  for (const Case& c : cases) {
    const EcloudParts y = EcloudYield(c.p, c.E);
    ExpectNear(c.trueSecondary, y.trueSecondary, "true secondaries");
    ExpectNear(c.elastic, y.elastic, "elastic");
  }
}

TEST(ModelSet, NamesAsTheCommandLineTakesThem) {
  // The order of the names is also the order of the values in the vectors that Defaults returns
  // and that DomainProblem and Evaluate take.
  EXPECT_EQ(ParamNames(Spec(ModelKind::Vaughan)), "sigma_max, Emax, E0, ks");
  EXPECT_EQ(ParamNames(Spec(ModelKind::Spark3dVaughan)), "sigma_max, Emax, E1");
  EXPECT_EQ(ParamNames(Spec(ModelKind::FurmanPivi)),
            "delta_ts_hat, E_ts_hat, s, P1e_hat, P1e_inf, E_e_hat, W_e, p, P1r_inf, E_r, r");
  EXPECT_EQ(ParamNames(Spec(ModelKind::Ecloud)), "delta_max, Emax, R0");
  for (const ModelSpec& m : ReferenceModels()) {
    // Comparing addresses shows that the lookup returns the listed entry itself, and that no
    // earlier model has the same name.
    EXPECT_EQ(FindModel(m.name), &m);
    const std::vector<double> d = Defaults(m);
    // An empty text means that the values are accepted.
    EXPECT_EQ(DomainProblem(m.kind, d), "") << m.name;
    for (const ParamSpec& p : m.params) {
      EXPECT_LE(p.lo, p.value) << m.name << " " << p.name;
      EXPECT_GE(p.hi, p.value) << m.name << " " << p.name;
    }
  }
  // Unlike the lookup of solids, model names are matched with their case.
  EXPECT_EQ(FindModel("Vaughan"), nullptr);
  // The defaults of Furman-Pivi are the paper's copper set.
  const std::vector<double> fp = Defaults(Spec(ModelKind::FurmanPivi));
  EXPECT_EQ(Evaluate(ModelKind::FurmanPivi, fp, 276.8).total, FurmanPiviYield(kFurmanPiviCopper, 276.8).total());
}

TEST(ModelSet, DomainRefusesWithTheFaultNamed) {
  struct Case {
    ModelKind kind;
    std::vector<double> v;
    const char* problem;
  };
  // Values stand in the order of ParamNames. Limits between two parameters are checked besides
  // those of each alone: Emax = 10 is refused only because E0 is 12.5. Bounds that say "above"
  // exclude equality, as with sigma_max = 1 or Emax = E1 = 30, while "must not be below" lets the
  // bound itself through.
  const Case cases[] = {
      {ModelKind::Vaughan, {2, 10, 12.5, 1}, "Emax (10) must be above E0 (12.5)"},
      {ModelKind::Vaughan, {-1, 300, 12.5, 1}, "sigma_max (-1) must be above 0"},
      {ModelKind::Vaughan, {2, 300, 12.5, -0.5}, "ks (-0.5) must not be below 0"},
      {ModelKind::Vaughan, {2, 300, 12.5}, "vaughan takes 4 parameters, not 3"},
      {ModelKind::Vaughan, {2, NAN, 12.5, 1}, "Emax must be a finite number"},
      {ModelKind::Spark3dVaughan, {1, 300, 30}, "sigma_max (1) must be above 1"},
      {ModelKind::Spark3dVaughan, {2, 30, 30}, "Emax (30) must be above E1 (30)"},
      {ModelKind::FurmanPivi, {1.88, 276.8, 1, 0.5, 0.02, 0, 60, 1, 0.2, 0.04, 0.1}, "s (1) must be above 1"},
      {ModelKind::FurmanPivi, {-0.1, 276.8, 1.5, 0.5, 0.02, 0, 60, 1, 0.2, 0.04, 0.1},
       "delta_ts_hat (-0.1) must not be below 0"},
      {ModelKind::FurmanPivi, {1.88, 276.8, 1.5, 0.5, 0.02, 0, 0, 1, 0.2, 0.04, 0.1}, "W_e (0) must be above 0"},
      {ModelKind::Ecloud, {1.7, 300, 1.5}, "R0 (1.5) must not be above 1"},
      {ModelKind::Ecloud, {1.7, 0, 0.5}, "Emax (0) must be above 0"},
  };
  for (const Case& c : cases) EXPECT_EQ(DomainProblem(c.kind, c.v), c.problem);
}

TEST(CurveCharacteristics, FurmanPiviPeaksOfThePapersSets) {
  struct Case {
    const FurmanPiviParams* p;
    double dmax, Epmax, hi;  // hi: beyond the second crossover
  };
  // The peaks the built-in sets are known by: copper about 2.09 near 271 eV,
  // stainless steel 2.05 near 293 eV.
  const Case cases[] = {{&kFurmanPiviCopper, 2.0936, 271.4, 5000}, {&kFurmanPiviStainless, 2.0510, 292.6, 10000}};
  for (const Case& c : cases) {
    const auto points =
        CurveCharacteristics([&c](double E) { return FurmanPiviYield(*c.p, E).total(); }, 10, c.hi);
    ASSERT_TRUE(points);
    // Half a unit in the fourth decimal, the precision of the expected heights. The total peaks
    // below the 276.8 eV of copper's true secondaries because the elastic part is still falling
    // there.
    EXPECT_NEAR(points->dmax, c.dmax, 5e-5);
    EXPECT_NEAR(points->Epmax, c.Epmax, 0.1);
    EXPECT_FALSE(points->maxAtEnd);
    // Both crossovers are optional, so they must be known to exist before they are dereferenced
    // below.
    ASSERT_TRUE(points->E1 && points->E2);
    // Refined crossings lie on 1 to the double resolution.
    EXPECT_NEAR(FurmanPiviYield(*c.p, *points->E1).total(), 1.0, 1e-12);
    // The yield at the crossing is checked rather than its energy, so no expected energy is
    // needed.
    EXPECT_NEAR(FurmanPiviYield(*c.p, *points->E2).total(), 1.0, 1e-12);
  }
}

TEST(CurveCharacteristics, VaughanPeakAndCrossingsExact) {
  const VaughanParams p{2.0, 300.0, 12.5, 1.0};
  const auto c = CurveCharacteristics([&p](double E) { return VaughanYield(p, E); }, 0, 3000);
  ASSERT_TRUE(c);
  EXPECT_DOUBLE_EQ(c->dmax, 2.0);
  // The height is exact to a few units in the last place, but the energy is not: a curve is flat
  // at its maximum, so energies close to the peak give the same yield in double.
  EXPECT_NEAR(c->Epmax, 300.0, 1e-4);
  ASSERT_TRUE(c->E1);
  // The first crossover is the one SPARK3D's form is given by.
  const double E0 = Spark3dThreshold({2.0, 300.0, *c->E1});
  // A round trip: the curve was made with a threshold of 12.5, its first crossover is located
  // numerically, and solving back from that crossover must return the same threshold.
  EXPECT_NEAR(E0, 12.5, 1e-9);
}

TEST(CurveCharacteristics, MaximumAtARangeEnd) {
  // Rising all the way: the end stands, flagged; falling: the start.
  const VaughanParams p{2.0, 300.0, 12.5, 1.0};
  const auto rising = CurveCharacteristics([&p](double E) { return VaughanYield(p, E); }, 50, 250);
  ASSERT_TRUE(rising);
  EXPECT_TRUE(rising->maxAtEnd);
  EXPECT_EQ(rising->Epmax, 250);
  const auto falling = CurveCharacteristics([&p](double E) { return VaughanYield(p, E); }, 300, 1000);
  ASSERT_TRUE(falling);
  EXPECT_TRUE(falling->maxAtEnd);
  EXPECT_EQ(falling->Epmax, 300);
  EXPECT_EQ(falling->dmax, 2.0);
  // A peak inside the segment next to the end is interior.
  const auto near = CurveCharacteristics([&p](double E) { return VaughanYield(p, E); }, 299, 1000, 11);
  ASSERT_TRUE(near);
  EXPECT_FALSE(near->maxAtEnd);
  EXPECT_NEAR(near->Epmax, 300, 1e-4);
  // A curve with no finite value and a range with no finite end both give an empty result.
  EXPECT_FALSE(CurveCharacteristics([](double) { return NAN; }, 0, 10));
  EXPECT_FALSE(CurveCharacteristics([](double E) { return E; }, 0, INFINITY));
}

}  // namespace
}  // namespace zelvor::models
