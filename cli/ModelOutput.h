#pragma once
// How a fit reads, for `fit` and for every row of `compare`: one JSON object
// (written here alone, with nlohmann::json) and one block of text per fit,
// and compare's summary table.
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "curves/MeasuredCurve.h"
#include "fit/ModelFit.h"

namespace zelvor::cli {

// Where the points came from, as the outputs name it.
struct FitSource {
  std::string file;
  curves::CurveReadOptions read;
};

// {"model", "label", "backscatter" (the kind), "parameters", "free", "held",
//  "derived", "interval", "interval_one_sided", "derived_interval" and
//  "derived_interval_one_sided" (the theory's "workfunction" and the model
//  curve's "Epmax", "dmax" and "E1", null where there is none), "uncertainty",
//  "uncertainty_kind" (per parameter: "linearised", or "linearisation does
//  not hold" where a flat direction or the profile says the sigma misleads),
//  "identifiability" {"determined", "of", "singular_values",
//  "flat_directions"}, "covariance", "correlation", "at_bound", "warnings",
//  "units", "rms", "max_residual", "reduced_chi2", "chi2" (weighted fits
//  only), "weighted", "aic", "bic", "parameter_count", "points", "range",
//  "range_asked", "converged", "starts", "best_start", "starts_agreeing",
//  "evaluations", "characteristics" {"model", "data"}, "E1_error_percent",
//  "residual_sd_E1_to_Epmax", ..., "residuals", "per_angle" for a fit over
//  angles (angle, points, rms, characteristics, residuals, and the theory's
//  own parameters, free, interval and warnings), and "source" when given}
nlohmann::ordered_json FitJson(const fit::ModelFitResult& r, const FitSource* source = nullptr);
// The JSON's text, one object, ending in a newline.
std::string JsonText(const nlohmann::ordered_json& j);
// A number as the JSON gives it: null for none and for the non-finite.
nlohmann::ordered_json JsonNumber(std::optional<double> v);
// The parameters with the digits their intervals support, the figures of
// merit, the characteristic points, Fil's deviation, what the data
// determine and every warning.
std::string FitText(const fit::ModelFitResult& r);
// compare's opening table: one line per fit in the given (AIC) order.
std::string SummaryTable(const std::vector<fit::ModelFitResult>& fits);
// S / (n - p) unweighted, chi^2 / (n - p) weighted; nothing when n <= p.
std::optional<double> ReducedChi2(const fit::EngineResult& e);
// "1.234 (+0.012 −0.010)": the value with two digits of its interval's
// nearer end; the interval's ends themselves when it leaves the value out.
std::string WithInterval(double value, const fit::Interval& interval);

}  // namespace zelvor::cli
