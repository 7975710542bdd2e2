#pragma once
// Fitting any yield model by name to a measured curve on the fit engine:
// the reference models (Vaughan, SPARK3D Vaughan, Furman-Pivi, ECLOUD) and
// the theory's coefficient with a backscatter term that may depend on the
// energy, optionally with a solid's Fermi energy and work function.
//
// Parameters are named as the command line, the JSON and Python name them.
// The theory's barrier can be fitted as the work function instead:
// W = Ef + workfunction, kept within 1..8 eV unless told otherwise, so a free
// fit cannot slide to W = Ef unnoticed.
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "curves/Characteristics.h"
#include "curves/MeasuredCurve.h"
#include "fit/Engine.h"
#include "model/Params.h"
#include "models/NamedCurve.h"
#include "models/Solids.h"

namespace zelvor::fit {

struct NamedBounds {
  std::string name;
  double lo = 0, hi = 0;
};

struct ModelFitRequest {
  std::string model = "specified";  // a reference model, "specified" or "converged"
  models::Backscatter backscatter = models::Backscatter::None;  // the theory's
  // The parameters to fit; empty: the model's default set.
  std::vector<std::string> free;
  std::vector<NamedBounds> bounds;
  // The theory's start and locked values and its integration steps.
  EmissionParams theory;
  // Start values of free parameters and values of locked ones, over the
  // model's defaults (the theory's: `theory`).
  std::vector<std::pair<std::string, double>> values;
  // Sets Ef and W = Ef + work function, both locked unless freed.
  const models::Solid* solid = nullptr;
  std::optional<double> from, to;  // points with from <= E <= to; never 0 eV
  bool useSigma = true;
  EngineOptions engine;
};

// A request the fit cannot take: the message is one line for the user.
class ModelFitError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct ModelFitResult {
  std::string model;  // "vaughan", ..., "specified", "converged"
  std::string label;  // for tables: "Furman-Pivi", "theory + furman-pivi", "theory (Cu)"
  models::NamedCurve curve;  // the fitted curve
  // Every parameter of the model and its value, in the model's order; the
  // theory's include "workfunction" (W - Ef).
  std::vector<std::pair<std::string, double>> parameters;
  std::vector<std::string> free;  // in the engine's order
  EngineResult engine;            // intervals, covariance, AIC, BIC, ...
  double from = 0, to = 0;        // energies of the first and last point used
  std::optional<curves::Characteristics> characteristics;  // of the fitted curve over [from, to]
  std::optional<curves::Characteristics> data;             // of the points used
  std::optional<double> E1ErrorPercent;        // 100 (model E1 - data E1) / data E1
  std::optional<double> residualStdE1ToEpmax;  // sample sd (ddof 1) of residuals at data E1..Epmax
  std::optional<double> trueShareAtEpmax;      // the theory's K / (K + backscatter) at Epmax
  std::vector<std::string> warnings;           // the engine's and the model's
};

// Throws ModelFitError for a bad request, std::runtime_error when the model
// cannot be evaluated anywhere; nothing when cancelled.
std::optional<ModelFitResult> FitNamedModel(const curves::MeasuredCurve& curve, const ModelFitRequest& request);

// "W,Ef,phase" into names; a usage ModelFitError for an empty entry.
std::vector<std::string> SplitNames(const std::string& text);
// "NAME=LO:HI[,NAME=LO:HI...]" and "NAME=VALUE[,...]", read without the locale.
std::vector<NamedBounds> ParseNamedBounds(const std::string& text);
std::vector<std::pair<std::string, double>> ParseNamedValues(const std::string& text);

// The theory's parameters, their default bounds and the work function's.
inline constexpr double kWorkFunctionLo = 1.0, kWorkFunctionHi = 8.0;  // eV
// For --help: every model's parameter names, defaults and bounds.
std::string ModelParameterHelp();

}  // namespace zelvor::fit
