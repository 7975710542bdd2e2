#include "base/ThreadTeam.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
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

}  // namespace
}  // namespace zelvor
