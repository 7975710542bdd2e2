#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <future>
#include <limits>
#include <new>
#include <optional>
#include <thread>
#include <vector>

#include "model/Kive.h"
#include "model/KiveKernel.h"
#include "model/Sweep.h"
#include "base/ThreadTeam.h"

namespace zelvor {
namespace {

using namespace std::chrono_literals;

// Far beyond what any wait below needs, well inside ctest's timeout.
constexpr std::chrono::seconds kDeadline = 60s;
// A cancelled computation looks at the flag every few thousand nodes, that
// is within milliseconds; the ones below would run for minutes without it.
constexpr std::chrono::seconds kCancelDeadline = 10s;

// Polls `ready` until it holds or the deadline passes.
bool WaitUntil(const std::function<bool()>& ready) {
  const auto end = std::chrono::steady_clock::now() + kDeadline;
  while (!ready()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(100us);
  }
  return true;
}

// A computation on a thread of its own. It uses the test's data, so it cannot
// be abandoned: one that does not end by the deadline ends the test program
// with a message.
class Background {
 public:
  explicit Background(std::function<void()> work)
      : thread_([this, work = std::move(work)] {
          work();
          ended_.set_value();
        }) {}
  ~Background() { Join(); }

  void Join(std::chrono::seconds limit = kDeadline) {
    if (!thread_.joinable()) return;
    if (ended_.get_future().wait_for(limit) != std::future_status::ready) {
      std::fprintf(stderr, "FAILED: the computation did not end within %lld s\n",
                   static_cast<long long>(limit.count()));
      std::fflush(stderr);
      std::abort();
    }
    thread_.join();
  }

 private:
  std::promise<void> ended_;
  std::thread thread_;
};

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
  // 0 asks for every core, and 2*10^7 node evaluations are worth all of them.
  EXPECT_EQ(SweepThreads(p, 20, 0), UsableCores());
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

// Long sweeps, cancelled once under way, must end with nothing: one point of
// 2*10^8 steps (cut into many blocks), and 4*10^6 points of 1000 steps (all
// nodes in one block, the points spread over the threads).
TEST(RunSweep, CancelStopsALongSweepUnderWay) {
  struct Case {
    int32_t N, n;
  };
  for (const Case c : {Case{1, 200000000}, Case{4000000, 1000}}) {
    for (unsigned threads : {1u, 0u}) {
      EmissionParams p;
      p.m_N = c.N;
      p.m_iterations = c.n;
      std::atomic<bool> cancel{false};
      std::atomic<int32_t> permille{0};
      SweepOptions options;
      options.threads = threads;
      options.cancel = &cancel;
      options.permille = &permille;
      std::optional<std::optional<SweepResult>> result;
      Background sweep([&] { result = RunSweep(p, SweepState{}, options); });
      const bool started = WaitUntil([&] { return permille.load() >= 1; });
      cancel = true;
      sweep.Join(kCancelDeadline);
      ASSERT_TRUE(started) << "no progress within the deadline, N " << c.N << ", threads "
                           << threads;
      ASSERT_TRUE(result);
      EXPECT_FALSE(*result) << "N " << c.N << ", threads " << threads;
    }
  }
}

// With a NaN Fermi energy every sum is NaN after the first block, so the fast
// pass stops there and the points are recomputed the literal way, which at
// 10^8 steps takes half a minute; a cancel then must end it with nothing.
TEST(KiveBatch, CancelStopsTheRecomputationOfNaNPoints) {
  for (unsigned threads : {1u, 3u}) {
    EmissionParams p;
    p.m_iterations = 100000000;
    p.m_Ef = std::numeric_limits<float>::quiet_NaN();
    const float Ep[2] = {500.0f, 1500.0f};
    float K[2] = {};
    std::atomic<bool> cancel{false};
    std::atomic<int32_t> permille{0};
    std::atomic<int32_t> done{0};
    KiveBatchOptions options;
    options.threads = threads;
    options.cancel = &cancel;
    options.permille = &permille;
    options.done = &done;
    options.blockNodes = 1 << 18;  // the first block is a few thousandths of the work
    std::optional<bool> finished;
    Background batch([&] { finished = KiveBatch(p, Ep, K, 2, options); });
    // Progress is stored once the first block is summed; from there on only
    // the recomputation is left.
    const bool recomputing = WaitUntil([&] { return permille.load() >= 1; });
    std::this_thread::sleep_for(20ms);
    cancel = true;
    batch.Join(kCancelDeadline);
    ASSERT_TRUE(recomputing) << "the first block was not summed within the deadline";
    ASSERT_TRUE(finished);
    EXPECT_FALSE(*finished) << "threads " << threads;
    EXPECT_EQ(done.load(), 0);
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
