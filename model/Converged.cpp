#include "model/Converged.h"

#include <algorithm>
#include <boost/math/quadrature/gauss.hpp>
#include <boost/math/quadrature/gauss_kronrod.hpp>
#include <charconv>
#include <cmath>
#include <limits>
#include <thread>

#include "base/ThreadTeam.h"
#include "model/KiveFormula.h"

namespace zelvor {

namespace {

// The algorithm's own pi, as in Kive: the converged value is the limit of
// that computation, not of a different one.
using formula::kPi;
constexpr double kEps = std::numeric_limits<double>::epsilon();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr int kParts = kConvergedParts;

// Relative tolerance of each part's integral: tighter than the coefficient
// needs, since two parts may cancel at some energy.
constexpr double kTolerance = 1e-13;
// Rounding allowance of one evaluation, in units of eps times the size of
// the parts that cancel in it: a dozen operations and library calls.
constexpr double kRoundingUlps = 32;
// The same for the weighted sums of one panel (61 terms) and of the panels.
constexpr double kSumUlps = 64;
// The most panels one integration may be cut into.
constexpr size_t kMaxPanels = 1024;

// The integrands of the parts at E, with what bounds their rounding errors:
// `mag`, the size of the pieces that cancel in each (its own rounding is a
// few eps times that), and `shift`, the change when E moves by one eps
// relative (the nodes are rounded), both over eps.
struct Sample {
  ConvergedParts f{}, mag{}, shift{};
};

struct Inputs {
  double W, Eo, Ef;
};

// The first factors L0..L3 and the size of what cancels in each.
struct Factors {
  double L[4], Lm[4];
};

Factors FirstFactors(double E, double W) {
  using std::abs;
  Factors r;
  r.L[0] = std::pow(E - W, 2) / ((2 * E) * W);
  r.Lm[0] = abs(r.L[0]);
  const double u = (std::pow(W, 2) + std::pow(E, 2) * 3) / (std::pow(E, 1.5) * std::pow(W, 0.5));
  r.L[1] = (u + (-4)) * (1.0 / 3.0);
  r.Lm[1] = (abs(u) + 4) / 3;
  {
    const double A = ((std::pow(W, 2) * 3) + (std::pow(E, 2) - (2 * W) * E)) / std::pow(E, 2);
    const double B = std::sqrt(W / E) * 4;
    const double theta = (std::log(E / W) * (std::sqrt(3.0) * 0.5)) + (kPi / 3);
    r.L[2] = (A - std::cos(theta) * B) * 0.125;
    r.Lm[2] = ((3 * W * W + E * E + 2 * abs(W * E)) / (E * E) + abs(B) * (1 + abs(theta))) * 0.125;
  }
  {
    const double alpha = std::pow(W / E, 1.5) * 0.5;
    const double beta = ((E - W) * (-1)) / E;
    const double gamma = std::sqrt(E / W) * (2 / std::sqrt(11.0));
    const double theta = std::log(E / W) * (std::sqrt(11.0) * 0.5);
    r.L[3] = ((std::sin(theta) * gamma) + beta) * alpha;
    r.Lm[3] = abs(alpha) * (abs(gamma) * (1 + abs(theta)) + abs(beta));
  }
  return r;
}

// The second factors split by their power of Ep:
//   I0 = (8/3) F
//   I1 = (8/15) F (5E - 2Ef) / sqrt(E Ep)
//   I2 = (4/105) F / (E Ep) (105E^2 - 35(3Ef + Ep)E + 3Ef(7Ep + 12Ef))
//      = (4/105) F / E ((105E^2 - 105Ef E + 36Ef^2) / Ep + (21Ef - 35E))
//   I3 = (4/315) F / (E Ep)^1.5 (525E^3 - 315(3Ef + Ep)E^2 + 9Ef(49Ep + 80Ef)E - 20Ef^2(9Ep + 10Ef))
//      = (4/315) F / E^1.5 ((525E^3 - 945Ef E^2 + 720Ef^2 E - 200Ef^3) Ep^-1.5
//                           + (-315E^2 + 441Ef E - 180Ef^2) Ep^-0.5)
// with F = Ef^1.5. Each polynomial's value and the sum of its monomials' sizes.
Sample Parts(double E, const Inputs& in) {
  using std::abs;
  const double Ef = in.Ef;
  const Factors L = FirstFactors(E, in.W);
  const double F = std::pow(Ef, 1.5);
  const double d = E - Ef;
  const double d2 = std::pow(d, 2);
  const double E2 = E * E, E3 = E2 * E, Ef2 = Ef * Ef, Ef3 = Ef2 * Ef;
  struct Piece {
    int l;
    double c, P, Pm;
  };
  const double c1 = (F * (8.0 / 15.0)) / std::sqrt(E);
  const double c2 = (F * (4.0 / 105.0)) / E;
  const double c3 = (F * (4.0 / 315.0)) / std::pow(E, 1.5);
  const Piece pieces[kParts] = {
      {0, F * (8.0 / 3.0), 1, 1},
      {1, c1, 5 * E - 2 * Ef, 5 * abs(E) + 2 * abs(Ef)},
      {2, c2, (105 * E2 - 105 * Ef * E) + 36 * Ef2, 105 * E2 + 105 * abs(Ef * E) + 36 * Ef2},
      {2, c2, 21 * Ef - 35 * E, 21 * abs(Ef) + 35 * abs(E)},
      {3, c3, ((525 * E3 - 945 * Ef * E2) + 720 * Ef2 * E) - 200 * Ef3,
       525 * abs(E3) + 945 * abs(Ef * E2) + 720 * abs(Ef2 * E) + 200 * abs(Ef3)},
      {3, c3, (-315 * E2 + 441 * Ef * E) - 180 * Ef2, 315 * E2 + 441 * abs(Ef * E) + 180 * Ef2},
  };
  Sample s;
  // |E f'(E)| over |f|: the pole's share plus a few for the smooth factors.
  const double stretch = 2 * abs(E) / abs(d) + 4;
  for (int j = 0; j < kParts; ++j) {
    const Piece& q = pieces[j];
    s.f[j] = (L.L[q.l] * (q.c * q.P)) / d2;
    s.mag[j] = (L.Lm[q.l] * (abs(q.c) * q.Pm)) / d2;
    // A polynomial near its root moves by up to its degree times its monomials' size.
    s.shift[j] = (abs(s.f[j]) + 3 * s.mag[j]) * stretch;
  }
  return s;
}

// One Gauss-Kronrod panel for all six parts. Boost's rule gives the nodes
// and weights; the estimate is |Kronrod - Gauss| scaled to the panel, which
// its own adaptive driver (1.74) leaves unscaled.
struct Panel {
  double a = 0, b = 0;
  ConvergedParts value{}, error{}, mag{}, abs{};
};

Panel Integrate(double a, double b, const Inputs& in) {
  using GK = boost::math::quadrature::gauss_kronrod<double, 61>;
  using G = boost::math::quadrature::gauss<double, 30>;
  const auto& x = GK::abscissa();
  const auto& wk = GK::weights();
  const auto& wg = G::weights();
  const double c = (a + b) / 2;
  const double h = (b - a) / 2;
  ConvergedParts kr{}, ga{}, mg{}, ab{};
  const auto add = [&](size_t i, double E, bool gauss) {
    const Sample s = Parts(E, in);
    for (int j = 0; j < kParts; ++j) {
      kr[j] += s.f[j] * wk[i];
      mg[j] += (kRoundingUlps * s.mag[j] + s.shift[j]) * wk[i];
      ab[j] += std::abs(s.f[j]) * wk[i];
      if (gauss) ga[j] += s.f[j] * wg[i / 2];
    }
  };
  // 30 Gauss nodes, none at the centre: they are the odd Kronrod abscissas.
  add(0, c, false);
  for (size_t i = 1; i < x.size(); ++i) {
    const bool gauss = (i & 1) != 0;
    add(i, c + h * x[i], gauss);
    add(i, c - h * x[i], gauss);
  }
  Panel p;
  p.a = a;
  p.b = b;
  const double ah = std::abs(h);
  for (int j = 0; j < kParts; ++j) {
    p.value[j] = kr[j] * h;
    p.error[j] = std::abs(kr[j] - ga[j]) * ah;
    p.mag[j] = mg[j] * ah;
    p.abs[j] = ab[j] * ah;
  }
  return p;
}

struct Integrals {
  ConvergedParts value{}, error{};
  ConvergedParts rounding{};  // bound on the rounding errors, absolute
  bool converged = true;
};

// Adaptive bisection of the panel whose error is furthest above its share,
// until every part is within its tolerance or the rounding floor.
Integrals IntegrateParts(const Inputs& in) {
  std::vector<Panel> panels;
  panels.push_back(Integrate(in.W, in.Eo, in));
  Integrals r;
  for (;;) {
    r.value = {};
    r.error = {};
    ConvergedParts mag{}, abs{};
    for (const Panel& p : panels) {
      for (int j = 0; j < kParts; ++j) {
        r.value[j] += p.value[j];
        r.error[j] += p.error[j];
        mag[j] += p.mag[j];
        abs[j] += p.abs[j];
      }
    }
    const double sumUlps = kSumUlps + static_cast<double>(panels.size());
    ConvergedParts target{};
    bool done = true;
    for (int j = 0; j < kParts; ++j) {
      r.rounding[j] = kEps * (mag[j] + sumUlps * abs[j]);
      // No use refining below the rounding.
      target[j] = std::max(kTolerance * std::abs(r.value[j]), r.rounding[j] / 4);
      if (!(r.error[j] <= target[j])) done = false;
    }
    if (done) return r;
    if (panels.size() >= kMaxPanels) {
      r.converged = false;
      return r;
    }
    size_t worst = 0;
    double worstRatio = -1;
    for (size_t k = 0; k < panels.size(); ++k) {
      double ratio = 0;
      for (int j = 0; j < kParts; ++j) {
        const double t = target[j] > 0 ? panels[k].error[j] / target[j] : panels[k].error[j];
        ratio = std::max(ratio, t);
      }
      if (ratio > worstRatio) {
        worstRatio = ratio;
        worst = k;
      }
    }
    const Panel p = panels[worst];
    const double mid = (p.a + p.b) / 2;
    if (mid == p.a || mid == p.b) {
      r.converged = false;
      return r;
    }
    panels[worst] = Integrate(p.a, mid, in);
    panels.push_back(Integrate(mid, p.b, in));
  }
}

// d/dE of the parts' integrands at `at`, by a one-sided second-order
// difference towards `inward` (+1 or -1).
ConvergedParts EndSlopes(double at, double inward, double delta, const Inputs& in) {
  const double s = inward * delta;
  const Sample f0 = Parts(at, in), f1 = Parts(at + s, in), f2 = Parts(at + 2 * s, in);
  ConvergedParts r;
  for (int j = 0; j < kParts; ++j) r[j] = (-3 * f0.f[j] + 4 * f1.f[j] - f2.f[j]) / (2 * s);
  return r;
}

// Relative error bound of the scale factor as computed in double:
//   lamo = 10^-7 0.47 / (sin(ph) sin(ph) Ef^0.5 (1 - 7 Ef / (5 Eo))),  ph = (phase / 180) pi.
// ph carries two roundings and pi's own, so sin(ph) is off by about
// |cos(ph)| eps |ph| on top of its own ulp: near a multiple of pi that is a
// large share of a small sine. Likewise 7 Ef / (5 Eo) near 1 leaves its
// rounding as a large share of 1 - 7 Ef / (5 Eo).
double LamoRelativeError(double Ef, double Eo, double phase) {
  const double ph = (phase / 180) * kPi;
  const double s = std::sin(ph);
  const double sine = (2 * std::abs(std::cos(ph) * ph) + std::abs(s)) / std::abs(s);
  const double q = (7 * Ef) / (5 * Eo);
  const double factor = (std::abs(q) + std::abs(1 - q)) / std::abs(1 - q);
  // Two sines, the factor, the constants, sqrt, three products and the quotient.
  return kEps * (2 * sine + factor + 8) * (1 + 1e-6);
}

// The Ep weights of the parts in each term and in S: INT_l = sum of a_j J_j.
struct EnergyWeights {
  double rs, r1, r3;  // Ep^-1/2, Ep^-1, Ep^-3/2
};

EnergyWeights WeightsAt(double Ep) {
  const double rs = 1 / std::sqrt(Ep);
  return {rs, 1 / Ep, rs / Ep};
}

// The four term integrals from the six parts at Ep.
void Terms(const ConvergedParts& J, const EnergyWeights& w, double INT[4]) {
  INT[0] = J[0];
  INT[1] = J[1] * w.rs;
  INT[2] = J[2] * w.r1 + J[3];
  INT[3] = J[4] * w.r3 + J[5] * w.rs;
}

// The algorithm's weights (-1)^l (2l + 1) / 2, exact in double.
constexpr double kWeight[4] = {0.5, -1.5, 2.5, -3.5};

// The weighted sum of the terms, in the algorithm's order.
double WeightedSum(const double INT[4]) {
  double S = 0;
  for (int l = 0; l < 4; ++l) S = kWeight[l] * INT[l] + S;
  return S;
}
// The term each part belongs to.
constexpr int kTermOf[kParts] = {0, 1, 2, 2, 3, 3};

// 10^8 is exact in double, as pow(10, 8) gives it.
constexpr double kE8 = 1e8;

double ScaleAt(double lamo, double Ep) { return ((kE8 * 88) * lamo) / Ep; }

}  // namespace

const char* ConvergedStatusName(ConvergedStatus status) {
  switch (status) {
    case ConvergedStatus::Ok: return "ok";
    case ConvergedStatus::Unconverged: return "unconverged";
    case ConvergedStatus::NonFinite: return "non-finite";
    case ConvergedStatus::NonPositive: return "non-positive";
    case ConvergedStatus::PoleInRange: return "pole-in-range";
    case ConvergedStatus::InfiniteScale: return "infinite-scale";
    case ConvergedStatus::Overflow: return "overflow";
  }
  return "";
}

ConvergedParts ConvergedPartIntegrands(double E, const EmissionParams& p) {
  return Parts(E, Inputs{p.m_W, p.m_Eo, p.m_Ef}).f;
}

double ConvergedIntegrand(int l, double E, const EmissionParams& p, double Ep) {
  const ConvergedParts f = ConvergedPartIntegrands(E, p);
  double INT[4];
  Terms(f, WeightsAt(Ep), INT);
  return INT[l];
}

ConvergedIntegrals PrepareConverged(const EmissionParams& p) {
  return PrepareConverged(p.m_W, p.m_Eo, p.m_Ef, p.m_phase);
}

ConvergedIntegrals PrepareConverged(double W, double Eo, double Ef, double phase) {
  ConvergedIntegrals c;
  c.W = W;
  c.Eo = Eo;
  c.Ef = Ef;
  c.phase = phase;
  if (!std::isfinite(c.W) || !std::isfinite(c.Eo) || !std::isfinite(c.Ef) || !std::isfinite(c.phase)) {
    c.status = ConvergedStatus::NonFinite;
    return c;
  }
  if (!(c.W > 0) || !(c.Eo > 0) || !(c.Ef > 0)) {
    c.status = ConvergedStatus::NonPositive;
    return c;
  }
  const double lo = std::min(c.W, c.Eo);
  const double hi = std::max(c.W, c.Eo);
  if (c.Ef >= lo && c.Ef <= hi) {
    c.status = ConvergedStatus::PoleInRange;
    return c;
  }
  c.lamo = formula::LamoExact(c.Ef, c.Eo, c.phase);
  c.lamoError = LamoRelativeError(c.Ef, c.Eo, c.phase);
  if (c.W == c.Eo) return c;  // every integral is zero

  const Inputs in{c.W, c.Eo, c.Ef};
  const Integrals r = IntegrateParts(in);
  for (int j = 0; j < kParts; ++j) {
    c.J[j] = r.value[j];
    c.bound[j] = r.error[j] + r.rounding[j];
    if (!std::isfinite(c.J[j]) || !std::isfinite(c.bound[j])) {
      c.status = ConvergedStatus::Overflow;
      return c;
    }
  }
  if (!r.converged) c.status = ConvergedStatus::Unconverged;

  const double span = c.Eo - c.W;
  const double dir = span > 0 ? 1.0 : -1.0;
  const double deltaW = 1e-3 * std::min(std::abs(span), std::abs(c.W - c.Ef));
  const double deltaEo = 1e-3 * std::min(std::abs(span), std::abs(c.Eo - c.Ef));
  const ConvergedParts atEo = EndSlopes(c.Eo, -dir, deltaEo, in);
  const ConvergedParts atW = EndSlopes(c.W, dir, deltaW, in);
  for (int j = 0; j < kParts; ++j) c.lead[j] = (span * span / 12) * (atEo[j] - atW[j]);
  return c;
}

double CombineParts(const ConvergedIntegrals& c, const ConvergedParts& parts, float Ep) {
  double INT[4];
  Terms(parts, WeightsAt(Ep), INT);
  return ScaleAt(c.lamo, Ep) * WeightedSum(INT);
}

ConvergedValue ConvergedAt(const ConvergedIntegrals& c, float EpF) {
  const double Ep = EpF;
  ConvergedValue v;
  const auto none = [&v](ConvergedStatus s) {
    v.K = kNaN;
    v.error = kNaN;
    v.status = s;
    return v;
  };
  // The same order of reasons as for the parameters alone.
  if (c.status == ConvergedStatus::NonFinite || !std::isfinite(Ep)) return none(ConvergedStatus::NonFinite);
  if (c.status == ConvergedStatus::NonPositive || !(Ep > 0)) return none(ConvergedStatus::NonPositive);
  if (c.status == ConvergedStatus::PoleInRange || c.status == ConvergedStatus::Overflow) return none(c.status);

  const EnergyWeights w = WeightsAt(Ep);
  Terms(c.J, w, v.INT);
  const double S = WeightedSum(v.INT);
  // Each part's own error, and the roundings of its Ep factor, its product
  // and the sums, counted on the parts' sizes since they may cancel.
  const double a[kParts] = {1, w.rs, w.r1, 1, w.r3, w.rs};
  double Sbound = 0, Sparts = 0;
  for (int j = 0; j < kParts; ++j) {
    const double wj = std::abs(kWeight[kTermOf[j]] * a[j]);
    Sbound += wj * c.bound[j];
    Sparts += wj * std::abs(c.J[j]);
  }
  Sbound = (Sbound + 12 * kEps * Sparts) * (1 + 1e-6);

  v.K = ((kE8 * (S * 88)) * c.lamo) / Ep;
  v.scale = ScaleAt(c.lamo, Ep);
  if (!std::isfinite(c.lamo)) {
    v.error = kNaN;
    v.status = ConvergedStatus::InfiniteScale;
    return v;
  }
  if (!std::isfinite(v.K) || !std::isfinite(v.scale)) return none(ConvergedStatus::Overflow);
  // The scale's own rounding (the sine near a multiple of pi above all),
  // then the final products and quotient.
  v.error = (std::abs(v.scale) * Sbound + std::abs(v.K) * (c.lamoError + 8 * kEps)) * (1 + 1e-6);
  v.status = c.status;  // Ok or Unconverged

  double lead = 0;
  for (int j = 0; j < kParts; ++j) lead += kWeight[kTermOf[j]] * a[j] * c.lead[j];
  v.trapezoidLead = v.scale * lead;
  return v;
}

ConvergedValue Converged(const EmissionParams& p, float Ep) { return ConvergedAt(PrepareConverged(p), Ep); }

std::optional<std::vector<ConvergedValue>> ConvergedSweep(const EmissionParams& p,
                                                          std::span<const float> energies,
                                                          const ConvergedOptions& options) {
  if (Cancelled(options.cancel)) return std::nullopt;
  const ConvergedIntegrals c = PrepareConverged(p);
  std::vector<ConvergedValue> out(energies.size());
  // A point costs tens of nanoseconds: threads pay only for long sweeps.
  constexpr size_t kPerPart = 65536;
  unsigned threads = options.threads ? options.threads : UsableCores();
  const size_t parts = std::clamp<size_t>(std::min<size_t>(threads, energies.size() / kPerPart), 1, 64);
  RunInParts(parts, [&](size_t part) {
    const size_t begin = energies.size() * part / parts, end = energies.size() * (part + 1) / parts;
    for (size_t k = begin; k < end; ++k) {
      if ((k & 4095) == 0 && Cancelled(options.cancel)) return;
      out[k] = ConvergedAt(c, energies[k]);
    }
  });
  if (Cancelled(options.cancel)) return std::nullopt;
  return out;
}

std::string ConvergedNumberText(double v) {
  if (std::isnan(v)) return "nan";
  if (std::isinf(v)) return v > 0 ? "inf" : "-inf";
  char buf[40];
  const auto r = std::to_chars(buf, buf + sizeof buf, v);
  return std::string(buf, r.ptr);
}

}  // namespace zelvor
