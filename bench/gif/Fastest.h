#pragma once
// The picture benchmarks report ratios of their fastest repetitions: the one
// least disturbed by other work on the machine.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

namespace zelvor::bench {

// A "min" statistic for ComputeStatistics.
inline double Fastest(const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); }

// Keeps one figure a benchmark, by name: the "min" aggregate when repeated,
// else the run itself.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const auto& r : runs) {
      if (r.error_occurred) continue;
      const bool single = r.run_type == Run::RT_Iteration && r.repetitions <= 1;
      const bool fastest = r.run_type == Run::RT_Aggregate && r.aggregate_name == "min";
      if (single || fastest) times[r.run_name.function_name] = r.GetAdjustedRealTime();
    }
    ConsoleReporter::ReportRuns(runs);
  }
  // slow's time over fast's; 0 when either did not run.
  double Ratio(const std::string& slow, const std::string& fast) const {
    const auto s = times.find(slow), f = times.find(fast);
    return s == times.end() || f == times.end() ? 0.0 : s->second / f->second;
  }
  std::map<std::string, double> times;
};

}  // namespace zelvor::bench
