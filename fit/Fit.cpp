// The multi-start bounded least-squares fit of the kinetic theory (see Fit.h).
#include "fit/Fit.h"

#include "fit/FitText.h"

#include <algorithm>
#include <boost/math/tools/toms748_solve.hpp>
#include <charconv>
#include <cmath>
#include <limits>
#include <stdexcept>

#include "fit/Kinetic.h"
#include "model/Converged.h"
#include "model/Kive.h"
#include "model/KiveKernel.h"

namespace zelvor::fit {
namespace {

// The feasible set keeps this relative gap to the coupled constraints, far
// above the float grid, so the coefficient stays finite on it.
constexpr double kGap = 1e-4;
// Copper's work function is about 4.6 eV; below this a metal's is unphysical.
constexpr double kLowestWorkFunction = 1.0;

[[noreturn]] void Usage(const std::string& what) { throw FitError(FitError::Kind::Usage, what); }


// Where the coefficient is finite for every node: nodes above Ef and
// rising, a positive lamo denominator.
bool Feasible(double W, double Ef, double Eo, double margin = 1.0) {
  return Ef > 0 && W > Ef && Eo > W && 5.0 * Eo > 7.0 * Ef && W >= margin * Ef && Eo >= margin * W &&
         5.0 * Eo >= margin * 7.0 * Ef;
}
bool Feasible(const EmissionParams& p, double margin = 1.0) { return Feasible(p.m_W, p.m_Ef, p.m_Eo, margin); }
// What the search keeps to: half the projection's gap, so projected points pass.
constexpr double kSearchMargin = 1.0 + kGap / 2;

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
// False when locked values forbid it.
bool Project(EmissionParams& p, const std::array<bool, kParamCount>& isFree) {
  const bool fW = isFree[static_cast<int>(Param::W)];
  const bool fEf = isFree[static_cast<int>(Param::Ef)];
  const bool fEo = isFree[static_cast<int>(Param::Eo)];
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
  return Feasible(p);
}

// The float grid inside [lo, hi]: the reported floats then stay in bounds.
Bounds FloatBounds(Bounds b) { return {Up(b.lo), Down(b.hi)}; }

// The points in range and their weights.
struct Data {
  std::vector<float> energy;   // as the model takes them
  std::vector<double> energyD; // as read
  std::vector<double> energyF; // the float energies in double, for the smooth model
  std::vector<double> yield;
  std::vector<double> weight;
  std::vector<double> sigma;   // when weighted
  std::vector<int> line;
  bool weighted = false;  // by 1/sigma
};

// Everything the residuals need; shared read-only by all threads.
struct Setup {
  EmissionParams base;
  std::vector<Param> free;
  std::vector<Bounds> bounds;  // float-grid bounds of the free parameters, then eta's
  std::array<bool, kParamCount> isFree{};
  bool eta = false;
  Data data;
  const std::atomic<bool>* cancel = nullptr;
  FitModel model = FitModel::Specified;

  int dims() const { return static_cast<int>(free.size()) + (eta ? 1 : 0); }
  size_t points() const { return data.energy.size(); }

  // The model parameters at x rounded to float.
  EmissionParams At(const double* x) const {
    EmissionParams p = base;
    for (size_t j = 0; j < free.size(); ++j) SetParam(p, free[j], static_cast<float>(x[j]));
    return p;
  }
  // W, Ef, phase, Eo at x in double.
  std::array<double, kParamCount> Exact(const double* x) const {
    std::array<double, kParamCount> v{};
    for (Param q : kAllParams) v[static_cast<int>(q)] = GetParam(base, q);
    for (size_t j = 0; j < free.size(); ++j) v[static_cast<int>(free[j])] = x[j];
    return v;
  }
  double Eta(const double* x) const { return eta ? x[free.size()] : 0.0; }
};

// The specified coefficient at the points; false when not all finite or cancelled.
bool Specified(const Setup& s, const EmissionParams& p, double* K) {
  const size_t m = s.points();
  std::vector<float> Kf(m);
  KiveBatchOptions o;
  o.threads = 1;
  o.cancel = s.cancel;
  if (!KiveBatch(p, s.data.energy.data(), Kf.data(), m, o)) return false;
  std::copy(Kf.begin(), Kf.end(), K);
  return std::all_of(K, K + m, [](double v) { return std::isfinite(v); });
}

// The model the fit reports at float parameters p. The converged value is
// taken from the smooth coefficient at the same floats, which agrees with
// Converged() to about 1e-12 at a small part of its cost; the reported
// values themselves come from Converged() (ReportedModel).
bool Chosen(const Setup& s, const EmissionParams& p, double* K) {
  if (!Feasible(p, kSearchMargin)) return false;
  if (s.model == FitModel::Specified) return Specified(s, p, K);
  SmoothCoefficients(p.m_W, p.m_Ef, p.m_phase, p.m_Eo, s.data.energyF, K);
  return std::all_of(K, K + s.points(), [](double v) { return std::isfinite(v); });
}

void Residuals(const Setup& s, const double* K, double eta, double* r) {
  for (size_t i = 0; i < s.points(); ++i) r[i] = K[i] + eta - s.data.yield[i];
}

// Local searches see the parameters through a smooth map of the box onto a
// set a little inside the feasible one (the engine's chart). Its edges,
// where the best fits often lie (W just above Ef), are then approached
// smoothly; a solver that steps over a hard edge only shrinks its step, and
// stalls far from the minimum along it.
constexpr double kChartGap = 1.0 + 0.75 * kGap;
// The width of the chart's bend, relative to the edge it bends onto.
constexpr double kChartBend = 1e-2;

double Value(const Jet4& v) { return v.a; }

// A smooth max(z, 0), positive everywhere, bending over a width s.
template <class T>
T SoftPlus(const T& z, double s) {
  using std::abs;
  using std::exp;
  using std::log1p;
  const T ramp = Value(z) > 0 ? z : T(0.0);
  return ramp + s * log1p(exp(-abs(z) / s));
}

// v kept above `edge`, or below it (`above` false), by a soft bend.
template <class T>
T Beyond(const T& v, const T& edge, bool above) {
  const double s = kChartBend * std::max(std::abs(Value(edge)), 1e-12);
  return above ? edge + SoftPlus(v - edge, s) : edge - SoftPlus(edge - v, s);
}

// Project's rule made smooth: the upper of a pair moves when it is free.
// False when the locked values leave no feasible image.
template <class T>
bool Chart(T& W, T& Ef, T& Eo, const std::array<bool, kParamCount>& movable) {
  const bool fW = movable[static_cast<int>(Param::W)];
  const bool fEf = movable[static_cast<int>(Param::Ef)];
  const bool fEo = movable[static_cast<int>(Param::Eo)];
  constexpr double g = kChartGap;
  if (fW) {
    W = Beyond(W, T(Ef * g), true);
  } else if (fEf) {
    Ef = Beyond(Ef, T(W / g), false);
  }
  if (fEo) {
    const T byW = W * g, byEf = 7.0 * Ef / 5.0 * g;
    Eo = Beyond(Eo, Value(byW) > Value(byEf) ? byW : byEf, true);
  } else {
    if (fW) W = Beyond(W, T(Eo / g), false);
    if (fEf) {
      const T byW = W / g, byEo = 5.0 * Eo / (7.0 * g);
      Ef = Beyond(Ef, Value(byW) < Value(byEo) ? byW : byEo, false);
    }
  }
  return Feasible(Value(W), Value(Ef), Value(Eo), kSearchMargin);
}

bool ChartAt(const Setup& s, const double* x, int held, double* mapped, double* C) {
  std::array<bool, kParamCount> movable = s.isFree;
  if (held >= 0 && static_cast<size_t>(held) < s.free.size()) movable[static_cast<int>(s.free[held])] = false;
  const auto v = s.Exact(x);
  Jet4 q[kParamCount];
  for (int k = 0; k < kParamCount; ++k) q[k] = Jet4(v[k], k);
  if (!Chart(q[0], q[1], q[3], movable)) return false;
  const size_t p = static_cast<size_t>(s.dims());
  for (size_t a = 0; a < s.free.size(); ++a) {
    const Jet4& m = q[static_cast<int>(s.free[a])];
    mapped[a] = m.a;
    if (C == nullptr) continue;
    for (size_t b = 0; b < s.free.size(); ++b) C[a * p + b] = m.v[static_cast<int>(s.free[b])];
  }
  if (s.eta) {
    mapped[p - 1] = x[p - 1];
    if (C != nullptr) C[(p - 1) * p + (p - 1)] = 1.0;
  }
  return true;
}

// The coefficient the descents search on, in double (or Jets): the specified
// one's own trapezoid sums without their float rounding, or the converged one.
template <class T>
bool Searched(const Setup& s, const T& W, const T& Ef, const T& phase, const T& Eo, T* K) {
  if (s.model == FitModel::Specified) {
    return SteppedCoefficients(W, Ef, phase, Eo, s.base.m_iterations, s.data.energyF, K, s.cancel);
  }
  SmoothCoefficients(W, Ef, phase, Eo, s.data.energyF, K);
  return true;
}

bool SmoothResidual(const Setup& s, const double* x, double* r) {
  const auto v = s.Exact(x);
  if (!Feasible(v[0], v[1], v[3], kSearchMargin)) return false;
  std::vector<double> K(s.points());
  if (!Searched(s, v[0], v[1], v[2], v[3], K.data())) return false;
  Residuals(s, K.data(), s.Eta(x), r);
  return true;
}

bool SmoothJacobian(const Setup& s, const double* x, double* r, double* J) {
  const auto v = s.Exact(x);
  if (!Feasible(v[0], v[1], v[3], kSearchMargin)) return false;
  Jet4 q[kParamCount];
  for (int k = 0; k < kParamCount; ++k) q[k] = Jet4(v[k], k);
  std::vector<Jet4> K(s.points());
  if (!Searched(s, q[0], q[1], q[2], q[3], K.data())) return false;
  const double eta = s.Eta(x);
  const size_t p = static_cast<size_t>(s.dims());
  for (size_t i = 0; i < s.points(); ++i) {
    r[i] = K[i].a + eta - s.data.yield[i];
    for (size_t j = 0; j < s.free.size(); ++j) J[i * p + j] = K[i].v[static_cast<int>(s.free[j])];
    if (s.eta) J[i * p + s.free.size()] = 1.0;
  }
  return true;
}

bool ReportedResidual(const Setup& s, const double* x, double* r) {
  // Where the smooth derivatives are not defined, neither is this.
  const auto v = s.Exact(x);
  if (!Feasible(v[0], v[1], v[3], kSearchMargin)) return false;
  std::vector<double> K(s.points());
  if (!Chosen(s, s.At(x), K.data())) return false;
  Residuals(s, K.data(), s.Eta(x), r);
  return true;
}

// The model values reported at the fitted floats.
bool ReportedModel(const Setup& s, const EmissionParams& p, std::vector<double>& K) {
  K.assign(s.points(), 0.0);
  if (s.model == FitModel::Specified) return Specified(s, p, K.data());
  for (size_t i = 0; i < s.points(); ++i) {
    K[i] = Converged(p, s.data.energy[i]).K;
    if (!std::isfinite(K[i])) return false;
  }
  return true;
}

// A first eta: the weighted mean offset of the data from the model at the
// start, clamped to [0, 1].
double EtaStart(const Setup& s) {
  std::vector<double> K(s.points());
  if (!Chosen(s, s.base, K.data())) return 0.0;
  double num = 0, den = 0;
  for (size_t i = 0; i < s.points(); ++i) {
    const double w2 = s.data.weight[i] * s.data.weight[i];
    num += w2 * (s.data.yield[i] - K[i]);
    den += w2;
  }
  const double eta = num / den;
  return std::isfinite(eta) ? std::clamp(eta, 0.0, 1.0) : 0.0;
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
      const double a = K[i] + eta - 1.0;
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
    for (size_t i = 0; i < K.size(); ++i) shifted[i] = K[i] + eta;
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
        res.push_back(K[i] + eta - d.yield[i]);
      }
    }
    r.residualStdE1ToEpmax = SampleDeviation(res);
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
        Usage("the uncertainty " + ShortestText(sg) + " at " + ShortestText(e) + " eV" +
              (line > 0 ? " (line " + std::to_string(line) + ")" : std::string()) +
              " is not a positive number");
      }
      w = 1.0 / sg;
      d.sigma.push_back(sg);
    }
    d.energy.push_back(static_cast<float>(e));
    d.energyD.push_back(e);
    d.energyF.push_back(static_cast<float>(e));
    d.yield.push_back(curve.yield[i]);
    d.weight.push_back(w);
    d.line.push_back(line);
  }
  return d;
}


std::vector<Param> FreeParams(const FitOptions& o, std::array<bool, kParamCount>& isFree) {
  for (Param p : o.free) {
    const int i = static_cast<int>(p);
    if (i < 0 || i >= kParamCount) Usage("unknown free parameter");
    if (isFree[i]) Usage("parameter " + std::string(ParamName(p)) + " is named twice in the free list");
    isFree[i] = true;
  }
  std::vector<Param> out;
  for (Param p : kAllParams) {
    if (isFree[static_cast<int>(p)]) out.push_back(p);
  }
  return out;  // none: the model is evaluated at the given values
}

void CheckCounts(const FitOptions& o, const EmissionParams& start) {
  if (o.starts < 1 || o.starts > kMaxStarts) {
    Usage("the number of starts must be from 1 to " + std::to_string(kMaxStarts) + ", not " +
          std::to_string(o.starts));
  }
  if (o.maxIterations < 1) Usage("the number of solver iterations must be at least 1");
  if (start.m_iterations < 1) {
    Usage("the number of integration steps must be at least 1, not " + std::to_string(start.m_iterations));
  }
  if ((o.from && !std::isfinite(*o.from)) || (o.to && !std::isfinite(*o.to))) {
    Usage("the ends of the energy range must be finite numbers");
  }
  if (o.from && o.to && !(*o.from <= *o.to)) {
    Usage("empty energy range: from " + ShortestText(*o.from) + " is above to " + ShortestText(*o.to));
  }
}

// The float-grid bounds of the free parameters, each checked, then eta's.
std::vector<Bounds> FreeBounds(const FitOptions& o, const Setup& s) {
  std::vector<Bounds> out;
  for (Param p : kAllParams) {
    const std::string name(ParamName(p));
    const Bounds b = o.bounds[static_cast<int>(p)].value_or(DefaultBounds(p));
    if (!std::isfinite(b.lo) || !std::isfinite(b.hi)) Usage("the bounds of " + name + " must be finite");
    if (!(b.lo < b.hi)) {
      Usage("the bounds of " + name + ": the low end " + ShortestText(b.lo) + " must be below the high end " + ShortestText(b.hi));
    }
    if (p == Param::phase ? !(b.lo > 0 && b.hi < 180) : !(b.lo > 0)) {
      Usage("the bounds of " + name + " (" + ShortestText(b.lo) + ":" + ShortestText(b.hi) + ") leave the range " +
            (p == Param::phase ? "0 < phase < 180" : "where " + name + " > 0"));
    }
    const Bounds f = FloatBounds(b);
    if (!(f.lo < f.hi)) Usage("the bounds of " + name + " hold no two distinct float values");
    if (!s.isFree[static_cast<int>(p)]) continue;
    const double v = GetParam(s.base, p);
    if (!(v >= f.lo && v <= f.hi)) {
      Usage("the start value " + name + " = " + ShortestText(v) + " lies outside its bounds " + ShortestText(b.lo) + ":" +
            ShortestText(b.hi));
    }
    out.push_back(f);
  }
  if (s.eta) out.push_back({0.0, 1.0});
  return out;
}

// Validates the request and gathers what the residuals need.
Setup Prepare(const curves::MeasuredCurve& curve, const EmissionParams& start, const FitOptions& o) {
  Setup s;
  s.base = start;
  s.eta = o.backscatter;
  s.cancel = o.cancel;
  s.model = o.model;
  s.free = FreeParams(o, s.isFree);
  CheckCounts(o, start);
  s.bounds = FreeBounds(o, s);
  s.data = SelectPoints(curve, o);
  if (s.data.energy.empty()) {
    std::string where;
    if (o.from && o.to) where = " in " + ShortestText(*o.from) + ".." + ShortestText(*o.to) + " eV";
    else if (o.from) where = " at or above " + ShortestText(*o.from) + " eV";
    else if (o.to) where = " at or below " + ShortestText(*o.to) + " eV";
    Usage("empty energy range: no measured point with energy above 0 lies" + (where.empty() ? " in the file" : where));
  }
  if (static_cast<int>(s.points()) < s.dims()) {
    Usage(std::to_string(s.points()) + " points in range, fewer than the " + std::to_string(s.dims()) +
          " parameters fitted");
  }
  EmissionParams p = start;
  if (!Project(p, s.isFree)) {
    Usage("the locked values W = " + ShortestText(start.m_W) + ", Ef = " + ShortestText(start.m_Ef) + ", Eo = " + ShortestText(start.m_Eo) +
          " break W > Ef, Eo > W or 5*Eo > 7*Ef, where the coefficient is finite");
  }
  s.base = p;  // the start moved onto the feasible set
  return s;
}

EngineProblem Problem(const Setup& s) {
  EngineProblem pr;
  for (size_t j = 0; j < s.free.size(); ++j) {
    pr.params.push_back({std::string(ParamName(s.free[j])), s.bounds[j].lo, s.bounds[j].hi, GetParam(s.base, s.free[j])});
  }
  if (s.eta) pr.params.push_back({"eta", 0.0, 1.0, EtaStart(s)});
  pr.residuals = s.points();
  if (s.data.weighted) pr.sigma = s.data.sigma;
  pr.residual = [&s](const double* x, double* r) { return SmoothResidual(s, x, r); };
  pr.jacobian = [&s](const double* x, double* r, double* J) { return SmoothJacobian(s, x, r, J); };
  pr.reported = [&s](const double* x, double* r) { return ReportedResidual(s, x, r); };
  pr.chart = [&s](const double* x, int held, double* mapped, double* C) { return ChartAt(s, x, held, mapped, C); };
  pr.repair = [&s](double* x, int held) {
    EmissionParams p = s.At(x);
    std::array<bool, kParamCount> movable = s.isFree;
    if (held >= 0 && static_cast<size_t>(held) < s.free.size()) movable[static_cast<int>(s.free[held])] = false;
    if (!Project(p, movable)) return;
    for (size_t j = 0; j < s.free.size(); ++j) {
      if (static_cast<int>(j) != held) x[j] = GetParam(p, s.free[j]);
    }
  };
  // phase and 180 - phase give the same curve but for the rounding of the
  // algorithm's pi: when the bounds hold both, the search keeps to the half
  // below 90 degrees, so that one basin is not found twice.
  const auto phase = std::find(s.free.begin(), s.free.end(), Param::phase);
  if (phase != s.free.end()) {
    EngineParam& q = pr.params[static_cast<size_t>(phase - s.free.begin())];
    if (q.lo < 90.0 && q.hi > 90.0 && 180.0 - q.hi <= q.lo) {
      q.hi = 90.0;
      q.mirrorHi = true;
      if (q.start > 90.0) q.start = std::max(180.0 - q.start, q.lo);
    }
  }
  return pr;
}

std::optional<EngineResult> Search(const EngineProblem& pr, const FitOptions& o) {
  EngineOptions eo;
  eo.starts = o.starts;
  eo.threads = o.threads;
  eo.maxIterations = o.maxIterations;
  eo.intervals = o.intervals;
  eo.cancel = o.cancel;
  eo.progress = o.progress;
  try {
    return Solve(pr, eo);
  } catch (const std::invalid_argument& e) {
    throw FitError(FitError::Kind::Usage, e.what());
  } catch (const std::runtime_error& e) {
    throw FitError(FitError::Kind::Failed, e.what());
  }
}

// Nothing free: the given values themselves, as a converged fit of no parameter.
EngineResult Evaluated(const Setup& s) {
  EngineResult e;
  e.converged = true;
  e.startsRun = 0;
  e.points = static_cast<int>(s.points());
  std::vector<double> K;
  if (!ReportedModel(s, s.base, K)) {
    throw FitError(FitError::Kind::Failed, "the model could not be evaluated at the given values");
  }
  for (size_t i = 0; i < s.points(); ++i) {
    const double r = (K[i] - s.data.yield[i]) * s.data.weight[i];
    e.cost += r * r;
  }
  e.evaluations = 1;
  const double n = static_cast<double>(s.points());
  e.chi2 = s.data.weighted ? e.cost : n;
  if (s.data.weighted) e.reducedChi2 = e.cost / n;
  const double term = s.data.weighted ? e.cost : n * std::log(std::max(e.cost, 1e-300) / n);
  e.aic = term;
  e.bic = term;
  return e;
}

// The values, residuals and statistics of the engine's best point.
FitResult Report(const Setup& s, const EngineResult& e, std::vector<double>& K) {
  FitResult r;
  r.free = s.free;
  r.params = s.At(e.x.data());
  const double eta = s.Eta(e.x.data());
  if (s.eta) r.backscatter = eta;
  if (!ReportedModel(s, r.params, K)) {
    throw FitError(FitError::Kind::Failed, "the model could not be evaluated at the best fit");
  }
  double ss = 0;
  for (size_t i = 0; i < s.points(); ++i) {
    const double model = K[i] + eta;
    const double res = model - s.data.yield[i];
    ss += res * res;
    r.maxResidual = std::max(r.maxResidual, std::abs(res));
    r.residuals.push_back({s.data.energyD[i], s.data.yield[i], model, res});
  }
  r.points = static_cast<int>(s.points());
  r.rms = std::sqrt(ss / static_cast<double>(s.points()));
  r.from = s.data.energyD.front();
  r.to = s.data.energyD.back();
  r.converged = e.converged;
  r.evaluations = e.evaluations;
  r.startsRun = e.startsRun;
  r.bestStart = e.bestStart;
  r.startsAgreeing = e.startsAgreeing;
  r.roundingShare = e.roundingShare;
  for (size_t j = 0; j < s.free.size(); ++j) {
    r.names.emplace_back(ParamName(s.free[j]));
    r.values.push_back(GetParam(r.params, s.free[j]));
    r.uncertainty[static_cast<int>(s.free[j])] = e.sigma[j];
  }
  if (s.eta) {
    r.names.emplace_back("eta");
    r.values.push_back(eta);
    r.backscatterUncertainty = e.sigma.back();
  }
  r.interval = e.interval;
  r.sigma = e.sigma;
  r.covariance = e.covariance;
  r.correlation = e.correlation;
  r.atBound = e.atBound;
  r.warnings = English(e.warnings);
  r.weighted = s.data.weighted;
  r.chi2 = e.chi2;
  r.reducedChi2 = e.reducedChi2;
  r.aic = e.aic;
  r.bic = e.bic;
  const double work = static_cast<double>(r.params.m_W) - r.params.m_Ef;
  if ((s.isFree[static_cast<int>(Param::W)] || s.isFree[static_cast<int>(Param::Ef)]) &&
      work < kLowestWorkFunction) {
    char buf[32];
    const auto end = std::to_chars(buf, buf + sizeof buf, work, std::chars_format::fixed, 3).ptr;
    r.warnings.push_back("the work function W - Ef = " + std::string(buf, end) +
                         " eV is below 1 eV, unphysical for a metal (copper's is about 4.6 eV)");
  }
  return r;
}

}  // namespace

int ProgressSteps(const FitOptions& o) {
  const int fitted = static_cast<int>(o.free.size()) + (o.backscatter ? 1 : 0);
  if (fitted == 0) return 0;
  return std::max(o.starts, 0) + (o.intervals ? 2 * fitted : 0);
}

std::optional<FitResult> Fit(const curves::MeasuredCurve& curve, const EmissionParams& start,
                             const FitOptions& o) {
  const Setup s = Prepare(curve, start, o);
  std::optional<EngineResult> e;
  if (s.dims() == 0) {
    e = Evaluated(s);
  } else {
    e = Search(Problem(s), o);
  }
  if (!e) return std::nullopt;
  std::vector<double> K;
  FitResult r = Report(s, *e, K);
  Characterise(r, s, K, s.Eta(e->x.data()));
  return r;
}

}  // namespace zelvor::fit
