#include <benchmark/benchmark.h>

#include <vector>

#include "model/Converged.h"
#include "model/Drift.h"
#include "model/Sweep.h"
#include "tests/support/ConvergedExact.h"

namespace {

// The integrals of one parameter set at the defaults: paid once per sweep.
void BM_PrepareConverged(benchmark::State& state) {
  const zelvor::EmissionParams p;
  for (auto _ : state) benchmark::DoNotOptimize(zelvor::PrepareConverged(p));
}
BENCHMARK(BM_PrepareConverged);

// A pole just below the range makes the quadrature cut many panels.
void BM_PrepareConvergedNearPole(benchmark::State& state) {
  zelvor::EmissionParams p;
  p.m_Ef = 12.0f;
  for (auto _ : state) benchmark::DoNotOptimize(zelvor::PrepareConverged(p));
}
BENCHMARK(BM_PrepareConvergedNearPole);

// One energy from prepared integrals: tens of nanoseconds.
void BM_ConvergedAt(benchmark::State& state) {
  const zelvor::ConvergedIntegrals c = zelvor::PrepareConverged(zelvor::EmissionParams{});
  float Ep = 200.0f;
  for (auto _ : state) {
    benchmark::DoNotOptimize(zelvor::ConvergedAt(c, Ep));
    Ep += 0.25f;
  }
}
BENCHMARK(BM_ConvergedAt);

// A sweep of 10^5 energies, on `threads` threads.
void BM_ConvergedSweep(benchmark::State& state) {
  zelvor::EmissionParams p;
  p.m_N = 100000;
  const zelvor::SweepPlan plan = zelvor::PlanSweep(p.m_Ep0, p.m_EpN, p.m_N);
  zelvor::ConvergedOptions o;
  o.threads = static_cast<unsigned>(state.range(0));
  for (auto _ : state) benchmark::DoNotOptimize(zelvor::ConvergedSweep(p, plan.energies, o));
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(plan.energies.size()));
}
BENCHMARK(BM_ConvergedSweep)->Arg(1)->Arg(4)->UseRealTime();

// The drift of 10^5 computed points, every one judged, at 100 steps (no
// warning: no advice to check) and at 3 (warned: the advice is computed).
void BM_AssessSweepDrift(benchmark::State& state) {
  zelvor::EmissionParams p;
  p.m_N = 100000;
  p.m_iterations = static_cast<int32_t>(state.range(0));
  const auto sweep = zelvor::RunSweep(p, zelvor::SweepState{});
  for (auto _ : state) benchmark::DoNotOptimize(zelvor::AssessSweepDrift(p, sweep->points));
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(sweep->points.size()));
}
BENCHMARK(BM_AssessSweepDrift)->Arg(100)->Arg(3)->UseRealTime()->Unit(benchmark::kMillisecond);

// A long sweep 1.1 meV from the pole, warned at 11 steps: each candidate that
// passes its sample is computed on all 30000 points (3e9 and 4.5e9 nodes)
// before it may be advised.
void BM_AssessLongSweepNearPole(benchmark::State& state) {
  const zelvor::EmissionParams p = zelvor::testing_support::LongSweepNearPole();
  const auto sweep = zelvor::RunSweep(p, zelvor::SweepState{});
  for (auto _ : state) benchmark::DoNotOptimize(zelvor::AssessSweepDrift(p, sweep->points));
}
BENCHMARK(BM_AssessLongSweepNearPole)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(2);

// A phase of 8.8e17 degrees: the angle is reduced in 256 bits before its sine.
void BM_PrepareConvergedHugePhase(benchmark::State& state) {
  using namespace zelvor::testing_support;
  const zelvor::EmissionParams p = ExactParams(ExactRow("phase 8.841997e17"));
  for (auto _ : state) benchmark::DoNotOptimize(zelvor::PrepareConverged(p));
}
BENCHMARK(BM_PrepareConvergedHugePhase);

}  // namespace

BENCHMARK_MAIN();
