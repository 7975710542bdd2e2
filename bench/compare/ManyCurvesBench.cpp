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

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "curves/MeasuredCurve.h"
#include "fit/Batch.h"
#include "fit/Compare.h"

namespace zelvor::fit {
namespace {

std::vector<curves::MeasuredCurve> CopperCurves() {
  const char* env = std::getenv("ZELVOR_SHARED_DIR");
  const std::filesystem::path dir = std::filesystem::path(env != nullptr ? env : ZELVOR_SHARED_DIR) / "testdata" / "sey";
  std::vector<curves::MeasuredCurve> out;
  for (const char* name : {"cu_1_eroded", "cu_1_heated", "cu_2_as-received", "cu_2_eroded", "cu_2_heated"}) {
    const std::filesystem::path p = dir / (std::string(name) + ".csv");
    if (!std::filesystem::exists(p)) return {};
    out.push_back(curves::ReadCurveFile(p.string()));
  }
  return out;
}

void BM_CompareCopperOneAfterAnother(benchmark::State& state) {
  const std::vector<curves::MeasuredCurve> curves = CopperCurves();
  if (curves.empty()) return state.SkipWithError("no copper curves");
  for (auto _ : state) {
    for (const curves::MeasuredCurve& c : curves) benchmark::DoNotOptimize(CompareModels(c, CompareRequest{}));
  }
}
BENCHMARK(BM_CompareCopperOneAfterAnother)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(1);

void BM_CompareCopperAllAtOnce(benchmark::State& state) {
  const std::vector<curves::MeasuredCurve> curves = CopperCurves();
  if (curves.empty()) return state.SkipWithError("no copper curves");
  for (auto _ : state) {
    benchmark::DoNotOptimize(CompareEach(curves.size(), [&curves](size_t k) { return curves[k]; }, CompareRequest{}));
  }
}
BENCHMARK(BM_CompareCopperAllAtOnce)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(1);

}  // namespace
}  // namespace zelvor::fit

BENCHMARK_MAIN();
