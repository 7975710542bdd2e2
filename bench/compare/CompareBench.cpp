// The whole comparison of the eroded copper curve at normal incidence over
// 250..1000 eV with copper's constants: every model zelvor-cli compare fits,
// with intervals, on every core. The target is under 5 s. Run a Release
// build:
//
//   compare_bench --benchmark_repetitions=3
//
// The test data come from ZELVOR_SHARED_DIR (environment, else the build's
// setting).
#include <benchmark/benchmark.h>

#include <optional>
#include <vector>

#include "CopperCurves.h"
#include "fit/Compare.h"

namespace zelvor::fit {
namespace {

void BM_CompareCopper(benchmark::State& state) {
  const std::optional<curves::MeasuredCurve> curve = bench::CopperAtNormalIncidence(state);
  if (!curve) return;
  CompareRequest request;
  request.from = 250;
  request.to = 1000;
  request.solid = models::FindSolid("Cu");
  std::optional<std::vector<ModelFitResult>> r;
  for (auto _ : state) {
    r = CompareModels(*curve, request);
    benchmark::DoNotOptimize(r);
  }
  if (!r) return;
  double evaluations = 0;
  for (const ModelFitResult& f : *r) evaluations += static_cast<double>(f.engine.evaluations);
  state.counters["models"] = static_cast<double>(r->size());
  state.counters["evaluations"] = evaluations;
  state.counters["best_rms"] = r->front().engine.rms;
}
BENCHMARK(BM_CompareCopper)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(1);

}  // namespace
}  // namespace zelvor::fit

BENCHMARK_MAIN();
