// How often the fit's 68.3 % intervals hold the truth. The truth is a model
// fitted to the eroded copper curve over 250..1000 eV; each replica is that
// model at copper's energies there plus Gaussian noise at the fit's residual
// deviation, refitted as the default command fits it. Prints, per case and
// parameter, the share of replicas whose interval holds the truth, and how
// many had no interval. A calibrated interval covers 60..77 % of 40..100
// replicas. The seed is fixed, so a run repeats to the bit:
//
//   fit_coverage [replicas (60)] [parallel fits (4)] [case name to run alone]
//
// The data come from ZELVOR_SHARED_DIR (environment, else the build's setting).
// With ZELVOR_COVERAGE_DETAIL set, each replica's values and intervals go to
// standard error; ZELVOR_COVERAGE_TRUTH=W,Ef,phase,Eo[,eta] draws the
// replicas at another truth (a point further along the theory's valley, say)
// in place of the fit's.
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "CopperCurves.h"
#include "curves/MeasuredCurve.h"
#include "fit/Fit.h"
#include "fit/ModelFit.h"

namespace zelvor::fit {
namespace {

struct Case {
  const char* title;
  const char* model;
  models::Backscatter backscatter;
  bool theoryFit = false;  // through fit::Fit, as zelvor-cli fit without --model
};

constexpr Case kCases[] = {
    {"theory, 4 free", "specified", models::Backscatter::None},
    {"theory + constant eta", "specified", models::Backscatter::Constant},
    {"theory, 4 free (fit::Fit)", "specified", models::Backscatter::None, true},
    {"theory + eta (fit::Fit)", "specified", models::Backscatter::Constant, true},
    {"Vaughan", "vaughan", models::Backscatter::None},
    {"SPARK3D-Vaughan", "spark3d-vaughan", models::Backscatter::None},
};

ModelFitRequest Request(const Case& c) {
  ModelFitRequest r;
  r.model = c.model;
  r.backscatter = c.backscatter;
  r.from = 250;
  r.to = 1000;
  r.engine.threads = 1;  // replicas run side by side; the bits do not depend on it
  return r;
}

// The theory's own fit, seen as a model fit: its names, values and engine figures.
std::optional<ModelFitResult> TheoryFit(const curves::MeasuredCurve& curve, const Case& c) {
  FitOptions o;
  o.from = 250;
  o.to = 1000;
  o.backscatter = c.backscatter != models::Backscatter::None;
  o.threads = 1;
  const std::optional<FitResult> r = Fit(curve, EmissionParams{}, o);
  if (!r) return std::nullopt;
  ModelFitResult m;
  m.free = r->names;
  for (size_t j = 0; j < r->names.size(); ++j) m.parameters.emplace_back(r->names[j], r->values[j]);
  m.engine.interval = r->interval;
  m.engine.converged = r->converged;
  m.engine.rms = r->rms;
  m.engine.points = r->points;
  m.engine.freeCount = static_cast<int>(r->names.size());
  double ss = 0;
  for (const FitResidual& e : r->residuals) ss += e.residual * e.residual;
  m.engine.cost = ss;
  m.curve.theory = r->params;
  if (r->backscatter) {
    m.curve.backscatter = models::Backscatter::Constant;
    m.curve.backscatterValues = {*r->backscatter};
  }
  return m;
}

std::optional<ModelFitResult> FitCase(const curves::MeasuredCurve& curve, const Case& c) {
  return c.theoryFit ? TheoryFit(curve, c) : FitNamedModel(curve, Request(c));
}


double ValueOf(const ModelFitResult& r, const std::string& name) {
  for (const auto& [n, v] : r.parameters) {
    if (n == name) return v;
  }
  return NAN;
}

// Within the interval, or within one of its pieces when it has two.
bool Holds(const Interval& in, double v) {
  if (in.pieces.empty()) return in.lo <= v && v <= in.hi;
  for (const auto& [lo, hi] : in.pieces) {
    if (lo <= v && v <= hi) return true;
  }
  return false;
}

struct Tally {
  int covered = 0, missing = 0, runs = 0, failed = 0;
};

void Run(const Case& c, const curves::MeasuredCurve& copper, int replicas, unsigned parallel) {
  std::optional<ModelFitResult> truth = FitCase(copper, c);
  if (!truth) return;
  if (const char* at = std::getenv("ZELVOR_COVERAGE_TRUTH")) {
    // Another truth along the fitted valley: W,Ef,phase,Eo[,eta].
    double v[5] = {NAN, NAN, NAN, NAN, NAN};
    std::sscanf(at, "%lf,%lf,%lf,%lf,%lf", &v[0], &v[1], &v[2], &v[3], &v[4]);
    EmissionParams& t = truth->curve.theory;
    t.m_W = static_cast<float>(v[0]);
    t.m_Ef = static_cast<float>(v[1]);
    t.m_phase = static_cast<float>(v[2]);
    t.m_Eo = static_cast<float>(v[3]);
    if (std::isfinite(v[4])) truth->curve.backscatterValues = {v[4]};
    const char* names[] = {"W", "Ef", "phase", "Eo", "eta"};
    for (auto& [n, x] : truth->parameters) {
      for (int k = 0; k < 5; ++k) {
        if (n == names[k] && std::isfinite(v[k])) x = k < 4 ? static_cast<float>(v[k]) : v[k];
      }
    }
  }
  const EngineResult& e = truth->engine;
  const double deviation = std::sqrt(e.cost / (e.points - e.freeCount));
  curves::MeasuredCurve base;
  for (double E : copper.energy) {
    if (E >= 250 && E <= 1000) base.energy.push_back(E);
  }
  std::vector<models::YieldValue> y(base.energy.size());
  truth->curve.Many(base.energy.data(), y.data(), y.size());
  // Every replica's noise drawn up front from one seeded stream.
  std::mt19937_64 random(20270103);
  std::normal_distribution<double> noise(0.0, deviation);
  std::vector<curves::MeasuredCurve> data(static_cast<size_t>(replicas), base);
  for (curves::MeasuredCurve& d : data) {
    d.yield.resize(d.energy.size());
    for (size_t i = 0; i < d.energy.size(); ++i) d.yield[i] = y[i].total + noise(random);
  }
  const std::vector<std::string>& names = truth->free;
  std::vector<Tally> tally(names.size());
  std::vector<std::optional<ModelFitResult>> fits(data.size());
  std::atomic<size_t> next{0};
  std::vector<std::thread> team;
  for (unsigned t = 0; t < parallel; ++t) {
    team.emplace_back([&] {
      for (size_t k; (k = next.fetch_add(1)) < data.size();) {
        try {
          fits[k] = FitCase(data[k], c);
        } catch (const std::exception&) {
        }
      }
    });
  }
  for (std::thread& t : team) t.join();
  int unconverged = 0;
  for (const std::optional<ModelFitResult>& f : fits) {
    for (size_t j = 0; j < names.size(); ++j) {
      Tally& t = tally[j];
      if (!f) {
        ++t.failed;
        continue;
      }
      ++t.runs;
      const Interval& in = f->engine.interval[j];
      const double v = ValueOf(*truth, names[j]);
      if (!in.found) ++t.missing;
      if (!in.found) {
        if (std::getenv("ZELVOR_COVERAGE_DETAIL")) {
          std::fprintf(stderr, "%s: no interval (reason %d) at %.9g\n", names[j].c_str(), static_cast<int>(in.reason),
                       f->engine.x[j]);
        }
      } else if (Holds(in, v)) {
        ++t.covered;
      }
    }
    if (f && !f->engine.converged) ++unconverged;
    if (f && std::getenv("ZELVOR_COVERAGE_DETAIL")) {
      std::fprintf(stderr, "replica rms %.6f conv %d:", f->engine.rms, f->engine.converged ? 1 : 0);
      for (size_t j = 0; j < names.size(); ++j) {
        const Interval& in = f->engine.interval[j];
        const double v = ValueOf(*truth, names[j]);
        std::fprintf(stderr, "  %s %.4g [%.4g, %.4g]%s%s", names[j].c_str(), f->engine.x[j], in.lo, in.hi,
                     in.pieces.empty() ? "" : " in two pieces", in.found && Holds(in, v) ? "" : " (misses)");
      }
      std::fprintf(stderr, "\n");
    }
  }
  std::printf("%s (truth rms %.5f, noise sd %.5f, %d replicas, %d not converged)\n", c.title, e.rms, deviation, replicas,
              unconverged);
  if (e.identifiability) {
    std::printf("  truth: %d of %d combinations determined; singular values", e.identifiability->determined,
                e.identifiability->of);
    for (double s : e.identifiability->singularValues) std::printf(" %.3g", s);
    std::printf("\n");
  }
  for (size_t j = 0; j < names.size(); ++j) {
    const Tally& t = tally[j];
    std::printf("  %-10s truth %-12.6g covered %5.1f %%  (%d of %d; %d without an interval, %d failed)\n",
                names[j].c_str(), ValueOf(*truth, names[j]), t.runs > 0 ? 100.0 * t.covered / t.runs : 0.0, t.covered,
                t.runs, t.missing, t.failed);
  }
  std::fflush(stdout);
}

}  // namespace
}  // namespace zelvor::fit

int main(int argc, char** argv) {
  const int replicas = argc > 1 ? std::atoi(argv[1]) : 60;
  const unsigned parallel = argc > 2 ? static_cast<unsigned>(std::atoi(argv[2])) : 4u;
  const std::string only = argc > 3 ? argv[3] : "";
  const std::string path = zelvor::bench::CopperPath();
  if (!std::filesystem::exists(path) || replicas < 1 || parallel < 1) {
    std::fprintf(stderr, "fit_coverage: no %s, or a bad count\n", path.c_str());
    return 1;
  }
  const zelvor::curves::MeasuredCurve copper = zelvor::curves::ReadCurveFile(path);
  for (const zelvor::fit::Case& c : zelvor::fit::kCases) {
    if (only.empty() || only == c.title) zelvor::fit::Run(c, copper, replicas, parallel);
  }
  return 0;
}
