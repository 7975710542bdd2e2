// The multi-start least-squares engine (see Engine.h).
#include "fit/Engine.h"
#include "fit/FitText.h"
#include "fit/Warning.h"

#include <ceres/ceres.h>

#include <Eigen/Dense>
#include <algorithm>
#include <boost/random/sobol.hpp>
#include <charconv>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <thread>

#include "base/ThreadTeam.h"

namespace zelvor::fit {
namespace {

// Solver tolerances: far below any digit a result is printed with, above
// the rounding noise of double sums over a few thousand points.
constexpr double kFunctionTolerance = 1e-12;
constexpr double kParameterTolerance = 1e-10;
constexpr double kGradientTolerance = 1e-14;
// Descents restarted from their end while they still gain.
constexpr int kRestarts = 1;
// Costs this close (relative) to the best count as the same minimum.
constexpr double kSameCost = 1e-9;
// A profile below S_min by more than this share of the threshold step means
// the search missed a lower minimum; less is below what chi^2 can tell
// apart, and below the rounding noise of models of float parameters.
constexpr double kProfileSlack = 0.05;
// Profile ends: steps out before giving up, and the crossing's resolution
// as a share of the step to it.
constexpr int kProfileMarches = 40;
constexpr int kProfileRootIterations = 30;
constexpr double kProfileResolution = 1e-2;  // of sqrt(Delta chi^2): ~2 % in Delta chi^2
constexpr double kEdgeResolution = 1e-3;     // of the first step, to the model's edge
// A profile point is refined on the reported residuals when that could lower
// its cost by more than this share of Delta chi^2.
constexpr double kRefineShare = 0.02;
// A projected gradient that could lower the cost by more than this share of
// the interval step leaves the fit unconverged: below it, chi^2 cannot tell
// the points apart.
constexpr double kStationaryShare = 0.05;
// A float's relative rounding step, with a margin: the reported models
// take float parameters.
constexpr double kFloatStep = 1.2e-7;
// Singular values below this share of the largest leave the covariance
// undefined.
constexpr double kSingular = 1e-13;

[[noreturn]] void Bad(const std::string& what) { throw std::invalid_argument(what); }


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
  // The one held parameter, -1 when none or several.
  int Held() const {
    if (freeIndex.size() + 1 != full.size()) return -1;
    for (size_t k = 0; k < freeIndex.size(); ++k) {
      if (freeIndex[k] != static_cast<int>(k)) return static_cast<int>(k);
    }
    return static_cast<int>(freeIndex.size());
  }
  // Full x through the problem's chart, when it has one and `charted` is set.
  bool Mapped(const double* y, std::vector<double>& x, bool charted, std::vector<double>* C = nullptr) const {
    x = Full(y);
    if (!charted || !problem->chart) return true;
    const std::vector<double> raw = x;
    if (C != nullptr) C->assign(x.size() * x.size(), 0.0);
    return problem->chart(raw.data(), Held(), x.data(), C != nullptr ? C->data() : nullptr);
  }
};

// Residuals divided by sigma, Jacobian exact or by central differences.
class Cost : public ceres::CostFunction {
 public:
  // `reported`: values from the reported residuals, derivatives from the
  // smooth ones.
  // `charted`: the parameters pass through the problem's chart first.
  Cost(const View& view, int64_t* evaluations, bool reported = false, bool charted = false)
      : view_(view),
        evaluations_(evaluations),
        reported_(reported && view.problem->reported),
        charted_(charted && view.problem->chart) {
    set_num_residuals(static_cast<int>(view.problem->residuals));
    mutable_parameter_block_sizes()->push_back(static_cast<int>(view.freeIndex.size()));
  }

  bool Evaluate(double const* const* y, double* r, double** J) const override {
    const EngineProblem& pr = *view_.problem;
    const size_t m = pr.residuals;
    const size_t p = pr.params.size();
    const bool derivatives = J != nullptr && J[0] != nullptr;
    std::vector<double> x, C;
    if (!view_.Mapped(y[0], x, charted_, derivatives ? &C : nullptr)) return false;
    if (reported_ && !Call(x.data(), r, pr.reported)) return false;
    if (!derivatives) return reported_ || Call(x.data(), r, pr.residual);
    std::vector<double> full(m * p);
    std::vector<double> smooth;
    double* rs = r;
    if (reported_) {
      smooth.resize(m);
      rs = smooth.data();
    }
    if (pr.jacobian) {
      ++*evaluations_;
      if (!pr.jacobian(x.data(), rs, full.data())) return false;
      Weigh(rs, full.data());
    } else {
      if (!Call(x.data(), rs, pr.residual)) return false;
      // Differences in the searched coordinates: through the chart, every
      // point stepped to is mapped onto the feasible set.
      std::vector<double> raw = view_.Full(y[0]), at;
      const int held = view_.Held();
      const auto call = [&](double* out) {
        at = raw;
        if (charted_ && !pr.chart(raw.data(), held, at.data(), nullptr)) return false;
        return Call(at.data(), out, pr.residual);
      };
      std::vector<double> a(m), b(m);
      for (int j : view_.freeIndex) {
        const EngineParam& q = pr.params[j];
        const double x0 = raw[j];
        const double h = pr.differenceStep * std::max(std::abs(x0), 1e-3 * (q.hi - q.lo));
        double up = std::min(x0 + h, q.hi), down = std::max(x0 - h, q.lo);
        raw[j] = up;
        const bool okUp = call(a.data());
        raw[j] = down;
        const bool okDown = call(b.data());
        raw[j] = x0;
        if (!okUp || !okDown || !(up > down)) return false;
        for (size_t i = 0; i < m; ++i) full[i * p + j] = (a[i] - b[i]) / (up - down);
      }
    }
    if (charted_ && pr.jacobian) {
      // Through the chart: d r / d x = (d r / d mapped) C.
      std::vector<double> row(p);
      for (size_t i = 0; i < m; ++i) {
        for (size_t b = 0; b < p; ++b) {
          double v = 0;
          for (size_t a = 0; a < p; ++a) v += full[i * p + a] * C[a * p + b];
          row[b] = v;
        }
        std::copy(row.begin(), row.end(), full.begin() + static_cast<std::ptrdiff_t>(i * p));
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
  bool Call(const double* x, double* r, const ResidualFunction& f) const {
    ++*evaluations_;
    if (!f(x, r)) return false;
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
  bool reported_;
  bool charted_;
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

// The residuals at full x (raw, as the problem gives them: the reported ones
// unless `reported` is false or there are none), and from them the weighted
// data cost and penalty.
bool ResidualsAt(const EngineProblem& pr, const std::vector<double>& x, std::vector<double>& r, double& cost,
                 double& penalty, int64_t& evaluations, bool reported = true) {
  ++evaluations;
  const ResidualFunction& f = reported && pr.reported ? pr.reported : pr.residual;
  if (!f(x.data(), r.data())) return false;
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

// The weighted data cost and penalty at full x.
bool CostAt(const EngineProblem& pr, const std::vector<double>& x, double& cost, double& penalty,
            int64_t& evaluations, bool reported = true) {
  std::vector<double> r(pr.residuals);
  return ResidualsAt(pr, x, r, cost, penalty, evaluations, reported);
}

// What refining from x on the reported residuals could gain, to first order:
// the Gauss-Newton decrease, the squared length of the reported residuals'
// projection onto the columns of the free parameters' smooth Jacobian.
// Weighted, data residuals only; nothing without an exact Jacobian. It counts
// both what the smooth descent left undone and where the two residuals part.
// `a` holds the reported residuals at x.
std::optional<double> RefineGain(const EngineProblem& pr, const std::vector<double>& x, const std::vector<double>& a,
                                 const View& view, int64_t& evaluations) {
  if (!pr.jacobian) return std::nullopt;
  const size_t m = pr.residuals, p = pr.params.size(), n = Points(pr);
  std::vector<double> b(m), J(m * p);
  ++evaluations;
  if (!pr.jacobian(x.data(), b.data(), J.data())) return std::nullopt;
  const auto weight = [&](size_t i) { return i < pr.sigma.size() ? 1 / pr.sigma[i] : 1.0; };
  Eigen::VectorXd d(n);
  for (size_t i = 0; i < n; ++i) d(i) = a[i] * weight(i);
  if (!d.allFinite()) return std::nullopt;
  const size_t f = view.freeIndex.size();
  Eigen::MatrixXd Jf(n, f);
  for (size_t i = 0; i < n; ++i) {
    for (size_t k = 0; k < f; ++k) Jf(i, k) = J[i * p + view.freeIndex[k]] * weight(i);
  }
  if (!Jf.allFinite()) return std::nullopt;
  const Eigen::ColPivHouseholderQR<Eigen::MatrixXd> qr(Jf);
  const Eigen::MatrixXd Q = qr.householderQ() * Eigen::MatrixXd::Identity(n, std::min<size_t>(qr.rank(), n));
  return (Q.transpose() * d).squaredNorm();
}

// One bounded Ceres solve of the solver vector y; true when it converged.
bool Run(const View& view, std::vector<double>& y, bool reported, int64_t& evaluations,
         const EngineOptions& o, double functionTolerance = kFunctionTolerance) {
  const EngineProblem& pr = *view.problem;
  auto* cost = new Cost(view, &evaluations, reported, !reported);
  ceres::Problem problem;
  problem.AddResidualBlock(cost, nullptr, y.data());
  {
    // Without derivatives at the start the solver could only give up, and log it.
    std::vector<double> r(pr.residuals), J(pr.residuals * y.size());
    const double* at[] = {y.data()};
    double* jac[] = {J.data()};
    if (!cost->Evaluate(at, r.data(), jac)) return false;
  }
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
  so.function_tolerance = functionTolerance;
  so.parameter_tolerance = kParameterTolerance;
  so.gradient_tolerance = kGradientTolerance;
  CancelCallback cancel(o.cancel);
  so.callbacks.push_back(&cancel);
  ceres::Solver::Summary summary;
  ceres::Solve(so, &problem, &summary);
  return summary.termination_type == ceres::CONVERGENCE;
}

// Moves the solver vector y so that its image through the chart is the
// point it stood for, by Newton steps on the chart: near an edge of the
// feasible set the image of a point is not the point, and a descent from it
// would begin elsewhere, perhaps higher than where it was asked to begin.
void InvertChart(const View& view, std::vector<double>& y) {
  const EngineProblem& pr = *view.problem;
  const size_t p = pr.params.size(), f = y.size();
  const std::vector<double> target = view.Full(y.data());
  std::vector<double> image, C;
  const auto miss = [&](const std::vector<double>& at, Eigen::VectorXd& d) {
    if (!view.Mapped(at.data(), image, true, &C)) return false;
    d.resize(static_cast<Eigen::Index>(f));
    for (size_t k = 0; k < f; ++k) d(static_cast<Eigen::Index>(k)) = target[view.freeIndex[k]] - image[view.freeIndex[k]];
    return d.allFinite();
  };
  Eigen::VectorXd d;
  if (!miss(y, d)) return;
  double err = d.norm();
  for (int it = 0; it < 20 && err > 0; ++it) {
    Eigen::MatrixXd Cf(f, f);
    for (size_t a = 0; a < f; ++a) {
      for (size_t b = 0; b < f; ++b) Cf(a, b) = C[view.freeIndex[a] * p + view.freeIndex[b]];
    }
    const Eigen::VectorXd step = Cf.colPivHouseholderQr().solve(d);
    std::vector<double> next = y;
    for (size_t k = 0; k < f; ++k) {
      const EngineParam& q = pr.params[view.freeIndex[k]];
      next[k] = std::clamp(y[k] + step(static_cast<Eigen::Index>(k)), q.lo, q.hi);
    }
    Eigen::VectorXd dn;
    if (!miss(next, dn) || !(dn.norm() < err)) break;
    y = std::move(next);
    err = dn.norm();
    d = dn;
  }
}

// One bounded local descent from full x with the parameters in `held` fixed:
// on the smooth residuals, then on the reported ones when there are any.
// The smooth stage searches through the problem's chart; the end is its image.
// With `refineAbove` > 0 the reported stage runs only where it could lower
// the cost by more than that: below it, refining would move the cost by less
// than the caller resolves. kRefineByFit takes kRefineShare of the interval
// step that the smooth end's own cost gives.
constexpr double kRefineByFit = -1;
Local DescendOnce(const EngineProblem& pr, std::vector<double> x, const std::vector<bool>& held,
                  const EngineOptions& o, double refineAbove) {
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
  double before = 0, p0 = 0;
  if (!CostAt(pr, x, before, p0, out.evaluations, false)) return out;
  before += p0;
  const double startCost = before;
  out.converged = true;
  if (!y.empty()) {
    if (pr.chart) InvertChart(view, y);
    std::vector<double> at;
    // The smooth data cost at the mapped end, when it could be taken.
    std::optional<double> smoothEnd;
    // Restarts reset the trust region, which the valleys shrink.
    for (int k = 0; k < kRestarts; ++k) {
      out.converged = Run(view, y, false, out.evaluations, o);
      smoothEnd.reset();
      double c = 0, pen = 0;
      if (!view.Mapped(y.data(), at, true) || !CostAt(pr, at, c, pen, out.evaluations, false)) break;
      smoothEnd = c;
      if (!(c + pen < before * (1 - kSameCost))) break;
      before = c + pen;
    }
    const bool mapped = view.Mapped(y.data(), at, true);
    if (refineAbove == kRefineByFit && pr.reported) {
      const double dof = static_cast<double>(Points(pr)) - static_cast<double>(pr.params.size());
      refineAbove = smoothEnd && dof > 0 ? kRefineShare * (pr.sigma.empty() ? *smoothEnd / dof : 1.0) : 0;
    }
    if (!pr.reported) {
      if (mapped) out.x = at;
      out.converged = out.converged && mapped;
    } else {
      std::vector<double> r(pr.residuals);
      double c1 = 0, p1 = 0;
      const bool reportedOk = mapped && ResidualsAt(pr, at, r, c1, p1, out.evaluations);
      bool refine = true;
      if (reportedOk && refineAbove > 0 && out.converged) {
        // A descent the iterations cut short goes on regardless.
        const std::optional<double> gain = RefineGain(pr, at, r, view, out.evaluations);
        refine = !gain || *gain > refineAbove;
      }
      if (!refine) {
        out.x = at;
        out.cost = c1;
        out.penalty = p1;
        out.ok = true;
        return out;
      }
      // From the smooth optimum or the start, whichever the reported model
      // finds lower: where the two models part, the start may be nearer.
      // The reported model's own optimum may lie off the chart's edge, so
      // its refinement searches the parameters themselves.
      double c0 = 0;
      const bool startOk = CostAt(pr, x, c0, p0, out.evaluations);
      if (!reportedOk || (startOk && c0 + p0 < c1 + p1)) at = x;
      for (size_t k = 0; k < y.size(); ++k) y[k] = at[view.freeIndex[k]];
      // A caller that resolves the cost to refineAbove needs no finer steps
      // than a tenth of it.
      const double cost = reportedOk ? c1 + p1 : c0 + p0;
      const double tolerance =
          refineAbove > 0 && cost > 0 ? std::max(kFunctionTolerance, 0.1 * refineAbove / cost) : kFunctionTolerance;
      out.converged = Run(view, y, true, out.evaluations, o, tolerance);
      out.x = view.Full(y.data());
    }
  }
  if (out.x.empty()) out.x = x;
  out.ok = CostAt(pr, out.x, out.cost, out.penalty, out.evaluations);
  if (!pr.reported && (!out.ok || out.cost + out.penalty > startCost)) {
    // Near an edge of the chart the image of the start is not the start, and
    // the descent may end above it: never worse than where it began.
    out.x = x;
    out.ok = CostAt(pr, out.x, out.cost, out.penalty, out.evaluations);
  }
  return out;
}

// Lower cost wins; a feasible point (no penalty) before an infeasible one.
bool Better(const Local& a, const Local& b) {
  if (a.ok != b.ok) return a.ok;
  const double ta = a.cost + a.penalty, tb = b.cost + b.penalty;
  return ta < tb;
}

bool OnBound(const EngineParam& q, double v, bool upper);

// Rounds of the active set: hold what ended on a bound, descend on the rest,
// then free everything again from there.
constexpr int kActiveRounds = 3;

// A local descent with the bounds as an active set. The bounded solver
// projects its steps onto the box, and a parameter pinned there bends every
// later step of the others: they stall short of the minimum on the face.
// So the parameters that end on a bound are held exactly there and the rest
// descend again; from that point everything is freed once more, which lets
// go of a bound the data pull away from.
Local Descend(const EngineProblem& pr, const std::vector<double>& x, const std::vector<bool>& held,
              const EngineOptions& o, double refineAbove = 0) {
  Local best = DescendOnce(pr, x, held, o, refineAbove);
  int64_t evaluations = best.evaluations;
  for (int round = 0; round < kActiveRounds && best.ok && !Cancel(o); ++round) {
    std::vector<bool> hold = held;
    std::vector<double> at = best.x;
    bool any = false;
    for (size_t j = 0; j < pr.params.size(); ++j) {
      if (held[j]) continue;
      const EngineParam& q = pr.params[j];
      for (const bool upper : {false, true}) {
        if (!OnBound(q, at[j], upper)) continue;
        at[j] = upper ? q.hi : q.lo;
        hold[j] = true;
        any = true;
      }
    }
    if (!any) break;
    Local face = DescendOnce(pr, at, hold, o, refineAbove);
    evaluations += face.evaluations;
    if (!Better(face, best)) break;
    best = std::move(face);
    Local freed = DescendOnce(pr, best.x, held, o, refineAbove);
    evaluations += freed.evaluations;
    if (!Better(freed, best)) break;
    best = std::move(freed);
  }
  best.evaluations = evaluations;
  return best;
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
    if (!(s > 0) || !std::isfinite(s)) Bad("a sigma " + ShortestText(s) + " is not a positive number");
  }
  for (size_t j = 0; j < pr.params.size(); ++j) {
    const EngineParam& q = pr.params[j];
    if (!std::isfinite(q.lo) || !std::isfinite(q.hi) || !(q.lo < q.hi)) {
      Bad("the bounds of " + q.name + " must be finite with the low end below the high end");
    }
    if (!(q.start >= q.lo && q.start <= q.hi)) {
      Bad("the start value " + q.name + " = " + ShortestText(q.start) + " lies outside its bounds " +
          ShortestText(q.lo) + ":" + ShortestText(q.hi));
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
  unsigned t = o.threads != 0 ? o.threads : UsableCores();
  return static_cast<unsigned>(std::max<size_t>(1, std::min<size_t>(t, tasks)));
}

bool OnBound(const EngineParam& q, double v, bool upper) {
  const double tol = kAtBoundTolerance * (q.hi - q.lo);
  return upper ? v >= q.hi - tol : v <= q.lo + tol;
}

// The weighted Jacobian at x (data rows x every parameter); `residuals`,
// when given, receives the weighted data residuals there.
std::optional<Eigen::MatrixXd> JacobianAt(const EngineProblem& pr, const std::vector<double>& x,
                                          int64_t& evaluations, Eigen::VectorXd* residuals = nullptr) {
  View view;
  view.problem = &pr;
  view.full = x;
  for (size_t j = 0; j < pr.params.size(); ++j) view.freeIndex.push_back(static_cast<int>(j));
  Cost cost(view, &evaluations, true);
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
  if (residuals != nullptr) residuals->resize(static_cast<Eigen::Index>(n));
  for (size_t i = 0; i < n && residuals != nullptr; ++i) (*residuals)(static_cast<Eigen::Index>(i)) = r[i];
  return out;
}

// The projected gradient's size, as a share of the interval step `delta`:
// the most that one parameter free to move could lower the cost by a
// Gauss-Newton step of its own, (r . J_j)^2 / |J_j|^2, where that step is
// also realised. A parameter on a bound counts only where the gradient
// points into the box; a step the model cannot take (an edge of where it is
// defined) counts as blocked. Taken one parameter at a time, a nearly flat
// combination cannot inflate it. Nothing when no derivative exists.
std::optional<double> Stationarity(const EngineProblem& pr, const std::vector<double>& x, double delta,
                                   int64_t& evaluations) {
  Eigen::VectorXd r;
  const std::optional<Eigen::MatrixXd> J = JacobianAt(pr, x, evaluations, &r);
  if (!J || !(delta > 0)) return std::nullopt;
  double cost0 = 0, pen0 = 0;
  if (!CostAt(pr, x, cost0, pen0, evaluations)) return std::nullopt;
  double worst = 0;
  for (size_t j = 0; j < pr.params.size(); ++j) {
    const EngineParam& q = pr.params[j];
    const Eigen::Index c = static_cast<Eigen::Index>(j);
    const double g = J->col(c).dot(r), n2 = J->col(c).squaredNorm();
    if (!(n2 > 0) || !std::isfinite(g)) continue;
    if ((g > 0 && OnBound(q, x[j], false)) || (g < 0 && OnBound(q, x[j], true) && !q.mirrorHi)) continue;
    const double predicted = g * g / n2;
    if (!(predicted > kStationaryShare * delta)) {
      worst = std::max(worst, predicted);
      continue;
    }
    std::vector<double> y = x;
    y[j] = std::clamp(x[j] - g / n2, q.lo, q.hi);
    double c1 = 0, p1 = 0;
    if (!CostAt(pr, y, c1, p1, evaluations) || p1 > 0) continue;
    worst = std::max(worst, std::min(predicted, cost0 + pen0 - c1));
  }
  return worst / delta;
}

// Covariance over the parameters off their bounds, scaled by `variance`.
void Covariance(EngineResult& res, const EngineProblem& pr, const std::vector<bool>& atBound,
                double variance, int64_t& evaluations) {
  const size_t p = pr.params.size();
  res.sigma.assign(p, std::nullopt);
  const std::optional<Eigen::MatrixXd> J = JacobianAt(pr, res.x, evaluations);
  if (!J) {
    res.warnings.push_back({WarningKind::NoDerivative, {}, {}});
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
    res.warnings.push_back({WarningKind::Singular, {}, {}});
    return;
  }
  const Eigen::MatrixXd V = svd.matrixV();
  const Eigen::MatrixXd raw = V * s.cwiseInverse().cwiseAbs2().asDiagonal() * V.transpose() * variance;
  const Eigen::MatrixXd C = 0.5 * (raw + raw.transpose());  // symmetric to the bit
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

// The singular values of the scaled Jacobian at the answer, and the flat
// directions among them (see Identifiability).
void Identify(EngineResult& res, const EngineProblem& pr, const std::vector<bool>& atBound, double variance,
              int64_t& evaluations) {
  if (!(variance > 0)) return;
  const std::optional<Eigen::MatrixXd> J = JacobianAt(pr, res.x, evaluations);
  if (!J || !J->allFinite()) return;
  const size_t p = pr.params.size();
  std::vector<int> active;
  for (size_t j = 0; j < p; ++j) {
    if (!atBound[j]) active.push_back(static_cast<int>(j));
  }
  Identifiability id;
  id.of = static_cast<int>(active.size());
  if (active.empty()) {
    res.identifiability = id;
    return;
  }
  const Eigen::Index a = static_cast<Eigen::Index>(active.size());
  // Columns of unit length: the singular values then measure how nearly
  // the parameters' effects coincide, whatever their units.
  std::vector<double> scale(active.size());
  Eigen::MatrixXd S(J->rows(), a);
  for (Eigen::Index k = 0; k < a; ++k) {
    const double norm = J->col(active[k]).norm();
    scale[k] = norm > 0 ? 1 / norm : 1.0;
    S.col(k) = J->col(active[k]) * scale[k];
  }
  const Eigen::JacobiSVD<Eigen::MatrixXd> svd(S, Eigen::ComputeThinV);
  const Eigen::VectorXd sv = svd.singularValues();
  const Eigen::MatrixXd V = svd.matrixV();
  const double root = std::sqrt(variance);
  for (Eigen::Index k = 0; k < sv.size(); ++k) {
    id.singularValues.push_back(sv(k));
    // One interval step along the direction, to first order: how far each
    // parameter goes, against its bounds' width.
    bool flat = false;
    for (Eigen::Index i = 0; i < a; ++i) {
      const EngineParam& q = pr.params[active[i]];
      const double reach = sv(k) > 0 ? root / sv(k) * std::abs(V(i, k)) * scale[i] : INFINITY;
      if (reach > kFlatReach * (q.hi - q.lo)) flat = true;
    }
    if (!flat) {
      ++id.determined;
      continue;
    }
    FlatDirection f;
    f.singularValue = sv(k);
    f.step.assign(p, 0.0);
    f.involves.assign(p, false);
    double lead = 0;
    for (Eigen::Index i = 0; i < a; ++i) {
      const double own = V(i, k) * scale[i];
      f.step[active[i]] = own;
      f.involves[active[i]] = std::abs(V(i, k)) >= kFlatShare;
      if (std::abs(own) > std::abs(lead)) {
        lead = own;
        f.lead = active[i];
      }
    }
    for (double& v : f.step) v = lead != 0 ? v / lead : 0.0;
    id.flatDirections.push_back(std::move(f));
  }
  res.identifiability = std::move(id);
}

// Whether parameter j takes part in a flat direction.
bool Undetermined(const EngineResult& res, size_t j) {
  if (!res.identifiability) return false;
  for (const FlatDirection& f : res.identifiability->flatDirections) {
    if (j < f.involves.size() && f.involves[j]) return true;
  }
  return false;
}

void CorrelationWarnings(EngineResult& res, const EngineProblem& pr) {
  const size_t p = pr.params.size();
  if (res.correlation.empty()) return;
  for (size_t j = 0; j < p; ++j) {
    for (size_t k = j + 1; k < p; ++k) {
      const double r = res.correlation[j * p + k];
      if (!(std::abs(r) > kDegenerateCorrelation)) continue;
      // A flat direction says it once; and a pair of a determined and an
      // undetermined parameter says nothing the direction does not.
      if (Undetermined(res, j) || Undetermined(res, k)) continue;
      const std::string& a = pr.params[j].name;
      const std::string& b = pr.params[k].name;
      res.warnings.push_back({WarningKind::Correlated,
                              {a, b},
                              {r, res.covariance[j * p + j], res.covariance[k * p + k], res.covariance[j * p + k]}});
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
  Local lowest;  // the lowest point found below the best cost
  int64_t evaluations = 0;
};

// With `settling`, an end stops at the first point below the best cost: the
// fit moves there, and its interval is found again from the new point.
// Where a profile starts: the fit's point, and the cost its profiles are
// measured from.
struct ProfileCentre {
  std::vector<double> x;
  double cost = 0;
};

ProfileEnd Profile(const EngineProblem& pr, const ProfileCentre& best, size_t j, int side,
                   double threshold, double slack, double step0, bool settling, const EngineOptions& o) {
  ProfileEnd end;
  const EngineParam& q = pr.params[j];
  std::vector<bool> held(pr.params.size(), false);
  held[j] = true;
  const double limit = side > 0 ? q.hi : q.lo;
  // The last two points inside, for a secant start along the valley.
  double prevV = best.x[j];
  std::vector<double> prevX;
  auto at = [&](double v, const std::vector<double>& from) {
    std::vector<double> x = from;
    x[j] = v;
    double c0 = 0, p0 = 0;
    if (!prevX.empty() && from[j] != prevV) {
      // In a valley the others follow the held one: start where the last two
      // points say they go, which keeps a start off the model's edge.
      std::vector<double> guess = x;
      const double t = (v - from[j]) / (from[j] - prevV);
      for (size_t k = 0; k < x.size(); ++k) {
        if (k == j) continue;
        guess[k] = std::clamp(from[k] + t * (from[k] - prevX[k]), pr.params[k].lo, pr.params[k].hi);
      }
      if (CostAt(pr, guess, c0, p0, end.evaluations, false)) x = std::move(guess);
    }
    // Only a point the model fails at is repaired: the repair keeps a margin
    // to the feasible set's edge, and a fit on that edge would be pushed off
    // the valley it lies in.
    if (pr.repair && !CostAt(pr, x, c0, p0, end.evaluations, false)) pr.repair(x.data(), static_cast<int>(j));
    // Where the smooth and the reported residuals agree to well within the
    // interval's resolution, the reported cost is taken where the smooth
    // descent ends; elsewhere (near W = Ef, say) the point is refined.
    Local l = Descend(pr, std::move(x), held, o, kRefineShare * (threshold - best.cost));
    end.evaluations += l.evaluations;
    if (l.ok && l.penalty == 0 && l.cost < best.cost - slack &&
        l.cost < end.lowest.cost) {
      end.lower = true;
      end.lowest = l;
    }
    return l;
  };
  double inV = best.x[j];  // the last value known below the threshold
  std::vector<double> inX = best.x;
  double inCost = best.cost;
  double h = step0;
  for (int k = 0; k < kProfileMarches && !Cancel(o); ++k) {
    double v = inV + side * h;
    const bool last = side > 0 ? v >= limit : v <= limit;
    if (last) v = limit;
    Local l = at(v, inX);
    if (settling && end.lower) return end;
    if (!l.ok) {
      // The edge of where the model is defined: closer in, and when the
      // step is down to the resolution, that edge is a one-sided end.
      h /= 4;
      if (h <= kEdgeResolution * step0) {
        end.value = inV;
        end.atBound = true;
        end.found = true;
        return end;
      }
      continue;
    }
    if (l.cost + l.penalty < threshold) {
      if (last) {
        end.value = limit;
        end.atBound = true;
        end.found = true;
        return end;
      }
      prevV = inV;
      prevX = inX;
      inV = v;
      inX = l.x;
      inCost = l.cost + l.penalty;
      h *= 2;
      continue;
    }
    // Bracketed. sqrt(S - S_min) is nearly linear in the parameter, so
    // regula falsi on it (Illinois) finds the crossing in a few solves; each
    // solve starts from the inside end, which keeps it in the fit's valley.
    const auto g = [&](double cost) { return std::sqrt(std::max(cost - best.cost, 0.0)) - std::sqrt(threshold - best.cost); };
    double outV = v;
    double gIn = g(inCost), gOut = g(l.cost + l.penalty);
    const double tolerance = kProfileResolution * std::sqrt(threshold - best.cost);
    int kept = 0;  // > 0: the outside end kept that many times in a row; < 0: the inside end
    for (int it = 0; it < kProfileRootIterations && !Cancel(o); ++it) {
      if (std::abs(outV - inV) <= 1e-9 * std::max(std::abs(inV), q.hi - q.lo)) break;
      double mid = gOut > gIn ? inV + (outV - inV) * (-gIn / (gOut - gIn)) : 0.5 * (inV + outV);
      if (!(side > 0 ? mid > inV && mid < outV : mid < inV && mid > outV)) mid = 0.5 * (inV + outV);
      Local lm = at(mid, inX);
      if (settling && end.lower) return end;
      if (!lm.ok) {
        outV = mid;  // the model's edge lies inside: close in on it
        continue;
      }
      const double gm = g(lm.cost + lm.penalty);
      if (std::abs(gm) <= tolerance) {
        inV = outV = mid;
        break;
      }
      // Illinois: an end kept twice running has its value halved.
      if (gm < 0) {
        inV = mid;
        inX = lm.x;
        gIn = gm;
        kept = kept > 0 ? kept + 1 : 1;
        if (kept >= 2) gOut /= 2;
      } else {
        outV = mid;
        gOut = gm;
        kept = kept < 0 ? kept - 1 : -1;
        if (kept <= -2) gIn /= 2;
      }
    }
    end.value = 0.5 * (inV + outV);
    end.found = true;
    return end;
  }
  return end;
}

// How far the reported cost moves when the parameters move by a float's
// rounding: its noise floor, zero for smooth problems.
double CostNoise(const EngineProblem& pr, const std::vector<double>& x, double cost, int64_t& evaluations) {
  if (!pr.reported) return 0.0;
  double noise = 0;
  for (size_t j = 0; j < x.size(); ++j) {
    for (const double f : {-1.0, 1.0}) {
      std::vector<double> y = x;
      y[j] += f * kFloatStep * std::max(std::abs(x[j]), 1e-3 * (pr.params[j].hi - pr.params[j].lo));
      y[j] = std::clamp(y[j], pr.params[j].lo, pr.params[j].hi);
      double c = 0, pen = 0;
      if (CostAt(pr, y, c, pen, evaluations)) noise = std::max(noise, std::abs(c - cost));
    }
  }
  return noise;
}

double Variance(const EngineResult& res, const EngineProblem& pr) {
  if (!pr.sigma.empty()) return 1.0;
  const double dof = static_cast<double>(res.points) - static_cast<double>(res.freeCount);
  return dof > 0 ? res.cost / dof : 0.0;
}

std::vector<bool> AtBound(const EngineProblem& pr, const std::vector<double>& x) {
  std::vector<bool> out(pr.params.size());
  for (size_t j = 0; j < out.size(); ++j) {
    out[j] = OnBound(pr.params[j], x[j], false) || (!pr.params[j].mirrorHi && OnBound(pr.params[j], x[j], true));
  }
  return out;
}

// The profile ends of one candidate fit, run with those of the others.
struct ProfileBatch {
  EngineResult* res = nullptr;
  // The problem the profiles run on: the smooth residuals alone. The
  // reported ones' rounding makes their surface rough at the scale of a
  // profile step, and an end found there is the rounding's, not the data's.
  EngineProblem smooth;
  ProfileCentre centre;
  std::vector<bool> atBound;
  double delta = 0;  // the interval step
  double slack = 0;
  bool count = false;  // reports progress
  bool settling = true;  // see Profile
  std::vector<ProfileEnd> ends;  // 2 per parameter: low end, high end
};

ProfileBatch PrepareProfiles(EngineResult& res, const EngineProblem& pr, bool count, bool settling,
                             const EngineOptions& o) {
  ProfileBatch b;
  b.settling = settling;
  b.res = &res;
  b.count = count;
  const double delta = Variance(res, pr);
  b.atBound = AtBound(pr, res.x);
  const double noise = CostNoise(pr, res.x, res.cost, res.evaluations);
  b.slack = std::max(kProfileSlack * delta, 2 * noise);
  res.roundingShare = delta > 0 ? noise / delta : 0.0;
  if (res.roundingShare > 1) {
    res.warnings.push_back({WarningKind::RoundingUntrusted, {}, {res.roundingShare}});
  } else if (res.roundingShare > kCoarseShare) {
    res.warnings.push_back({WarningKind::RoundingCoarse, {}, {res.roundingShare}});
  }
  b.smooth = pr;
  b.smooth.reported = nullptr;
  b.centre.x = res.x;
  b.centre.cost = res.cost;
  if (pr.reported) {
    // Measured from the smooth form's own minimum near the fit, so that the
    // rounding that the refinement followed does not shift the threshold.
    const std::vector<bool> none(pr.params.size(), false);
    const Local polished = Descend(b.smooth, res.x, none, o);
    res.evaluations += polished.evaluations;
    double c = 0, pen = 0;
    b.centre.cost = CostAt(b.smooth, res.x, c, pen, res.evaluations) ? c : res.cost;
    if (polished.ok && polished.penalty == 0) b.centre.cost = std::min(b.centre.cost, polished.cost);
    b.slack = kProfileSlack * delta;
  }
  b.delta = delta;
  b.ends.assign(2 * pr.params.size(), ProfileEnd{});
  return b;
}

// Every end of every batch, in parallel: each end is a pure function of its
// batch's fit, so the outcome does not depend on the thread count.
void RunProfiles(std::vector<ProfileBatch>& batches, const EngineProblem& pr, ThreadTeam& team,
                 const EngineOptions& o) {
  const size_t per = 2 * pr.params.size();
  team.Run(per * batches.size(), [&](size_t task) {
    ProfileBatch& b = batches[task / per];
    const size_t t = task % per;
    const size_t j = t / 2;
    const int side = t % 2 == 0 ? -1 : 1;
    const EngineParam& q = pr.params[j];
    const EngineResult& res = *b.res;
    if (Cancel(o)) return;
    if (b.atBound[j] && OnBound(q, res.x[j], side > 0)) {
      b.ends[t].value = side > 0 ? q.hi : q.lo;
      b.ends[t].atBound = true;
      b.ends[t].found = true;
    } else {
      double step0 = res.sigma[j].value_or(0.01 * (q.hi - q.lo));
      step0 = std::clamp(step0, 1e-6 * (q.hi - q.lo), 0.25 * (q.hi - q.lo));
      b.ends[t] = Profile(b.smooth, b.centre, j, side, b.centre.cost + b.delta, b.slack, step0, b.settling, o);
    }
    if (b.count) Progress(o);
  });
}

// The intervals from a batch's ends; the lowest point one found below the
// best cost, if any.
std::optional<Local> CollectProfiles(const ProfileBatch& b, const EngineProblem& pr) {
  EngineResult& res = *b.res;
  const size_t p = pr.params.size();
  res.interval.assign(p, Interval{});
  std::optional<Local> lower;
  for (size_t j = 0; j < p; ++j) {
    const ProfileEnd& lo = b.ends[2 * j];
    const ProfileEnd& hi = b.ends[2 * j + 1];
    res.evaluations += lo.evaluations + hi.evaluations;
    Interval& in = res.interval[j];
    in.lo = lo.value;
    in.hi = hi.value;
    in.loAtBound = lo.atBound;
    in.hiAtBound = hi.atBound;
    in.found = lo.found && hi.found;
    in.reason = in.found ? IntervalReason::None : IntervalReason::ModelFails;
    // An end closer to the fit than the reported value's own rounding, or a
    // model whose rounding alone crosses the threshold, gives no interval.
    const double x = res.x[j];
    const double resolution = pr.reported ? kFloatStep * std::abs(x) : 0.0;
    const bool thin = (!in.loAtBound && !(x - in.lo > resolution)) || (!in.hiAtBound && !(in.hi - x > resolution));
    if (in.found && (thin || !(in.lo <= x && x <= in.hi))) {
      in.found = false;
      in.reason = IntervalReason::Rounding;
    }
    if (in.reason == IntervalReason::ModelFails) {
      res.warnings.push_back({WarningKind::IntervalModelFails, {pr.params[j].name}, {}});
    } else if (in.reason == IntervalReason::Rounding) {
      res.warnings.push_back({WarningKind::IntervalRounding, {pr.params[j].name}, {}});
    }
    for (const ProfileEnd* e : {&lo, &hi}) {
      if (e->lower && (!lower || e->lowest.cost < lower->cost)) lower = e->lowest;
    }
  }
  return lower;
}

// How many times a lower point found by the profiles may move the fit.
constexpr int kSettleRounds = 6;

// Everything but the intervals at the point `win`.
EngineResult Settle(const EngineProblem& pr, const Local& win, const EngineOptions& o) {
  (void)o;
  const size_t p = pr.params.size();
  const size_t n = Points(pr);
  const bool weighted = !pr.sigma.empty();
  EngineResult res;
  res.x = win.x;
  res.cost = win.cost;
  res.points = static_cast<int>(n);
  res.freeCount = static_cast<int>(p);
  {
    std::vector<double> r(pr.residuals);
    ++res.evaluations;
    (pr.reported ? pr.reported : pr.residual)(res.x.data(), r.data());
    double ss = 0;
    for (size_t i = 0; i < n; ++i) ss += r[i] * r[i];
    res.rms = std::sqrt(ss / static_cast<double>(n));
  }
  const double dof = static_cast<double>(n) - static_cast<double>(p);
  const double variance = Variance(res, pr);
  res.chi2 = weighted ? res.cost : dof;
  if (weighted && dof > 0) res.reducedChi2 = res.cost / dof;
  const double nd = static_cast<double>(n), pd = static_cast<double>(p);
  const double fitTerm = weighted ? res.cost : nd * std::log(std::max(res.cost, 1e-300) / nd);
  res.aic = fitTerm + 2 * pd;
  res.bic = fitTerm + pd * std::log(nd);
  const std::vector<bool> atBound = AtBound(pr, res.x);
  for (size_t j = 0; j < p; ++j) {
    if (!atBound[j]) continue;
    const EngineParam& q = pr.params[j];
    const bool lo = OnBound(q, res.x[j], false);
    res.atBound.push_back(q.name);
    res.warnings.push_back({WarningKind::AtBound, {q.name}, {lo ? q.lo : q.hi, lo ? 0.0 : 1.0}});
  }
  res.converged = win.converged && win.penalty == 0;
  if (variance > 0) {
    // The solver's own test can pass in a valley it crawls along: converged
    // also needs a projected gradient too small to matter.
    // On a rough model the rounding sets the floor of what a step can show.
    const double noise = CostNoise(pr, res.x, res.cost, res.evaluations);
    const std::optional<double> share = Stationarity(pr, res.x, variance, res.evaluations);
    res.gradientShare = share.value_or(0.0);
    if (share && *share * variance > std::max(kStationaryShare * variance, 2 * noise)) res.converged = false;
  }
  if (variance > 0) {
    Covariance(res, pr, atBound, variance, res.evaluations);
  } else {
    res.sigma.assign(p, std::nullopt);
    if (dof <= 0) res.warnings.push_back({WarningKind::NoDegreesOfFreedom, {}, {}});
  }
  Identify(res, pr, atBound, variance, res.evaluations);
  CorrelationWarnings(res, pr);
  return res;
}

// A start that beat every start before it, and the fit it settles to.
struct Candidate {
  int start = 0;
  Local win;                 // where it stands
  EngineResult res;          // the statistics at win
  bool active = true;        // its profiles may still move it
  bool stuck = false;        // a lower point was seen but not reached
  double lowestSeen = std::numeric_limits<double>::infinity();  // lowest profile point, any round
  int64_t evaluations = 0;   // beyond its start's
};


// Settles every candidate: a profile that finds a lower cost than the fit's
// moves the fit there, up to kSettleRounds times. All candidates' profiles
// and moves of a round run together on the team.
void Improve(std::vector<Candidate>& cs, const EngineProblem& pr, ThreadTeam& team, const EngineOptions& o) {
  const std::vector<bool> none(pr.params.size(), false);
  for (int round = 0;; ++round) {
    std::vector<size_t> live;
    for (size_t c = 0; c < cs.size(); ++c) {
      if (!cs[c].active) continue;
      cs[c].res = Settle(pr, cs[c].win, o);
      if (!o.intervals || cs[c].res.sigma.empty()) {
        cs[c].active = false;
      } else {
        live.push_back(c);
      }
    }
    if (live.empty()) return;
    std::vector<ProfileBatch> batches;
    for (size_t c : live) {
      // The progress counts one set of ends: the first round of the lowest start.
      batches.push_back(PrepareProfiles(cs[c].res, pr, round == 0 && c + 1 == cs.size(), true, o));
    }
    RunProfiles(batches, pr, team, o);
    if (Cancel(o)) return;
    std::vector<std::optional<Local>> lower(live.size()), moved(live.size());
    for (size_t i = 0; i < live.size(); ++i) {
      lower[i] = CollectProfiles(batches[i], pr);
      if (lower[i]) cs[live[i]].lowestSeen = std::min(cs[live[i]].lowestSeen, lower[i]->cost + lower[i]->penalty);
    }
    team.Run(live.size(), [&](size_t i) {
      if (lower[i] && !Cancel(o)) moved[i] = Descend(pr, lower[i]->x, none, o);
    });
    if (Cancel(o)) return;
    for (size_t i = 0; i < live.size(); ++i) {
      Candidate& c = cs[live[i]];
      if (!lower[i]) {
        c.active = false;
        continue;
      }
      c.evaluations += c.res.evaluations + lower[i]->evaluations + moved[i]->evaluations;
      if (round + 1 >= kSettleRounds || !moved[i]->ok || !(moved[i]->cost < c.win.cost)) {
        // The fit stays: its profiles in full, for its intervals.
        c.res = Settle(pr, c.win, o);
        std::vector<ProfileBatch> full{PrepareProfiles(c.res, pr, false, false, o)};
        RunProfiles(full, pr, team, o);
        if (Cancel(o)) return;
        CollectProfiles(full[0], pr);
        c.res.converged = false;
        c.res.warnings.push_back({WarningKind::MissedLower, {}, {}});
        c.stuck = true;
        c.active = false;
        continue;
      }
      c.win = *moved[i];
    }
  }
}

// What needs the intervals: how far the fit moves along each flat
// direction, where the linearised sigma holds, and the one warning of the
// degeneracy.
void Conclude(EngineResult& res, const std::vector<std::string>& names) {
  const size_t p = res.x.size();
  res.sigmaHolds.assign(p, false);
  for (size_t j = 0; j < p; ++j) {
    if (j >= res.sigma.size() || !res.sigma[j] || !(*res.sigma[j] > 0) || Undetermined(res, j)) continue;
    bool holds = true;
    if (j < res.interval.size() && res.interval[j].found) {
      const Interval& in = res.interval[j];
      const double s = *res.sigma[j];
      for (const auto& [half, bound] : {std::pair{res.x[j] - in.lo, in.loAtBound}, std::pair{in.hi - res.x[j], in.hiAtBound}}) {
        if (!bound && !(half >= 0.5 * s && half <= 2 * s)) holds = false;
      }
    }
    res.sigmaHolds[j] = holds;
  }
  if (!res.identifiability || res.identifiability->flatDirections.empty()) return;
  Identifiability& id = *res.identifiability;
  for (FlatDirection& f : id.flatDirections) {
    const size_t l = static_cast<size_t>(f.lead);
    if (l < res.interval.size() && res.interval[l].found) {
      f.lo = res.interval[l].lo - res.x[l];
      f.hi = res.interval[l].hi - res.x[l];
    }
  }
  // One line for the degeneracy, of its flattest direction.
  const FlatDirection& f = id.flatDirections.back();
  Warning w{WarningKind::Undetermined, names, {static_cast<double>(id.determined), static_cast<double>(id.of)}};
  w.figures.insert(w.figures.end(), f.step.begin(), f.step.end());
  w.figures.push_back(f.lead);
  if (f.lo && f.hi) {
    w.figures.push_back(*f.lo);
    w.figures.push_back(*f.hi);
  }
  res.warnings.push_back(std::move(w));
}

}  // namespace

int EngineProgressSteps(const EngineProblem& pr, const EngineOptions& o) {
  return std::max(o.starts, 0) + (o.intervals ? 2 * static_cast<int>(pr.params.size()) : 0);
}

std::optional<double> SampleDeviation(const std::vector<double>& v) {
  if (v.size() < 2) return std::nullopt;
  double mean = 0;
  for (double x : v) mean += x;
  mean /= static_cast<double>(v.size());
  double ss = 0;
  for (double x : v) ss += (x - mean) * (x - mean);
  return std::sqrt(ss / static_cast<double>(v.size() - 1));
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

  // Every start to convergence, in parallel; only the outcomes are kept.
  std::vector<std::vector<double>> starts = EngineStarts(pr.params, o.starts);
  if (pr.repair) {
    for (std::vector<double>& x : starts) pr.repair(x.data(), -1);
  }
  std::vector<Local> outcomes(starts.size());
  ThreadTeam team(Threads(o, starts.size() * 2 * p));
  const std::vector<bool> none(p, false);
  team.Run(starts.size(), [&](size_t k) {
    if (Cancel(o)) return;
    outcomes[k] = Descend(pr, starts[k], none, o, kRefineByFit);
    outcomes[k].x.shrink_to_fit();
    Progress(o);
  });
  if (Cancel(o)) return std::nullopt;

  // The candidates are the record starts: each lower than every start before
  // it, so those of K starts are those of 2K below index K. Each is improved
  // (see Improve) on its own, the same whatever K is, and the answer is the
  // lowest improved one (ties: the earliest): so more starts never give a
  // higher cost.
  int64_t evaluations = 0;
  int best = -1;
  std::vector<Candidate> candidates;
  for (size_t k = 0; k < outcomes.size(); ++k) {
    evaluations += outcomes[k].evaluations;
    if (outcomes[k].ok && (best < 0 || Better(outcomes[k], outcomes[best]))) {
      best = static_cast<int>(k);
      Candidate c;
      c.start = best;
      c.win = outcomes[k];
      candidates.push_back(std::move(c));
    }
  }
  if (best < 0) throw std::runtime_error("the model could not be evaluated at any start within the bounds");
  int agreeing = 0;
  const Local& raw = outcomes[best];
  for (const Local& l : outcomes) {
    if (l.ok && l.cost + l.penalty <= (raw.cost + raw.penalty) * (1 + kSameCost)) ++agreeing;
  }
  outcomes.clear();
  // Without profiles no candidate moves, and the last record is the lowest.
  if (!o.intervals) candidates.erase(candidates.begin(), candidates.end() - 1);

  Improve(candidates, pr, team, o);
  if (Cancel(o)) return std::nullopt;
  size_t pick = 0;
  double lowestSeen = std::numeric_limits<double>::infinity();
  for (size_t c = 0; c < candidates.size(); ++c) {
    evaluations += candidates[c].evaluations + candidates[c].res.evaluations;
    lowestSeen = std::min(lowestSeen, candidates[c].lowestSeen);
    if (Better(candidates[c].win, candidates[pick].win)) pick = c;
  }
  Candidate* chosen = &candidates[pick];
  EngineResult res = std::move(chosen->res);
  res.evaluations = evaluations;
  // Converged only when no candidate's profiles saw a point below the answer.
  if (!chosen->stuck && lowestSeen < chosen->win.cost + chosen->win.penalty) {
    res.converged = false;
    res.warnings.push_back({WarningKind::MissedLower, {}, {}});
  }
  std::vector<std::string> names;
  for (const EngineParam& q : pr.params) names.push_back(q.name);
  Conclude(res, names);
  res.bestStart = chosen->start;
  res.startsRun = static_cast<int>(starts.size());
  res.startsAgreeing = agreeing;
  if (!res.converged) {
    res.warnings.insert(res.warnings.begin(), Warning{chosen->win.converged ? WarningKind::NotConvergedNotMinimum
                                                                            : WarningKind::NotConvergedIterations,
                                                      {},
                                                      {}});
  }
  return res;
}

}  // namespace zelvor::fit

