#pragma once
// The split scheduler of the fast coefficient: for few energies on many
// threads, the terms of each energy are split among the threads by node
// slices, stored, and summed per energy in node order by a second, much
// cheaper stage. The threads never meet: each task waits only for the
// tasks it reads from. Internal to model/ (see model/KiveBlocks.h).
#include <atomic>
#include <cstddef>
#include <cstdint>

#include "model/KiveBlocks.h"

namespace zelvor {
class ThreadTeam;
}

namespace zelvor::kernel {

// Nodes per block when split.
inline constexpr int64_t kSplitBlockNodes = 16384;

struct SplitJob {
  const Constants& c;
  const Energy* energies;
  size_t count;
  Blocks blocks;
  float firstNode;  // the node the walk starts from
  FillFn fill;
  stages::TermStages terms;
  const std::atomic<bool>* cancel;
  std::atomic<int32_t>* permille;  // raised as the sums go, if given
  double totalWork;                // node-energies of the whole call, for permille
  float* sums;                     // out: sums[3k + t] of terms 1, 2, 3 of energy k
  float* INT0;                     // out: the l = 0 sum
};

// Sums every energy's terms over every block of nodes on `team`. A chunk
// of energies whose sums are all NaN already (or a NaN l = 0 sum) skips
// the rest of its work: its coefficients are NaN whatever follows. False
// when cancelled; the sums are then incomplete.
bool SumSplit(const SplitJob& job, ThreadTeam& team);

}  // namespace zelvor::kernel
