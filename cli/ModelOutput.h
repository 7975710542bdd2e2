#pragma once
// How the fits of named models read: a JSON object per fit and a block of
// text per fit, shared by `fit --model`, `compare` and the tests.
#include <string>
#include <vector>

#include "fit/ModelFit.h"

namespace zelvor::cli {

// {"model": …, "label": …, "parameters": {…}, "interval": {…}, "free": […], "at_bound": […], "rms": …,
//  "chi2_reduced": …, "aic": …, "bic": …, "characteristics": {…}, "E1_error_percent": …,
//  "residual_std_E1_to_Epmax": …, "true_share_at_Epmax": …, "warnings": […], …}
void AppendModelFitJson(std::string& out, const fit::ModelFitResult& r);
// The parameters with the digits their intervals support, the figures of
// merit, the characteristic points, Fil's criteria and every warning.
std::string ModelFitText(const fit::ModelFitResult& r);
// S / (n - p) unweighted, chi^2 / (n - p) weighted; nothing when n <= p.
std::optional<double> ReducedChi2(const fit::EngineResult& e);
// "1.234 (+0.012 -0.010)": the value rounded to two digits of the wider side.
std::string WithInterval(double value, const fit::Interval& interval);

}  // namespace zelvor::cli
