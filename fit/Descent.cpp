// The local descent: one bounded solve, and the active set at the bounds
// (see EngineParts.h).
#include <ceres/ceres.h>

#include <Eigen/Dense>
#include <algorithm>
#include <cmath>
#include <limits>

#include "fit/EngineParts.h"

namespace zelvor::fit::detail {
namespace {

// Solver tolerances: far below any digit a result is printed with, above
// the rounding noise of double sums over a few thousand points.
constexpr double kFunctionTolerance = 1e-12;
constexpr double kParameterTolerance = 1e-10;
constexpr double kGradientTolerance = 1e-14;
// Descents restarted from their end while they still gain.
constexpr int kRestarts = 1;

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

}  // namespace

bool CostAt(const EngineProblem& pr, const std::vector<double>& x, double& cost, double& penalty,
            int64_t& evaluations, bool reported) {
  std::vector<double> r(pr.residuals);
  return ResidualsAt(pr, x, r, cost, penalty, evaluations, reported);
}

namespace {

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
// The smooth residuals are searched through the chart unless `plain`.
bool Run(const View& view, std::vector<double>& y, bool reported, int64_t& evaluations,
         const EngineOptions& o, double functionTolerance = kFunctionTolerance, bool plain = false) {
  const EngineProblem& pr = *view.problem;
  auto* cost = new Cost(view, &evaluations, reported, !reported && !plain);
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
// `fromFit`: begin the charted search at the preimage of x (see Descend).
Local DescendOnce(const EngineProblem& pr, std::vector<double> x, const std::vector<bool>& held,
                  const EngineOptions& o, double refineAbove, bool fromFit) {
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
    if (pr.chart && fromFit) InvertChart(view, y);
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
    // the descent may end above it. Then the parameters themselves are
    // searched from the start, as the reported stage does: never worse than
    // where it began.
    out.x = x;
    out.ok = CostAt(pr, out.x, out.cost, out.penalty, out.evaluations);
    std::vector<double> y0;
    for (const int j : view.freeIndex) y0.push_back(x[static_cast<size_t>(j)]);
    if (pr.chart && !y0.empty()) {
      const bool converged = Run(view, y0, false, out.evaluations, o, kFunctionTolerance, true);
      std::vector<double> at = view.Full(y0.data());
      double c = 0, pen = 0;
      if (CostAt(pr, at, c, pen, out.evaluations) && c + pen < out.cost + out.penalty) {
        out.x = std::move(at);
        out.cost = c;
        out.penalty = pen;
        out.converged = converged;
      }
    }
  }
  return out;
}

}  // namespace

bool Better(const Local& a, const Local& b) {
  if (a.ok != b.ok) return a.ok;
  const double ta = a.cost + a.penalty, tb = b.cost + b.penalty;
  return ta < tb;
}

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
              const EngineOptions& o, double refineAbove, bool fromFit) {
  Local best = DescendOnce(pr, x, held, o, refineAbove, fromFit);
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
    Local face = DescendOnce(pr, at, hold, o, refineAbove, true);
    evaluations += face.evaluations;
    if (!Better(face, best)) break;
    best = std::move(face);
    Local freed = DescendOnce(pr, best.x, held, o, refineAbove, true);
    evaluations += freed.evaluations;
    if (!Better(freed, best)) break;
    best = std::move(freed);
  }
  best.evaluations = evaluations;
  return best;
}

bool OnBound(const EngineParam& q, double v, bool upper) {
  const double tol = kAtBoundTolerance * (q.hi - q.lo);
  return upper ? v >= q.hi - tol : v <= q.lo + tol;
}

std::optional<Eigen::MatrixXd> JacobianAt(const EngineProblem& pr, const std::vector<double>& x,
                                          int64_t& evaluations, Eigen::VectorXd* residuals) {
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

}  // namespace zelvor::fit::detail
