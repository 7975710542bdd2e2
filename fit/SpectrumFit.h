#pragma once
// Fitting the emission spectrum models (models/Spectrum.h) to a measured
// spectrum on the fit engine: the amplitude and the shape parameter (phi
// or T) with profile intervals, the peak and mean energies those give, and
// structured warnings rendered into words where they are shown.
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "curves/Spectrum.h"
#include "fit/Engine.h"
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

// A fact that may mislead, with its figures; words come from
// SpectrumWarningText (English) or the window's own (Russian).
struct SpectrumWarning {
  enum class Kind {
    NotConverged,       // the search did not meet its convergence test
    AtBound,            // `parameter` sits on a bound at `value`
    NoInterval,         // the profile of `parameter` could not be followed
    Correlated,         // amplitude and the shape parameter, r = `value`
    PeakOutside,        // the fitted peak `value` lies outside [lo, hi], the points used
    NoCovariance,       // the covariance could not be computed at the best fit
    NegativeIntensity,  // `value` points of the spectrum are below zero (of the spectrum, not a model)
  };
  Kind kind = Kind::NotConverged;
  std::string parameter;
  double value = 0, lo = 0, hi = 0;
};
std::string SpectrumWarningText(const SpectrumWarning& w);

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
  std::vector<SpectrumWarning> warnings;
};

struct SpectrumFits {
  int points = 0;            // used
  double from = 0, to = 0;   // energies of the first and last point used
  double dataPeak = 0;       // the energy of the largest intensity used
  std::optional<double> dataMean;  // of the points used, by trapezoids
  std::vector<SpectrumFitResult> fits;  // in the request's order
  size_t best = 0;                      // the lowest AIC
  std::vector<SpectrumWarning> warnings;  // of the spectrum itself
};

// Throws SpectrumFitError for a bad request (too few points in range, an
// empty range, a bad sigma); nothing when cancelled.
std::optional<SpectrumFits> FitSpectrum(const curves::MeasuredSpectrum& spectrum, const SpectrumFitRequest& request);

// What request.engine.progress counts up to over the whole request.
int SpectrumProgressSteps(const SpectrumFitRequest& request);

// The default bounds of the shape parameter, eV.
inline constexpr double kSpectrumParameterLo = 0.01, kSpectrumParameterHi = 200.0;

}  // namespace zelvor::fit
