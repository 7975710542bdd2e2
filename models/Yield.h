#pragma once
// The empirical secondary-yield models the simulation codes implement, each
// a plain function of the primary energy E (eV) and, where the model has an
// angle law, the incidence angle theta (radians from the normal).
//
// Every function assumes parameters inside the model's domain (see
// ModelSet.h, which checks them); outside it they return whatever the
// formula gives.
#include <cmath>
#include <optional>

namespace zelvor::models {

// Vaughan's formula in its 1993 revision, as CST Studio uses it
// (J. R. M. Vaughan, IEEE Trans. Electron Devices 36, 1963 (1989) and
// 40, 830 (1993); CST Studio Suite help, "Secondary emission: Vaughan model").
struct VaughanParams {
  double sigma_max = 2.0;
  double Emax = 300.0;  // eV
  double E0 = 12.5;     // threshold, eV
  double ks = 1.0;      // smoothness of the angle law
};
double VaughanYield(const VaughanParams& p, double E, double theta = 0.0);

// SPARK3D's variant: the first crossover E1 instead of the threshold, which
// is solved from sigma(E1) = 1 (SPARK3D user manual, "Vaughan SEY model").
struct Spark3dVaughanParams {
  double sigma_max = 2.0;
  double Emax = 300.0;  // eV
  double E1 = 30.0;     // first crossover, eV
};
// The threshold E0 of the equivalent Vaughan curve; may be negative.
// Needs sigma_max > 1 and E1 < Emax.
double Spark3dThreshold(const Spark3dVaughanParams& p);
double Spark3dVaughanYield(const Spark3dVaughanParams& p, double E);
// The first crossover of a Vaughan curve, sigma(E1) = 1 below its peak, as
// SPARK3D's form takes it; nothing for a peak at or below 1.
std::optional<double> VaughanFirstCrossover(const VaughanParams& p);
// Below this energy SPARK3D's yield is 0 whatever the threshold.
inline constexpr double kSpark3dFloor = 10.0;  // eV

// Furman and Pivi, Phys. Rev. ST Accel. Beams 5, 124404 (2002): elastic,
// rediffused and true-secondary parts. `W_e` is the paper's W.
struct FurmanPiviParams {
  double delta_ts_hat, E_ts_hat, s;  // true secondaries
  double P1e_hat, P1e_inf, E_e_hat, W_e, p;  // elastic
  double P1r_inf, E_r, r;  // rediffused
};
// The paper's copper and stainless-steel sets.
inline constexpr FurmanPiviParams kFurmanPiviCopper = {1.8848, 276.8, 1.54, 0.496, 0.02, 0.0, 60.86,
                                                       1.0,    0.2,   0.041, 0.104};
inline constexpr FurmanPiviParams kFurmanPiviStainless = {1.22, 310.0, 1.813, 0.5, 0.07, 0.0, 100.0,
                                                          0.9,  0.74,  40.0,  1.0};
// The angle factors of the same paper.
struct FurmanPiviAngleFactors {
  double t1 = 0.66, t2 = 0.8, t3 = 0.7, t4 = 1.0;
  double e1 = 0.26, e2 = 2.0, r1 = 0.26, r2 = 2.0;
};
struct FurmanPiviParts {
  double elastic = 0;
  double rediffused = 0;
  double trueSecondary = 0;
  double total() const { return elastic + rediffused + trueSecondary; }
};
FurmanPiviParts FurmanPiviYield(const FurmanPiviParams& p, double E, double theta = 0.0,
                                const FurmanPiviAngleFactors& a = {});
// The elastic part alone, at normal incidence.
double FurmanPiviElastic(const FurmanPiviParams& p, double E);

// Cimino and Collins' fit as the LHC electron-cloud codes (ECLOUD, PyECLOUD)
// use it: R. Cimino et al., Phys. Rev. Lett. 93, 014801 (2004);
// G. Iadarola, PhD thesis, Università di Napoli (2014), the ECLOUD model.
struct EcloudParams {
  double delta_max = 1.7;
  double Emax = 300.0;  // eV
  double R0 = 0.7;      // elastic reflection at 0 eV
};
inline constexpr double kEcloudS = 1.35;
inline constexpr double kEcloudE0 = 150.0;  // eV
struct EcloudParts {
  double trueSecondary = 0;
  double elastic = 0;
  double total() const { return trueSecondary + elastic; }
};
EcloudParts EcloudYield(const EcloudParams& p, double E);
// The elastic term alone: R0 ((sqrt E - sqrt(E + E0)) / (sqrt E + sqrt(E + E0)))^2.
double EcloudElastic(double R0, double E);

// Furman and Pivi's true-secondary shape, also ECLOUD's: s x / (s - 1 + x^s).
inline double FurmanPiviShape(double s, double x) { return s * x / (s - 1.0 + std::pow(x, s)); }

}  // namespace zelvor::models
