#include "base/ThreadTeam.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace zelvor {
namespace {

// Each batch reads what the previous one wrote, so a batch that returned
// before all its tasks ended, or ran one twice or not at all, changes the end.
std::vector<uint32_t> Chain(ThreadTeam& team, size_t width, int batches) {
  std::vector<uint32_t> a(width), b(width);
  for (size_t k = 0; k < width; ++k) a[k] = static_cast<uint32_t>(k);
  for (int batch = 0; batch < batches; ++batch) {
    team.Run(width, [&](size_t k) { b[k] = a[k] * 3u + a[(k + 1) % width] + 1u; });
    std::swap(a, b);
  }
  return a;
}

TEST(ThreadTeam, BatchesRunEveryTaskOnceAndInSequence) {
  ThreadTeam single(1);
  EXPECT_EQ(single.size(), 1u);
  for (size_t width : {size_t{1}, size_t{2}, size_t{257}}) {
    const std::vector<uint32_t> expect = Chain(single, width, 300);
    for (unsigned size : {2u, 5u}) {
      ThreadTeam team(size);
      EXPECT_GE(team.size(), 1u);
      EXPECT_LE(team.size(), size);
      EXPECT_EQ(Chain(team, width, 300), expect) << "team of " << size << ", width " << width;
    }
  }
}

TEST(ThreadTeam, EmptyBatchRunsNothing) {
  ThreadTeam team(3);
  std::atomic<int> calls{0};
  team.Run(0, [&](size_t) { ++calls; });
  EXPECT_EQ(calls.load(), 0);
  team.Run(5, [&](size_t) { ++calls; });
  EXPECT_EQ(calls.load(), 5);
}

// A task that throws, on the caller or on a member: Run waits for every task
// that began, skips those that did not, rethrows the first exception, and
// the team takes the next batch. The task is a heap-held closure that dies
// as Run unwinds: a member still calling it is a use after free (ASan).
TEST(ThreadTeam, ATaskThatThrowsEndsTheBatchAndComesBackToTheCaller) {
  enum class Where { Caller, Member };
  for (const Where where : {Where::Caller, Where::Member}) {
    for (unsigned size : {1u, 2u, 6u}) {
      ThreadTeam team(size);
      if (where == Where::Member && team.size() < 2) continue;
      const std::thread::id caller = std::this_thread::get_id();
      constexpr size_t kTasks = 2000;
      std::atomic<size_t> begun{0}, ended{0}, thrown{0};
      std::atomic<bool> memberRan{false};
      try {
        std::vector<int> kept(64, 7);  // makes the closure too big to live inside std::function
        team.Run(kTasks, std::function<void(size_t)>([&, kept](size_t k) {
          begun.fetch_add(1);
          const bool onCaller = std::this_thread::get_id() == caller;
          if (!onCaller) memberRan = true;
          // The caller holds back until a member has a task, so that both throw sites are reached.
          if (where == Where::Member && onCaller)
            while (!memberRan.load()) std::this_thread::yield();
          if ((where == Where::Caller) == onCaller && k % 7 == 3) {
            thrown.fetch_add(1);
            throw std::runtime_error("task " + std::to_string(k + kept[0] - 7));
          }
          std::this_thread::sleep_for(std::chrono::microseconds(20));
          ended.fetch_add(1);
        }));
        ADD_FAILURE() << "no exception from a team of " << size;
      } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()).rfind("task ", 0), 0u);
      }
      // Every task that began has ended or thrown by now, and a few were skipped.
      EXPECT_EQ(begun.load(), ended.load() + thrown.load());
      EXPECT_GE(thrown.load(), 1u);
      EXPECT_LT(begun.load(), kTasks);
      std::atomic<int> next{0};
      team.Run(100, [&](size_t) { ++next; });
      EXPECT_EQ(next.load(), 100) << "team of " << size;
    }
  }
}

// RunInParts: a throw in the caller's part or in a helper's is rethrown once
// every helper has ended; the other parts run or are skipped, never cut off.
TEST(RunInParts, APartThatThrowsComesBackAfterEveryThreadEnded) {
  for (const size_t thrower : {size_t{0}, size_t{1}, size_t{3}}) {
    std::atomic<int> running{0};
    std::atomic<int> finished{0};
    try {
      RunInParts(4, [&](size_t k) {
        ++running;
        if (k == thrower) {
          --running;
          throw std::out_of_range("part " + std::to_string(k));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        --running;
        ++finished;
      });
      ADD_FAILURE() << "no exception from part " << thrower;
    } catch (const std::out_of_range& e) {
      EXPECT_EQ(e.what(), "part " + std::to_string(thrower));
    }
    EXPECT_EQ(running.load(), 0) << "part " << thrower;
    EXPECT_LE(finished.load(), 3);
  }
  // Without a throw, every part runs once.
  std::atomic<int> mask{0};
  RunInParts(5, [&](size_t k) { mask |= 1 << k; });
  EXPECT_EQ(mask.load(), 31);
  RunInParts(0, [&](size_t) { mask = -1; });
  EXPECT_EQ(mask.load(), 31);
}

}  // namespace
}  // namespace zelvor
