#include "model/Converged.h"

#include <algorithm>
#include <boost/math/constants/constants.hpp>
#include <boost/math/quadrature/gauss.hpp>
#include <boost/math/quadrature/gauss_kronrod.hpp>
#include <boost/multiprecision/cpp_bin_float.hpp>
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
  double sign = 1;  // of E - Ef over the range
};

// The first factors L0..L3 and the size of what cancels in each.
struct Factors {
  double L[4], Lm[4];
};

// Below this |ln(E / W)| L2 is summed as a series: its closed form cancels
// to x^2 / 2 from pieces of 2.
constexpr double kL2SeriesBelow = 0.25;
// pi / 3, and the algorithm's pi / 3 less it (its pi is 5.36e-8 short).
constexpr double kPiThird = 1.0471975511965979;
constexpr double kDelta = -5.358979317005727e-08 / 3;

// EW = E - W as the caller knows it best. Written so that the factors that
// vanish at E = W keep their digits there: L1 = (r - 1)^2 (3r^2 + 2r + 1) / 3r^3
// with r = sqrt(E / W), ln(E / W) = log1p(EW / W), and L0 and L3 from EW, so
// that only L2 keeps a cancellation of order one (its pi is not pi).
Factors FirstFactors(double E, double EW, double W) {
  using std::abs;
  Factors r;
  r.L[0] = std::pow(EW, 2) / ((2 * E) * W);
  r.Lm[0] = abs(r.L[0]);
  const double sE = std::sqrt(E), sW = std::sqrt(W);
  const double q = sE / sW;                 // r
  const double q1 = EW / (sW * (sE + sW));  // r - 1
  r.L[1] = (q1 * q1) * ((3 * q + 2) * q + 1) / (3 * (q * q * q));
  r.Lm[1] = abs(r.L[1]);
  const double x = std::log1p(EW / W);  // ln(E / W)
  {
    const double B = (sW / sE) * 4;
    if (abs(x) < kL2SeriesBelow) {
      // With pi for the algorithm's pi, A - B cos(sqrt(3)/2 x + pi/3) =
      // sum of c_n x^n / n! from n = 2, c_n = 3(-2)^n - 2(-1)^n - 4 cos(pi/3 + 2 pi n/3);
      // the algorithm's pi adds B (cos psi (1 - cos delta) + sin psi sin delta).
      double term = x * x / 2, sum = 0, sizes = 0;
      double p2 = 4, m1 = 1;  // (-2)^n, (-1)^n
      for (int n = 2; n < 40; ++n) {
        const double c = 3 * p2 - 2 * m1 - 4 * (n % 3 == 1 ? -1.0 : 0.5);
        sum += c * term;
        sizes += abs(c * term);
        if (abs(c * term) <= 1e-18 * abs(sum)) break;
        term *= x / (n + 1);
        p2 *= -2;
        m1 = -m1;
      }
      const double psi = x * (std::sqrt(3.0) * 0.5) + kPiThird;
      const double off =
          B * (std::cos(psi) * (2 * std::pow(std::sin(kDelta / 2), 2)) + std::sin(psi) * std::sin(kDelta));
      r.L[2] = (sum + off) * 0.125;
      r.Lm[2] = (sizes + abs(off)) * 0.125;
    } else {
      const double A = ((std::pow(W, 2) * 3) + (std::pow(E, 2) - (2 * W) * E)) / std::pow(E, 2);
      const double theta = (x * (std::sqrt(3.0) * 0.5)) + (kPi / 3);
      r.L[2] = (A - std::cos(theta) * B) * 0.125;
      r.Lm[2] = ((3 * W * W + E * E + 2 * abs(W * E)) / (E * E) + abs(B) * (1 + abs(theta))) * 0.125;
    }
  }
  {
    const double alpha = std::pow(W / E, 1.5) * 0.5;
    const double beta = -EW / E;
    const double gamma = q * (2 / std::sqrt(11.0));
    const double theta = x * (std::sqrt(11.0) * 0.5);
    const double sine = std::sin(theta);
    r.L[3] = ((sine * gamma) + beta) * alpha;
    // Both pieces vanish with EW, and so do their roundings.
    r.Lm[3] = abs(alpha) * (abs(gamma) * (abs(sine) + abs(theta)) + abs(beta));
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
Sample Parts(double E, double d, double EW, const Inputs& in) {
  using std::abs;
  const double Ef = in.Ef;
  const Factors L = FirstFactors(E, EW, in.W);
  const double F = std::pow(Ef, 1.5);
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

Sample Parts(double E, const Inputs& in) { return Parts(E, E - in.Ef, E - in.W, in); }

// The same in t = ln|E - Ef|, where the integral over E is that of f(E) d
// over t with d = E - Ef = +-e^t: the pole factor then takes d as the node
// gives it, not from a rounded E less Ef, and its 1/d^2 turns into a smooth
// function of t. `mag` and `shift` as above, `shift` for the rounding of t
// (one eps of |t|) and of E = Ef + d (one eps of E).
Sample PartsInT(double t, double sign, const Inputs& in) {
  using std::abs;
  const double d = sign * std::exp(t);
  const double E = in.Ef + d;
  // W - Ef is exact for float parameters of like size.
  Sample s = Parts(E, d, d - (in.W - in.Ef), in);
  const double ad = abs(d);
  const double drift = ad / abs(E);  // dE / E per unit of t
  for (int j = 0; j < kParts; ++j) {
    const double smooth = 4 * (abs(s.f[j]) + 3 * s.mag[j]);  // per eps of E, relative
    const double node = abs(t) * (3 * abs(s.f[j]) + smooth * drift);  // 1/d^2 and d, and E through d
    s.shift[j] = (node + smooth) * ad;
    s.mag[j] *= ad;
    s.f[j] *= d;
  }
  return s;
}

// One Gauss-Kronrod panel in t for all six parts. Boost's rule gives the
// nodes and weights; the estimate is |Kronrod - Gauss| scaled to the panel,
// which its own adaptive driver (1.74) leaves unscaled.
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
  const auto add = [&](size_t i, double t, bool gauss) {
    const Sample s = PartsInT(t, in.sign, in);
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
  const double dW = in.W - in.Ef, dEo = in.Eo - in.Ef;
  const double ta = std::log(std::abs(dW)), tb = std::log(std::abs(dEo));
  // The ends in t are rounded: each moves by up to an ulp of its logarithm.
  const Sample atW = Parts(in.W, in), atEo = Parts(in.Eo, in);
  ConvergedParts ends{};
  for (int j = 0; j < kParts; ++j)
    ends[j] = 2 * kEps * (std::abs(atW.f[j] * dW * ta) + std::abs(atEo.f[j] * dEo * tb));
  std::vector<Panel> panels;
  panels.push_back(Integrate(ta, tb, in));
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
      r.rounding[j] = kEps * (mag[j] + sumUlps * abs[j]) + ends[j];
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

// The phase's angle phase * pi / 180 (pi the algorithm's, a double) less the
// nearest multiple of the true pi, so that its sine squared is the scale
// factor's whatever the phase. A float times a double is exact in 256 bits,
// and the largest float's angle (2^122) leaves 2^-130 after the reduction;
// `error` bounds what the reduction and the rounding to double leave, absolute.
struct ReducedAngle {
  double r = 0, error = 0;
};

ReducedAngle ReducePhase(double phase) {
  using Wide = boost::multiprecision::number<boost::multiprecision::cpp_bin_float<256>>;
  const Wide pi = boost::math::constants::pi<Wide>();
  const Wide ph = (Wide(phase) * Wide(kPi)) / 180;
  const Wide r = ph - round(ph / pi) * pi;
  ReducedAngle a;
  a.r = static_cast<double>(r);
  a.error = std::ldexp(std::abs(phase) + 1, -240) + std::abs(a.r) * (kEps / 2);
  return a;
}

// The scale factor and a bound on its relative error:
//   lamo = 10^-7 0.47 / (sin^2(ph) Ef^0.5 (1 - 7 Ef / (5 Eo))),  ph = phase pi / 180,
// the sine taken of the reduced angle, in (-pi/2, pi/2], where its relative
// error is that of the angle plus its own ulp. 7 Ef / (5 Eo) near 1 leaves
// its rounding as a large share of 1 - 7 Ef / (5 Eo).
struct Scale {
  double lamo = 0, error = 0;
};

Scale ScaleFactor(double Ef, double Eo, double phase) {
  const ReducedAngle a = ReducePhase(phase);
  const double s = std::sin(a.r);
  const double sine = 2 + a.error / (kEps * std::abs(a.r));
  const double q = (7 * Ef) / (5 * Eo);
  const double factor = (std::abs(q) + std::abs(1 - q)) / std::abs(1 - q);
  Scale out;
  out.lamo = (std::pow(10.0, -7) * 0.47) / ((s * (s * std::pow(Ef, 0.5))) * (1 - q));
  // Two sines, the factor, the constants, sqrt, three products and the quotient.
  out.error = kEps * (2 * sine + factor + 8) * (1 + 1e-6);
  return out;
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
    case ConvergedStatus::BelowBarrier: return "below-barrier";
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
  const Scale scale = ScaleFactor(c.Ef, c.Eo, c.phase);
  c.lamo = scale.lamo;
  c.lamoError = scale.error;
  if (c.W == c.Eo) return c;  // every integral is zero

  const Inputs in{c.W, c.Eo, c.Ef, c.W > c.Ef ? 1.0 : -1.0};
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
  if (c.Eo < c.W) c.status = ConvergedStatus::BelowBarrier;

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
  // The scale's own rounding (its factor 1 - 7 Ef / 5 Eo near zero above
  // all), then the final products and quotient.
  v.error = (std::abs(v.scale) * Sbound + std::abs(v.K) * (c.lamoError + 8 * kEps)) * (1 + 1e-6);
  v.status = c.status;  // Ok, Unconverged or BelowBarrier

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
