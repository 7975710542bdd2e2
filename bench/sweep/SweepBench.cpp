// The production sweep against the literal coefficient and against this
// machine's own limit for many threads. Run a Release build:
//
//   sweep_bench --benchmark_repetitions=5 --benchmark_enable_random_interleaving=true
//
// The closing table, from the fastest repetition of each benchmark (the
// least disturbed by other load), gives side by side:
//  - N = 20 energies at n = 10^6 steps on one thread against the literal
//    computation of the same points (target: at least 12x);
//  - the machine's limit: a loop of library powers run as k separate
//    processes at once, k = every core, against one such process alone;
//    k processes doing k times the work of one in the same time would be k;
//  - the sweep's speed-up on k threads over one thread, at N = 20, n = 10^6
//    and at N = 10^6, n = 100, and each as a share of that limit (target: at
//    least 80 %).
//  - a sweep on a team kept across calls against one whose team is started
//    for the call, on every core, for a short sweep (N = 20, n = 10^4) and
//    the two above.
// Other load on the machine lowers the limit and the speed-ups alike; repeat.
#include <benchmark/benchmark.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "base/ThreadTeam.h"
#include "model/Kive.h"
#include "model/KivePow.h"
#include "model/Sweep.h"

extern char** environ;

namespace zelvor {
namespace {

EmissionParams BenchParams(int32_t N, int32_t n) {
  EmissionParams p;
  p.m_N = N;
  p.m_iterations = n;
  return p;
}

unsigned AllCores() {
  const unsigned n = std::thread::hardware_concurrency();
  return n == 0 ? 1 : n;
}

// The sweep done the literal way: one call per energy.
void BM_Reference(benchmark::State& state) {
  const EmissionParams p = BenchParams(20, 1000000);
  const SweepPlan plan = PlanSweep(p.m_Ep0, p.m_EpN, p.m_N);
  for (auto _ : state) {
    for (float Ep : plan.energies) benchmark::DoNotOptimize(KiveReference(p, Ep));
  }
}

// Arguments: N, n, threads.
void BM_Sweep(benchmark::State& state) {
  const EmissionParams p =
      BenchParams(static_cast<int32_t>(state.range(0)), static_cast<int32_t>(state.range(1)));
  SweepOptions options;
  options.threads = static_cast<unsigned>(state.range(2));
  for (auto _ : state) benchmark::DoNotOptimize(RunSweep(p, SweepState{}, options));
  state.counters["threads"] = static_cast<double>(
      SweepThreads(p, static_cast<size_t>(p.m_N), options.threads));
}

BENCHMARK(BM_Reference)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_Sweep)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Args({20, 1000000, 1})
    ->Args({20, 1000000, static_cast<int64_t>(AllCores())})
    ->Args({1000000, 100, 1})
    ->Args({1000000, 100, static_cast<int64_t>(AllCores())})
    ->Args({20, 10000, static_cast<int64_t>(AllCores())});

// The same sweep on a team the caller keeps across calls (as a caller of
// many sweeps does), against BM_Sweep's team started for each call.
// Arguments: N, n, threads.
void BM_SweepKeptTeam(benchmark::State& state) {
  const EmissionParams p =
      BenchParams(static_cast<int32_t>(state.range(0)), static_cast<int32_t>(state.range(1)));
  ThreadTeam team(static_cast<unsigned>(state.range(2)));
  SweepOptions options;
  options.threads = static_cast<unsigned>(state.range(2));
  options.team = &team;
  for (auto _ : state) benchmark::DoNotOptimize(RunSweep(p, SweepState{}, options));
  state.counters["threads"] = static_cast<double>(team.size());
}

BENCHMARK(BM_SweepKeptTeam)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Args({20, 1000000, static_cast<int64_t>(AllCores())})
    ->Args({1000000, 100, static_cast<int64_t>(AllCores())})
    ->Args({20, 10000, static_cast<int64_t>(AllCores())});

// What one process of the machine-limit measurement does: library powers
// of arguments like the sweep's, in a loop of fixed length.
int PowLoop() {
  volatile double sink = 0;
  double sum = 0;
  for (int k = 0; k < 12000000; ++k) {
    const double x = 1200.0 + static_cast<double>(k & 65535) * 0.37;
    sum += std::pow(x, 0.5) + std::pow(x, 1.5);
  }
  sink = sum;
  (void)sink;
  return 0;
}

// Wall time of `k` pow-loop processes started together, in seconds.
double PowProcesses(unsigned k) {
  char self[4096];
  const ssize_t len = readlink("/proc/self/exe", self, sizeof self - 1);
  if (len <= 0) return 0;
  self[len] = '\0';
  char flag[] = "--pow-loop";
  char* argv[] = {self, flag, nullptr};
  const auto start = std::chrono::steady_clock::now();
  std::vector<pid_t> children;
  for (unsigned i = 0; i < k; ++i) {
    pid_t pid;
    if (posix_spawn(&pid, self, nullptr, nullptr, argv, environ) == 0) children.push_back(pid);
  }
  bool ok = children.size() == k;
  for (pid_t pid : children) {
    int status = 0;
    ok = waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0 && ok;
  }
  if (!ok) return 0;
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Argument: k, the number of pow-loop processes started together.
void BM_PowProcesses(benchmark::State& state) {
  const auto k = static_cast<unsigned>(state.range(0));
  for (auto _ : state) {
    const double s = PowProcesses(k);
    if (s <= 0) {
      state.SkipWithError("could not run the pow-loop processes");
      break;
    }
    state.SetIterationTime(s);
  }
}

BENCHMARK(BM_PowProcesses)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Arg(1)
    ->Arg(static_cast<int64_t>(AllCores()));

// Keeps the fastest real time of each benchmark for the closing summary.
class SummaryReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs) {
      if (r.error_occurred) continue;
      const double ms = r.GetAdjustedRealTime();  // the manual time where one is set
      const std::string name = r.run_name.function_name + "/" + r.run_name.args;
      if (r.run_type == Run::RT_Aggregate) {
        // With only aggregates reported, the medians stand in.
        if (r.aggregate_name == "median") median_[name] = ms;
        continue;
      }
      if (r.iterations == 0) continue;
      auto [it, fresh] = fastest_.emplace(name, ms);
      if (!fresh) it->second = std::min(it->second, ms);
    }
    ConsoleReporter::ReportRuns(runs);
  }

  void Summary() const {
    const unsigned k = AllCores();
    const std::string all = std::to_string(k);
    const double ref = Find("BM_Reference/");
    const double one = Find("BM_Sweep/20/1000000/1");
    const double many = Find("BM_Sweep/20/1000000/" + all);
    const double oneBig = Find("BM_Sweep/1000000/100/1");
    const double manyBig = Find("BM_Sweep/1000000/100/" + all);
    std::printf("\nfastest runs (medians when only aggregates are reported), real time:\n");
    if (ref > 0) std::printf("  literal, N = 20, n = 10^6:            %9.1f ms\n", ref);
    std::printf("  sweep,   N = 20, n = 10^6, 1 thread:   %9.1f ms\n", one);
    std::printf("  sweep,   N = 20, n = 10^6, %2u threads: %9.1f ms\n", k, many);
    std::printf("  sweep,   N = 10^6, n = 100, 1 thread:  %9.1f ms\n", oneBig);
    std::printf("  sweep,   N = 10^6, n = 100, %2u threads:%9.1f ms\n", k, manyBig);
    for (const char* shape : {"20/10000/", "20/1000000/", "1000000/100/"}) {
      const double started = Find("BM_Sweep/" + std::string(shape) + all);
      const double kept = Find("BM_SweepKeptTeam/" + std::string(shape) + all);
      if (started > 0 && kept > 0) {
        std::printf("  sweep,   N/n = %-13s%2u threads, team kept: %9.2f ms, started per call: %9.2f ms\n", shape,
                    k, kept, started);
      }
    }
    if (ref > 0 && one > 0) {
      std::printf("one thread over the literal computation (N = 20, n = 10^6): %.2fx\n", ref / one);
    }
    if (k < 2) return;
    const double loneLoop = Find("BM_PowProcesses/1");
    const double manyLoops = Find("BM_PowProcesses/" + all);
    const double limit = loneLoop > 0 && manyLoops > 0 ? k * loneLoop / manyLoops : 0;
    std::printf("machine limit, %u pow-loop processes at once: %.2fx\n", k, limit);
    auto share = [&](const char* what, double t1, double tk) {
      if (t1 <= 0 || tk <= 0) return;
      const double speedup = t1 / tk;
      std::printf("%s: %u threads %.2fx over one thread", what, k, speedup);
      if (limit > 0) std::printf(", %.0f %% of the machine limit", 100 * speedup / limit);
      std::printf("\n");
    };
    share("N = 20, n = 10^6 ", one, many);
    share("N = 10^6, n = 100", oneBig, manyBig);
  }

 private:
  double Find(const std::string& name) const {
    if (const auto it = fastest_.find(name); it != fastest_.end()) return it->second;
    const auto it = median_.find(name);
    return it == median_.end() ? 0 : it->second;
  }
  std::map<std::string, double> fastest_;
  std::map<std::string, double> median_;
};

}  // namespace
}  // namespace zelvor

int main(int argc, char** argv) {
  if (argc == 2 && std::strcmp(argv[1], "--pow-loop") == 0) return zelvor::PowLoop();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  std::printf("kernel path: %s\n", zelvor::ActiveKernelPath() == zelvor::KernelPath::Avx2  ? "avx2"
                                   : zelvor::ActiveKernelPath() == zelvor::KernelPath::Fma ? "fma"
                                                                                          : "plain");
  zelvor::SummaryReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.Summary();
  benchmark::Shutdown();
  return 0;
}
