#pragma once
// The energy sweep: N primary energies from Ep0, stepping by |EpN / N| with
// every sum rounded to float, and the coefficient at each of them.
#include <atomic>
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

struct SweepOptions {
  unsigned threads = 0;                          // 0: every core
  std::atomic<int32_t>* done = nullptr;          // points finished so far, if wanted
  const std::atomic<bool>* cancel = nullptr;     // set to stop early
};

struct SweepResult {
  std::vector<ResultPoint> points;
  SweepState state;
};

// The whole sweep for `p`, starting from the working members `before`.
// Returns nothing when cancelled; throws std::bad_alloc as PlanSweep does.
std::optional<SweepResult> RunSweep(const EmissionParams& p, const SweepState& before,
                                    const SweepOptions& options = {});

}  // namespace zelvor
