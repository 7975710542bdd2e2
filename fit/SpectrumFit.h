#pragma once
// Fitting the emission spectrum models (models/Spectrum.h) to a measured
// spectrum on the fit engine: the amplitude and the shape parameter (phi
// or T) with profile intervals, the peak and mean energies those give, and
// warnings as fit::Warning values (the spectrum's own kinds), rendered into
// words where they are shown.
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "curves/Spectrum.h"
#include "fit/Engine.h"
#include "fit/Warning.h"
#include "models/Spectrum.h"

namespace zelvor::fit {

struct SpectrumFitRequest {
  std::vector<models::SpectrumModel> models;  // empty: every model, in kSpectrumModels' order
  std::optional<double> from, to;              // points with from <= E <= to
  bool useSigma = true;
  EngineOptions engine;
};

// A request the fit cannot take: the message is one line for the user.
class SpectrumFitError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct SpectrumFitResult {
  models::SpectrumModel model = models::SpectrumModel::ChungEverhart;
  double amplitude = 0;  // the height of the peak, in the intensity's unit
  double parameter = 0;  // phi or T, eV
  // In the engine's order: "amplitude", then "phi" or "T".
  std::vector<std::string> names;
  EngineResult engine;  // intervals, sigma, covariance, rms, AIC, BIC, ...
  // c * parameter, with the parameter's profile interval scaled alike.
  double peak = 0, mean = 0;
  std::optional<Interval> peakInterval, meanInterval;
  // The model's mean over the energies of the points used, to set beside the data's.
  std::optional<double> meanInRange;
  std::vector<Warning> warnings;
};

struct SpectrumFits {
  int points = 0;            // used
  double from = 0, to = 0;   // energies of the first and last point used
  double dataPeak = 0;       // the energy of the largest intensity used
  std::optional<double> dataMean;  // of the points used, by trapezoids
  std::vector<SpectrumFitResult> fits;  // in the request's order
  size_t best = 0;                      // the lowest AIC
  std::vector<Warning> warnings;         // of the spectrum itself
};

// Throws SpectrumFitError for a bad request (too few points in range, an
// empty range, a bad sigma); nothing when cancelled.
std::optional<SpectrumFits> FitSpectrum(const curves::MeasuredSpectrum& spectrum, const SpectrumFitRequest& request);

// What request.engine.progress counts up to over the whole request.
int SpectrumProgressSteps(const SpectrumFitRequest& request);

// The default bounds of the shape parameter, eV.
inline constexpr double kSpectrumParameterLo = 0.01, kSpectrumParameterHi = 200.0;

}  // namespace zelvor::fit
