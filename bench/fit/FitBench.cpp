// Fitting W, Ef, phase and Eo of the eroded copper curve at normal incidence
// over 250..1000 eV, 400 integration steps, 16 starts, profile-likelihood
// intervals included: on every core and on one thread. The target is under
// 2 s on every core with an RMS of at most 0.02; with W locked at 14 (the
// default 100 steps) the RMS reaches 0.01673. The time and the model
// evaluations are printed. Run a Release build:
//
//   fit_bench --benchmark_repetitions=3
//
// The test data come from ZELVOR_SHARED_DIR (environment, else the build's
// setting).
#include <benchmark/benchmark.h>

#include <optional>
#include <thread>

#include "CopperCurves.h"
#include "fit/Fit.h"

namespace zelvor::fit {
namespace {

unsigned AllCores() {
  const unsigned n = std::thread::hardware_concurrency();
  return n == 0 ? 1 : n;
}

void FitCopper(benchmark::State& state, bool lockedW) {
  const std::optional<curves::MeasuredCurve> curve = bench::CopperAtNormalIncidence(state);
  if (!curve) return;
  EmissionParams start;
  start.m_iterations = 400;
  FitOptions options;
  if (lockedW) {
    start.m_iterations = 100;
    start.m_W = 14;
    options.free = {Param::Ef, Param::phase, Param::Eo};
  }
  options.from = 250;
  options.to = 1000;
  options.starts = 16;
  options.threads = static_cast<unsigned>(state.range(0));
  std::optional<FitResult> r;
  for (auto _ : state) {
    r = Fit(*curve, start, options);
    benchmark::DoNotOptimize(r);
  }
  if (!r) return;
  state.counters["threads"] = static_cast<double>(options.threads);
  state.counters["evaluations"] = static_cast<double>(r->evaluations);
  state.counters["points"] = r->points;
  state.counters["rms"] = r->rms;
  state.counters["converged"] = r->converged ? 1 : 0;
  state.counters["starts"] = r->startsRun;
  state.counters["intervals"] = static_cast<double>(r->interval.size());
  state.counters["W"] = r->params.m_W;
  state.counters["Ef"] = r->params.m_Ef;
  state.counters["phase"] = r->params.m_phase;
  state.counters["Eo"] = r->params.m_Eo;
}

void BM_FitCopper(benchmark::State& state) { FitCopper(state, false); }
void BM_FitCopperW14(benchmark::State& state) { FitCopper(state, true); }

BENCHMARK(BM_FitCopper)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1)
    ->Arg(static_cast<int64_t>(AllCores()))
    ->Arg(1);
BENCHMARK(BM_FitCopperW14)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1)
    ->Arg(static_cast<int64_t>(AllCores()));

}  // namespace
}  // namespace zelvor::fit

BENCHMARK_MAIN();
