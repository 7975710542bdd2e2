// The literal coefficient against the production sweep for N = 20 energies
// of the default sweep at n = 10^6 steps, on one thread and on every core.
// Run a Release build:
//
//   sweep_bench --benchmark_repetitions=5 --benchmark_enable_random_interleaving=true
//
// The last line gives the speed-ups over the literal computation, from the
// fastest repetition of each (the least disturbed by other load).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "model/Kive.h"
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

// The sweep done the literal way: one call per energy.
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
  state.counters["threads"] = static_cast<double>(SweepThreads(p, 20, options.threads));
}

BENCHMARK(BM_Reference)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_Sweep)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Arg(1)
    ->Arg(static_cast<int64_t>(AllCores()));

// Keeps the fastest real time of each benchmark for the closing summary.
class SummaryReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs) {
      if (r.run_type != Run::RT_Iteration || r.iterations == 0 || r.error_occurred) continue;
      const double ms = r.GetAdjustedRealTime();
      auto [it, fresh] = fastest_.emplace(r.run_name.function_name + "/" + r.run_name.args, ms);
      if (!fresh) it->second = std::min(it->second, ms);
    }
    ConsoleReporter::ReportRuns(runs);
  }

  void Summary() const {
    const double ref = Find("BM_Reference/");
    const double one = Find("BM_Sweep/1");
    const double all = Find("BM_Sweep/" + std::to_string(AllCores()));
    if (ref <= 0 || one <= 0) return;
    std::printf("fastest runs: literal %.0f ms, one thread %.0f ms", ref, one);
    if (AllCores() > 1 && all > 0) std::printf(", %u threads %.0f ms", AllCores(), all);
    std::printf("\nspeed-up over the literal computation: one thread %.2fx", ref / one);
    if (AllCores() > 1 && all > 0) {
      std::printf(", %u threads %.2fx (%.2fx over one thread)", AllCores(), ref / all, one / all);
    }
    std::printf("\n");
  }

 private:
  double Find(const std::string& name) const {
    const auto it = fastest_.find(name);
    return it == fastest_.end() ? 0 : it->second;
  }
  std::map<std::string, double> fastest_;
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
