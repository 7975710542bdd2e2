// The multi-start least-squares engine (see Engine.h).
#include "fit/Engine.h"

#include <ceres/ceres.h>

#include <Eigen/Dense>
#include <algorithm>
#include <boost/random/sobol.hpp>
#include <charconv>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <thread>

#include "model/ThreadTeam.h"

namespace zelvor::fit {
namespace {

// Solver tolerances: far below any digit a result is printed with, above
// the rounding noise of double sums over a few thousand points.
constexpr double kFunctionTolerance = 1e-12;
constexpr double kParameterTolerance = 1e-10;
constexpr double kGradientTolerance = 1e-14;
// Costs this close (relative) to the best count as the same minimum.
constexpr double kSameCost = 1e-9;
// A profile below S_min by more than this share of the threshold step means
// the search missed a lower minimum.
constexpr double kProfileSlack = 1e-3;
// Profile ends: steps out before giving up, and the crossing's resolution
// as a share of the step to it.
constexpr int kProfileMarches = 40;
constexpr int kProfileRootIterations = 30;
constexpr double kProfileResolution = 1e-4;
// Singular values below this share of the largest leave the covariance
// undefined.
constexpr double kSingular = 1e-13;

[[noreturn]] void Bad(const std::string& what) { throw std::invalid_argument(what); }

std::string Shortest(double v) {
  char buf[32];
  const auto r = std::to_chars(buf, buf + sizeof buf, v);
  return std::string(buf, r.ptr);
}

std::string Fixed(double v, int digits) {
  char buf[64];
  const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, digits);
  return std::string(buf, r.ptr);
}

bool Cancel(const EngineOptions& o) { return o.cancel != nullptr && o.cancel->load(std::memory_order_relaxed); }

void Progress(const EngineOptions& o) {
  if (o.progress != nullptr) o.progress->fetch_add(1, std::memory_order_relaxed);
}

size_t Points(const EngineProblem& pr) { return pr.points == 0 ? pr.residuals : pr.points; }

// The problem seen with some parameters held at given values: the solver's
// vector holds the others, in order.
struct View {
  const EngineProblem* problem = nullptr;
  std::vector<int> freeIndex;    // full index of each solver parameter
  std::vector<double> full;      // the held values; the rest filled per call

  std::vector<double> Full(const double* y) const {
    std::vector<double> x = full;
    for (size_t k = 0; k < freeIndex.size(); ++k) x[freeIndex[k]] = y[k];
    return x;
  }
};

// Residuals divided by sigma, Jacobian exact or by central differences.
class Cost : public ceres::CostFunction {
 public:
  Cost(const View& view, int64_t* evaluations) : view_(view), evaluations_(evaluations) {
    set_num_residuals(static_cast<int>(view.problem->residuals));
    mutable_parameter_block_sizes()->push_back(static_cast<int>(view.freeIndex.size()));
  }

  bool Evaluate(double const* const* y, double* r, double** J) const override {
    const EngineProblem& pr = *view_.problem;
    const size_t m = pr.residuals;
    const size_t p = pr.params.size();
    std::vector<double> x = view_.Full(y[0]);
    if (J == nullptr || J[0] == nullptr) return Call(x.data(), r);
    std::vector<double> full(m * p);
    if (pr.jacobian) {
      ++*evaluations_;
      if (!pr.jacobian(x.data(), r, full.data())) return false;
      Weigh(r, full.data());
    } else {
      if (!Call(x.data(), r)) return false;
      std::vector<double> a(m), b(m);
      for (int j : view_.freeIndex) {
        const EngineParam& q = pr.params[j];
        const double x0 = x[j];
        const double h = pr.differenceStep * std::max(std::abs(x0), 1e-3 * (q.hi - q.lo));
        double up = std::min(x0 + h, q.hi), down = std::max(x0 - h, q.lo);
        x[j] = up;
        const bool okUp = Call(x.data(), a.data());
        x[j] = down;
        const bool okDown = Call(x.data(), b.data());
        x[j] = x0;
        if (!okUp || !okDown || !(up > down)) return false;
        for (size_t i = 0; i < m; ++i) full[i * p + j] = (a[i] - b[i]) / (up - down);
      }
    }
    const size_t n = view_.freeIndex.size();
    for (size_t i = 0; i < m; ++i) {
      for (size_t k = 0; k < n; ++k) J[0][i * n + k] = full[i * p + view_.freeIndex[k]];
    }
    for (size_t i = 0; i < m; ++i) {
      if (!std::isfinite(r[i])) return false;
    }
    return true;
  }

 private:
  bool Call(const double* x, double* r) const {
    ++*evaluations_;
    if (!view_.problem->residual(x, r)) return false;
    Weigh(r, nullptr);
    for (size_t i = 0; i < view_.problem->residuals; ++i) {
      if (!std::isfinite(r[i])) return false;
    }
    return true;
  }

  void Weigh(double* r, double* J) const {
    const EngineProblem& pr = *view_.problem;
    if (pr.sigma.empty()) return;
    const size_t p = pr.params.size();
    for (size_t i = 0; i < pr.sigma.size(); ++i) {
      r[i] /= pr.sigma[i];
      if (J != nullptr) {
        for (size_t j = 0; j < p; ++j) J[i * p + j] /= pr.sigma[i];
      }
    }
  }

  const View& view_;
  int64_t* evaluations_;
};

class CancelCallback : public ceres::IterationCallback {
 public:
  explicit CancelCallback(const std::atomic<bool>* cancel) : cancel_(cancel) {}
  ceres::CallbackReturnType operator()(const ceres::IterationSummary&) override {
    return cancel_ != nullptr && cancel_->load(std::memory_order_relaxed) ? ceres::SOLVER_ABORT
                                                                          : ceres::SOLVER_CONTINUE;
  }

 private:
  const std::atomic<bool>* cancel_;
};

struct Local {
  std::vector<double> x;  // full parameter vector at the end
  double cost = std::numeric_limits<double>::infinity();  // data part, weighted
  double penalty = 0;
  bool ok = false;
  bool converged = false;
  int64_t evaluations = 0;
};

// The weighted data cost and penalty at full x.
bool CostAt(const EngineProblem& pr, const std::vector<double>& x, double& cost, double& penalty,
            int64_t& evaluations) {
  std::vector<double> r(pr.residuals);
  ++evaluations;
  if (!pr.residual(x.data(), r.data())) return false;
  const size_t n = Points(pr);
  cost = 0;
  penalty = 0;
  for (size_t i = 0; i < r.size(); ++i) {
    const double v = i < pr.sigma.size() ? r[i] / pr.sigma[i] : r[i];
    if (!std::isfinite(v)) return false;
    (i < n ? cost : penalty) += v * v;
  }
  return true;
}

// One bounded local solve from full x with the parameters in `held` fixed.
Local Descend(const EngineProblem& pr, std::vector<double> x, const std::vector<bool>& held,
              const EngineOptions& o) {
  Local out;
  View view;
  view.problem = &pr;
  view.full = x;
  std::vector<double> y;
  for (size_t j = 0; j < pr.params.size(); ++j) {
    if (held[j]) continue;
    view.freeIndex.push_back(static_cast<int>(j));
    y.push_back(x[j]);
  }
  // A start the model fails at ends here, before the solver would log it.
  double c0 = 0, p0 = 0;
  if (!CostAt(pr, x, c0, p0, out.evaluations)) return out;
  if (!y.empty()) {
    ceres::Problem problem;
    problem.AddResidualBlock(new Cost(view, &out.evaluations), nullptr, y.data());
    for (size_t k = 0; k < y.size(); ++k) {
      const EngineParam& q = pr.params[view.freeIndex[k]];
      problem.SetParameterLowerBound(y.data(), static_cast<int>(k), q.lo);
      problem.SetParameterUpperBound(y.data(), static_cast<int>(k), q.hi);
    }
    ceres::Solver::Options so;
    so.linear_solver_type = ceres::DENSE_QR;
    so.num_threads = 1;
    so.max_num_iterations = o.maxIterations;
    so.logging_type = ceres::SILENT;
    so.minimizer_progress_to_stdout = false;
    so.update_state_every_iteration = true;
    so.function_tolerance = kFunctionTolerance;
    so.parameter_tolerance = kParameterTolerance;
    so.gradient_tolerance = kGradientTolerance;
    CancelCallback cancel(o.cancel);
    so.callbacks.push_back(&cancel);
    ceres::Solver::Summary summary;
    ceres::Solve(so, &problem, &summary);
    out.converged = summary.termination_type == ceres::CONVERGENCE;
  } else {
    out.converged = true;
  }
  out.x = view.Full(y.data());
  out.ok = CostAt(pr, out.x, out.cost, out.penalty, out.evaluations);
  return out;
}

// Lower cost wins; a feasible point (no penalty) before an infeasible one.
bool Better(const Local& a, const Local& b) {
  if (a.ok != b.ok) return a.ok;
  const double ta = a.cost + a.penalty, tb = b.cost + b.penalty;
  return ta < tb;
}

void Validate(const EngineProblem& pr, const EngineOptions& o) {
  if (pr.params.empty()) Bad("no free parameter");
  if (!pr.residual) Bad("no residual function");
  const size_t n = Points(pr);
  if (n > pr.residuals) Bad("more data points than residuals");
  if (n < pr.params.size()) {
    Bad(std::to_string(n) + " points, fewer than the " + std::to_string(pr.params.size()) +
        " parameters fitted");
  }
  if (!pr.sigma.empty() && pr.sigma.size() != n) Bad("one sigma per data point is needed");
  for (double s : pr.sigma) {
    if (!(s > 0) || !std::isfinite(s)) Bad("a sigma " + Shortest(s) + " is not a positive number");
  }
  for (size_t j = 0; j < pr.params.size(); ++j) {
    const EngineParam& q = pr.params[j];
    if (!std::isfinite(q.lo) || !std::isfinite(q.hi) || !(q.lo < q.hi)) {
      Bad("the bounds of " + q.name + " must be finite with the low end below the high end");
    }
    if (!(q.start >= q.lo && q.start <= q.hi)) {
      Bad("the start value " + q.name + " = " + Shortest(q.start) + " lies outside its bounds " +
          Shortest(q.lo) + ":" + Shortest(q.hi));
    }
    for (size_t k = 0; k < j; ++k) {
      if (pr.params[k].name == q.name) Bad("parameter " + q.name + " is named twice");
    }
  }
  if (o.starts < 1 || o.starts > kMaxStarts) {
    Bad("the number of starts must be from 1 to " + std::to_string(kMaxStarts) + ", not " +
        std::to_string(o.starts));
  }
  if (o.maxIterations < 1) Bad("the number of solver iterations must be at least 1");
  if (!(pr.differenceStep > 0)) Bad("the difference step must be positive");
}

unsigned Threads(const EngineOptions& o, size_t tasks) {
  unsigned t = o.threads != 0 ? o.threads : std::max(1u, std::thread::hardware_concurrency());
  return static_cast<unsigned>(std::max<size_t>(1, std::min<size_t>(t, tasks)));
}

bool OnBound(const EngineParam& q, double v, bool upper) {
  const double tol = kAtBoundTolerance * (q.hi - q.lo);
  return upper ? v >= q.hi - tol : v <= q.lo + tol;
}

// The weighted Jacobian at x (m x p over all parameters).
std::optional<Eigen::MatrixXd> JacobianAt(const EngineProblem& pr, const std::vector<double>& x,
                                          int64_t& evaluations) {
  View view;
  view.problem = &pr;
  view.full = x;
  for (size_t j = 0; j < pr.params.size(); ++j) view.freeIndex.push_back(static_cast<int>(j));
  Cost cost(view, &evaluations);
  const size_t m = pr.residuals, p = pr.params.size();
  std::vector<double> r(m), J(m * p);
  const double* y[] = {x.data()};
  double* jac[] = {J.data()};
  if (!cost.Evaluate(y, r.data(), jac)) return std::nullopt;
  const size_t n = Points(pr);
  Eigen::MatrixXd out(n, p);
  for (size_t i = 0; i < n; ++i) {
    for (size_t j = 0; j < p; ++j) out(i, j) = J[i * p + j];
  }
  return out;
}

// Covariance over the parameters off their bounds, scaled by `variance`.
void Covariance(EngineResult& res, const EngineProblem& pr, const std::vector<bool>& atBound,
                double variance, int64_t& evaluations) {
  const size_t p = pr.params.size();
  res.sigma.assign(p, std::nullopt);
  const std::optional<Eigen::MatrixXd> J = JacobianAt(pr, res.x, evaluations);
  if (!J) {
    res.warnings.push_back("the covariance could not be computed: the model has no derivative at the best fit");
    return;
  }
  std::vector<int> active;
  for (size_t j = 0; j < p; ++j) {
    if (!atBound[j]) active.push_back(static_cast<int>(j));
  }
  const size_t a = active.size();
  if (a == 0) return;
  Eigen::MatrixXd Ja(J->rows(), a);
  for (size_t k = 0; k < a; ++k) Ja.col(k) = J->col(active[k]);
  // Through the SVD of J rather than J^T J: the condition number is then
  // that of J, which matters in the near-degenerate valleys.
  Eigen::JacobiSVD<Eigen::MatrixXd> svd(Ja, Eigen::ComputeThinV);
  const Eigen::VectorXd s = svd.singularValues();
  if (s.size() == 0 || !(s(s.size() - 1) > kSingular * s(0))) {
    res.warnings.push_back(
        "the covariance could not be computed: the data do not determine every free parameter "
        "(the Jacobian is singular)");
    return;
  }
  const Eigen::MatrixXd V = svd.matrixV();
  const Eigen::MatrixXd C = V * s.cwiseInverse().cwiseAbs2().asDiagonal() * V.transpose() * variance;
  const double nan = std::numeric_limits<double>::quiet_NaN();
  res.covariance.assign(p * p, nan);
  res.correlation.assign(p * p, nan);
  for (size_t k = 0; k < a; ++k) {
    for (size_t l = 0; l < a; ++l) res.covariance[active[k] * p + active[l]] = C(k, l);
  }
  for (size_t k = 0; k < a; ++k) {
    if (C(k, k) >= 0) res.sigma[active[k]] = std::sqrt(C(k, k));
    for (size_t l = 0; l < a; ++l) {
      res.correlation[active[k] * p + active[l]] = C(k, l) / std::sqrt(C(k, k) * C(l, l));
    }
  }
}

// "W - 1.02*Ef": the combination of a and b the data fix best, the direction
// of least variance of their 2 x 2 covariance.
std::string Combination(const std::string& a, const std::string& b, double caa, double cbb, double cab) {
  const double lmin = 0.5 * (caa + cbb) - std::sqrt(0.25 * (caa - cbb) * (caa - cbb) + cab * cab);
  // (caa - l) u + cab w = 0 with u = 1.
  const double w = cab != 0 ? (lmin - caa) / cab : 0.0;
  const std::string sign = w < 0 ? " - " : " + ";
  const double k = std::abs(w);
  const std::string coef = std::abs(k - 1.0) < 5e-3 ? std::string() : Fixed(k, k < 0.1 ? 4 : 2) + "*";
  return a + sign + coef + b;
}

void CorrelationWarnings(EngineResult& res, const EngineProblem& pr) {
  const size_t p = pr.params.size();
  if (res.correlation.empty()) return;
  for (size_t j = 0; j < p; ++j) {
    for (size_t k = j + 1; k < p; ++k) {
      const double r = res.correlation[j * p + k];
      if (!(std::abs(r) > kDegenerateCorrelation)) continue;
      const std::string& a = pr.params[j].name;
      const std::string& b = pr.params[k].name;
      res.warnings.push_back(a + " and " + b + " are correlated (r = " + Fixed(r, 4) +
                             "): the data determine only " +
                             Combination(a, b, res.covariance[j * p + j], res.covariance[k * p + k],
                                         res.covariance[j * p + k]) +
                             ", not each on its own");
    }
  }
}

// One end of the profile-likelihood interval of parameter j. `lower` set
// when the profile went below the best cost.
struct ProfileEnd {
  double value = 0;
  bool atBound = false;
  bool found = false;
  bool lower = false;
  int64_t evaluations = 0;
};

ProfileEnd Profile(const EngineProblem& pr, const EngineResult& best, size_t j, int side,
                   double threshold, double step0, const EngineOptions& o) {
  ProfileEnd end;
  const EngineParam& q = pr.params[j];
  std::vector<bool> held(pr.params.size(), false);
  held[j] = true;
  const double limit = side > 0 ? q.hi : q.lo;
  auto at = [&](double v, const std::vector<double>& from) {
    std::vector<double> x = from;
    x[j] = v;
    Local l = Descend(pr, std::move(x), held, o);
    end.evaluations += l.evaluations;
    if (l.ok && l.cost < best.cost - kProfileSlack * (threshold - best.cost)) end.lower = true;
    return l;
  };
  double inV = best.x[j];  // the last value known below the threshold
  std::vector<double> inX = best.x;
  double h = step0;
  for (int k = 0; k < kProfileMarches && !Cancel(o); ++k) {
    double v = inV + side * h;
    const bool last = side > 0 ? v >= limit : v <= limit;
    if (last) v = limit;
    Local l = at(v, inX);
    if (!l.ok) return end;
    if (l.cost + l.penalty < threshold) {
      if (last) {
        end.value = limit;
        end.atBound = true;
        end.found = true;
        return end;
      }
      inV = v;
      inX = l.x;
      h *= 2;
      continue;
    }
    // Bracketed: bisection on the profile, each solve from the inside end,
    // which keeps it on the valley the fit is in.
    double outV = v;
    for (int it = 0; it < kProfileRootIterations && !Cancel(o); ++it) {
      if (std::abs(outV - inV) <= kProfileResolution * step0) break;
      const double mid = 0.5 * (inV + outV);
      Local lm = at(mid, inX);
      if (!lm.ok) break;
      if (lm.cost + lm.penalty < threshold) {
        inV = mid;
        inX = lm.x;
      } else {
        outV = mid;
      }
    }
    end.value = 0.5 * (inV + outV);
    end.found = true;
    return end;
  }
  return end;
}

void Intervals(EngineResult& res, const EngineProblem& pr, double delta, const std::vector<bool>& atBound,
               ThreadTeam& team, const EngineOptions& o) {
  const size_t p = pr.params.size();
  const double threshold = res.cost + delta;
  std::vector<ProfileEnd> ends(2 * p);
  team.Run(2 * p, [&](size_t t) {
    const size_t j = t / 2;
    const int side = t % 2 == 0 ? -1 : 1;
    const EngineParam& q = pr.params[j];
    if (Cancel(o)) return;
    if (atBound[j] && OnBound(q, res.x[j], side > 0)) {
      ends[t].value = side > 0 ? q.hi : q.lo;
      ends[t].atBound = true;
      ends[t].found = true;
    } else {
      double step = res.sigma[j].value_or(0.01 * (q.hi - q.lo));
      step = std::clamp(step, 1e-6 * (q.hi - q.lo), 0.25 * (q.hi - q.lo));
      ends[t] = Profile(pr, res, j, side, threshold, step, o);
    }
    Progress(o);
  });
  res.interval.assign(p, Interval{});
  bool lower = false;
  for (size_t j = 0; j < p; ++j) {
    const ProfileEnd& lo = ends[2 * j];
    const ProfileEnd& hi = ends[2 * j + 1];
    res.evaluations += lo.evaluations + hi.evaluations;
    Interval& in = res.interval[j];
    in.lo = lo.value;
    in.hi = hi.value;
    in.loAtBound = lo.atBound;
    in.hiAtBound = hi.atBound;
    in.found = lo.found && hi.found;
    if (!in.found) {
      res.warnings.push_back("the interval of " + pr.params[j].name +
                             " could not be found: the model fails along its profile");
    }
    if (lo.lower || hi.lower) {
      lower = true;
      res.warnings.push_back("holding " + pr.params[j].name +
                             " fixed found a lower cost than the fit: the fit is not at the best minimum");
    }
  }
  if (lower) res.converged = false;
}

}  // namespace

int EngineProgressSteps(const EngineProblem& pr, const EngineOptions& o) {
  return std::max(o.starts, 0) + (o.intervals ? 2 * static_cast<int>(pr.params.size()) : 0);
}

std::vector<std::vector<double>> EngineStarts(const std::vector<EngineParam>& params, int starts) {
  std::vector<std::vector<double>> out;
  if (params.empty() || starts < 1) return out;
  std::vector<double> x;
  for (const EngineParam& q : params) x.push_back(q.start);
  out.push_back(x);
  boost::random::sobol gen(params.size());
  // The first Sobol point is the lower corner; start from the second.
  gen.discard(params.size());
  const double scale = std::ldexp(1.0, -64);
  for (int k = 1; k < starts; ++k) {
    for (size_t j = 0; j < params.size(); ++j) {
      const double u = static_cast<double>(gen()) * scale;
      x[j] = params[j].lo + u * (params[j].hi - params[j].lo);
    }
    out.push_back(x);
  }
  return out;
}

std::optional<EngineResult> Solve(const EngineProblem& pr, const EngineOptions& o) {
  Validate(pr, o);
  const size_t p = pr.params.size();
  const size_t n = Points(pr);
  const bool weighted = !pr.sigma.empty();

  // Every start to convergence, in parallel; only the outcomes are kept.
  const std::vector<std::vector<double>> starts = EngineStarts(pr.params, o.starts);
  std::vector<Local> outcomes(starts.size());
  ThreadTeam team(Threads(o, starts.size()));
  const std::vector<bool> none(p, false);
  team.Run(starts.size(), [&](size_t k) {
    if (Cancel(o)) return;
    outcomes[k] = Descend(pr, starts[k], none, o);
    outcomes[k].x.shrink_to_fit();
    Progress(o);
  });
  if (Cancel(o)) return std::nullopt;

  EngineResult res;
  int best = -1;
  for (size_t k = 0; k < outcomes.size(); ++k) {
    res.evaluations += outcomes[k].evaluations;
    if (outcomes[k].ok && (best < 0 || Better(outcomes[k], outcomes[best]))) best = static_cast<int>(k);
  }
  if (best < 0) throw std::runtime_error("the model could not be evaluated at any start within the bounds");
  const Local& win = outcomes[best];
  res.x = win.x;
  res.cost = win.cost;
  res.bestStart = best;
  res.startsRun = static_cast<int>(starts.size());
  for (const Local& l : outcomes) {
    if (l.ok && l.cost + l.penalty <= (win.cost + win.penalty) * (1 + kSameCost)) ++res.startsAgreeing;
  }
  res.points = static_cast<int>(n);
  res.freeCount = static_cast<int>(p);

  {
    std::vector<double> r(pr.residuals);
    ++res.evaluations;
    pr.residual(res.x.data(), r.data());
    double ss = 0;
    for (size_t i = 0; i < n; ++i) ss += r[i] * r[i];
    res.rms = std::sqrt(ss / static_cast<double>(n));
  }
  const double dof = static_cast<double>(n) - static_cast<double>(p);
  const double variance = weighted ? 1.0 : (dof > 0 ? res.cost / dof : 0.0);
  res.chi2 = weighted ? res.cost : dof;
  if (weighted && dof > 0) res.reducedChi2 = res.cost / dof;
  const double nd = static_cast<double>(n), pd = static_cast<double>(p);
  const double fitTerm = weighted ? res.cost : nd * std::log(std::max(res.cost, 1e-300) / nd);
  res.aic = fitTerm + 2 * pd;
  res.bic = fitTerm + pd * std::log(nd);

  std::vector<bool> atBound(p, false);
  for (size_t j = 0; j < p; ++j) {
    const EngineParam& q = pr.params[j];
    const bool lo = OnBound(q, res.x[j], false), hi = OnBound(q, res.x[j], true);
    atBound[j] = lo || hi;
    if (atBound[j]) {
      res.atBound.push_back(q.name);
      res.warnings.push_back(q.name + " is on its " + (lo ? "lower" : "upper") + " bound " +
                             Shortest(lo ? q.lo : q.hi) +
                             ": the data would take it further, and its interval is one-sided");
    }
  }
  res.converged = win.converged && win.penalty == 0;
  if (variance > 0) {
    Covariance(res, pr, atBound, variance, res.evaluations);
  } else {
    res.sigma.assign(p, std::nullopt);
    if (dof <= 0) res.warnings.push_back("as many parameters as points: no uncertainty can be given");
  }
  CorrelationWarnings(res, pr);
  if (o.intervals && variance > 0) {
    Intervals(res, pr, variance, atBound, team, o);
    if (Cancel(o)) return std::nullopt;
  }
  if (!res.converged) {
    res.warnings.insert(res.warnings.begin(),
                        win.converged ? "the fit did not converge: the best point found is not a minimum"
                                      : "the fit did not converge: the solver ran out of iterations");
  }
  return res;
}

}  // namespace zelvor::fit
