// Composing the reports of a long sweep: the form appends them on every
// calculation, so N = 100000 has to stay in the milliseconds.
#include <benchmark/benchmark.h>

#include <vector>

#include "report/Report.h"

namespace {

std::vector<zelvor::ResultPoint> SweepLikePoints(int n) {
  std::vector<zelvor::ResultPoint> points(static_cast<size_t>(n));
  float E = 0.5f;
  for (int k = 0; k < n; ++k) {
    // Negative, single-digit and wide values all appear, as in real sweeps.
    const float K = (k % 7 == 0) ? -0.1172011f * static_cast<float>(k % 13) : 0.9180084f / (1.0f + E / 1000.0f);
    points[static_cast<size_t>(k)] = {E, K};
    E += 0.75f;
  }
  return points;
}

void BM_ComposeCalculationReport(benchmark::State& state) {
  const auto points = SweepLikePoints(static_cast<int>(state.range(0)));
  zelvor::EmissionParams p;
  p.m_N = static_cast<int32_t>(state.range(0));
  for (auto _ : state) {
    zelvor::ReportTexts r = zelvor::ComposeCalculationReport(p, points);
    benchmark::DoNotOptimize(r.screen.data());
    benchmark::DoNotOptimize(r.file.data());
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_ComposeCalculationReport)->Arg(20)->Arg(100000)->Unit(benchmark::kMillisecond);

void BM_FileReportBytes(benchmark::State& state) {
  const auto points = SweepLikePoints(static_cast<int>(state.range(0)));
  const std::string file = zelvor::ComposeCalculationReport(zelvor::EmissionParams{}, points).file;
  for (auto _ : state) {
    std::string bytes = zelvor::FileReportBytes(file);
    benchmark::DoNotOptimize(bytes.data());
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(file.size()));
}
BENCHMARK(BM_FileReportBytes)->Arg(100000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
