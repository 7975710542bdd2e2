// zelvor-cli calc --N 100000 end to end, one process a run, in the formats
// without converged values (table) and with them (json, csv --converged):
// the converged values and their assessment should cost json at most half
// again what table costs. `cpu` is the run's processor time, all threads.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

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

void BM_Calc(benchmark::State& state, std::vector<std::string> format) {
  std::vector<std::string> args = {ZELVOR_CLI, "calc", "--N", "100000"};
  args.insert(args.end(), format.begin(), format.end());
  if (state.range(0) > 0) args.insert(args.end(), {"--threads", std::to_string(state.range(0))});
  const double before = ChildrenCpuSeconds();
  for (auto _ : state) {
    if (!Run(args)) {
      state.SkipWithError("zelvor-cli failed");
      return;
    }
  }
  state.counters["cpu"] = benchmark::Counter((ChildrenCpuSeconds() - before) / static_cast<double>(state.iterations()));
}

BENCHMARK_CAPTURE(BM_Calc, table, std::vector<std::string>{"--format", "table"})
    ->Arg(0)->Arg(1)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Calc, json, std::vector<std::string>{"--format", "json"})
    ->Arg(0)->Arg(1)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Calc, csv_converged, std::vector<std::string>{"--format", "csv", "--converged"})
    ->Arg(0)->Arg(1)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
