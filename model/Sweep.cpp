#include "model/Sweep.h"

#include <cmath>
#include <new>

#include "model/Kive.h"

namespace zelvor {

SweepPlan PlanSweep(float Ep0, float EpN, int32_t N) {
  if (N < 0 || N > kMaxSweepPoints) throw std::bad_alloc();
  SweepPlan plan;
  plan.energies.resize(static_cast<size_t>(N));
  plan.m_Ep = Ep0;
  plan.m_step = 0.0f;
  if (N >= 1) plan.m_step = static_cast<float>(std::fabs(static_cast<double>(EpN) / N));
  int32_t count = 1;
  for (; count <= N; ++count) {
    plan.energies[static_cast<size_t>(count - 1)] = plan.m_Ep;
    plan.m_Ep = static_cast<float>(static_cast<double>(plan.m_Ep) + plan.m_step);
  }
  plan.m_count = count;
  return plan;
}

std::optional<SweepResult> RunSweep(const EmissionParams& p, const SweepState& before,
                                    const SweepOptions& options) {
  SweepPlan plan = PlanSweep(p.m_Ep0, p.m_EpN, p.m_N);
  SweepResult result;
  result.points.resize(plan.energies.size());
  result.state.m_step = plan.m_step;
  result.state.m_Ep = plan.m_Ep;
  result.state.m_count = plan.m_count;
  result.state.m_K = before.m_K;
  for (size_t k = 0; k < plan.energies.size(); ++k) {
    if (options.cancel && options.cancel->load(std::memory_order_relaxed)) return std::nullopt;
    const float K = KiveReference(p, plan.energies[k]);
    result.points[k] = ResultPoint{plan.energies[k], K};
    result.state.m_K = K;
    if (options.done) options.done->fetch_add(1, std::memory_order_relaxed);
  }
  return result;
}

}  // namespace zelvor
