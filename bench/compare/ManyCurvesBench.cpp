// The five copper curves compared: one after another, each on every core,
// against all at once (CompareEach), the cores shared among them. The many-
// curve run should take no longer than the curves one after another. Run a
// Release build:
//
//   many_curves_bench --benchmark_repetitions=3
//
// The test data come from ZELVOR_SHARED_DIR (environment, else the build's
// setting).
#include <benchmark/benchmark.h>

#include <vector>

#include "CopperCurves.h"
#include "fit/Batch.h"
#include "fit/Compare.h"

namespace zelvor::fit {
namespace {

void BM_CompareCopperOneAfterAnother(benchmark::State& state) {
  const std::vector<curves::MeasuredCurve> curves = bench::CopperCurves();
  if (curves.empty()) return state.SkipWithError("no copper curves");
  for (auto _ : state) {
    for (const curves::MeasuredCurve& c : curves) benchmark::DoNotOptimize(CompareModels(c, CompareRequest{}));
  }
}
BENCHMARK(BM_CompareCopperOneAfterAnother)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(1);

void BM_CompareCopperAllAtOnce(benchmark::State& state) {
  const std::vector<curves::MeasuredCurve> curves = bench::CopperCurves();
  if (curves.empty()) return state.SkipWithError("no copper curves");
  for (auto _ : state) {
    benchmark::DoNotOptimize(CompareEach(curves.size(), [&curves](size_t k) { return curves[k]; }, CompareRequest{}));
  }
}
BENCHMARK(BM_CompareCopperAllAtOnce)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(1);

}  // namespace
}  // namespace zelvor::fit

BENCHMARK_MAIN();
