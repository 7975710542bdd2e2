// Deviation of the float coefficient from the converged one against the
// number of steps, for a few parameter sets. Usage: converged_drift_table [max_n]
#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "model/Converged.h"
#include "model/Drift.h"
#include "model/KiveKernel.h"
#include "model/Sweep.h"

namespace {

// The sets below are brace-initialised in member order: name, parameters, energies.
struct Set {
  const char* name;
  zelvor::EmissionParams p;
  std::vector<float> energies;  // empty: the parameters' own sweep
};

}  // namespace

int main(int argc, char** argv) {
  // Text that atof can't read gives 0, so each set then prints only its converged values and the
  // column heads.
  const double maxN = argc > 1 ? std::atof(argv[1]) : 1e7;
  std::vector<Set> sets;
  {
    Set s{"defaults, Ep = 200", {}, {200.0f}};
    sets.push_back(s);
  }
  {
    Set s{"defaults, sweep 100..2000", {}, {}};
    sets.push_back(s);
  }
  {
    Set s{"Ep0 200, EpN 1800, N 3", {}, {}};
    s.p.m_Ep0 = 200;
    s.p.m_EpN = 1800;
    s.p.m_N = 3;
    sets.push_back(s);
  }
  {
    Set s{"W 5, Ef 3, Eo 300, phase 45, Ep = 500, 1500", {}, {500.0f, 1500.0f}};
    s.p.m_W = 5;
    s.p.m_Ef = 3;
    s.p.m_Eo = 300;
    s.p.m_phase = 45;
    sets.push_back(s);
  }
  {
    Set s{"W 10, Ef 9, Eo 40, phase 30, Ep = 300, 1000", {}, {300.0f, 1000.0f}};
    s.p.m_W = 10;
    s.p.m_Ef = 9;
    s.p.m_Eo = 40;
    s.p.m_phase = 30;
    sets.push_back(s);
  }
  // Must stay ascending, since the loop stops at the first count above maxN: with 1000 the rows
  // are 10, 100, 300 and 1000.
  const int32_t steps[] = {10, 100, 300, 1000, 3000, 10000, 100000, 1000000, 10000000};
  for (Set& s : sets) {
    if (s.energies.empty()) s.energies = zelvor::PlanSweep(s.p.m_Ep0, s.p.m_EpN, s.p.m_N).energies;
    // Computed once per set, before the step counts vary, and reused as the reference for each
    // row.
    const auto conv = *zelvor::ConvergedSweep(s.p, s.energies);
    std::printf("%s\n  converged:", s.name);
    for (const auto& v : conv) std::printf(" %.10g (+-%.2g)", v.K, v.error);
    std::printf("\n  %10s %12s %12s %6s %6s %10s %12s\n", "n", "deviation", "truncation", "warn", "cause",
                "recommend", "its dev.");
    for (int32_t n : steps) {
      if (n > maxN) break;
      // Set before both calls below, so the batch is computed and judged at the same step count.
      s.p.m_iterations = n;
      std::vector<float> K(s.energies.size());
      zelvor::KiveBatchOptions o;
      o.threads = 6;
      zelvor::KiveBatch(s.p, s.energies.data(), K.data(), K.size(), o);
      std::vector<zelvor::ResultPoint> pts(K.size());
      // Point k pairs energy k with its coefficient, in the order of conv, which came from the
      // same energies.
      for (size_t k = 0; k < K.size(); ++k) pts[k] = {s.energies[k], K[k]};
      const auto a = *zelvor::AssessDrift(s.p, pts, conv);
      // Any cause other than the two rounding ones prints as "steps", even on rows where warn is
      // "no".
      const char* cause = a.cause == zelvor::DriftCause::FloatRounding   ? "round"
                          : a.cause == zelvor::DriftCause::ScaleRounding ? "scale"
                                                                          : "steps";
      // The field widths match those of the column heads above; change both together.
      std::printf("  %10" PRId32 " %12.3g %12.3g %6s %6s %10" PRId32 " %12.3g\n", n, a.deviation, a.truncation,
                  a.warn ? "yes" : "no", cause, a.recommendedSteps, a.recommendedDeviation);
      // Shows each finished row at once, even through a pipe, while larger step counts still run.
      std::fflush(stdout);
    }
  }
  return 0;
}
