// Literal coefficient against the production sweep: N = 20 energies of the
// default sweep at n = 10^6 steps, on one thread and on every core.
//
//   sweep_bench --benchmark_min_time=...  (Release build)
//
// The summary line after the table gives the speed-ups over the literal one.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "model/Kive.h"
#include "model/KiveKernel.h"
#include "model/Sweep.h"

namespace zelvor {
namespace {

EmissionParams BenchParams() {
  EmissionParams p;
  p.m_N = 20;
  p.m_iterations = 1000000;
  return p;
}

unsigned AllCores() {
  const unsigned n = std::thread::hardware_concurrency();
  return n == 0 ? 1 : n;
}

void BM_Reference(benchmark::State& state) {
  const EmissionParams p = BenchParams();
  const SweepPlan plan = PlanSweep(p.m_Ep0, p.m_EpN, p.m_N);
  for (auto _ : state) {
    for (float Ep : plan.energies) benchmark::DoNotOptimize(KiveReference(p, Ep));
  }
  state.counters["points"] = static_cast<double>(p.m_N);
}

void BM_Sweep(benchmark::State& state) {
  const EmissionParams p = BenchParams();
  SweepOptions options;
  options.threads = static_cast<unsigned>(state.range(0));
  for (auto _ : state) benchmark::DoNotOptimize(RunSweep(p, SweepState{}, options));
  state.counters["threads"] = static_cast<double>(options.threads);
}

BENCHMARK(BM_Reference)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_Sweep)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Arg(1)
    ->Arg(static_cast<int64_t>(AllCores()));

// Keeps the real time of every run so the speed-ups can be printed at the end.
class SummaryReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs) {
      if (r.run_type != Run::RT_Iteration || r.iterations == 0) continue;
      seconds_[r.benchmark_name()] = r.GetAdjustedRealTime() / 1e3;  // ms to s
    }
    ConsoleReporter::ReportRuns(runs);
  }

  void Summary() const {
    const auto ref = Find("BM_Reference");
    const auto one = Find("BM_Sweep/1");
    const auto all = Find("BM_Sweep/" + std::to_string(AllCores()));
    if (ref <= 0) return;
    std::printf("speed-up over the literal coefficient: one thread %.2fx", one > 0 ? ref / one : 0.0);
    if (AllCores() > 1 && all > 0) {
      std::printf(", %u threads %.2fx (%.2fx over one thread)", AllCores(), ref / all, one / all);
    }
    std::printf("\n");
  }

 private:
  double Find(const std::string& prefix) const {
    for (const auto& [name, s] : seconds_) {
      if (name.rfind(prefix, 0) == 0 &&
          (name.size() == prefix.size() || name[prefix.size()] == '/')) {
        return s;
      }
    }
    return 0;
  }
  std::map<std::string, double> seconds_;
};

}  // namespace
}  // namespace zelvor

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  zelvor::SummaryReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.Summary();
  benchmark::Shutdown();
  return 0;
}
