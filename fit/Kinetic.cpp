// The smooth coefficient (see Kinetic.h).
#include "fit/Kinetic.h"

#include <boost/math/quadrature/gauss.hpp>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <span>

namespace zelvor::fit {
namespace {

// The algorithm's own pi, as the converged value uses.
constexpr double kPi = 3.1415926;
// Panels of the composite rule in t and the Gauss-Legendre order of each:
// against the adaptive converged value this keeps a few 1e-12 over the fits'
// bounds, W within 1e-4 of Ef included.
constexpr int kPanels = 8;
using Rule = boost::math::quadrature::gauss<double, 20>;

// The energy integrals of the four terms, split by how they depend on the
// primary energy: each term's I_l(E) is a polynomial in Ep times a power of
// Ep, so six integrals over E serve every primary energy. With them
//   S(Ep) = M0/2 - 3/2 M1/sqrt(Ep) + 5/2 (M2a/Ep + M2b) - 7/2 (M3a/Ep^1.5 + M3b/sqrt(Ep)).
template <class T>
struct Moments {
  T M0, M1, M2a, M2b, M3a, M3b;
};

// What every node of one evaluation shares, taken out of the node loop.
template <class T>
struct Fixed {
  T W, Ef, P, sW, iW, isW;  // P = Ef^1.5; sW = sqrt(W); iW = 1/W; isW = 1/sqrt(W)
};

template <class T>
Fixed<T> FixedFor(const T& W, const T& Ef) {
  using std::sqrt;
  const T sW = sqrt(W);
  return {W, Ef, Ef * sqrt(Ef), sW, 1.0 / W, 1.0 / sW};
}

template <class T>
void AddNode(Moments<T>& m, const T& E, const Fixed<T>& f, const T& weight) {
  using std::cos;
  using std::log;
  using std::sin;
  using std::sqrt;
  const T& W = f.W;
  const T& Ef = f.Ef;
  const T d = E - Ef;
  const T g = f.P * weight / (d * d);  // Ef^1.5 dE / (E - Ef)^2
  const T iE = 1.0 / E;
  const T sE = sqrt(E);
  const T isE = 1.0 / sE;
  const T EW = E - W;
  const T L0 = EW * EW * (0.5 * iE) * f.iW;
  m.M0 += L0 * g * (8.0 / 3.0);
  const T L1 = ((W * W + E * E * 3.0) * iE * isE * f.isW - 4.0) * (1.0 / 3.0);
  m.M1 += L1 * g * (8.0 / 15.0) * (5.0 * E - 2.0 * Ef) * isE;
  const T lg = log(E * f.iW);
  const T r = f.sW * isE;  // sqrt(W / E)
  const T L2 = ((W * W * 3.0 + (E * E - (2.0 * W) * E)) * (iE * iE) - cos(lg * (std::sqrt(3.0) * 0.5) + kPi / 3) * (r * 4.0)) *
               0.125;
  const T c2 = L2 * g * (4.0 / 105.0) * iE;
  m.M2a += c2 * (E * E * 105.0 - Ef * E * 105.0 + Ef * Ef * 36.0);
  m.M2b += c2 * (Ef * 21.0 - E * 35.0);
  const T L3 = (sin(lg * (std::sqrt(11.0) * 0.5)) * (2 / std::sqrt(11.0)) * (sE * f.isW) - EW * iE) * (r * r * r * 0.5);
  const T c3 = L3 * g * (4.0 / 315.0) * iE * isE;
  m.M3a += c3 * (E * E * E * 525.0 - Ef * E * E * 945.0 + Ef * Ef * E * 720.0 - Ef * Ef * Ef * 200.0);
  m.M3b += c3 * (Ef * E * 441.0 - E * E * 315.0 - Ef * Ef * 180.0);
}

template <class T>
Moments<T> Integrate(const T& W, const T& Ef, const T& Eo) {
  using std::exp;
  using std::log;
  using std::sqrt;
  Moments<T> m{T(0.0), T(0.0), T(0.0), T(0.0), T(0.0), T(0.0)};
  const T t0 = log(W - Ef);
  const T t1 = log(Eo - Ef);
  const T h = (t1 - t0) * (0.5 / kPanels);
  const Fixed<T> f = FixedFor(W, Ef);
  const auto& x = Rule::abscissa();
  const auto& w = Rule::weights();
  for (int k = 0; k < kPanels; ++k) {
    const T c = t0 + (t1 - t0) * ((k + 0.5) / kPanels);
    for (size_t i = 0; i < x.size(); ++i) {
      for (const double side : {-1.0, 1.0}) {
        if (x[i] == 0 && side > 0) continue;
        const T e = exp(c + h * (side * x[i]));
        AddNode(m, Ef + e, f, e * h * w[i]);
      }
    }
  }
  return m;
}

// The integrals as the specified coefficient takes them: the trapezoid rule
// over n equal steps in E from W to Eo. The same sums in double (or Jets),
// without the float rounding of each factor and node, so smooth in the
// parameters for a given n. False once *cancel is set.
template <class T>
bool IntegrateTrapezoid(const T& W, const T& Ef, const T& Eo, int32_t n, const std::atomic<bool>* cancel,
                        Moments<T>& m) {
  m = Moments<T>{T(0.0), T(0.0), T(0.0), T(0.0), T(0.0), T(0.0)};
  const T dE = (Eo - W) / static_cast<double>(n);
  const Fixed<T> f = FixedFor(W, Ef);
  for (int64_t i = 0; i <= n; ++i) {
    if ((i & 4095) == 0 && cancel != nullptr && cancel->load(std::memory_order_relaxed)) return false;
    const T E = W + dE * static_cast<double>(i);
    AddNode(m, E, f, i == 0 || i == n ? dE * 0.5 : dE);
  }
  return true;
}

template <class T>
T Scale(const T& Ef, const T& phase, const T& Eo) {
  using std::sin;
  using std::sqrt;
  const T ph = (phase / 180.0) * kPi;
  const T lamo = 0.47e-7 / ((sin(ph) * sin(ph) * sqrt(Ef)) * (1.0 - (7.0 * Ef) / (5.0 * Eo)));
  return (1e8 * 88.0) * lamo;
}

template <class T>
T At(const Moments<T>& m, const T& scale, double Ep) {
  const double s = std::sqrt(Ep);
  const T S = m.M0 * 0.5 - m.M1 * (1.5 / s) + (m.M2a / Ep + m.M2b) * 2.5 - (m.M3a / (Ep * s) + m.M3b / s) * 3.5;
  return scale * S / Ep;
}

}  // namespace

void SmoothCoefficients(double W, double Ef, double phase, double Eo, std::span<const double> Ep,
                        double* K) {
  const Moments<double> m = Integrate(W, Ef, Eo);
  const double scale = Scale(Ef, phase, Eo);
  for (size_t i = 0; i < Ep.size(); ++i) K[i] = At(m, scale, Ep[i]);
}

void SmoothCoefficients(const Jet4& W, const Jet4& Ef, const Jet4& phase, const Jet4& Eo,
                        std::span<const double> Ep, Jet4* K) {
  const Moments<Jet4> m = Integrate(W, Ef, Eo);
  const Jet4 scale = Scale(Ef, phase, Eo);
  for (size_t i = 0; i < Ep.size(); ++i) K[i] = At(m, scale, Ep[i]);
}

template <class T>
bool Stepped(const T& W, const T& Ef, const T& phase, const T& Eo, int32_t n, std::span<const double> Ep,
             T* K, const std::atomic<bool>* cancel) {
  Moments<T> m;
  if (n < 1 || !IntegrateTrapezoid(W, Ef, Eo, n, cancel, m)) return false;
  const T scale = Scale(Ef, phase, Eo);
  for (size_t i = 0; i < Ep.size(); ++i) K[i] = At(m, scale, Ep[i]);
  return true;
}

bool SteppedCoefficients(double W, double Ef, double phase, double Eo, int32_t n, std::span<const double> Ep,
                         double* K, const std::atomic<bool>* cancel) {
  return Stepped(W, Ef, phase, Eo, n, Ep, K, cancel);
}

bool SteppedCoefficients(const Jet4& W, const Jet4& Ef, const Jet4& phase, const Jet4& Eo, int32_t n,
                         std::span<const double> Ep, Jet4* K, const std::atomic<bool>* cancel) {
  return Stepped(W, Ef, phase, Eo, n, Ep, K, cancel);
}

double SmoothCoefficient(double W, double Ef, double phase, double Eo, double Ep) {
  double K = 0;
  SmoothCoefficients(W, Ef, phase, Eo, std::span<const double>(&Ep, 1), &K);
  return K;
}

}  // namespace zelvor::fit
