// zelvor-cli calc --N 100000 end to end, one process a run, in the formats
// without converged values (table) and with them (json, csv --converged),
// on every core and on one thread: the converged values should cost json at
// most half again what table costs. `cpu` is a run's processor time, all its
// threads. Run with --benchmark_repetitions=N: the ratios at the end are
// those of the fastest of N, the runs least disturbed by other work.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "bench/gif/Fastest.h"

extern char** environ;

namespace {

double ChildrenCpuSeconds() {
  rusage u{};
  getrusage(RUSAGE_CHILDREN, &u);
  return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) * 1e-6;
}

bool Run(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  pid_t pid;
  const int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return false;
  int status = 0;
  return waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

void BM_Calc(benchmark::State& state, std::vector<std::string> format, int threads) {
  std::vector<std::string> args = {ZELVOR_CLI, "calc", "--N", "100000"};
  args.insert(args.end(), format.begin(), format.end());
  if (threads > 0) args.insert(args.end(), {"--threads", std::to_string(threads)});
  const double before = ChildrenCpuSeconds();
  for (auto _ : state) {
    if (!Run(args)) {
      state.SkipWithError("zelvor-cli failed");
      return;
    }
  }
  state.counters["cpu"] = benchmark::Counter((ChildrenCpuSeconds() - before) / static_cast<double>(state.iterations()));
}

const std::vector<std::string> kTable = {"--format", "table"};
const std::vector<std::string> kJson = {"--format", "json"};
const std::vector<std::string> kCsv = {"--format", "csv", "--converged"};

BENCHMARK_CAPTURE(BM_Calc, table_all_cores, kTable, 0)->UseRealTime()->Unit(benchmark::kMillisecond)
    ->ComputeStatistics("min", zelvor::bench::Fastest);
BENCHMARK_CAPTURE(BM_Calc, json_all_cores, kJson, 0)->UseRealTime()->Unit(benchmark::kMillisecond)
    ->ComputeStatistics("min", zelvor::bench::Fastest);
BENCHMARK_CAPTURE(BM_Calc, csv_converged_all_cores, kCsv, 0)->UseRealTime()->Unit(benchmark::kMillisecond)
    ->ComputeStatistics("min", zelvor::bench::Fastest);
BENCHMARK_CAPTURE(BM_Calc, table_one_thread, kTable, 1)->UseRealTime()->Unit(benchmark::kMillisecond)
    ->ComputeStatistics("min", zelvor::bench::Fastest);
BENCHMARK_CAPTURE(BM_Calc, json_one_thread, kJson, 1)->UseRealTime()->Unit(benchmark::kMillisecond)
    ->ComputeStatistics("min", zelvor::bench::Fastest);
BENCHMARK_CAPTURE(BM_Calc, csv_converged_one_thread, kCsv, 1)->UseRealTime()->Unit(benchmark::kMillisecond)
    ->ComputeStatistics("min", zelvor::bench::Fastest);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  zelvor::bench::RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  std::printf("\njson over table (real time):  all cores %.2fx, one thread %.2fx\n",
              reporter.Ratio("BM_Calc/json_all_cores", "BM_Calc/table_all_cores"),
              reporter.Ratio("BM_Calc/json_one_thread", "BM_Calc/table_one_thread"));
  std::printf("csv --converged over table:  all cores %.2fx, one thread %.2fx\n",
              reporter.Ratio("BM_Calc/csv_converged_all_cores", "BM_Calc/table_all_cores"),
              reporter.Ratio("BM_Calc/csv_converged_one_thread", "BM_Calc/table_one_thread"));
  benchmark::Shutdown();
  return 0;
}
