// The broadcast grid behind zelvor.coefficient, in an embedded Python:
//  - a parameter study (381 energies by 11 barrier heights, n = 1000) in one
//    call, against one call per height as a Python loop makes them;
//  - one call on many float64 energies, with the memory it takes beyond its
//    input: peak_growth_MiB against result_MiB (target: no more than the
//    result, which is written in place);
//  - the converged values, as coefficient(method="converged") and as
//    converged() with bounds and statuses, on 2e4 and 1e7 energies: time and
//    peak memory side by side;
//  - the named curve of the converged theory (model_yield, export) on the
//    same energies: one preparation per call, so within a few times the grid.
//
//   python_grid_bench --benchmark_repetitions=3
#include <benchmark/benchmark.h>
#include <pybind11/embed.h>
#include <pybind11/numpy.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include <vector>

#include "models/NamedCurve.h"
#include "python/Grid.h"

namespace py = pybind11;
using namespace py::literals;

namespace zelvor::python {
namespace {

py::module_ Numpy() { return py::module_::import("numpy"); }

GridRequest Request(py::object energies, py::object W, int iterations) {
  GridRequest r;
  r.energies = std::move(energies);
  r.Eo = py::float_(100.0);
  r.Ef = py::float_(7.04);
  r.W = std::move(W);
  r.phase = py::float_(12.0);
  r.iterations = py::int_(iterations);
  return r;
}

void BM_StudyInOneCall(benchmark::State& state) {
  const py::module_ np = Numpy();
  const py::object E = np.attr("arange")(100.0, 2001.0, 5.0).attr("reshape")(-1, 1);
  const GridRequest request = Request(E, np.attr("arange")(9.0, 14.5, 0.5), 1000);
  for (auto _ : state) benchmark::DoNotOptimize(ComputeGrid(request).value.ptr());
  state.SetItemsProcessed(state.iterations() * 381 * 11);
}
BENCHMARK(BM_StudyInOneCall)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_StudyCallPerHeight(benchmark::State& state) {
  const py::module_ np = Numpy();
  const py::object E = np.attr("arange")(100.0, 2001.0, 5.0);
  for (auto _ : state) {
    for (int k = 0; k < 11; ++k) {
      benchmark::DoNotOptimize(ComputeGrid(Request(E, py::float_(9.0 + 0.5 * k), 1000)).value.ptr());
    }
  }
  state.SetItemsProcessed(state.iterations() * 381 * 11);
}
BENCHMARK(BM_StudyCallPerHeight)->Unit(benchmark::kMillisecond)->UseRealTime();

// The process's resident and peak resident memory, KiB, from /proc/self/status.
int64_t StatusKiB(const char* field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind(field, 0) == 0) return std::strtoll(line.c_str() + std::strlen(field), nullptr, 10);
  }
  return -1;
}

// Starts the peak afresh from what is resident now (Linux 4.0 and later).
void ResetPeak() { std::ofstream("/proc/self/clear_refs") << "5"; }

void BM_ManyEnergies(benchmark::State& state) {
  const int64_t n = state.range(0);
  const py::object E = Numpy().attr("linspace")(100.0, 2000.0, n);  // float64, as NumPy makes them
  const GridRequest request = Request(E, py::float_(12.04), 10);
  ResetPeak();
  const int64_t before = StatusKiB("VmRSS:");
  for (auto _ : state) benchmark::DoNotOptimize(ComputeGrid(request).value.ptr());
  state.counters["peak_growth_MiB"] = static_cast<double>(StatusKiB("VmHWM:") - before) / 1024;
  state.counters["result_MiB"] = static_cast<double>(n) * 4 / (1 << 20);
  state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_ManyEnergies)->Arg(10'000'000)->Unit(benchmark::kMillisecond)->UseRealTime();

// range(1): 0 for coefficient(method="converged"), 1 for converged().
void BM_Converged(benchmark::State& state) {
  const int64_t n = state.range(0);
  const py::object E = Numpy().attr("linspace")(100.0, 2000.0, n);
  GridRequest request = Request(E, py::float_(12.04), 10);
  request.converged = true;
  request.withErrors = state.range(1) != 0;
  ResetPeak();
  const int64_t before = StatusKiB("VmRSS:");
  for (auto _ : state) benchmark::DoNotOptimize(ComputeGrid(request).value.ptr());
  state.counters["peak_growth_MiB"] = static_cast<double>(StatusKiB("VmHWM:") - before) / 1024;
  state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_Converged)->ArgsProduct({{20'000, 10'000'000}, {0, 1}})->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_NamedCurveConverged(benchmark::State& state) {
  const size_t n = static_cast<size_t>(state.range(0));
  models::NamedCurve curve;
  if (!models::MakeNamedCurve("converged", models::Backscatter::None, {}, curve).empty()) {
    state.SkipWithError("no curve");
    return;
  }
  std::vector<double> E(n);
  for (size_t k = 0; k < n; ++k) E[k] = 100.0 + 1900.0 * static_cast<double>(k) / static_cast<double>(n - 1);
  std::vector<models::YieldValue> y(n);
  models::CurveRunOptions options;
  options.threads = 0;
  for (auto _ : state) {
    curve.Prepare();  // as model_yield and export make the curve afresh
    benchmark::DoNotOptimize(curve.Many(E.data(), y.data(), n, options));
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(n));
}
BENCHMARK(BM_NamedCurveConverged)->Arg(20'000)->Arg(10'000'000)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace zelvor::python

int main(int argc, char** argv) {
  py::scoped_interpreter python;
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
