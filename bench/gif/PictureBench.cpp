// Pictures end to end, one process a run, from a GIF file on disk:
//   ppm:  zelvor-cli picture big.gif --output big.ppm, against a giflib
//         program doing the same (zelvor_giflib_ppm, the same atomic writer)
//   info: zelvor-cli picture big.gif --info
// With --baseline_cli=PATH (an older zelvor-cli) both commands are also run
// with that build, and the ratios against it are printed. Outputs are
// checked to be identical before anything is timed. Run with
// --benchmark_repetitions=N to base the ratios on the fastest of N.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "bench/gif/Fastest.h"
#include "bench/gif/Pictures.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

std::string g_baseline;  // an older zelvor-cli, or empty
fs::path g_dir;

// Runs a program with its standard output sent to `out` (a path); returns
// its exit status, or -1 when it could not be run or was killed.
int Run(const std::vector<std::string>& args, const std::string& out = "/dev/null") {
  std::vector<char*> argv;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  pid_t pid;
  const int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return -1;
  int status = 0;
  if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

std::string ReadAll(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

struct Case {
  std::string name;
  fs::path gif;
};

std::vector<Case>& Cases() {
  static std::vector<Case> cases;
  return cases;
}

std::vector<std::string> PpmCommand(const std::string& program, const Case& c) {
  if (program == ZELVOR_GIFLIB_PPM) return {program, c.gif.string(), (g_dir / (c.name + ".ppm")).string()};
  return {program, "picture", c.gif.string(), "--output", (g_dir / (c.name + ".ppm")).string()};
}

std::vector<std::string> InfoCommand(const std::string& program, const Case& c) {
  return {program, "picture", c.gif.string(), "--info"};
}

void BM_Ppm(benchmark::State& state, std::string program, const Case* c) {
  const auto cmd = PpmCommand(program, *c);
  for (auto _ : state)
    if (Run(cmd) != 0) state.SkipWithError("the program failed");
}

void BM_Info(benchmark::State& state, std::string program, const Case* c) {
  const auto cmd = InfoCommand(program, *c);
  for (auto _ : state)
    if (Run(cmd) != 0) state.SkipWithError("the program failed");
}

// The same output from every program, or the benchmark would compare
// different work.
bool Agree(const Case& c) {
  const fs::path ppm = g_dir / (c.name + ".ppm");
  std::vector<std::pair<std::string, std::string>> ppms, infos;
  std::vector<std::string> programs = {ZELVOR_CLI, ZELVOR_GIFLIB_PPM};
  if (!g_baseline.empty()) programs.push_back(g_baseline);
  for (const auto& p : programs) {
    if (Run(PpmCommand(p, c)) != 0) return false;
    ppms.emplace_back(p, ReadAll(ppm));
    if (p == ZELVOR_GIFLIB_PPM) continue;
    const fs::path info = g_dir / "info.txt";
    if (Run(InfoCommand(p, c), info.string()) != 0) return false;
    infos.emplace_back(p, ReadAll(info));
  }
  for (const auto& [p, bytes] : ppms)
    if (bytes != ppms[0].second || bytes.empty()) {
      std::fprintf(stderr, "%s: the PPM of %s differs\n", c.name.c_str(), p.c_str());
      return false;
    }
  for (const auto& [p, text] : infos)
    if (text != infos[0].second || text.empty()) {
      std::fprintf(stderr, "%s: the --info of %s differs\n", c.name.c_str(), p.c_str());
      return false;
    }
  return true;
}


}  // namespace

int main(int argc, char** argv) {
  std::vector<char*> rest;
  for (int i = 0; i < argc; ++i) {
    if (std::strncmp(argv[i], "--baseline_cli=", 15) == 0)
      g_baseline = argv[i] + 15;
    else
      rest.push_back(argv[i]);
  }
  int n = static_cast<int>(rest.size());
  benchmark::Initialize(&n, rest.data());

  char dir[] = "/tmp/zelvor-picture-bench-XXXXXX";
  if (mkdtemp(dir) == nullptr) {
    std::perror("mkdtemp");
    return 1;
  }
  g_dir = dir;
  std::printf("Writing %dx%d pictures to %s and checking that the programs agree...\n", zelvor::bench::kWidth,
              zelvor::bench::kHeight, dir);
  for (const auto& s : zelvor::bench::Samples()) {
    if (s.name == "noise_interlaced") continue;  // three cases say enough
    Case c{s.name, g_dir / (s.name + ".gif")};
    std::ofstream(c.gif, std::ios::binary)
        .write(reinterpret_cast<const char*>(s.file.data()), static_cast<std::streamsize>(s.file.size()));
    if (!Agree(c)) {
      fs::remove_all(g_dir);
      return 1;
    }
    std::printf("  %-18s %9zu bytes, outputs identical\n", c.name.c_str(), s.file.size());
    Cases().push_back(c);
  }

  std::vector<std::pair<std::string, std::string>> programs = {{"zelvor", ZELVOR_CLI}};
  if (!g_baseline.empty()) programs.emplace_back("today", g_baseline);
  for (const auto& c : Cases()) {
    for (const auto& [label, program] : programs) {
      benchmark::RegisterBenchmark(("ppm/" + label + "/" + c.name).c_str(), BM_Ppm, program, &c)
          ->Unit(benchmark::kMillisecond)
          ->UseRealTime()
          ->ComputeStatistics("min", zelvor::bench::Fastest);
      benchmark::RegisterBenchmark(("info/" + label + "/" + c.name).c_str(), BM_Info, program, &c)
          ->Unit(benchmark::kMillisecond)
          ->UseRealTime()
          ->ComputeStatistics("min", zelvor::bench::Fastest);
    }
    benchmark::RegisterBenchmark(("ppm/giflib/" + c.name).c_str(), BM_Ppm, std::string(ZELVOR_GIFLIB_PPM), &c)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime()
        ->ComputeStatistics("min", zelvor::bench::Fastest);
  }
  zelvor::bench::RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);

  std::printf("\n%-18s %16s %16s %16s\n", "picture", "ppm giflib/ours", "ppm today/ours", "info today/ours");
  for (const auto& c : Cases()) {
    std::printf("%-18s %15.2fx %15.2fx %15.2fx\n", c.name.c_str(),
                reporter.Ratio("ppm/giflib/" + c.name, "ppm/zelvor/" + c.name),
                reporter.Ratio("ppm/today/" + c.name, "ppm/zelvor/" + c.name),
                reporter.Ratio("info/today/" + c.name, "info/zelvor/" + c.name));
  }
  if (g_baseline.empty()) std::printf("(no --baseline_cli given: the today columns are empty)\n");
  fs::remove_all(g_dir);
  benchmark::Shutdown();
  return 0;
}
