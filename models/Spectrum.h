#pragma once
// Shapes of the energy spectrum of emitted (true secondary) electrons, each
// an amplitude times a shape of one energy parameter p:
//  - Chung-Everhart: s(E) = E / (E + phi)^4, phi the work function;
//    M. S. Chung and T. E. Everhart, J. Appl. Phys. 45, 707 (1974).
//    Peak at phi/3; over all energies the mean is 2 phi.
//  - Maxwellian: s(E) = sqrt(E) e^(-E/T). Peak at T/2, mean 3T/2.
//  - CST's gamma: CST Particle Studio draws the emission energy of its
//    Vaughan (and Import) model from a gamma distribution of temperature T
//    in eV ("Material Parameters: default - SEE Vaughan", Energy PDF). The
//    page gives no shape in its text; we take shape 2, scale T:
//    s(E) = E e^(-E/T), the energy law of a Maxwellian population crossing
//    a surface. Peak at T, mean 2T.
// The amplitude is the height of the peak, f(E) = A s(E) / s(peak), so that
// it is read off the data and hardly correlates with p.
#include <optional>
#include <span>
#include <string_view>

namespace zelvor::models {

enum class SpectrumModel { ChungEverhart, Maxwellian, CstGamma };

inline constexpr SpectrumModel kSpectrumModels[] = {SpectrumModel::ChungEverhart, SpectrumModel::Maxwellian,
                                                    SpectrumModel::CstGamma};

// "chung-everhart", "maxwellian", "cst-gamma".
std::string_view SpectrumModelName(SpectrumModel m);
std::optional<SpectrumModel> SpectrumModelFromName(std::string_view name);
// "Chung-Everhart", "Maxwellian", "CST gamma, shape 2".
std::string_view SpectrumModelTitle(SpectrumModel m);
// The shape parameter's name: "phi" or "T" (eV).
std::string_view SpectrumParameterName(SpectrumModel m);

// The peak energy and the mean energy over all energies, both c * p.
double SpectrumPeakFactor(SpectrumModel m);
double SpectrumMeanFactor(SpectrumModel m);

// f(E) for E >= 0 with amplitude A and parameter p > 0; with dA and dp not
// null, the derivatives there.
double SpectrumValue(SpectrumModel m, double A, double p, double E, double* dA = nullptr, double* dp = nullptr);

// The mean energy of the curve f over [from, to], by Gauss-Legendre sums on
// pieces fine enough for the shapes above; nothing when its integral is not
// positive.
std::optional<double> SpectrumMeanOver(SpectrumModel m, double p, double from, double to);

// The mean energy of sampled points (trapezoids); nothing for fewer than two
// points or a non-positive area.
std::optional<double> SampledMeanEnergy(std::span<const double> energy, std::span<const double> intensity);

}  // namespace zelvor::models
