#include "models/Yield.h"

#include <boost/math/special_functions/lambert_w.hpp>
#include <cmath>
#include <numbers>

namespace zelvor::models {
namespace {

// Vaughan's exponents: below and above the peak, and the tail's beyond
// xi = 3.6 (Vaughan 1993; CST Studio help).
constexpr double kRise = 0.56;
constexpr double kFall = 0.25;
constexpr double kTailFrom = 3.6;
constexpr double kTailScale = 1.125;
constexpr double kTailPower = 0.35;

// sigma / sigma_max at the reduced energy xi > 0.
double VaughanShape(double xi) {
  if (xi > kTailFrom) return kTailScale / std::pow(xi, kTailPower);
  const double k = xi <= 1.0 ? kRise : kFall;
  return std::pow(xi * std::exp(1.0 - xi), k);
}

double AngleFactor(double a, double b, double theta) {
  return 1.0 + a * (1.0 - std::pow(std::cos(theta), b));
}

}  // namespace

double VaughanYield(const VaughanParams& p, double E, double theta) {
  // Both the peak and its energy grow with the angle (Vaughan 1989).
  const double grow = 1.0 + p.ks * theta * theta / (2.0 * std::numbers::pi);
  const double sigmaMax = p.sigma_max * grow;
  const double Emax = p.Emax * grow;
  if (E <= p.E0) return 0.0;
  const double xi = (E - p.E0) / (Emax - p.E0);
  return sigmaMax * VaughanShape(xi);
}

// The reduced energy of the first crossover. sigma(E1) = 1 below the peak:
// xi e^(1 - xi) = sigma_max^(-1/k), so -xi e^(-xi) = -sigma_max^(-1/k) / e,
// and xi = -W0(-sigma_max^(-1/k) / e) on the principal branch, which gives
// the root below 1 (SPARK3D user manual).
double FirstCrossoverXi(double sigmaMax) {
  const double z = -std::pow(1.0 / sigmaMax, 1.0 / kRise) / std::numbers::e;
  return -boost::math::lambert_w0(z);
}

double Spark3dThreshold(const Spark3dVaughanParams& p) {
  const double xi1 = FirstCrossoverXi(p.sigma_max);
  return (p.E1 - xi1 * p.Emax) / (1.0 - xi1);
}

std::optional<double> VaughanFirstCrossover(const VaughanParams& p) {
  if (!(p.sigma_max > 1)) return std::nullopt;
  return p.E0 + FirstCrossoverXi(p.sigma_max) * (p.Emax - p.E0);
}

double Spark3dVaughanYield(const Spark3dVaughanParams& p, double E) {
  if (E < kSpark3dFloor) return 0.0;
  return VaughanYield({p.sigma_max, p.Emax, Spark3dThreshold(p), 0.0}, E);
}

double FurmanPiviElastic(const FurmanPiviParams& p, double E) {
  return p.P1e_inf +
         (p.P1e_hat - p.P1e_inf) * std::exp(-std::pow(std::fabs(E - p.E_e_hat) / p.W_e, p.p) / p.p);
}

FurmanPiviParts FurmanPiviYield(const FurmanPiviParams& p, double E, double theta,
                                const FurmanPiviAngleFactors& a) {
  FurmanPiviParts out;
  out.elastic = FurmanPiviElastic(p, E);
  out.rediffused = p.P1r_inf * (1.0 - std::exp(-std::pow(E / p.E_r, p.r)));
  double peak = p.delta_ts_hat, at = p.E_ts_hat;
  if (theta != 0.0) {
    out.elastic *= AngleFactor(a.e1, a.e2, theta);
    out.rediffused *= AngleFactor(a.r1, a.r2, theta);
    peak *= AngleFactor(a.t1, a.t2, theta);
    at *= AngleFactor(a.t3, a.t4, theta);
  }
  out.trueSecondary = peak * FurmanPiviShape(p.s, E / at);
  return out;
}

double EcloudElastic(double R0, double E) {
  const double a = std::sqrt(E), b = std::sqrt(E + kEcloudE0);
  const double q = (a - b) / (a + b);
  return R0 * q * q;
}

EcloudParts EcloudYield(const EcloudParams& p, double E) {
  return {p.delta_max * FurmanPiviShape(kEcloudS, E / p.Emax), EcloudElastic(p.R0, E)};
}

}  // namespace zelvor::models
