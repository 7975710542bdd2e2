// The angle laws as normal-incidence values: each must give the curve the
// model's own angle evaluation gives, and leave normal incidence alone.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "models/AngleLaw.h"
#include "models/ModelSet.h"
#include "models/Yield.h"

namespace zelvor::models {
namespace {

TEST(AngleLaw, MatchesTheModelsOwnAngleEvaluation) {
  const VaughanParams v{2.1, 320.0, 15.0, 1.7};
  const std::vector<double> vv{v.sigma_max, v.Emax, v.E0, v.ks};
  const FurmanPiviAngleFactors f{0.5, 0.9, 0.6, 1.2, 0.3, 1.8, 0.2, 2.5};
  const std::vector<double> law{f.t1, f.t2, f.t3, f.t4, f.e1, f.e2, f.r1, f.r2};
  const FurmanPiviParams& p = kFurmanPiviCopper;
  const std::vector<double> fv{p.delta_ts_hat, p.E_ts_hat, p.s, p.P1e_hat, p.P1e_inf, p.E_e_hat,
                               p.W_e,          p.p,        p.P1r_inf, p.E_r, p.r};
  for (const double degrees : {0.0, 20.0, 40.0, 60.0, 85.0}) {
    const double theta = DegreesToRadians(degrees);
    const std::vector<double> vm = ValuesAtAngle(ModelKind::Vaughan, vv, {}, theta);
    const std::vector<double> fm = ValuesAtAngle(ModelKind::FurmanPivi, fv, law, theta);
    for (const double E : {5.0, 16.0, 80.0, 300.0, 900.0, 3000.0}) {
      SCOPED_TRACE(testing::Message() << degrees << " degrees, " << E << " eV");
      // Vaughan's is the same arithmetic: to the bit.
      EXPECT_EQ(Evaluate(ModelKind::Vaughan, vm, E).total, VaughanYield(v, E, theta));
      const FurmanPiviParts want = FurmanPiviYield(p, E, theta, f);
      const YieldValue got = Evaluate(ModelKind::FurmanPivi, fm, E);
      EXPECT_NEAR(got.total, want.total(), 1e-14 * want.total());
      EXPECT_NEAR(got.elastic, want.elastic, 1e-14);
    }
  }
}

TEST(AngleLaw, TheFactorsAsPublished) {
  const double theta = DegreesToRadians(60);  // cos = 1/2
  // CST's Vaughan: both sigma_max and Emax by 1 + ks theta^2 / (2 pi).
  const std::vector<double> v = ValuesAtAngle(ModelKind::Vaughan, std::vector<double>{2.0, 300.0, 12.5, 2.0}, {}, theta);
  const double grow = 1.0 + 2.0 * theta * theta / (2.0 * std::numbers::pi);
  EXPECT_DOUBLE_EQ(v[0], 2.0 * grow);
  EXPECT_DOUBLE_EQ(v[1], 300.0 * grow);
  EXPECT_EQ(v[2], 12.5);
  // ECLOUD: dmax e^(1/4), Emax 1.35, R0 untouched.
  const std::vector<double> e = ValuesAtAngle(ModelKind::Ecloud, std::vector<double>{1.7, 300.0, 0.7}, {}, theta);
  EXPECT_DOUBLE_EQ(e[0], 1.7 * std::exp(0.25));
  EXPECT_DOUBLE_EQ(e[1], 300.0 * 1.35);
  EXPECT_EQ(e[2], 0.7);
  // Furman-Pivi's defaults are the paper's.
  const auto law = AngleLawParams(ModelKind::FurmanPivi);
  ASSERT_EQ(law.size(), 8u);
  const double paper[] = {0.66, 0.8, 0.7, 1.0, 0.26, 2.0, 0.26, 2.0};
  for (size_t k = 0; k < law.size(); ++k) EXPECT_EQ(law[k].value, paper[k]) << law[k].name;
  EXPECT_FALSE(HasAngleLaw(ModelKind::Spark3dVaughan));
  EXPECT_TRUE(AngleLawParams(ModelKind::Vaughan).empty());
}

}  // namespace
}  // namespace zelvor::models
