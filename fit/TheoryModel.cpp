// The theory's adapter to the engine (see TheoryModel.h).
#include "fit/TheoryModel.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <span>
#include <string>

#include "fit/Kinetic.h"
#include "fit/ModelFit.h"
#include "model/KiveKernel.h"
#include "models/Yield.h"
#include "text/NumberText.h"

namespace zelvor::fit::theory {
namespace {

// The feasible set keeps this relative gap to the coupled constraints, far
// above the float grid, so the coefficient stays finite on it.
constexpr double kGap = 1e-4;
// What the search keeps to: half the projection's gap, so projected points pass.
constexpr double kSearchMargin = 1.0 + kGap / 2;
// Local searches see the parameters through a smooth map of the box onto a
// set a little inside the feasible one (the engine's chart). Its edges,
// where the best fits often lie (W just above Ef), are then approached
// smoothly; a solver that steps over a hard edge only shrinks its step, and
// stalls far from the minimum along it.
constexpr double kChartGap = 1.0 + 0.75 * kGap;
// The width of the chart's bend, relative to the edge it bends onto.
constexpr double kChartBend = 1e-2;
// The relative step of the differences for the energy-dependent backscatter
// terms' parameters (smooth closed forms: near the square root of the
// double's rounding).
constexpr double kBackscatterStep = 1e-7;

[[noreturn]] void Refuse(const std::string& what) { throw ModelFitError(what); }

// Where the coefficient is finite for every node: nodes above Ef and
// rising, a positive lamo denominator.
bool Feasible(double W, double Ef, double Eo, double margin = 1.0) {
  return Ef > 0 && W > Ef && Eo > W && 5.0 * Eo > 7.0 * Ef && W >= margin * Ef && Eo >= margin * W &&
         5.0 * Eo >= margin * 7.0 * Ef;
}
bool Feasible(const EmissionParams& p, double margin = 1.0) { return Feasible(p.m_W, p.m_Ef, p.m_Eo, margin); }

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

// Which of W, Ef and Eo a projection or the chart may move.
struct Movable {
  bool W = false, Ef = false, Eo = false;
};

// Moves the movable energies the least way onto the feasible set, the upper
// one of a pair when it may move (W above Ef, Eo above W and 7 Ef / 5). With
// the work function fitted W > Ef holds by its bounds. False when held
// values forbid it.
bool Project(float& W, float& Ef, float& Eo, const Movable& m, bool workFunction) {
  constexpr double g = 1.0 + kGap;
  if (!workFunction && W < Ef * g) {
    if (m.W) {
      W = Up(Ef * g);
    } else if (m.Ef) {
      Ef = Down(W / g);
    }
  }
  const double need = std::max(W * g, 7.0 * Ef / 5.0 * g);
  if (Eo < need) {
    if (m.Eo) {
      Eo = Up(need);
    } else {
      if (m.W && W * g > Eo) W = Down(Eo / g);
      if (m.Ef) Ef = std::min(Ef, Down(std::min(W / g, 5.0 * Eo / (7.0 * g))));
    }
  }
  return Feasible(W, Ef, Eo);
}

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

// Project's rule made smooth. False when the held values leave no feasible image.
template <class T>
bool SmoothChart(T& W, T& Ef, T& Eo, const Movable& m, bool workFunction) {
  constexpr double g = kChartGap;
  if (!workFunction) {
    if (m.W) {
      W = Beyond(W, T(Ef * g), true);
    } else if (m.Ef) {
      Ef = Beyond(Ef, T(W / g), false);
    }
  }
  if (m.Eo) {
    const T byW = W * g, byEf = 7.0 * Ef / 5.0 * g;
    Eo = Beyond(Eo, Value(byW) > Value(byEf) ? byW : byEf, true);
  } else {
    if (m.W) W = Beyond(W, T(Eo / g), false);
    if (m.Ef) {
      const T byW = W / g, byEo = 5.0 * Eo / (7.0 * g);
      Ef = Beyond(Ef, Value(byW) < Value(byEo) ? byW : byEo, false);
    }
  }
  return Feasible(Value(W), Value(Ef), Value(Eo), kSearchMargin);
}

// The coefficient the descents search on, in double (or Jets): the specified
// one's own trapezoid sums without their float rounding, or the converged one.
template <class T>
bool Searched(const Setup& s, const T& W, const T& Ef, const T& phase, const T& Eo, T* K) {
  if (!s.converged) {
    return SteppedCoefficients(W, Ef, phase, Eo, s.base.m_iterations, s.points->energyF, K, s.cancel);
  }
  SmoothCoefficients(W, Ef, phase, Eo, s.points->energyF, K);
  return true;
}

bool IsFree(const Setup& s, size_t slot) {
  return std::find(s.freeSlots.begin(), s.freeSlots.end(), slot) != s.freeSlots.end();
}

std::string Name(const Setup& s, size_t slot) {
  static const char* const kNames[] = {"W", "Ef", "phase", "Eo"};
  if (slot == kBarrier && s.workFunction) return "workfunction";
  if (slot < kSlots) return kNames[slot];
  return std::string(models::BackscatterParams(s.backscatter)[slot - kSlots].name);
}

}  // namespace

Adapter::Adapter(Setup setup) : s_(std::move(setup)) {
  // The theory's own domain: W, Ef and Eo above 0, the phase inside 0..180;
  // the bounds are kept on the float grid so that the reported floats stay
  // within them.
  for (size_t k = 0; k < kSlots; ++k) {
    const std::string name = Name(s_, k);
    const double lo = s_.lo[k], hi = s_.hi[k];
    if (k == kPhase ? !(lo > 0 && hi < 180) : !(lo > 0)) {
      Refuse("the bounds of " + name + " (" + text::Shortest(lo) + ":" + text::Shortest(hi) + ") leave the range " +
             (k == kPhase ? "0 < phase < 180" : "where " + name + " > 0"));
    }
    if (k == kBarrier && s_.workFunction) continue;
    s_.lo[k] = Up(lo);
    s_.hi[k] = Down(hi);
    if (!(s_.lo[k] < s_.hi[k])) Refuse("the bounds of " + name + " hold no two distinct float values");
  }
  for (size_t k : s_.freeSlots) {
    if (!(s_.value[k] >= s_.lo[k] && s_.value[k] <= s_.hi[k])) {
      Refuse("the start value " + Name(s_, k) + " = " + text::Shortest(s_.value[k]) + " lies outside its bounds " +
             text::Shortest(s_.lo[k]) + ":" + text::Shortest(s_.hi[k]));
    }
  }
  // The start onto the feasible set, moving only what is fitted.
  const EmissionParams at = At(s_.value);
  float W = at.m_W, Ef = at.m_Ef, Eo = at.m_Eo;
  const Movable m{IsFree(s_, kBarrier), IsFree(s_, kEf), IsFree(s_, kEo)};
  if (!Project(W, Ef, Eo, m, s_.workFunction)) {
    Refuse("the held values W = " + text::Shortest(at.m_W) + ", Ef = " + text::Shortest(at.m_Ef) + ", Eo = " +
           text::Shortest(at.m_Eo) + " break W > Ef, Eo > W or 5*Eo > 7*Ef, where the coefficient is finite");
  }
  if (W != at.m_W) s_.value[kBarrier] = s_.workFunction ? static_cast<double>(W) - Ef : W;
  if (Ef != at.m_Ef) s_.value[kEf] = Ef;
  if (Eo != at.m_Eo) s_.value[kEo] = Eo;
  if (!(at.m_phase > 0 && at.m_phase < 180)) Refuse("the phase must lie strictly between 0 and 180 degrees");
}

std::vector<double> Adapter::Full(const double* x) const {
  std::vector<double> v = s_.value;
  for (size_t k = 0; k < s_.freeSlots.size(); ++k) v[s_.freeSlots[k]] = x[k];
  return v;
}

EmissionParams Adapter::At(const std::vector<double>& v) const {
  EmissionParams p = s_.base;
  p.m_Ef = static_cast<float>(v[kEf]);
  p.m_W = s_.workFunction ? static_cast<float>(static_cast<double>(p.m_Ef) + v[kBarrier])
                          : static_cast<float>(v[kBarrier]);
  p.m_phase = static_cast<float>(v[kPhase]);
  p.m_Eo = static_cast<float>(v[kEo]);
  return p;
}

double Adapter::BackscatterAt(const std::vector<double>& v, double E) const {
  return models::BackscatterAt(s_.backscatter, std::span<const double>(v).subspan(kSlots), E);
}

// The reported coefficient at float parameters p. The converged value is
// taken from the smooth coefficient at the same floats, which agrees with
// Converged() to about 1e-12 at a small part of its cost.
bool Adapter::Chosen(const EmissionParams& p, double* K) const {
  if (!Feasible(p, kSearchMargin)) return false;
  const Points& d = *s_.points;
  const size_t m = d.energy.size();
  if (s_.converged) {
    SmoothCoefficients(p.m_W, p.m_Ef, p.m_phase, p.m_Eo, d.energyF, K);
  } else {
    std::vector<float> Kf(m);
    KiveBatchOptions o;
    o.threads = 1;
    o.cancel = s_.cancel;
    if (!KiveBatch(p, d.energyFloat.data(), Kf.data(), m, o)) return false;
    std::copy(Kf.begin(), Kf.end(), K);
  }
  return std::all_of(K, K + m, [](double v) { return std::isfinite(v); });
}

bool Adapter::Smooth(const double* x, double* r, double* J) const {
  const std::vector<double> v = Full(x);
  const double Ef = v[kEf], W = s_.workFunction ? Ef + v[kBarrier] : v[kBarrier];
  if (!Feasible(W, Ef, v[kEo], kSearchMargin)) return false;
  const Points& d = *s_.points;
  const size_t n = d.energy.size(), p = s_.freeSlots.size();
  std::vector<double> b(n, 0.0);
  if (s_.backscatter != models::Backscatter::None) {
    for (size_t i = 0; i < n; ++i) b[i] = BackscatterAt(v, d.energy[i]);
  }
  if (J == nullptr) {
    std::vector<double> K(n);
    if (!Searched(s_, W, Ef, v[kPhase], v[kEo], K.data())) return false;
    for (size_t i = 0; i < n; ++i) r[i] = K[i] + b[i] - d.yield[i];
    return true;
  }
  // Jet slots: 0 W, 1 Ef, 2 phase, 3 Eo.
  std::vector<Jet4> K(n);
  if (!Searched(s_, Jet4(W, 0), Jet4(Ef, 1), Jet4(v[kPhase], 2), Jet4(v[kEo], 3), K.data())) return false;
  for (size_t i = 0; i < n; ++i) r[i] = K[i].a + b[i] - d.yield[i];
  for (size_t j = 0; j < p; ++j) {
    const size_t slot = s_.freeSlots[j];
    if (slot < kSlots) {
      for (size_t i = 0; i < n; ++i) {
        const auto& g = K[i].v;
        // The barrier is W or the work function: dW = d(wf) either way; with
        // the work function fitted, W moves along with Ef.
        J[i * p + j] = slot == kBarrier ? g[0] : slot == kEf ? (s_.workFunction ? g[1] + g[0] : g[1])
                                                 : slot == kPhase ? g[2] : g[3];
      }
      continue;
    }
    if (s_.backscatter == models::Backscatter::Constant) {
      for (size_t i = 0; i < n; ++i) J[i * p + j] = 1.0;
      continue;
    }
    std::vector<double> up = v, down = v;
    const double h = kBackscatterStep * std::max(1.0, std::fabs(v[slot]));
    up[slot] += h;
    down[slot] -= h;
    for (size_t i = 0; i < n; ++i) {
      J[i * p + j] = (BackscatterAt(up, d.energy[i]) - BackscatterAt(down, d.energy[i])) / (2 * h);
    }
  }
  return true;
}

bool Adapter::Reported(const double* x, double* r) const {
  const std::vector<double> v = Full(x);
  // Where the smooth derivatives are not defined, neither is this.
  const double Ef = v[kEf], W = s_.workFunction ? Ef + v[kBarrier] : v[kBarrier];
  if (!Feasible(W, Ef, v[kEo], kSearchMargin)) return false;
  const Points& d = *s_.points;
  const size_t n = d.energy.size();
  std::vector<double> K(n);
  if (!Chosen(At(v), K.data())) return false;
  for (size_t i = 0; i < n; ++i) {
    const double b = s_.backscatter == models::Backscatter::None ? 0.0 : BackscatterAt(v, d.energy[i]);
    r[i] = K[i] + b - d.yield[i];
  }
  return true;
}

bool Adapter::Chart(const double* x, int held, double* mapped, double* C) const {
  const std::vector<double> v = Full(x);
  const auto movable = [&](size_t slot) {
    const auto at = std::find(s_.freeSlots.begin(), s_.freeSlots.end(), slot);
    return at != s_.freeSlots.end() && static_cast<int>(at - s_.freeSlots.begin()) != held;
  };
  const Movable m{movable(kBarrier), movable(kEf), movable(kEo)};
  Jet4 q[kSlots];
  for (size_t k = 0; k < kSlots; ++k) q[k] = Jet4(v[k], static_cast<int>(k));
  Jet4 W = s_.workFunction ? q[kEf] + q[kBarrier] : q[kBarrier];
  if (!SmoothChart(W, q[kEf], q[kEo], m, s_.workFunction)) return false;
  q[kBarrier] = s_.workFunction ? W - q[kEf] : W;
  const size_t p = s_.freeSlots.size();
  for (size_t a = 0; a < p; ++a) {
    const size_t slot = s_.freeSlots[a];
    if (slot >= kSlots) {
      mapped[a] = x[a];
      if (C != nullptr) C[a * p + a] = 1.0;
      continue;
    }
    mapped[a] = q[slot].a;
    if (C == nullptr) continue;
    for (size_t b = 0; b < p; ++b) {
      const size_t other = s_.freeSlots[b];
      C[a * p + b] = other < kSlots ? q[slot].v[other] : 0.0;
    }
  }
  return true;
}

void Adapter::Repair(double* x, int held) const {
  const std::vector<double> v = Full(x);
  const EmissionParams at = At(v);
  float W = at.m_W, Ef = at.m_Ef, Eo = at.m_Eo;
  const auto movable = [&](size_t slot) {
    const auto it = std::find(s_.freeSlots.begin(), s_.freeSlots.end(), slot);
    return it != s_.freeSlots.end() && static_cast<int>(it - s_.freeSlots.begin()) != held;
  };
  if (!Project(W, Ef, Eo, {movable(kBarrier), movable(kEf), movable(kEo)}, s_.workFunction)) return;
  for (size_t k = 0; k < s_.freeSlots.size(); ++k) {
    if (static_cast<int>(k) == held) continue;
    switch (s_.freeSlots[k]) {
      case kBarrier:
        x[k] = s_.workFunction ? (W != at.m_W ? static_cast<double>(W) - Ef : v[kBarrier]) : W;
        break;
      case kEf:
        x[k] = Ef;
        break;
      case kPhase:
        x[k] = at.m_phase;
        break;
      case kEo:
        x[k] = Eo;
        break;
      default:
        break;
    }
  }
}

// A first constant term: the weighted mean offset of the data from the
// start's curve, within its bounds.
double Adapter::EtaStart() const {
  const Points& d = *s_.points;
  std::vector<double> K(d.energy.size());
  if (!Chosen(At(s_.value), K.data())) return std::clamp(0.0, s_.lo[kSlots], s_.hi[kSlots]);
  double num = 0, den = 0;
  for (size_t i = 0; i < d.energy.size(); ++i) {
    const double w2 = d.weight[i] * d.weight[i];
    num += w2 * (d.yield[i] - K[i]);
    den += w2;
  }
  const double eta = num / den;
  return std::clamp(std::isfinite(eta) ? eta : 0.0, s_.lo[kSlots], s_.hi[kSlots]);
}

EngineProblem Adapter::Problem() const {
  EngineProblem pr;
  for (size_t slot : s_.freeSlots) {
    double start = s_.value[slot];
    if (slot == kSlots && s_.backscatter == models::Backscatter::Constant && !s_.given[slot]) start = EtaStart();
    pr.params.push_back({Name(s_, slot), s_.lo[slot], s_.hi[slot], start});
  }
  pr.residuals = s_.points->energy.size();
  pr.sigma = s_.points->sigma;
  pr.residual = [this](const double* x, double* r) { return Smooth(x, r, nullptr); };
  pr.jacobian = [this](const double* x, double* r, double* J) { return Smooth(x, r, J); };
  pr.reported = [this](const double* x, double* r) { return Reported(x, r); };
  pr.chart = [this](const double* x, int held, double* mapped, double* C) { return Chart(x, held, mapped, C); };
  pr.repair = [this](double* x, int held) { Repair(x, held); };
  // phase and 180 - phase give the same curve but for the rounding of the
  // algorithm's pi: when the bounds hold both, the search keeps to the half
  // below 90 degrees, so that one basin is not found twice.
  const auto phase = std::find(s_.freeSlots.begin(), s_.freeSlots.end(), size_t{kPhase});
  if (phase != s_.freeSlots.end()) {
    EngineParam& q = pr.params[static_cast<size_t>(phase - s_.freeSlots.begin())];
    if (q.lo < 90.0 && q.hi > 90.0 && 180.0 - q.hi <= q.lo) {
      q.hi = 90.0;
      q.mirrorHi = true;
      if (q.start > 90.0) q.start = std::max(180.0 - q.start, q.lo);
    }
  }
  return pr;
}

}  // namespace zelvor::fit::theory
