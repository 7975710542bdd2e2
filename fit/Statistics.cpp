// The statistics of a fit at a point: cost, AIC and BIC, the projected
// gradient, the covariance, what the data determine, and the warnings these
// raise (see EngineParts.h).
#include <Eigen/Dense>
#include <algorithm>
#include <cmath>
#include <limits>

#include "fit/EngineParts.h"

namespace zelvor::fit::detail {

bool Undetermined(const EngineResult& res, size_t j) {
  if (!res.identifiability) return false;
  for (const FlatDirection& f : res.identifiability->flatDirections) {
    if (j < f.involves.size() && f.involves[j]) return true;
  }
  return false;
}

namespace {

// A projected gradient that could lower the cost by more than this share of
// the interval step leaves the fit unconverged: below it, chi^2 cannot tell
// the points apart.
constexpr double kStationaryShare = 0.05;
// Singular values below this share of the largest leave the covariance
// undefined.
constexpr double kSingular = 1e-13;
// The least singular value of the unit-column Jacobian, as a share of the
// largest, that still determines its combination.
constexpr double kFlatCondition = 1e-4;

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
    // A step below the parameter's own resolution cannot be taken: an exact
    // fit's gradient is rounding.
    if (!(std::abs(g / n2) > 1e-9 * std::max(std::abs(x[j]), 1e-3 * (q.hi - q.lo)))) continue;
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
    // parameter goes, against its bounds' width. Or effects so nearly
    // coincident that the columns are collinear beyond any resolution
    // (a condition index above 1e4; Belsley, Kuh and Welsch, Regression
    // Diagnostics, 1980, hold 30 strong).
    bool flat = k > 0 && !(sv(k) > kFlatCondition * sv(0));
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
      // In it: a share of the direction, or an uncertainty (which the
      // direction inflates) as wide as the one that makes it flat.
      const std::optional<double>& sd = active[i] < static_cast<int>(res.sigma.size()) ? res.sigma[active[i]] : std::nullopt;
      const EngineParam& q = pr.params[active[i]];
      f.involves[active[i]] = std::abs(V(i, k)) >= kFlatShare || (sd && *sd > kFlatReach * (q.hi - q.lo));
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

}  // namespace

double CostNoise(const EngineProblem& pr, const std::vector<double>& x, double cost, int64_t& evaluations,
                 bool smooth) {
  if (!pr.reported && !smooth) return 0.0;
  // A float's step for the reported residuals, a few doubles' for the smooth.
  const double step = smooth ? 64 * std::numeric_limits<double>::epsilon() : kFloatStep;
  double noise = 0, pen0 = 0;
  if (smooth && !CostAt(pr, x, cost, pen0, evaluations, false)) return 0.0;
  for (size_t j = 0; j < x.size(); ++j) {
    for (const double f : {-1.0, 1.0}) {
      std::vector<double> y = x;
      y[j] += f * step * std::max(std::abs(x[j]), 1e-3 * (pr.params[j].hi - pr.params[j].lo));
      y[j] = std::clamp(y[j], pr.params[j].lo, pr.params[j].hi);
      double c = 0, pen = 0;
      if (CostAt(pr, y, c, pen, evaluations, !smooth)) noise = std::max(noise, std::abs(c - cost));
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
  // One line for the degeneracy, of its flattest direction, over the
  // parameters off their bounds; a parameter that takes no part in it
  // (a step of 1e-8, say) is left out of its steps.
  const FlatDirection& f = id.flatDirections.back();
  Warning w{WarningKind::Undetermined, {}, {static_cast<double>(id.determined), static_cast<double>(id.of)}};
  int lead = -1;
  for (size_t j = 0; j < p && j < names.size(); ++j) {
    if (std::find(res.atBound.begin(), res.atBound.end(), names[j]) != res.atBound.end()) continue;
    if (static_cast<int>(j) == f.lead) lead = static_cast<int>(w.names.size());
    w.names.push_back(names[j]);
    const bool in = (j < f.involves.size() && f.involves[j]) || static_cast<int>(j) == f.lead;
    w.figures.push_back(in && j < f.step.size() ? f.step[j] : 0.0);
  }
  w.figures.push_back(lead);
  if (f.lo && f.hi) {
    w.figures.push_back(*f.lo);
    w.figures.push_back(*f.hi);
  }
  res.warnings.push_back(std::move(w));
}

}  // namespace zelvor::fit::detail

namespace zelvor::fit {

std::optional<double> SampleDeviation(const std::vector<double>& v) {
  if (v.size() < 2) return std::nullopt;
  double mean = 0;
  for (double x : v) mean += x;
  mean /= static_cast<double>(v.size());
  double ss = 0;
  for (double x : v) ss += (x - mean) * (x - mean);
  return std::sqrt(ss / static_cast<double>(v.size() - 1));
}

}  // namespace zelvor::fit
