#include <gtest/gtest.h>

#include <atomic>
#include <bit>
#include <cstdint>
#include <cstring>
#include <new>
#include <optional>
#include <thread>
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


// Whole sweeps, bit for bit, whatever the number of threads; degenerate
// ones included, where some or all of the points are NaN or infinite.
TEST(RunSweep, EveryThreadCountGivesTheLiteralBits) {
  struct Case {
    const char* name;
    void (*edit)(EmissionParams&);
  };
  const Case cases[] = {
      {"defaults", [](EmissionParams&) {}},
      {"Ef on a node", [](EmissionParams& p) { p.m_Ef = p.m_W; }},
      {"phase 0", [](EmissionParams& p) { p.m_phase = 0; }},
      {"Eo < W", [](EmissionParams& p) { p.m_Eo = 5; }},
      {"sweep through zero", [](EmissionParams& p) { p.m_Ep0 = -900; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EmissionParams p;
    p.m_N = 37;
    p.m_iterations = 3000;
    c.edit(p);
    std::vector<uint32_t> want;
    for (const float Ep : PlanSweep(p.m_Ep0, p.m_EpN, p.m_N).energies) {
      want.push_back(std::bit_cast<uint32_t>(KiveReference(p, Ep)));
    }
    for (unsigned threads : {1u, 2u, 7u, 0u}) {
      SweepOptions options;
      options.threads = threads;
      const auto result = RunSweep(p, SweepState{}, options);
      ASSERT_TRUE(result);
      ASSERT_EQ(result->points.size(), want.size());
      for (size_t k = 0; k < want.size(); ++k) {
        EXPECT_EQ(std::bit_cast<uint32_t>(result->points[k].coeff), want[k])
            << "threads " << threads << ", point " << k;
      }
      EXPECT_EQ(std::bit_cast<uint32_t>(result->state.m_K), want.back());
    }
  }
}

TEST(RunSweep, ThreadsAreLimitedToTheWork) {
  EmissionParams p;  // 20 points of 101 nodes: not worth a second thread
  EXPECT_EQ(SweepThreads(p, 20, 8), 1u);
  p.m_iterations = 1000000;
  EXPECT_EQ(SweepThreads(p, 20, 8), 8u);
  EXPECT_GE(SweepThreads(p, 20, 0), 1u);
  p.m_iterations = -5;
  EXPECT_EQ(SweepThreads(p, 20, 8), 1u);
}

TEST(RunSweep, ReportsEveryFinishedPoint) {
  EmissionParams p;
  p.m_N = 300;
  p.m_iterations = 700;
  std::atomic<int32_t> done{0};
  std::atomic<int32_t> permille{0};
  SweepOptions options;
  options.threads = 3;
  options.done = &done;
  options.permille = &permille;
  ASSERT_TRUE(RunSweep(p, SweepState{}, options));
  EXPECT_EQ(done.load(), 300);
  EXPECT_EQ(permille.load(), 1000);
}

TEST(RunSweep, CancelledBeforeTheStartGivesNothing) {
  EmissionParams p;
  p.m_iterations = 100000;
  std::atomic<bool> cancel{true};
  std::atomic<int32_t> done{0};
  for (unsigned threads : {1u, 4u}) {
    SweepOptions options;
    options.threads = threads;
    options.cancel = &cancel;
    options.done = &done;
    EXPECT_FALSE(RunSweep(p, SweepState{}, options));
    EXPECT_EQ(done.load(), 0);
  }
  p.m_N = 0;  // nothing to compute, still cancelled
  SweepOptions options;
  options.cancel = &cancel;
  EXPECT_FALSE(RunSweep(p, SweepState{}, options));
}

// One point of 2*10^8 steps would take many seconds; cancelling it once it
// is under way must end the sweep with nothing.
TEST(RunSweep, CancelStopsALongPointUnderWay) {
  for (unsigned threads : {1u, 0u}) {
    EmissionParams p;
    p.m_N = 1;
    p.m_iterations = 200000000;
    std::atomic<bool> cancel{false};
    std::atomic<int32_t> permille{0};
    SweepOptions options;
    options.threads = threads;
    options.cancel = &cancel;
    options.permille = &permille;
    std::optional<std::optional<SweepResult>> result;
    std::thread sweep([&] { result = RunSweep(p, SweepState{}, options); });
    while (permille.load() < 1) std::this_thread::yield();
    cancel = true;
    sweep.join();
    ASSERT_TRUE(result);
    EXPECT_FALSE(*result) << "threads " << threads;
  }
}

TEST(KiveReference, CancelStopsTheLiteralComputation) {
  EmissionParams p;
  p.m_iterations = 50000;
  std::atomic<bool> cancel{false};
  const auto whole = KiveReference(p, 500.0f, &cancel);
  ASSERT_TRUE(whole);
  EXPECT_EQ(std::bit_cast<uint32_t>(*whole), std::bit_cast<uint32_t>(KiveReference(p, 500.0f)));
  cancel = true;
  EXPECT_FALSE(KiveReference(p, 500.0f, &cancel));
}

}  // namespace
}  // namespace zelvor
