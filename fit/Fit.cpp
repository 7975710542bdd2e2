// The theory's fit in its own terms (see Fit.h): a request and a result
// translated, the fit itself that of ModelFit.cpp.
#include "fit/Fit.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "models/ModelSet.h"
#include "text/NumberText.h"

namespace zelvor::fit {

// Carries a theory fit to the general model fit and back. Fit builds the named request with
// TheoryRequest, runs FitNamedModel on it, and hands the answer to TheoryResult, which copies it
// into the theory's own fields and keeps the whole answer in `full`. Parameters travel between the
// two sides by name, so both must spell them as ParamName does, with "eta" for the constant
// backscatter. BoundsHelp and ProgressSteps describe a fit without running one; the eta range and
// the constraints in the help are plain text here, not read from the table.
std::string BoundsHelp() {
  std::string out = "Default bounds:";
  const auto t = models::TheoryParams();
  for (size_t k = 0; k < t.size(); ++k) {
    out += std::string(k ? ", " : " ") + std::string(t[k].name) + " " + text::Shortest(t[k].lo) + ":" +
           text::Shortest(t[k].hi);
  }
  const models::ParamSpec& w = models::WorkFunctionParam();
  return out + " (eV; phase in degrees); " + std::string(w.name) + " (W - Ef, in place of W) " + text::Shortest(w.lo) +
         ":" + text::Shortest(w.hi) +
         "; eta 0:1. Bounds must keep W, Ef and Eo above 0 and phase strictly between 0 and 180. "
         "The fit also keeps W > Ef, Eo > W and 5*Eo > 7*Ef, where the coefficient is finite.";
}

// Eta counts as one more fitted quantity: four free parameters with backscatter give 5. With
// nothing fitted the answer is 0 and the engine is not asked.
int ProgressSteps(const FitOptions& o) {
  const int fitted = static_cast<int>(o.free.size()) + (o.backscatter ? 1 : 0);
  if (fitted == 0) return 0;
  return EngineProgressSteps(static_cast<size_t>(fitted), o);
}

ModelFitRequest TheoryRequest(const EmissionParams& start, const FitOptions& o) {
  ModelFitRequest q;
  q.model = o.model == FitModel::Converged ? "converged" : "specified";
  q.backscatter = o.backscatter ? models::Backscatter::Constant : models::Backscatter::None;
  // Marks each parameter once, so that a repeat is refused and the list below comes out in
  // kAllParams order whatever order the caller used: {Eo, W} with backscatter becomes W, Eo, eta.
  std::array<bool, kParamCount> named{};
  for (Param p : o.free) {
    const int i = static_cast<int>(p);
    // An enum can hold a cast value outside its enumerators, which would index past `named`.
    if (i < 0 || i >= kParamCount) throw FitError(FitError::Kind::Usage, "unknown free parameter");
    if (named[i]) {
      throw FitError(FitError::Kind::Usage,
                     "parameter " + std::string(ParamName(p)) + " is named twice in the free list");
    }
    named[i] = true;
  }
  for (Param p : kAllParams)
    if (named[static_cast<int>(p)]) q.free.emplace_back(ParamName(p));
  if (o.backscatter) q.free.emplace_back("eta");
  q.noneFree = q.free.empty();
  // Overrides are passed on for locked parameters too; one without an override is left out of the
  // request.
  for (Param p : kAllParams) {
    if (const auto& b = o.bounds[static_cast<int>(p)]) q.bounds.push_back({std::string(ParamName(p)), b->lo, b->hi});
  }
  q.theory = start;
  q.from = o.from;
  q.to = o.to;
  q.useSigma = o.useSigma;
  // Assigning the derived FitOptions copies just its EngineOptions base.
  q.engine = o;  // the engine's part of the options, as it is
  return q;
}

FitResult TheoryResult(ModelFitResult m) {
  FitResult r;
  const EngineResult& e = m.engine;
  r.params = m.curve.theory;
  for (size_t k = 0; k < m.free.size(); ++k) {
    const std::string& name = m.free[k];
    r.names.push_back(name);
    // The engine's lists may be shorter than the names, so gaps get an empty entry and index k
    // means the same quantity in each list.
    r.interval.push_back(k < e.interval.size() ? e.interval[k] : Interval{});
    r.sigma.push_back(k < e.sigma.size() ? e.sigma[k] : std::nullopt);
    if (const std::optional<Param> p = ParamFromName(name)) {
      r.free.push_back(*p);
      r.values.push_back(GetParam(r.params, *p));
      // Indexed by Param, unlike the lists above, which go by position among the fitted names.
      r.uncertainty[static_cast<int>(*p)] = r.sigma.back();
    } else {  // eta
      r.values.push_back(m.curve.backscatterValues.at(0));
      r.backscatterUncertainty = r.sigma.back();
    }
  }
  if (m.curve.backscatter == models::Backscatter::Constant) r.backscatter = m.curve.backscatterValues.at(0);
  if (e.interval.empty()) r.interval.clear();  // none asked for
  r.rms = e.rms;
  r.maxResidual = m.maxResidual;
  r.points = e.points;
  r.from = m.from;
  r.to = m.to;
  r.converged = e.converged;
  r.evaluations = e.evaluations;
  r.startsRun = e.startsRun;
  r.bestStart = e.bestStart;
  r.startsAgreeing = e.startsAgreeing;
  r.model = m.characteristics;
  r.data = m.data;
  r.E1ErrorPercent = m.E1ErrorPercent;
  r.residualStdE1ToEpmax = m.residualStdE1ToEpmax;
  r.covariance = e.covariance;
  r.correlation = e.correlation;
  r.atBound = e.atBound;
  r.roundingShare = e.roundingShare;
  r.warnings = English(m.warnings);
  r.weighted = m.weighted;
  r.chi2 = e.chi2;
  r.reducedChi2 = e.reducedChi2;
  r.aic = e.aic;
  r.bic = e.bic;
  r.residuals = m.residuals;
  // Must stay last: `e` refers into `m`, and the lines above still read from both.
  r.full = std::move(m);
  return r;
}

std::optional<FitResult> Fit(const curves::MeasuredCurve& curve, const EmissionParams& start, const FitOptions& o) {
  const ModelFitRequest q = TheoryRequest(start, o);
  std::optional<ModelFitResult> m;
  try {
    m = FitNamedModel(curve, q);
  } catch (const ModelFitError& e) {
    // A refused request becomes a usage error, while other runtime errors below become Failed.
    throw FitError(FitError::Kind::Usage, e.what());
  } catch (const FitError&) {
    // FitError is itself a runtime_error, so without this clause the next one would catch it and
    // turn its kind into Failed.
    throw;
  } catch (const std::runtime_error& e) {
    throw FitError(FitError::Kind::Failed, e.what());
  }
  if (!m) return std::nullopt;
  return TheoryResult(std::move(*m));
}

}  // namespace zelvor::fit
