// The multi-start bounded least-squares fit (see Fit.h).
#include "fit/Fit.h"

#include <ceres/ceres.h>
#include <glog/logging.h>

#include <algorithm>
#include <boost/math/tools/toms748_solve.hpp>
#include <charconv>
#include <cmath>
#include <exception>
#include <limits>
#include <memory>
#include <mutex>
#include <thread>

#include "model/Converged.h"
#include "model/Kive.h"
#include "model/KiveKernel.h"
#include "base/ThreadTeam.h"

namespace zelvor::fit {
namespace {

// Central differences over a relative step well above the float grid of the
// parameters (2^-24) and above the rounding noise of the trapezoid sums: at
// 1e-6 the derivatives are noise, from 1e-4 to 1e-2 they agree.
constexpr double kRelativeStep = 1e-3;
// Spread starts keep this ratio off the coupled constraints rather than sit
// on them after a projection.
constexpr double kStartMargin = 1.01;
// The feasible set keeps this relative gap to the coupled constraints, far
// above the float grid, so the coefficient stays finite on it.
constexpr double kGap = 1e-4;
// Residual per eV that a trial point lies off the feasible set: the solver
// sees the model at the nearest feasible point plus this, so the cost is
// continuous and every trial point can be evaluated.
constexpr double kPenalty = 1e3;
// The residuals at a point the model cannot be evaluated at.
constexpr double kUnusable = 1e30;
// Spread starts are drawn until enough are feasible, at most this many per start.
constexpr int kDrawsPerStart = 64;
// Solver iterations every start gets before the best quarter of those not
// yet converged go on: most starts that end far from the best minimum crawl
// along its valley for all their iterations.
constexpr int kScreenIterations = 30;

void Progress(const FitOptions& o, int steps) {
  if (o.progress != nullptr && steps > 0) o.progress->fetch_add(steps, std::memory_order_relaxed);
}

[[noreturn]] void Usage(const std::string& what) { throw FitError(FitError::Kind::Usage, what); }

std::string Num(double v) {
  if (v == 0) v = 0;  // a message says 0, whatever the zero's sign
  char buf[32];
  const auto r = std::to_chars(buf, buf + sizeof buf, v);
  return std::string(buf, r.ptr);
}

// Where the coefficient is finite for every node: nodes above Ef and
// rising, a positive lamo denominator.
bool Feasible(const EmissionParams& p, double margin = 1.0) {
  const double W = p.m_W, Ef = p.m_Ef, Eo = p.m_Eo;
  return Ef > 0 && W > Ef && Eo > W && 5.0 * Eo > 7.0 * Ef && W >= margin * Ef &&
         Eo >= margin * W && 5.0 * Eo >= margin * 7.0 * Ef;
}

float Up(double t) {
  float f = static_cast<float>(t);
  if (static_cast<double>(f) < t) f = std::nextafter(f, std::numeric_limits<float>::infinity());
  return f;
}

float Down(double t) {
  float f = static_cast<float>(t);
  if (static_cast<double>(f) > t) f = std::nextafter(f, -std::numeric_limits<float>::infinity());
  return f;
}

// Moves the free energies the least way onto the feasible set, the upper
// one of a pair when it is free (W above Ef, Eo above W and 7 Ef / 5).
// Returns how far they moved (eV), or nothing when locked values forbid it.
std::optional<double> Project(EmissionParams& p, const std::array<bool, kParamCount>& isFree) {
  const bool fW = isFree[static_cast<int>(Param::W)];
  const bool fEf = isFree[static_cast<int>(Param::Ef)];
  const bool fEo = isFree[static_cast<int>(Param::Eo)];
  const EmissionParams before = p;
  constexpr double g = 1.0 + kGap;
  if (p.m_W < p.m_Ef * g) {
    if (fW) {
      p.m_W = Up(p.m_Ef * g);
    } else if (fEf) {
      p.m_Ef = Down(p.m_W / g);
    }
  }
  const double need = std::max(p.m_W * g, 7.0 * p.m_Ef / 5.0 * g);
  if (p.m_Eo < need) {
    if (fEo) {
      p.m_Eo = Up(need);
    } else {
      if (fW && p.m_W * g > p.m_Eo) p.m_W = Down(p.m_Eo / g);
      if (fEf) p.m_Ef = std::min(p.m_Ef, Down(std::min(p.m_W / g, 5.0 * p.m_Eo / (7.0 * g))));
    }
  }
  if (!Feasible(p)) return std::nullopt;
  return std::abs(static_cast<double>(p.m_W) - before.m_W) +
         std::abs(static_cast<double>(p.m_Ef) - before.m_Ef) +
         std::abs(static_cast<double>(p.m_Eo) - before.m_Eo);
}

// The float grid inside [lo, hi]: the reported floats then stay in bounds.
Bounds FloatBounds(Bounds b) {
  float lo = static_cast<float>(b.lo);
  if (static_cast<double>(lo) < b.lo) lo = std::nextafter(lo, std::numeric_limits<float>::infinity());
  float hi = static_cast<float>(b.hi);
  if (static_cast<double>(hi) > b.hi) hi = std::nextafter(hi, -std::numeric_limits<float>::infinity());
  return {lo, hi};
}

// The points in range and their weights.
struct Data {
  std::vector<float> energy;   // as the model takes them
  std::vector<double> energyD; // as read
  std::vector<double> yield;
  std::vector<double> weight;
  std::vector<int> line;
  bool weighted = false;  // by 1/sigma
};

// Everything one start needs; shared read-only by all of them.
struct Setup {
  EmissionParams base;
  std::vector<Param> free;
  std::vector<Bounds> bounds;  // float-grid bounds of the free parameters, then eta's
  std::array<bool, kParamCount> isFree{};
  bool eta = false;
  Data data;
  double penalty = kPenalty;  // per eV, scaled by the largest weight
  const std::atomic<bool>* cancel = nullptr;
  FitModel model = FitModel::Specified;

  int dims() const { return static_cast<int>(free.size()) + (eta ? 1 : 0); }
  size_t points() const { return data.energy.size(); }

  // The parameters x rounded to float and projected onto the feasible set;
  // how far the projection moved them, or nothing when it cannot.
  std::optional<double> At(const double* x, EmissionParams& p) const {
    p = base;
    for (size_t j = 0; j < free.size(); ++j) SetParam(p, free[j], static_cast<float>(x[j]));
    return Project(p, isFree);
  }
};

// Model values at the points for the parameters x (rounded to float); false
// when they are not all finite, infeasible, or cancelled.
bool Model(const Setup& s, const EmissionParams& p, double* K) {
  if (!Feasible(p)) return false;
  const size_t m = s.points();
  if (s.model == FitModel::Converged) {
    for (size_t i = 0; i < m; ++i) {
      if (s.cancel != nullptr && s.cancel->load(std::memory_order_relaxed)) return false;
      K[i] = Converged(p, s.data.energy[i]).K;
    }
  } else {
    std::vector<float> Kf(m);
    KiveBatchOptions o;
    o.threads = 1;
    o.cancel = s.cancel;
    if (!KiveBatch(p, s.data.energy.data(), Kf.data(), m, o)) return false;
    std::copy(Kf.begin(), Kf.end(), K);
  }
  for (size_t i = 0; i < m; ++i) {
    if (!std::isfinite(K[i])) return false;
  }
  return true;
}

double Residual(const Setup& s, size_t i, double K, double eta) {
  return (static_cast<double>(K) + eta - s.data.yield[i]) * s.data.weight[i];
}

class Residuals {
 public:
  Residuals(const Setup& s, int64_t* evaluations)
      : s_(s), evaluations_(evaluations), K_(s.points()) {}

  // Never fails: a point the model cannot be evaluated at (or a cancelled
  // evaluation) gets a huge finite cost, so the solver steps back from it
  // instead of ending with an error.
  bool operator()(double const* const* x, double* r) const {
    const size_t m = s_.points();
    EmissionParams p;
    const std::optional<double> off = s_.At(x[0], p);
    bool ok = off.has_value();
    if (ok) {
      ++*evaluations_;
      ok = Model(s_, p, K_.data());
    }
    const double eta = s_.eta ? x[0][s_.free.size()] : 0.0;
    for (size_t i = 0; i < m && ok; ++i) {
      r[i] = Residual(s_, i, K_[i], eta);
      ok = std::isfinite(r[i]);
    }
    if (!ok) std::fill(r, r + m, kUnusable);
    r[m] = ok ? s_.penalty * *off : 0.0;
    return true;
  }

 private:
  const Setup& s_;
  int64_t* evaluations_;
  mutable std::vector<double> K_;
};

ceres::CostFunction* MakeCost(const Setup& s, int64_t* evaluations) {
  ceres::NumericDiffOptions nd;
  nd.relative_step_size = kRelativeStep;
  auto* cost = new ceres::DynamicNumericDiffCostFunction<Residuals, ceres::CENTRAL>(
      new Residuals(s, evaluations), ceres::TAKE_OWNERSHIP, nd);
  cost->AddParameterBlock(s.dims());
  cost->SetNumResiduals(static_cast<int>(s.points()) + 1);  // the last: off the feasible set
  return cost;
}

class CancelCallback : public ceres::IterationCallback {
 public:
  explicit CancelCallback(const std::atomic<bool>* cancel) : cancel_(cancel) {}
  ceres::CallbackReturnType operator()(const ceres::IterationSummary&) override {
    return cancel_ != nullptr && cancel_->load(std::memory_order_relaxed)
               ? ceres::SOLVER_ABORT
               : ceres::SOLVER_CONTINUE;
  }

 private:
  const std::atomic<bool>* cancel_;
};

// Van der Corput radical inverse: a deterministic, evenly spread sequence.
double RadicalInverse(uint64_t index, uint64_t base) {
  double result = 0, scale = 1.0 / static_cast<double>(base);
  for (; index > 0; index /= base, scale /= static_cast<double>(base)) {
    result += static_cast<double>(index % base) * scale;
  }
  return result;
}

// The given values first, then Halton points in the box, spread evenly on a
// log scale (the phase acts as a scale factor 1 / sin^2), skipping those near
// or beyond the coupled constraints.
std::vector<std::vector<double>> Starts(const Setup& s, int count) {
  static constexpr uint64_t kBases[kParamCount] = {2, 3, 5, 7};
  std::vector<std::vector<double>> out;
  const size_t k = s.free.size();
  auto add = [&](const EmissionParams& p) {
    std::vector<double> x(s.dims(), 0.0);
    for (size_t j = 0; j < k; ++j) x[j] = GetParam(p, s.free[j]);
    out.push_back(std::move(x));
  };
  // The given values, moved onto the feasible set if need be.
  EmissionParams first = s.base;
  Project(first, s.isFree);
  add(first);
  const int64_t maxDraws = static_cast<int64_t>(count) * kDrawsPerStart;
  for (int64_t draw = 1; static_cast<int>(out.size()) < count && draw <= maxDraws && k > 0;
       ++draw) {
    EmissionParams p = s.base;
    for (size_t j = 0; j < k; ++j) {
      const double u = RadicalInverse(static_cast<uint64_t>(draw), kBases[j]);
      Bounds b = s.bounds[j];
      // The coefficient depends on the phase through sin^2 only: phase and
      // 180 - phase give the same curve, so one half covers both.
      if (s.free[j] == Param::phase && b.lo < 90 && b.lo + b.hi <= 180) b.hi = std::min(b.hi, 90.0);
      const double v = b.lo * std::pow(b.hi / b.lo, u);
      const float f = std::clamp(static_cast<float>(v), static_cast<float>(b.lo),
                                 static_cast<float>(b.hi));
      SetParam(p, s.free[j], f);
    }
    if (Feasible(p, kStartMargin)) add(p);
  }
  return out;
}

struct Outcome {
  bool ok = false;
  std::vector<double> x;  // free parameters as the floats evaluated, then eta
  double cost = std::numeric_limits<double>::infinity();  // sum of squared weighted residuals
  bool converged = false;
  int64_t evaluations = 0;
};

// The cost at x rounded to float; false when not evaluable.
bool CostAt(const Setup& s, std::vector<double>& x, double& cost, int64_t& evaluations) {
  EmissionParams p;
  if (!s.At(x.data(), p)) return false;
  for (size_t j = 0; j < s.free.size(); ++j) x[j] = GetParam(p, s.free[j]);
  std::vector<double> K(s.points());
  ++evaluations;
  if (!Model(s, p, K.data())) return false;
  const double eta = s.eta ? x.back() : 0.0;
  cost = 0;
  for (size_t i = 0; i < s.points(); ++i) {
    const double r = Residual(s, i, K[i], eta);
    cost += r * r;
  }
  return std::isfinite(cost);
}

// A first eta for a start: the weighted mean offset of the data, clamped.
double EtaStart(const Setup& s, const std::vector<double>& x, int64_t& evaluations) {
  EmissionParams p;
  if (!s.At(x.data(), p)) return 0.0;
  std::vector<double> K(s.points());
  ++evaluations;
  if (!Model(s, p, K.data())) return 0.0;
  double num = 0, den = 0;
  for (size_t i = 0; i < s.points(); ++i) {
    const double w2 = s.data.weight[i] * s.data.weight[i];
    num += w2 * (s.data.yield[i] - static_cast<double>(K[i]));
    den += w2;
  }
  const double eta = num / den;
  return std::isfinite(eta) ? std::clamp(eta, 0.0, 1.0) : 0.0;
}

Outcome RunStart(const Setup& s, std::vector<double> x, int maxIterations, bool fresh) {
  Outcome out;
  if (s.eta && fresh) x.back() = EtaStart(s, x, out.evaluations);

  ceres::Problem problem;
  problem.AddResidualBlock(MakeCost(s, &out.evaluations), nullptr, x.data());
  for (int j = 0; j < s.dims(); ++j) {
    problem.SetParameterLowerBound(x.data(), j, s.bounds[j].lo);
    problem.SetParameterUpperBound(x.data(), j, s.bounds[j].hi);
  }
  ceres::Solver::Options so;
  so.linear_solver_type = ceres::DENSE_QR;
  so.num_threads = 1;
  so.max_num_iterations = maxIterations;
  so.logging_type = ceres::SILENT;
  so.minimizer_progress_to_stdout = false;
  // Keeps x at the best point so far whatever way the solver ends.
  so.update_state_every_iteration = true;
  // The projected line search on bounded problems costs a Jacobian per
  // trial; here it doubles the evaluations without better minima.
  so.max_num_line_search_step_size_iterations = 0;
  // Steps below the float grid change nothing; stop well before them.
  so.parameter_tolerance = 1e-6;
  so.function_tolerance = 1e-6;
  so.gradient_tolerance = 1e-12;
  CancelCallback cancel(s.cancel);
  so.callbacks.push_back(&cancel);
  ceres::Solver::Summary summary;
  ceres::Solve(so, &problem, &summary);

  out.converged = summary.termination_type == ceres::CONVERGENCE;
  out.ok = CostAt(s, x, out.cost, out.evaluations);
  out.x = std::move(x);
  return out;
}

// Standard uncertainties at x from the covariance of the weighted problem.
std::vector<std::optional<double>> Uncertainties(const Setup& s, std::vector<double> x,
                                                 double cost, int64_t& evaluations) {
  std::vector<std::optional<double>> out(s.dims());
  const size_t m = s.points();
  const size_t dims = static_cast<size_t>(s.dims());
  double scale = 1.0;
  if (!s.data.weighted) {
    if (m <= dims) return out;
    scale = cost / static_cast<double>(m - dims);
  }
  ceres::Problem problem;
  problem.AddResidualBlock(MakeCost(s, &evaluations), nullptr, x.data());
  // A covariance that cannot be had is reported as absent uncertainties.
  ceres::Covariance::Options co;
  co.algorithm_type = ceres::DENSE_SVD;
  co.num_threads = 1;
  ceres::Covariance covariance(co);
  const std::vector<std::pair<const double*, const double*>> blocks = {{x.data(), x.data()}};
  if (!covariance.Compute(blocks, &problem)) return out;
  std::vector<double> c(dims * dims);
  if (!covariance.GetCovarianceBlock(x.data(), x.data(), c.data())) return out;
  for (size_t j = 0; j < dims; ++j) {
    const double v = c[j * dims + j] * scale;
    if (std::isfinite(v) && v >= 0) out[j] = std::sqrt(v);
  }
  return out;
}

// Where K + eta crosses 1 between the points a and b that straddle it.
double Crossing(const EmissionParams& p, double eta, double a, double b) {
  auto f = [&](double E) { return static_cast<double>(Kive(p, static_cast<float>(E))) + eta - 1.0; };
  const double fa = f(a), fb = f(b);
  if (fa == 0) return a;
  if (fb == 0) return b;
  if ((fa < 0) == (fb < 0)) return 0.5 * (a + b);
  // Done when the ends are neighbouring float energies.
  auto done = [](double lo, double hi) {
    return std::nextafter(static_cast<float>(lo), std::numeric_limits<float>::infinity()) >=
           static_cast<float>(hi);
  };
  std::uintmax_t iterations = 100;
  const auto r = boost::math::tools::toms748_solve(f, a, b, fa, fb, done, iterations);
  return 0.5 * (r.first + r.second);
}

// The refined crossing of K + eta = 1 near the sampled one at E.
std::optional<double> RefineCrossing(const EmissionParams& p, double eta, const Data& d,
                                     const std::vector<double>& K, std::optional<double> E) {
  if (!E) return std::nullopt;
  for (size_t i = 0; i + 1 < d.energyD.size(); ++i) {
    if (d.energyD[i] <= *E && *E <= d.energyD[i + 1]) {
      const double a = static_cast<double>(K[i]) + eta - 1.0;
      const double b = static_cast<double>(K[i + 1]) + eta - 1.0;
      if ((a <= 0 && b >= 0) || (a >= 0 && b <= 0)) {
        return Crossing(p, eta, d.energyD[i], d.energyD[i + 1]);
      }
    }
  }
  return E;
}

void Characterise(FitResult& r, const Setup& s, const std::vector<double>& K, double eta) {
  const Data& d = s.data;
  r.data = curves::SampledCharacteristics(d.energyD, d.yield);
  if (s.model == FitModel::Converged) {
    // The converged curve at the measured energies; the refinement between
    // them works on the specified coefficient, which this fit did not use.
    std::vector<double> shifted(K.size());
    for (size_t i = 0; i < K.size(); ++i) shifted[i] = K[i] + eta;
    r.model = curves::SampledCharacteristics(d.energyD, shifted);
  } else {
    const std::vector<float> Kf(K.begin(), K.end());
    r.model = curves::ModelCharacteristics(r.params, r.from, r.to, d.energy, Kf, 1);
  }
  if (r.model && eta != 0.0 && s.model == FitModel::Specified) {
    // The fitted curve is K + eta: the same peak, raised, and crossings of
    // K at 1 - eta.
    std::vector<double> shifted(K.size());
    for (size_t i = 0; i < K.size(); ++i) shifted[i] = static_cast<double>(K[i]) + eta;
    const std::optional<curves::Characteristics> sampled =
        curves::SampledCharacteristics(d.energyD, shifted);
    r.model->dmax += eta;
    r.model->E1 = sampled ? RefineCrossing(r.params, eta, d, K, sampled->E1) : std::nullopt;
    r.model->E2 = sampled ? RefineCrossing(r.params, eta, d, K, sampled->E2) : std::nullopt;
  }
  if (r.model && r.data && r.model->E1 && r.data->E1) {
    r.E1ErrorPercent = 100.0 * (*r.model->E1 - *r.data->E1) / *r.data->E1;
    std::vector<double> res;
    for (size_t i = 0; i < d.energyD.size(); ++i) {
      if (d.energyD[i] >= *r.data->E1 && d.energyD[i] <= r.data->Epmax) {
        res.push_back(static_cast<double>(K[i]) + eta - d.yield[i]);
      }
    }
    if (res.size() >= 2) {
      double mean = 0;
      for (double v : res) mean += v;
      mean /= static_cast<double>(res.size());
      double ss = 0;
      for (double v : res) ss += (v - mean) * (v - mean);
      r.residualStdE1ToEpmax = std::sqrt(ss / static_cast<double>(res.size() - 1));
    }
  }
}

Data SelectPoints(const curves::MeasuredCurve& curve, const FitOptions& o) {
  const bool sigma = o.useSigma && !curve.sigma.empty();
  Data d;
  d.weighted = sigma;
  for (size_t i = 0; i < curve.energy.size(); ++i) {
    const double e = curve.energy[i];
    if (!(e > 0) || (o.from && e < *o.from) || (o.to && e > *o.to)) continue;
    const int line = i < curve.line.size() ? curve.line[i] : 0;
    double w = 1.0;
    if (sigma) {
      const double sg = curve.sigma[i];
      if (!(sg > 0) || !std::isfinite(sg)) {
        Usage("the uncertainty " + Num(sg) + " at " + Num(e) + " eV" +
              (line > 0 ? " (line " + std::to_string(line) + ")" : std::string()) +
              " is not a positive number");
      }
      w = 1.0 / sg;
    }
    d.energy.push_back(static_cast<float>(e));
    d.energyD.push_back(e);
    d.yield.push_back(curve.yield[i]);
    d.weight.push_back(w);
    d.line.push_back(line);
  }
  return d;
}

}  // namespace

int ContinuedStarts(const FitOptions& o) {
  return o.maxIterations > kScreenIterations ? (std::max(o.starts, 0) + 3) / 4 : 0;
}

int ProgressSteps(const FitOptions& o) { return std::max(o.starts, 0) + ContinuedStarts(o); }

std::optional<FitResult> Fit(const curves::MeasuredCurve& curve, const EmissionParams& start,
                             const FitOptions& o) {
  Setup s;
  s.base = start;
  s.eta = o.backscatter;
  s.cancel = o.cancel;
  s.model = o.model;

  // The free parameters in canonical order.
  std::array<bool, kParamCount>& isFree = s.isFree;
  for (Param p : o.free) {
    const int i = static_cast<int>(p);
    if (i < 0 || i >= kParamCount) Usage("unknown free parameter");
    if (isFree[i]) Usage("parameter " + std::string(ParamName(p)) + " is named twice in the free list");
    isFree[i] = true;
  }
  for (Param p : kAllParams) {
    if (isFree[static_cast<int>(p)]) s.free.push_back(p);
  }
  if (s.free.empty() && !s.eta) Usage("nothing to fit: no free parameter and no backscatter term");
  if (o.starts < 1) Usage("the number of starts must be at least 1, not " + std::to_string(o.starts));
  if (o.maxIterations < 1) Usage("the number of solver iterations must be at least 1");
  if (start.m_iterations < 1) {
    Usage("the number of integration steps must be at least 1, not " +
          std::to_string(start.m_iterations));
  }
  if ((o.from && !std::isfinite(*o.from)) || (o.to && !std::isfinite(*o.to))) {
    Usage("the ends of the energy range must be finite numbers");
  }

  for (Param p : kAllParams) {
    const std::string name(ParamName(p));
    const Bounds b = o.bounds[static_cast<int>(p)].value_or(DefaultBounds(p));
    if (!std::isfinite(b.lo) || !std::isfinite(b.hi)) Usage("the bounds of " + name + " must be finite");
    if (!(b.lo < b.hi)) {
      Usage("the bounds of " + name + ": the low end " + Num(b.lo) + " must be below the high end " +
            Num(b.hi));
    }
    if (p == Param::phase ? !(b.lo > 0 && b.hi < 180) : !(b.lo > 0)) {
      Usage("the bounds of " + name + " (" + Num(b.lo) + ":" + Num(b.hi) + ") leave the range " +
            (p == Param::phase ? "0 < phase < 180" : "where " + name + " > 0"));
    }
    const Bounds f = FloatBounds(b);
    if (!(f.lo < f.hi)) Usage("the bounds of " + name + " hold no two distinct float values");
    if (!isFree[static_cast<int>(p)]) continue;
    const double v = GetParam(start, p);
    if (!(v >= f.lo && v <= f.hi)) {
      Usage("the start value " + name + " = " + Num(v) + " lies outside its bounds " + Num(b.lo) +
            ":" + Num(b.hi));
    }
    s.bounds.push_back(f);
  }
  if (s.eta) s.bounds.push_back({0.0, 1.0});

  if (o.from && o.to && !(*o.from <= *o.to)) {
    Usage("empty energy range: from " + Num(*o.from) + " is above to " + Num(*o.to));
  }
  s.data = SelectPoints(curve, o);
  if (s.data.energy.empty()) {
    std::string where;
    if (o.from && o.to) where = " in " + Num(*o.from) + ".." + Num(*o.to) + " eV";
    else if (o.from) where = " at or above " + Num(*o.from) + " eV";
    else if (o.to) where = " at or below " + Num(*o.to) + " eV";
    Usage("empty energy range: no measured point with energy above 0 lies" + (where.empty() ? " in the file" : where));
  }
  if (static_cast<int>(s.points()) < s.dims()) {
    Usage(std::to_string(s.points()) + " points in range, fewer than the " +
          std::to_string(s.dims()) + " parameters fitted");
  }

  {
    EmissionParams p = start;
    if (!Project(p, s.isFree)) {
      Usage("the locked values W = " + Num(start.m_W) + ", Ef = " + Num(start.m_Ef) + ", Eo = " +
            Num(start.m_Eo) + " break W > Ef, Eo > W or 5*Eo > 7*Ef, where the coefficient is finite");
    }
  }
  for (double w : s.data.weight) s.penalty = std::max(s.penalty, kPenalty * w);
  const std::vector<std::vector<double>> starts = Starts(s, o.starts);

  // Every start runs a short while, then the most promising of those still
  // moving run on; each on one thread of the team. Which ones go on depends
  // on their results only, never on timing.
  const int screen = std::min(kScreenIterations, o.maxIterations);
  const size_t slots = static_cast<size_t>(ContinuedStarts(o));
  Progress(o, o.starts - static_cast<int>(starts.size()));  // draws that found no start
  std::vector<Outcome> outcomes(starts.size());
  std::vector<std::exception_ptr> errors(starts.size());
  unsigned threads = o.threads != 0 ? o.threads : UsableCores();
  threads = static_cast<unsigned>(std::min<size_t>(threads, starts.size()));
  ThreadTeam team(threads);
  auto cancelled = [&] { return o.cancel != nullptr && o.cancel->load(std::memory_order_relaxed); };
  team.Run(starts.size(), [&](size_t k) {
    if (cancelled()) return;
    try {
      outcomes[k] = RunStart(s, starts[k], screen, true);
    } catch (...) {
      errors[k] = std::current_exception();
    }
    Progress(o, 1);
  });
  std::vector<size_t> going;
  for (size_t k = 0; k < outcomes.size(); ++k) {
    if (outcomes[k].ok && !outcomes[k].converged) going.push_back(k);
  }
  std::stable_sort(going.begin(), going.end(),
                   [&](size_t a, size_t b) { return outcomes[a].cost < outcomes[b].cost; });
  if (going.size() > slots) going.resize(slots);
  Progress(o, static_cast<int>(slots - going.size()));
  if (!going.empty() && !cancelled()) {
    team.Run(going.size(), [&](size_t g) {
      const size_t k = going[g];
      if (cancelled()) return;
      try {
        Outcome more = RunStart(s, outcomes[k].x, o.maxIterations - screen, false);
        more.evaluations += outcomes[k].evaluations;
        if (more.ok && more.cost <= outcomes[k].cost) {
          outcomes[k] = std::move(more);
        } else {
          outcomes[k].evaluations = more.evaluations;
        }
      } catch (...) {
        errors[k] = std::current_exception();
      }
      Progress(o, 1);
    });
  }
  if (o.cancel != nullptr && o.cancel->load()) return std::nullopt;
  for (const std::exception_ptr& e : errors) {
    if (e) std::rethrow_exception(e);
  }

  // The lowest cost wins; among equal costs the earliest start.
  FitResult r;
  int best = -1;
  for (size_t k = 0; k < outcomes.size(); ++k) {
    r.evaluations += outcomes[k].evaluations;
    if (outcomes[k].ok && (best < 0 || outcomes[k].cost < outcomes[best].cost)) {
      best = static_cast<int>(k);
    }
  }
  if (best < 0) {
    throw FitError(FitError::Kind::Failed,
                   "the model could not be evaluated at any start within the bounds");
  }
  const Outcome& win = outcomes[best];
  r.startsRun = static_cast<int>(starts.size());
  r.bestStart = best;
  r.converged = win.converged;
  r.free = s.free;
  s.At(win.x.data(), r.params);
  const double eta = s.eta ? win.x.back() : 0.0;
  if (s.eta) r.backscatter = eta;

  std::vector<double> K(s.points());
  ++r.evaluations;
  Model(s, r.params, K.data());
  double ss = 0;
  for (size_t i = 0; i < s.points(); ++i) {
    const double res = static_cast<double>(K[i]) + eta - s.data.yield[i];
    ss += res * res;
    r.maxResidual = std::max(r.maxResidual, std::abs(res));
  }
  r.points = static_cast<int>(s.points());
  r.rms = std::sqrt(ss / static_cast<double>(s.points()));
  r.from = s.data.energyD.front();
  r.to = s.data.energyD.back();

  const std::vector<std::optional<double>> u = Uncertainties(s, win.x, win.cost, r.evaluations);
  for (size_t j = 0; j < s.free.size(); ++j) r.uncertainty[static_cast<int>(s.free[j])] = u[j];
  if (s.eta) r.backscatterUncertainty = u.back();

  Characterise(r, s, K, eta);
  return r;
}

}  // namespace zelvor::fit
