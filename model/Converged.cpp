#include "model/Converged.h"

#include <algorithm>
#include <array>
#include <boost/math/quadrature/gauss.hpp>
#include <boost/math/quadrature/gauss_kronrod.hpp>
#include <charconv>
#include <cmath>
#include <limits>
#include <thread>

#include "model/KiveFormula.h"
#include "base/ThreadTeam.h"

namespace zelvor {

namespace {

// The algorithm's own pi, as in Kive: the converged value is the limit of
// that computation, not of a different one.
using formula::kPi;
constexpr double kEps = std::numeric_limits<double>::epsilon();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Relative tolerance of each term integral.
constexpr double kTolerance = 1e-12;
// Rounding allowance of one evaluation, in units of eps times the size of
// the parts that cancel in it: a dozen operations and library calls.
constexpr double kRoundingUlps = 32;
// The same for the weighted sums of one panel (61 terms) and of the panels.
constexpr double kSumUlps = 64;
// The most panels one integration may be cut into.
constexpr size_t kMaxPanels = 1024;

// The integrand of one term at E, with what bounds its rounding errors:
// `mag`, the size of the parts that cancel in it (its own rounding is a few
// eps times that), and `shift`, the change of f when E moves by one eps
// relative (the nodes are rounded), both over eps.
struct Sample {
  double f;
  double mag;
  double shift;
};

struct Inputs {
  double W, Eo, Ef, Ep;
};

Sample Term(int l, double E, const Inputs& in) {
  using std::abs;
  using std::cos;
  using std::log;
  using std::pow;
  using std::sin;
  using std::sqrt;
  const double W = in.W;
  const double Ef = in.Ef;
  const double Ep = in.Ep;
  double Ll = 0, Il = 0, Lm = 0, Im = 0;
  switch (l) {
    case 0:
      Ll = pow(E - W, 2) / ((2 * E) * W);
      Il = pow(Ef, 1.5) * (8.0 / 3.0);
      Lm = abs(Ll);
      Im = abs(Il);
      break;
    case 1: {
      const double u = (pow(W, 2) + pow(E, 2) * 3) / (pow(E, 1.5) * pow(W, 0.5));
      Ll = (u + (-4)) * (1.0 / 3.0);
      const double c = (pow(Ef, 1.5) * (8.0 / 15.0)) / pow(E * Ep, 0.5);
      Il = c * ((5 * E) - (2 * Ef));
      Lm = (abs(u) + 4) / 3;
      Im = abs(c) * (abs(5 * E) + abs(2 * Ef));
      break;
    }
    case 2: {
      const double A = ((pow(W, 2) * 3) + (pow(E, 2) - (2 * W) * E)) / pow(E, 2);
      const double B = sqrt(W / E) * 4;
      const double theta = (log(E / W) * (sqrt(3.0) * 0.5)) + (kPi / 3);
      Ll = (A - cos(theta) * B) * 0.125;
      const double c = (pow(Ef, 1.5) * (4.0 / 105.0)) / (E * Ep);
      const double q1 = pow(E, 2) * 105;
      const double q2 = (((3 * Ef) + Ep) * 35) * E;
      const double q3 = (3 * Ef) * ((7 * Ep) + (12 * Ef));
      Il = ((q1 - q2) + q3) * c;
      Lm = ((3 * W * W + E * E + 2 * abs(W * E)) / (E * E) + abs(B) * (1 + abs(theta))) * 0.125;
      Im = (abs(q1) + abs(q2) + abs(q3)) * abs(c);
      break;
    }
    default: {
      const double alpha = pow(W / E, 1.5) * 0.5;
      const double beta = ((E - W) * (-1)) / E;
      const double gamma = sqrt(E / W) * (2 / sqrt(11.0));
      const double theta = log(E / W) * (sqrt(11.0) * 0.5);
      Ll = ((sin(theta) * gamma) + beta) * alpha;
      const double p1 = pow(E, 3) * 525;
      const double p2 = pow(E, 2) * (((3 * Ef) + Ep) * 315);
      const double p3 = ((9 * Ef) * ((49 * Ep) + (80 * Ef))) * E;
      const double p4 = (pow(Ef, 2) * 20) * ((9 * Ep) + (10 * Ef));
      const double c = (pow(Ef, 1.5) * (4.0 / 315.0)) / pow(E * Ep, 1.5);
      Il = (((p1 - p2) + p3) - p4) * c;
      Lm = abs(alpha) * (abs(gamma) * (1 + abs(theta)) + abs(beta));
      Im = (abs(p1) + abs(p2) + abs(p3) + abs(p4)) * abs(c);
      break;
    }
  }
  const double d = E - Ef;
  const double f = (Ll * Il) / pow(d, 2);
  const double mag = (Lm * Im) / pow(d, 2);
  // |E f'(E)|: the pole's share plus a few times |f| for the smooth factors.
  const double shift = abs(f) * (2 * abs(E) / abs(d) + 4);
  return {f, mag, shift};
}

// One Gauss-Kronrod panel for all four terms. Boost's rule gives the nodes
// and weights; the estimate is |Kronrod - Gauss| scaled to the panel, which
// its own adaptive driver (1.74) leaves unscaled.
struct Panel {
  double a = 0, b = 0;
  std::array<double, 4> value{}, error{}, mag{}, abs{};
};

Panel Integrate(double a, double b, const Inputs& in) {
  using GK = boost::math::quadrature::gauss_kronrod<double, 61>;
  using G = boost::math::quadrature::gauss<double, 30>;
  const auto& x = GK::abscissa();
  const auto& wk = GK::weights();
  const auto& wg = G::weights();
  const double c = (a + b) / 2;
  const double h = (b - a) / 2;
  std::array<double, 4> kr{}, ga{}, mg{}, ab{};
  const auto add = [&](size_t i, double E, bool gauss) {
    for (int l = 0; l < 4; ++l) {
      const Sample s = Term(l, E, in);
      kr[l] += s.f * wk[i];
      mg[l] += (kRoundingUlps * s.mag + s.shift) * wk[i];
      ab[l] += std::abs(s.f) * wk[i];
      if (gauss) ga[l] += s.f * wg[i / 2];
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
  for (int l = 0; l < 4; ++l) {
    p.value[l] = kr[l] * h;
    p.error[l] = std::abs(kr[l] - ga[l]) * ah;
    p.mag[l] = mg[l] * ah;
    p.abs[l] = ab[l] * ah;
  }
  return p;
}

struct Integrals {
  std::array<double, 4> value{}, error{};
  std::array<double, 4> rounding{};  // bound on the rounding errors, absolute
  bool converged = true;
};

// Adaptive bisection of the panel whose error is furthest above its share,
// until every term is within its tolerance or the rounding floor.
Integrals IntegrateTerms(const Inputs& in) {
  std::vector<Panel> panels;
  panels.push_back(Integrate(in.W, in.Eo, in));
  Integrals r;
  for (;;) {
    r.value = {};
    r.error = {};
    std::array<double, 4> mag{}, abs{};
    for (const Panel& p : panels) {
      for (int l = 0; l < 4; ++l) {
        r.value[l] += p.value[l];
        r.error[l] += p.error[l];
        mag[l] += p.mag[l];
        abs[l] += p.abs[l];
      }
    }
    const double sumUlps = kSumUlps + static_cast<double>(panels.size());
    std::array<double, 4> target{};
    bool done = true;
    for (int l = 0; l < 4; ++l) {
      r.rounding[l] = kEps * (mag[l] + sumUlps * abs[l]);
      // No use refining below the rounding.
      target[l] = std::max(kTolerance * std::abs(r.value[l]), r.rounding[l] / 4);
      if (!(r.error[l] <= target[l])) done = false;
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
      for (int l = 0; l < 4; ++l) {
        const double t = target[l] > 0 ? panels[k].error[l] / target[l] : panels[k].error[l];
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

// d/dE of the integrand of term l at `at`, by a one-sided second-order
// difference towards `inward` (+1 or -1).
double EndSlope(int l, double at, double inward, double delta, const Inputs& in) {
  const double s = inward * delta;
  const double f0 = Term(l, at, in).f;
  const double f1 = Term(l, at + s, in).f;
  const double f2 = Term(l, at + 2 * s, in).f;
  return (-3 * f0 + 4 * f1 - f2) / (2 * s);
}

constexpr double kWeight[4] = {0.5, -1.5, 2.5, -3.5};

}  // namespace

const char* ConvergedStatusText(ConvergedStatus status) {
  switch (status) {
    case ConvergedStatus::Ok: return "converged";
    case ConvergedStatus::Unconverged: return "the integrals did not reach their tolerance";
    case ConvergedStatus::NonFinite: return "a parameter is infinite or not a number";
    case ConvergedStatus::NonPositive:
      return "W, Eo, Ef and the primary energy must be positive";
    case ConvergedStatus::PoleInRange:
      return "Ef lies between W and Eo, where the integrals diverge";
    case ConvergedStatus::InfiniteScale:
      return "the scale factor is infinite (phase 0 or Eo = 7 Ef / 5)";
    case ConvergedStatus::Overflow: return "the integrals overflow";
  }
  return "";
}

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

double ConvergedIntegrand(int l, double E, const EmissionParams& p, double Ep) {
  return Term(l, E, Inputs{p.m_W, p.m_Eo, p.m_Ef, Ep}).f;
}

ConvergedValue Converged(const EmissionParams& p, float EpF) {
  const Inputs in{p.m_W, p.m_Eo, p.m_Ef, EpF};
  const double phase = p.m_phase;
  ConvergedValue v;
  const auto none = [&v](ConvergedStatus s) {
    v.K = kNaN;
    v.error = kNaN;
    v.status = s;
    return v;
  };
  if (!std::isfinite(in.W) || !std::isfinite(in.Eo) || !std::isfinite(in.Ef) ||
      !std::isfinite(in.Ep) || !std::isfinite(phase)) {
    return none(ConvergedStatus::NonFinite);
  }
  if (!(in.W > 0) || !(in.Eo > 0) || !(in.Ef > 0) || !(in.Ep > 0)) {
    return none(ConvergedStatus::NonPositive);
  }
  const double lo = std::min(in.W, in.Eo);
  const double hi = std::max(in.W, in.Eo);
  if (in.Ef >= lo && in.Ef <= hi) return none(ConvergedStatus::PoleInRange);

  std::array<double, 4> err{}, rounding{};
  bool converged = true;
  if (in.W != in.Eo) {
    const Integrals r = IntegrateTerms(in);
    converged = r.converged;
    for (int l = 0; l < 4; ++l) {
      v.INT[l] = r.value[l];
      err[l] = r.error[l];
      rounding[l] = r.rounding[l];
    }
  }

  double S = 0, Sbound = 0, Sabs = 0;
  for (int l = 0; l < 4; ++l) {
    S = ((std::pow(-1.0, l) * (2 * l + 1)) / 2) * v.INT[l] + S;
    Sbound += std::abs(kWeight[l]) * (err[l] + rounding[l]);
    Sabs += std::abs(kWeight[l] * v.INT[l]);
  }
  Sbound += 4 * kEps * Sabs;

  const double lamo = formula::LamoExact(in.Ef, in.Eo, phase);
  v.K = ((std::pow(10.0, 8) * (S * 88)) * lamo) / in.Ep;
  v.scale = ((std::pow(10.0, 8) * 88) * lamo) / in.Ep;
  if (!std::isfinite(lamo)) {
    v.error = kNaN;
    v.status = ConvergedStatus::InfiniteScale;
    return v;
  }
  for (int l = 0; l < 4; ++l) {
    if (!std::isfinite(v.INT[l]) || !std::isfinite(err[l])) {
      return none(ConvergedStatus::Overflow);
    }
  }
  if (!std::isfinite(v.K)) return none(ConvergedStatus::Overflow);
  // The scale factor and the final products add a few roundings of their own.
  v.error = std::abs(v.scale) * Sbound + 32 * kEps * std::abs(v.K);
  v.status = converged ? ConvergedStatus::Ok : ConvergedStatus::Unconverged;

  if (in.W != in.Eo) {
    const double span = in.Eo - in.W;
    const double dir = span > 0 ? 1.0 : -1.0;
    const double deltaW = 1e-3 * std::min(std::abs(span), std::abs(in.W - in.Ef));
    const double deltaEo = 1e-3 * std::min(std::abs(span), std::abs(in.Eo - in.Ef));
    double lead = 0;
    for (int l = 0; l < 4; ++l) {
      const double jump = EndSlope(l, in.Eo, -dir, deltaEo, in) - EndSlope(l, in.W, dir, deltaW, in);
      lead += kWeight[l] * (span * span / 12) * jump;
    }
    v.trapezoidLead = v.scale * lead;
  }
  return v;
}

std::optional<std::vector<ConvergedValue>> ConvergedSweep(const EmissionParams& p,
                                                          std::span<const float> energies,
                                                          const ConvergedOptions& options) {
  std::vector<ConvergedValue> out(energies.size());
  unsigned threads = options.threads ? options.threads : std::thread::hardware_concurrency();
  threads = static_cast<unsigned>(std::clamp<size_t>(std::min<size_t>(threads, energies.size()), 1, 256));
  const auto task = [&](size_t k) {
    if (!Cancelled(options.cancel)) out[k] = Converged(p, energies[k]);
  };
  if (threads < 2) {
    for (size_t k = 0; k < out.size(); ++k) task(k);
  } else {
    ThreadTeam team(threads);
    team.Run(out.size(), task);
  }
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

std::string ConvergedJsonFields(const ConvergedValue& v) {
  const auto json = [](double x) {
    const std::string t = ConvergedNumberText(x);
    return std::isfinite(x) ? t : "\"" + t + "\"";
  };
  return ", \"converged\": " + json(v.K) + ", \"converged_error\": " + json(v.error);
}

std::string ConvergedCsvFields(const ConvergedValue& v) {
  return "," + ConvergedNumberText(v.K) + "," + ConvergedNumberText(v.error);
}

}  // namespace zelvor
