#include "models/AngleLaw.h"

#include <cmath>
#include <numbers>

#include "models/Yield.h"

namespace zelvor::models {
namespace {

// Furman and Pivi, Phys. Rev. ST Accel. Beams 5, 124404 (2002), the angle
// factors 1 + a (1 - cos^b theta) with the paper's values; held unless freed.
constexpr FurmanPiviAngleFactors kPaper;
constexpr ParamSpec kFurmanPiviLaw[] = {
    {"t1", kPaper.t1, 0.0, 5.0, false, ""}, {"t2", kPaper.t2, 0.0, 10.0, false, ""},
    {"t3", kPaper.t3, 0.0, 5.0, false, ""}, {"t4", kPaper.t4, 0.0, 10.0, false, ""},
    {"e1", kPaper.e1, 0.0, 5.0, false, ""}, {"e2", kPaper.e2, 0.0, 10.0, false, ""},
    {"r1", kPaper.r1, 0.0, 5.0, false, ""}, {"r2", kPaper.r2, 0.0, 10.0, false, ""},
};

double Factor(double a, double b, double theta) { return 1.0 + a * (1.0 - std::pow(std::cos(theta), b)); }

}  // namespace

bool HasAngleLaw(ModelKind kind) { return kind != ModelKind::Spark3dVaughan; }

std::span<const ParamSpec> AngleLawParams(ModelKind kind) {
  if (kind == ModelKind::FurmanPivi) return kFurmanPiviLaw;
  return {};
}

bool IsAngleLawParam(ModelKind kind, std::string_view name) {
  for (const ParamSpec& p : AngleLawParams(kind))
    if (p.name == name) return true;
  return false;
}

double DegreesToRadians(double degrees) { return degrees * std::numbers::pi / 180.0; }

std::vector<double> ValuesAtAngle(ModelKind kind, std::span<const double> values, std::span<const double> law,
                                  double theta) {
  std::vector<double> v(values.begin(), values.end());
  switch (kind) {
    case ModelKind::Vaughan: {
      // CST Studio's form: sigma_max and Emax both grow by 1 + ks theta^2 / (2 pi)
      // (CST Studio Suite help, "Secondary emission: Vaughan model"). Vaughan,
      // IEEE Trans. Electron Devices 36, 1963 (1989), is often quoted with
      // theta^2 / pi for Emax; CST's is used, as the exported ks goes to CST.
      const double grow = 1.0 + v[3] * theta * theta / (2.0 * std::numbers::pi);
      v[0] *= grow;
      v[1] *= grow;
      break;
    }
    case ModelKind::FurmanPivi: {
      // The true secondaries' peak and its energy, the elastic and the
      // rediffused parts, each by its factor (Furman and Pivi 2002).
      const double t = Factor(law[0], law[1], theta), tE = Factor(law[2], law[3], theta);
      const double e = Factor(law[4], law[5], theta), r = Factor(law[6], law[7], theta);
      v[0] *= t;   // delta_ts_hat
      v[1] *= tE;  // E_ts_hat
      v[3] *= e;   // P1e_hat
      v[4] *= e;   // P1e_inf: the whole elastic part scales
      v[8] *= r;   // P1r_inf
      break;
    }
    case ModelKind::Ecloud: {
      // As ECLOUD and PyECLOUD's ECLOUD model apply it:
      // dmax e^((1 - cos theta) / 2), Emax (1 + 0.7 (1 - cos theta)), and no
      // factor on the elastic term.
      const double c = 1.0 - std::cos(theta);
      v[0] *= std::exp(0.5 * c);
      v[1] *= 1.0 + 0.7 * c;
      break;
    }
    case ModelKind::Spark3dVaughan:
      break;
  }
  return v;
}

}  // namespace zelvor::models
