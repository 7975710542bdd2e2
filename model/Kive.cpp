/*
 * Integrates four terms over energy from W towards Eo with the trapezoid rule, adds them with
 * alternating weights and scales the sum into one coefficient. The KiveReference overloads all run
 * Literal, while Kive goes through KiveBatch, which must give the same bits and itself falls back
 * on KiveReference for NaN results. A change to the arithmetic here therefore needs its match in
 * model/KiveKernel.cpp.
 */
#include "model/Kive.h"

#include <cmath>
#include <cstdint>

#include "model/KiveFormula.h"
#include "model/KiveKernel.h"

namespace zelvor {

namespace {

using formula::kPi;

// One term's factors at node E. Each is rounded to float once, at the end.
struct Factors {
  float Ll;
  float Il;
};

// Grouping and order of operations decide the last bits, and the kernel repeats these expressions
// with their common parts taken out. Ll depends on E and W alone, which lets the kernel cache it
// per node for all primary energies.
Factors TermFactors(int l, double E, double W, double Ef, double Ep) {
  using std::cos;
  using std::log;
  using std::pow;
  using std::sin;
  using std::sqrt;
  Factors f{};
  switch (l) {
    case 0:
      f.Ll = static_cast<float>(pow(E - W, 2) / ((2 * E) * W));
      // Uses neither E nor Ep, so the kernel needs just one sum of this term for a whole batch.
      f.Il = static_cast<float>(pow(Ef, 1.5) * (8.0 / 3.0));
      break;
    case 1:
      f.Ll = static_cast<float>(
          (((pow(W, 2) + pow(E, 2) * 3) / (pow(E, 1.5) * pow(W, 0.5))) + (-4)) * (1.0 / 3.0));
      f.Il = static_cast<float>(((pow(Ef, 1.5) * (8.0 / 15.0)) / pow(E * Ep, 0.5)) *
                                ((5 * E) - (2 * Ef)));
      break;
    case 2: {
      // At E = W, A is 2, B is 4 and theta is about pi/3, so A - cos(theta) * B is about 2 - 4 *
      // 0.5 = 0: the term nearly vanishes at the first node.
      const double A = ((pow(W, 2) * 3) + (pow(E, 2) - (2 * W) * E)) / pow(E, 2);
      const double B = sqrt(W / E) * 4;
      const double theta = (log(E / W) * (sqrt(3.0) * 0.5)) + (kPi / 3);
      f.Ll = static_cast<float>((A - cos(theta) * B) * 0.125);
      f.Il = static_cast<float>(
          (((pow(E, 2) * 105) - (((3 * Ef) + Ep) * 35) * E) + (3 * Ef) * ((7 * Ep) + (12 * Ef))) *
          ((pow(Ef, 1.5) * (4.0 / 105.0)) / (E * Ep)));
      break;
    }
    // Only l = 3 gets here, as Literal's loop stops there.
    default: {
      const double alpha = pow(W / E, 1.5) * 0.5;
      const double beta = ((E - W) * (-1)) / E;
      const double gamma = sqrt(E / W) * (2 / sqrt(11.0));
      const double theta = log(E / W) * (sqrt(11.0) * 0.5);
      f.Ll = static_cast<float>(((sin(theta) * gamma) + beta) * alpha);
      const double P = (((pow(E, 3) * 525) - pow(E, 2) * (((3 * Ef) + Ep) * 315)) +
                        ((9 * Ef) * ((49 * Ep) + (80 * Ef))) * E) -
                       (pow(Ef, 2) * 20) * ((9 * Ep) + (10 * Ef));
      f.Il = static_cast<float>(P * ((pow(Ef, 1.5) * (4.0 / 315.0)) / pow(E * Ep, 1.5)));
      break;
    }
  }
  return f;
}

// The literal algorithm; gives up, returning nullopt, once *cancel is set
// (checked every 4096 nodes). Kept out of line so that every caller runs
// the very same instructions.
[[gnu::noinline]] std::optional<float> Literal(const EmissionParams& p, float Ep,
                                               const std::atomic<bool>* cancel, KiveTerms* terms) {
  const int32_t n = p.m_iterations;
  const double W = p.m_W;
  const double Ef = p.m_Ef;
  float K = 0.0f;
  for (int l = 0; l <= 3; ++l) {
    // Each term walks the same nodes again from W. E grows by repeated float addition, so rounding
    // builds up and the last node may miss Eo slightly; WalkNodes in the kernel must step the same
    // way.
    float E = p.m_W;
    // With W = 10, Eo = 110 and n = 100, dE is 1 and the loop visits 101 nodes.
    const float dE = formula::Step(p);
    float INT = 0.0f;
    // 64-bit counter: with a 32-bit one, n = INT32_MAX would never end.
    for (int64_t i = 0; i <= n; ++i) {
      if ((i & 4095) == 0 && cancel && cancel->load(std::memory_order_relaxed)) return std::nullopt;
      const Factors f = TermFactors(l, E, W, Ef, Ep);
      // A node that lands exactly on Ef divides by zero, and the infinity or NaN carries on into
      // INT.
      const double g = (static_cast<double>(f.Ll) * f.Il) / std::pow(static_cast<double>(E) - Ef, 2);
      formula::Trapezoid(INT, g * dE, i == 0 || i == n);
      E = static_cast<float>(static_cast<double>(E) + dE);
    }
    K = formula::AddTerm(K, l, INT);
    if (terms) terms->INT[l] = INT;
  }
  // Must come before Scale, which overwrites the weighted sum in K.
  if (terms) terms->S = K;
  const float lamo = formula::Lamo(p);
  if (terms) terms->lamo = lamo;
  K = formula::Scale(K, lamo, Ep);
  return K;
}

}  // namespace

// Dereferencing is sound because Literal returns nullopt only through a cancel flag, and none is
// passed.
float KiveReference(const EmissionParams& p, float Ep) { return *Literal(p, Ep, nullptr, nullptr); }

std::optional<float> KiveReference(const EmissionParams& p, float Ep,
                                   const std::atomic<bool>* cancel) {
  return Literal(p, Ep, cancel, nullptr);
}

float KiveReference(const EmissionParams& p, float Ep, KiveTerms& terms) {
  return *Literal(p, Ep, nullptr, &terms);
}

// KiveBatch may call KiveReference, so KiveReference must never be built on this function.
float Kive(const EmissionParams& p, float Ep) {
  float K = 0.0f;
  KiveBatch(p, &Ep, &K, 1, KiveBatchOptions{});
  return K;
}

}  // namespace zelvor
