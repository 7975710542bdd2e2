/*
 * Turns the sweep parameters into a list of energies, has KiveBatch compute all their coefficients
 * in one call, then pairs the two by index. The plan's closing step, energy and count go into the
 * returned state, so the caller's earlier state is read but not changed.
 */
#include "model/Sweep.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <thread>

#include "model/KiveKernel.h"
#include "base/ThreadTeam.h"

namespace zelvor {

SweepPlan PlanSweep(float Ep0, float EpN, int32_t N) {
  if (N < 0 || N > kMaxSweepPoints) throw std::bad_alloc();
  SweepPlan plan;
  plan.energies.resize(static_cast<size_t>(N));
  plan.m_Ep = Ep0;
  plan.m_step = 0.0f;
  // N = 0 skips the division and leaves the step at 0.
  if (N >= 1) plan.m_step = static_cast<float>(std::fabs(static_cast<double>(EpN) / N));
  int32_t count = 1;
  for (; count <= N; ++count) {
    plan.energies[static_cast<size_t>(count - 1)] = plan.m_Ep;
    // Rounding at each addition makes later energies depend on all earlier ones, so Ep0 + k * step
    // could differ. Defaults give 100 to 2000, leaving m_Ep at 2100.
    plan.m_Ep = static_cast<float>(static_cast<double>(plan.m_Ep) + plan.m_step);
  }
  plan.m_count = count;
  return plan;
}

unsigned SweepThreads(const EmissionParams& p, size_t points, unsigned requested) {
  unsigned threads = requested != 0 ? requested : UsableCores();
  if (threads == 0) threads = 1;
  // Starting a thread costs about as much as a few thousand node evaluations.
  const double work = static_cast<double>(NodeCount(p.m_iterations)) * static_cast<double>(points);
  const double useful = std::max(1.0, work / kNodesPerThread);
  // The minimum is taken in double, so a huge quotient is capped before the cast; fractions
  // truncate, 2.9 giving 2 threads.
  return static_cast<unsigned>(std::min<double>(threads, useful));
}

std::optional<SweepResult> RunSweep(const EmissionParams& p, const SweepState& before,
                                    const SweepOptions& options) {
  SweepPlan plan = PlanSweep(p.m_Ep0, p.m_EpN, p.m_N);
  SweepResult result;
  result.points.resize(plan.energies.size());
  result.state.m_step = plan.m_step;
  result.state.m_Ep = plan.m_Ep;
  result.state.m_count = plan.m_count;
  // Survives when the sweep has no points; otherwise the last coefficient replaces it.
  result.state.m_K = before.m_K;
  std::vector<float> coeffs(plan.energies.size());
  KiveBatchOptions batch;
  batch.threads = SweepThreads(p, plan.energies.size(), options.threads);
  batch.team = options.team;
  batch.cancel = options.cancel;
  batch.done = options.done;
  batch.permille = options.permille;
  if (!KiveBatch(p, plan.energies.data(), coeffs.data(), coeffs.size(), batch)) return std::nullopt;
  // A cancel arriving as the batch completes still discards the result.
  if (options.cancel && options.cancel->load(std::memory_order_relaxed)) return std::nullopt;
  for (size_t k = 0; k < coeffs.size(); ++k) {
    result.points[k] = ResultPoint{plan.energies[k], coeffs[k]};
    result.state.m_K = coeffs[k];
  }
  return result;
}

}  // namespace zelvor
