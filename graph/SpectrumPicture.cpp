/*
 * Turns a spectrum and its fits into a picture description: measured points, a sampled curve for
 * each fit and the residuals of the best one. Curves and residuals both go through
 * models::SpectrumValue, so a residual matches the curve drawn.
 */
#include "graph/SpectrumPicture.h"

#include <algorithm>

namespace zelvor {
namespace {

constexpr int kCurveSamples = 400;

}  // namespace

const char* SpectrumModelNameRu(models::SpectrumModel m) {
  switch (m) {
    case models::SpectrumModel::ChungEverhart: return "Чанг–Эверхарт";
    case models::SpectrumModel::Maxwellian: return "Максвелл";
    case models::SpectrumModel::CstGamma: return "гамма CST";
  }
  return "";
}

FitsPicture SpectrumPicture(const curves::MeasuredSpectrum& spectrum, const fit::SpectrumFits& fits) {
  FitsPicture p;
  p.measuredEnergy = spectrum.energy;
  p.measuredYield = spectrum.intensity;
  p.energyAxis = "E";
  p.valueAxis = "f";
  p.unityLine = false;
  // From 0 eV, where every shape starts, to the last point.
  const double lo = spectrum.energy.empty() ? 0 : std::min(0.0, spectrum.energy.front());
  // Takes the last point as the highest energy, which relies on energies in ascending order.
  const double hi = spectrum.energy.empty() ? 0 : spectrum.energy.back();
  for (const fit::SpectrumFitResult& f : fits.fits) {
    PictureCurve c;
    c.legend = SpectrumModelNameRu(f.model);
    // Each model keeps its colour whichever others were fitted.
    c.colour = kPictureCurveColors[static_cast<size_t>(f.model)];
    for (int i = 0; i < kCurveSamples; ++i) {
      // Dividing by one less than the sample count puts the last sample on hi: from 0 to 50 eV the
      // step is 50 / 399, about 0.125 eV.
      const double E = lo + (hi - lo) * i / (kCurveSamples - 1);
      c.energy.push_back(E);
      c.value.push_back(models::SpectrumValue(f.model, f.amplitude, f.parameter, E));
    }
    p.curves.push_back(std::move(c));
  }
  // fits.best is a usable index only when there is a fit.
  if (!fits.fits.empty()) {
    const fit::SpectrumFitResult& best = fits.fits[fits.best];
    for (size_t i = 0; i < spectrum.energy.size(); ++i) {
      const double E = spectrum.energy[i];
      // Points outside the fitted range, whose ends count as inside, stay in the plot but get no
      // residual.
      if (E < fits.from || E > fits.to) continue;
      p.residualEnergy.push_back(E);
      p.residual.push_back(models::SpectrumValue(best.model, best.amplitude, best.parameter, E) - spectrum.intensity[i]);
    }
  }
  return p;
}

}  // namespace zelvor
