#pragma once
// The energy sweep: N primary energies from Ep0, stepping by |EpN / N| with
// every sum rounded to float, and the coefficient at each of them.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "model/Params.h"

namespace zelvor {

// Working members of the calculation; they keep their values between runs.
struct SweepState {
  float m_step = 0.0f;
  float m_Ep = 0.0f;
  float m_K = 0.0f;
  int32_t m_count = 0;
};

// More points than this cannot be held together with their two reports, so a
// request beyond it is treated like an allocation that fails.
inline constexpr int32_t kMaxSweepPoints = 1 << 24;

// The energies of a sweep and the working members the loop leaves behind
// (m_K is not touched: only the coefficients write it).
struct SweepPlan {
  std::vector<float> energies;
  float m_step = 0.0f;
  float m_Ep = 0.0f;       // one step beyond the last energy
  int32_t m_count = 0;     // N + 1, or 1 when N < 1
};

// Throws std::bad_alloc when N is negative or above kMaxSweepPoints.
SweepPlan PlanSweep(float Ep0, float EpN, int32_t N);

class ThreadTeam;

struct SweepOptions {
  unsigned threads = 0;                          // 0: every core
  std::atomic<int32_t>* done = nullptr;          // points finished so far, if wanted
  const std::atomic<bool>* cancel = nullptr;     // set to stop early
  // Finer than `done` when a few points take long (they finish together):
  // thousandths of the whole work done so far, if wanted.
  std::atomic<int32_t>* permille = nullptr;
  ThreadTeam* team = nullptr;  // as KiveBatchOptions::team
};

struct SweepResult {
  std::vector<ResultPoint> points;
  SweepState state;
};

// Threads worth starting for `points` energies at `p` (`requested` 0: every
// core); below about kNodesPerThread node evaluations per thread, fewer.
inline constexpr double kNodesPerThread = 16384;
unsigned SweepThreads(const EmissionParams& p, size_t points, unsigned requested);

// The whole sweep for `p`, starting from the working members `before`.
// Returns nothing when cancelled; throws std::bad_alloc as PlanSweep does.
std::optional<SweepResult> RunSweep(const EmissionParams& p, const SweepState& before,
                                    const SweepOptions& options = {});

}  // namespace zelvor
