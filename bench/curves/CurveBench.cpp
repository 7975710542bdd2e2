// Reading a measured curve of a million lines has to take well under a
// second, in file order or reversed (which the reader sorts), and finding the
// characteristic points of the computed curve has to stay interactive.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "curves/Characteristics.h"
#include "curves/MeasuredCurve.h"
#include "model/KiveKernel.h"

namespace {

// Lines like the copper files': an energy and yields at four angles.
std::string CurveText(int lines, bool reversed) {
  std::string text = "# generated\n0,0,20,40,60\n";
  char buf[32];
  for (int k = 0; k < lines; ++k) {
    const int i = reversed ? lines - 1 - k : k;
    const double E = 0.25 * i;
    text.append(buf, std::to_chars(buf, buf + sizeof buf, E).ptr);
    for (int a = 0; a < 4; ++a) {
      text += ',';
      const double y = 0.5 + 1.5 * (i % 1000) / 1000.0 + 0.01 * a;
      text.append(buf, std::to_chars(buf, buf + sizeof buf, y, std::chars_format::fixed, 3).ptr);
    }
    text += '\n';
  }
  return text;
}

void BM_ParseCurve(benchmark::State& state) {
  const std::string text = CurveText(static_cast<int>(state.range(0)), state.range(1) != 0);
  for (auto _ : state) {
    const auto curve = zelvor::curves::ParseCurve(text, "bench.csv", {1, 40, std::nullopt});
    benchmark::DoNotOptimize(curve.energy.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_ParseCurve)->Args({1000000, 0})->Args({1000000, 1})->Unit(benchmark::kMillisecond);

// The same through the file: opening, the bounded read and the parse.
void BM_ReadCurveFile(benchmark::State& state) {
  char path[] = "/tmp/zelvor-curve-bench-XXXXXX";
  const int fd = mkstemp(path);
  if (fd < 0) {
    state.SkipWithError("no temporary file");
    return;
  }
  close(fd);
  const std::string text = CurveText(static_cast<int>(state.range(0)), false);
  std::ofstream(path, std::ios::binary) << text;
  for (auto _ : state) {
    const auto curve = zelvor::curves::ReadCurveFile(path, {1, 40, std::nullopt});
    benchmark::DoNotOptimize(curve.energy.data());
  }
  std::remove(path);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_ReadCurveFile)->Arg(1000000)->Unit(benchmark::kMillisecond);

void BM_ModelCharacteristics(benchmark::State& state) {
  zelvor::EmissionParams p;
  p.m_phase = 11;  // with both crossings to refine
  p.m_iterations = static_cast<int32_t>(state.range(0));
  std::vector<float> E, K(20);
  for (int k = 0; k < 20; ++k) E.push_back(100.0f + 100.0f * static_cast<float>(k));
  zelvor::KiveBatchOptions options;
  zelvor::KiveBatch(p, E.data(), K.data(), E.size(), options);
  for (auto _ : state) {
    const auto c = zelvor::curves::ModelCharacteristics(p, 100, 2000, E, K, 1);
    benchmark::DoNotOptimize(c);
  }
}
BENCHMARK(BM_ModelCharacteristics)->Arg(100)->Arg(10000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
