/*
 * Evaluates three one-parameter energy spectra scaled to their peak height, and takes mean
 * energies of such a curve or of sampled points. Switches over the model supply the names, the
 * factors and the curve, so a new enumerator needs a case in each and an entry in kSpectrumModels,
 * which the name lookup walks. SpectrumMeanOver integrates SpectrumValue over a finite range. No
 * state is kept between calls.
 */
#include "models/Spectrum.h"

#include <boost/math/quadrature/gauss.hpp>

#include <algorithm>
#include <cmath>

namespace zelvor::models {
namespace {

// Pieces of the mean's sums, equal in ln(E + p): the shapes vary on the
// scale p near the peak and as powers of E far out.
constexpr int kMeanPieces = 256;

}  // namespace

std::string_view SpectrumModelName(SpectrumModel m) {
  switch (m) {
    case SpectrumModel::ChungEverhart: return "chung-everhart";
    case SpectrumModel::Maxwellian: return "maxwellian";
    case SpectrumModel::CstGamma: return "cst-gamma";
  }
  return "";
}

// Compares exactly, case included: "maxwellian" is found, the title "Maxwellian" is not.
std::optional<SpectrumModel> SpectrumModelFromName(std::string_view name) {
  for (SpectrumModel m : kSpectrumModels)
    if (SpectrumModelName(m) == name) return m;
  return std::nullopt;
}

std::string_view SpectrumModelTitle(SpectrumModel m) {
  switch (m) {
    case SpectrumModel::ChungEverhart: return "Chung-Everhart";
    case SpectrumModel::Maxwellian: return "Maxwellian";
    case SpectrumModel::CstGamma: return "CST gamma, shape 2";
  }
  return "";
}

std::string_view SpectrumParameterName(SpectrumModel m) { return m == SpectrumModel::ChungEverhart ? "phi" : "T"; }

double SpectrumPeakFactor(SpectrumModel m) {
  switch (m) {
    case SpectrumModel::ChungEverhart: return 1.0 / 3.0;
    case SpectrumModel::Maxwellian: return 0.5;
    case SpectrumModel::CstGamma: return 1.0;
  }
  return 0;
}

double SpectrumMeanFactor(SpectrumModel m) {
  // Ratios of Beta (Chung-Everhart: B(3,1)/B(2,2)) and Gamma functions.
  switch (m) {
    // B(3,1) = 1/3 over B(2,2) = 1/6 gives 2; the Gamma ratios are G(5/2)/G(3/2) = 1.5 and
    // G(3)/G(2) = 2.
    case SpectrumModel::ChungEverhart: return 2.0;
    case SpectrumModel::Maxwellian: return 1.5;
    case SpectrumModel::CstGamma: return 2.0;
  }
  return 0;
}

double SpectrumValue(SpectrumModel m, double A, double p, double E, double* dA, double* dp) {
  // g = s(E) / s(peak); its logarithmic derivative in p gives dp.
  double g = 0, dlog = 0;
  switch (m) {
    case SpectrumModel::ChungEverhart: {
      // s(peak) = 27 / (256 phi^3); (E/p) q^4 = E p^3 / (E + p)^4.
      const double q = p / (E + p);
      // At the peak E = p/3, q is 3/4 and the product is 256/27 * 1/3 * 81/256 = 1.
      g = 256.0 / 27.0 * (E / p) * q * q * q * q;
      dlog = 3.0 / p - 4.0 / (E + p);
      break;
    }
    case SpectrumModel::Maxwellian:
      g = std::sqrt(2.0 * E / p) * std::exp(0.5 - E / p);
      dlog = -0.5 / p + E / (p * p);
      break;
    case SpectrumModel::CstGamma:
      g = E / p * std::exp(1.0 - E / p);
      dlog = -1.0 / p + E / (p * p);
      break;
  }
  if (dA != nullptr) *dA = g;
  // dlog has no 1/E term, so at E = 0 it stays finite and the derivative is 0 like g.
  if (dp != nullptr) *dp = A * g * dlog;
  return A * g;
}

std::optional<double> SpectrumMeanOver(SpectrumModel m, double p, double from, double to) {
  // The comparisons are negated so that a NaN argument is refused as well.
  if (!(p > 0) || !(from >= 0) || !(to > from) || !std::isfinite(to)) return std::nullopt;
  using Rule = boost::math::quadrature::gauss<double, 10>;
  const double t0 = std::log(from + p), t1 = std::log(to + p);
  // With p = 4 over [0, 1020], t runs from ln 4 to ln 1024, and each piece raises E + p by about
  // 2.2%.
  const double h = (t1 - t0) / kMeanPieces;
  double area = 0, moment = 0;
  for (int k = 0; k < kMeanPieces; ++k) {
    // The last piece ends on t1 itself, so rounding in k * h cannot shift the upper limit.
    const double a = t0 + k * h, b = k + 1 == kMeanPieces ? t1 : t0 + (k + 1) * h;
    // E = e^t - p, dE = e^t dt.
    area += Rule::integrate(
        [&](double t) {
          // With from = 0, e^t - p can round to just below zero, where the Maxwellian's square
          // root would be NaN.
          const double w = std::exp(t), E = std::max(w - p, 0.0);
          return SpectrumValue(m, 1.0, p, E) * w;
        },
        a, b);
    moment += Rule::integrate(
        [&](double t) {
          const double w = std::exp(t), E = std::max(w - p, 0.0);
          return E * SpectrumValue(m, 1.0, p, E) * w;
        },
        a, b);
  }
  if (!(area > 0)) return std::nullopt;
  return moment / area;
}

// Energies {0, 2, 4} with intensities {0, 1, 0} give area 2 and moment 4, so a mean of 2. Surplus
// entries of the longer span are ignored.
std::optional<double> SampledMeanEnergy(std::span<const double> energy, std::span<const double> intensity) {
  const size_t n = std::min(energy.size(), intensity.size());
  if (n < 2) return std::nullopt;
  double area = 0, moment = 0;
  for (size_t i = 0; i + 1 < n; ++i) {
    const double w = energy[i + 1] - energy[i];
    area += 0.5 * w * (intensity[i] + intensity[i + 1]);
    moment += 0.5 * w * (energy[i] * intensity[i] + energy[i + 1] * intensity[i + 1]);
  }
  // Positive intensities listed by falling energy have negative widths and end here too.
  if (!(area > 0)) return std::nullopt;
  return moment / area;
}

}  // namespace zelvor::models
