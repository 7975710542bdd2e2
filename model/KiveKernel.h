#pragma once
// The coefficient at many primary energies at once, with the same bits as
// KiveReference at each of them.
//
// Everything that does not depend on the primary energy (the nodes, the
// first factors, (E - Ef)^2, the Ep-free parts of the second factors and the
// whole l = 0 term) is computed once per block of nodes and shared by every
// energy; each energy then carries its own trapezoid sums through the block
// in node order, so its arithmetic is exactly the literal one. The powers
// and the term loop take the fastest path this machine allows
// (model/KivePow.h); every path gives the same bits.
#include <atomic>
#include <cstddef>
#include <cstdint>

#include "model/Params.h"

namespace zelvor {

// Nodes of one integration: i = 0 .. n, none when n < 0. 64-bit, since
// n = INT32_MAX has 2^31 of them.
inline int64_t NodeCount(int32_t n) { return n < 0 ? 0 : static_cast<int64_t>(n) + 1; }

// Writes `count` successive nodes starting at E (widened to double) and
// returns the node after them: each is the float sum of the previous and dE.
float WalkNodes(float E, float dE, double* out, size_t count);

// The most nodes one block holds.
inline constexpr int64_t kMaxBlockNodes = 65536;

class ThreadTeam;

struct KiveBatchOptions {
  unsigned threads = 1;                       // team size, the caller included
  const std::atomic<bool>* cancel = nullptr;  // checked every few hundred nodes
  std::atomic<int32_t>* done = nullptr;       // += energies finished
  std::atomic<int32_t>* permille = nullptr;   // thousandths of the work done
  int64_t blockNodes = 0;                     // 0: chosen here; tests set small ones
  // Runs the batch when given and threads > 1 (its size then counts, not
  // `threads`): callers of many batches keep one team for all, used by one
  // call at a time. Without it a batch starts its own team, or none for one
  // thread: a one-thread call shares nothing with any other.
  ThreadTeam* team = nullptr;
};

// K[k] <- the coefficient at Ep[k] for k < count. Returns false when
// cancelled; K is then incomplete.
bool KiveBatch(const EmissionParams& p, const float* Ep, float* K, size_t count,
               const KiveBatchOptions& options);

}  // namespace zelvor
