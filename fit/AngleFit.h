#pragma once
// One fit over several incidence angles of a measured file: the reference
// models with their own angle laws (models/AngleLaw.h) fitted as one
// parameter set to every angle's points, and the theory, which has no angle
// law, fitted at each angle on its own. The answer is the one fit result,
// with each angle's part in `perAngle`; its RMS, AIC and BIC are over all
// the points.
#include <optional>
#include <string>
#include <vector>

#include "curves/MeasuredCurve.h"
#include "fit/Compare.h"
#include "fit/ModelFit.h"

namespace zelvor::fit {

struct AngleCurve {
  int angle = 0;  // degrees
  curves::MeasuredCurve curve;
};

// "all", or whole degrees "0,20,40,60"; the empty list means all. A usage
// ModelFitError for anything else or an angle named twice.
std::vector<int> ParseAngles(const std::string& text);

// The columns of `angles` (all when empty) of the file `path`, whose first
// read `first` gave its angle line; `read` gives the sigma column. Throws
// CurveError, or ModelFitError when the file has no angle line, when an angle
// is not in it, or when --column/--angle are given as well.
std::vector<AngleCurve> ReadAngleCurves(const std::string& path, const curves::MeasuredCurve& first,
                                        const std::vector<int>& angles, const curves::CurveReadOptions& read);

// As FitNamedModel, over every curve at once. A reference model's free set
// by default adds its angle law's parameters that the data can fix (Vaughan's
// ks); Furman-Pivi's factors t1..r2 are held at the paper's values unless
// named. Throws as FitNamedModel; nothing when cancelled.
std::optional<ModelFitResult> FitAngles(const std::vector<AngleCurve>& curves, const ModelFitRequest& request);

// compare over several angles: every compared model's FitAngles on all the
// curves at once, ranked by AIC over all the points (ties: the order of
// ComparedRequests). Nothing when cancelled.
std::optional<std::vector<ModelFitResult>> CompareAngles(const std::vector<AngleCurve>& curves,
                                                         const CompareRequest& request);

}  // namespace zelvor::fit
