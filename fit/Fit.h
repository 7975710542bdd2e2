#pragma once
// The fit of the theory's W, Ef, phase and Eo to a measured yield curve,
// with an optional constant backscatter term: the window's and Python's
// call. It is the theory's fit of ModelFit.h, the one every command runs,
// with its request and its result in the theory's own terms.
//
// The model takes float parameters, so the cost is piecewise constant on the
// float grid: the search runs on its smooth double form and each start is
// refined on the model reported at float parameters (TheoryModel.h); the
// reported values are those floats, and the reported RMS is exactly what
// the coefficient at them gives on the points used. Any thread count gives
// the same bits, and the starts of K are the first K of 2K.
#include <array>
#include <atomic>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "curves/Characteristics.h"
#include "curves/MeasuredCurve.h"
#include "fit/Engine.h"
#include "fit/ModelFit.h"
#include "model/Params.h"

namespace zelvor::fit {

// The parameters a fit can free, in the order results list them.
enum class Param { W = 0, Ef = 1, phase = 2, Eo = 3 };
inline constexpr int kParamCount = 4;
inline constexpr std::array<Param, kParamCount> kAllParams = {Param::W, Param::Ef, Param::phase,
                                                             Param::Eo};

// "W", "Ef", "phase", "Eo".
std::string_view ParamName(Param p);
std::optional<Param> ParamFromName(std::string_view name);

float GetParam(const EmissionParams& p, Param which);
void SetParam(EmissionParams& p, Param which, float value);

struct Bounds {
  double lo = 0;
  double hi = 0;
};

// The box each parameter is kept in unless overridden (eV, phase in degrees).
Bounds DefaultBounds(Param p);

// The default bounds (from the one table, models::TheoryParams) and the
// constraints that always hold, for --help.
std::string BoundsHelp();
inline const std::string kBoundsHelp = BoundsHelp();

class FitError : public std::runtime_error {
 public:
  enum class Kind {
    Usage,   // the request itself is wrong (the command line's exit 2)
    Failed,  // the request was fine but no start could be evaluated
  };
  FitError(Kind kind, const std::string& what) : std::runtime_error(what), kind_(kind) {}
  Kind kind() const { return kind_; }
  bool usage() const { return kind_ == Kind::Usage; }

 private:
  Kind kind_;
};

// "W,Ef,phase,Eo": names separated by commas, each once. Throws a usage
// FitError naming the offending entry.
std::vector<Param> ParseFreeList(std::string_view text);

struct BoundSpec {
  Param param;
  Bounds bounds;
};

// "NAME=LO:HI" with decimal numbers read without the locale; LO < HI.
// Throws a usage FitError.
BoundSpec ParseBound(std::string_view text);

// Which coefficient the residuals use: the specified computation (what calc
// reports, the default) or its converged value, free of the float sums'
// drift at many steps.
enum class FitModel { Specified, Converged };

// The engine's options (starts, threads, iterations, intervals, cancel,
// progress) and what this fit adds.
struct FitOptions : EngineOptions {
  // None free and no backscatter: the model is evaluated at the given values.
  std::vector<Param> free = {Param::W, Param::Ef, Param::phase, Param::Eo};
  std::array<std::optional<Bounds>, kParamCount> bounds;  // by Param; unset: DefaultBounds
  // Points with from <= energy <= to are used; a point at 0 eV never is,
  // since the coefficient has no value there.
  std::optional<double> from;
  std::optional<double> to;
  bool backscatter = false;  // fit a constant eta in [0, 1] added to the model
  FitModel model = FitModel::Specified;
  bool useSigma = true;      // weight by 1/sigma when the curve has a sigma column
};

// The steps `progress` reaches when a fit ends uncancelled: one per start
// and kProgressPerEnd per interval end.
int ProgressSteps(const FitOptions& options);

struct FitResult {
  EmissionParams params;   // the given record with the fitted values
  std::vector<Param> free; // in the order of kAllParams
  // Standard uncertainties from the covariance at the solution, for free
  // parameters when the covariance could be computed. Unweighted fits scale
  // it by the residual variance; sigma-weighted ones take sigma as absolute.
  std::array<std::optional<double>, kParamCount> uncertainty;
  std::optional<double> backscatter;  // eta when fitted
  std::optional<double> backscatterUncertainty;
  double rms = 0;          // of model + eta - yield over the points used, unweighted
  double maxResidual = 0;  // the largest |model + eta - yield|
  int points = 0;
  double from = 0;         // energies of the first and the last point used
  double to = 0;
  // The best start's descent met its convergence test and no profile found
  // a lower cost: the best this search finds.
  bool converged = false;
  int64_t evaluations = 0;  // model evaluations over all starts, each at every point
  int startsRun = 0;        // the given parameters, then the Sobol points
  int bestStart = 0;        // 0: the given parameters (moved onto the feasible set if need be)
  // Characteristic points over [from, to] of the fitted curve (model + eta)
  // and of the points used.
  std::optional<curves::Characteristics> model;
  std::optional<curves::Characteristics> data;
  // When both have E1: 100 * (model E1 - data E1) / data E1, and the sample
  // standard deviation of the residuals at the points from the data's E1 to
  // its Epmax (when at least two lie there).
  std::optional<double> E1ErrorPercent;
  std::optional<double> residualStdE1ToEpmax;

  // The fitted quantities: the free parameters in canonical order, then
  // "eta" when fitted; the statistics below are indexed the same way.
  std::vector<std::string> names;
  std::vector<double> values;           // as reported (floats for W, Ef, phase, Eo)
  std::vector<Interval> interval;       // profile-likelihood 68.3 %, when asked for
  std::vector<std::optional<double>> sigma;  // linearised, off-bound parameters only
  std::vector<double> covariance;       // names x names, row-major; NaN rows at a bound
  std::vector<double> correlation;
  std::vector<std::string> atBound;
  double roundingShare = 0;             // see EngineResult::roundingShare
  std::vector<std::string> warnings;    // English sentences
  bool weighted = false;
  double chi2 = 0;
  std::optional<double> reducedChi2;    // weighted fits
  double aic = 0;
  double bic = 0;
  int startsAgreeing = 0;               // starts that reached the best cost
  std::vector<FitResidual> residuals;  // model = K + eta
  ModelFitResult full;                 // the same fit as every command reports it
};

// The request Fit makes of FitNamedModel, and the result it makes of its answer.
ModelFitRequest TheoryRequest(const EmissionParams& start, const FitOptions& options);
FitResult TheoryResult(ModelFitResult r);

// Fits `curve` starting from `start`, whose values the locked parameters
// keep. Throws FitError; returns nothing when cancelled.
std::optional<FitResult> Fit(const curves::MeasuredCurve& curve, const EmissionParams& start,
                             const FitOptions& options = {});

}  // namespace zelvor::fit
