#include <benchmark/benchmark.h>

#include <vector>

#include "model/Converged.h"
#include "model/Sweep.h"

namespace {

// One point at the defaults: target a few tens of microseconds.
void BM_ConvergedPoint(benchmark::State& state) {
  const zelvor::EmissionParams p;
  float Ep = 200.0f;
  for (auto _ : state) {
    benchmark::DoNotOptimize(zelvor::Converged(p, Ep));
  }
}
BENCHMARK(BM_ConvergedPoint);

// A pole just below the range makes the quadrature cut many panels.
void BM_ConvergedNearPole(benchmark::State& state) {
  zelvor::EmissionParams p;
  p.m_Ef = 12.0f;
  for (auto _ : state) {
    benchmark::DoNotOptimize(zelvor::Converged(p, 1000.0f));
  }
}
BENCHMARK(BM_ConvergedNearPole);

// The default sweep of 20 points, on `threads` threads.
void BM_ConvergedSweep(benchmark::State& state) {
  const zelvor::EmissionParams p;
  const zelvor::SweepPlan plan = zelvor::PlanSweep(p.m_Ep0, p.m_EpN, p.m_N);
  zelvor::ConvergedOptions o;
  o.threads = static_cast<unsigned>(state.range(0));
  for (auto _ : state) {
    benchmark::DoNotOptimize(zelvor::ConvergedSweep(p, plan.energies, o));
  }
}
BENCHMARK(BM_ConvergedSweep)->Arg(1)->Arg(4)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
