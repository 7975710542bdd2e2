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
//
// Every model, the theory too, runs the same way: its slots (value, bounds,
// free) are laid out, the engine searches the free ones, and one result is
// made from the answer. The theory's adapter (TheoryModel.h) adds what only
// it needs: its chart, projection, smooth search and float refinement.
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
  // The parameters to fit; empty: the model's default set, or none with
  // `noneFree` (the model is then evaluated at the given values).
  std::vector<std::string> free;
  bool noneFree = false;
  std::vector<NamedBounds> bounds;
  // The theory's start and locked values and its integration steps.
  EmissionParams theory;
  // Start values of free parameters and values of locked ones, over the
  // model's defaults (the theory's: `theory`).
  std::vector<std::pair<std::string, double>> values;
  // Sets Ef and W = Ef + work function, both locked unless freed.
  const models::Solid* solid = nullptr;
  // The solid's table has no Fermi energy for it, and Ef is given (by the
  // record or `values`): the given one is used. Without it such a solid is refused.
  bool fermiEnergyGiven = false;
  std::optional<double> from, to;  // points with from <= E <= to; never 0 eV
  bool useSigma = true;
  // With intervals: those of the work function and the curve's Epmax, dmax
  // and E1 too (ModelFitResult::derivedIntervals).
  bool derivedIntervals = true;
  EngineOptions engine;
};

// A request the fit cannot take: the message is one line for the user.
class ModelFitError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// One point used: residual = model - measured.
struct FitResidual {
  double energy = 0;
  double measured = 0;
  double model = 0;
  double residual = 0;
};

// One incidence angle of a fit over several (fit/AngleFit.h): its points,
// residuals and characteristic points; for the theory, fitted at each angle
// on its own, that angle's parameters and intervals too.
struct AngleFitPart {
  int angle = 0;  // degrees from the normal
  int points = 0;
  double rms = 0;
  std::vector<FitResidual> residuals;
  std::optional<curves::Characteristics> characteristics;  // of the fitted curve at this angle
  std::optional<curves::Characteristics> data;
  std::vector<std::pair<std::string, double>> parameters;  // the theory's own, else empty
  std::vector<std::string> free;
  std::vector<Interval> interval;  // per free parameter
  std::vector<std::string> warnings;
};

// A derived quantity's profile interval: "workfunction" (W - Ef), "Epmax",
// "dmax" or "E1" of the fitted curve.
struct NamedInterval {
  std::string name;
  Interval interval;  // not found: see its reason (NotAsked where the quantity does not exist)
};

struct ModelFitResult {
  std::string model;  // "vaughan", ..., "specified", "converged"
  std::string label;  // for tables: "Furman-Pivi", "theory + furman-pivi", "theory (Cu)"
  models::NamedCurve curve;  // the fitted curve
  // Every parameter of the model and its value, in the model's order; the
  // theory's include "workfunction" (W - Ef).
  std::vector<std::pair<std::string, double>> parameters;
  std::vector<std::string> free;  // in the engine's order
  std::vector<std::string> held;     // held at their given values
  std::vector<std::string> derived;  // computed from others (W - Ef, or W from it)
  EngineResult engine;            // intervals, covariance, AIC, BIC, ...
  double from = 0, to = 0;        // energies of the first and last point used
  std::optional<double> fromAsked, toAsked;  // the range asked for
  bool weighted = false;          // by 1/sigma
  double maxResidual = 0;         // the largest |model - measured|
  std::vector<FitResidual> residuals;
  // With a solid's constants held: the lowest energy inside [from, to] the
  // theory's maximum can have with them, whatever Eo and phase.
  std::optional<double> lowestPeak;
  std::optional<curves::Characteristics> characteristics;  // of the fitted curve over [from, to]
  std::optional<curves::Characteristics> data;             // of the points used
  std::optional<double> E1ErrorPercent;        // 100 (model E1 - data E1) / data E1
  // Fil's deviation: the sample sd (n - 1) of the residuals at the points
  // from the data's E1 to its Epmax, whether or not the model has an E1.
  std::optional<double> residualStdE1ToEpmax;
  std::optional<double> trueShareAtEpmax;      // the theory's K / (K + backscatter) at Epmax
  // With intervals asked for and something free: the profile intervals of
  // the theory's work function (W - Ef; the parameter's own when fitted)
  // and of the fitted curve's Epmax, dmax and E1 over [from, to], at the
  // parameters' interval step. E1 and the peak's are not found where the
  // curve has none in range (a maximum at an end is none).
  std::vector<NamedInterval> derivedIntervals;
  std::vector<Warning> warnings;  // the engine's, then the model's; English() or Russian() for words
  // A fit over several incidence angles: each angle's part, in the order asked.
  std::vector<AngleFitPart> perAngle;
};

// Throws ModelFitError for a bad request, std::runtime_error when the model
// cannot be evaluated anywhere; nothing when cancelled.
std::optional<ModelFitResult> FitNamedModel(const curves::MeasuredCurve& curve, const ModelFitRequest& request);
// What of the request is wrong whatever the curve (the model, its names,
// bounds and values), as the ModelFitError FitNamedModel would throw.
void CheckModelFitRequest(const ModelFitRequest& request);

// "W,Ef,phase" into names; a usage ModelFitError for an empty entry.
std::vector<std::string> SplitNames(const std::string& text);
// "NAME=LO:HI[,NAME=LO:HI...]" and "NAME=VALUE[,...]", read without the locale.
std::vector<NamedBounds> ParseNamedBounds(const std::string& text);
std::vector<std::pair<std::string, double>> ParseNamedValues(const std::string& text);

// For --help: every model's parameter names, defaults and bounds, made from
// the models' tables.
std::string ModelParameterHelp();
// For --help: the solids --solid takes, and which need --Ef.
std::string SolidsHelp();

}  // namespace zelvor::fit
