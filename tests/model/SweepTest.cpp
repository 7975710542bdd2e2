#include <gtest/gtest.h>

#include <cstring>
#include <new>
#include <vector>

#include "model/Kive.h"
#include "model/Sweep.h"

namespace zelvor {
namespace {

struct PlanCase {
  float Ep0, EpN;
  int32_t N;
  float step;
  std::vector<float> energies;
  float nextEp;
  int32_t count;
};

TEST(PlanSweep, EnergiesAccumulateInFloat) {
  const PlanCase cases[] = {
      {100, 2000, 0, 0, {}, 100, 1},
      {100, 2000, 1, 2000, {100}, 2100, 2},
      {500, 1000, 5, 200, {500, 700, 900, 1100, 1300}, 1500, 6},
      {100, -1000, 4, 250, {100, 350, 600, 850}, 1100, 5},
      {100, 0, 3, 0, {100, 100, 100}, 100, 4},
  };
  for (const auto& c : cases) {
    const SweepPlan plan = PlanSweep(c.Ep0, c.EpN, c.N);
    EXPECT_EQ(plan.m_step, c.step);
    EXPECT_EQ(plan.energies, c.energies);
    EXPECT_EQ(plan.m_Ep, c.nextEp);
    EXPECT_EQ(plan.m_count, c.count);
  }
}

TEST(PlanSweep, TenthOfAStepAccumulatesRoundingErrors) {
  const SweepPlan plan = PlanSweep(0.1f, 1.0f, 10);
  EXPECT_EQ(plan.m_step, 0.1f);
  ASSERT_EQ(plan.energies.size(), 10u);
  EXPECT_EQ(static_cast<double>(plan.energies[9]), 1.00000011920928955078125);
}

TEST(PlanSweep, ImpossibleArraysFailLikeAllocations) {
  EXPECT_THROW(PlanSweep(100, 2000, -1), std::bad_alloc);
  EXPECT_THROW(PlanSweep(100, 2000, kMaxSweepPoints + 1), std::bad_alloc);
}

TEST(RunSweep, DefaultsGiveTheTwentyPointsAndWorkingMembers) {
  const EmissionParams p;
  const auto result = RunSweep(p, SweepState{});
  ASSERT_TRUE(result);
  ASSERT_EQ(result->points.size(), 20u);
  for (size_t k = 0; k < 20; ++k) {
    EXPECT_EQ(result->points[k].energy, 100.0f * static_cast<float>(k + 1));
    EXPECT_EQ(result->points[k].coeff, KiveReference(p, result->points[k].energy));
  }
  EXPECT_EQ(result->state.m_Ep, 2100.0f);
  EXPECT_EQ(result->state.m_K, result->points.back().coeff);
  EXPECT_EQ(result->state.m_count, 21);
  EXPECT_EQ(result->state.m_step, 100.0f);
}

TEST(RunSweep, NoPointsKeepThePreviousCoefficient) {
  EmissionParams p;
  p.m_N = 0;
  SweepState before;
  before.m_K = 0.25f;
  const auto result = RunSweep(p, before);
  ASSERT_TRUE(result);
  EXPECT_TRUE(result->points.empty());
  EXPECT_EQ(result->state.m_K, 0.25f);
  EXPECT_EQ(result->state.m_count, 1);
  EXPECT_EQ(result->state.m_step, 0.0f);
}

}  // namespace
}  // namespace zelvor
