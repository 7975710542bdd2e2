#pragma once
// --plot PATH.png of compare, fit and spectrum: the measured points, every
// fitted curve with its legend and the best fit's residuals under them, drawn by
// the graph window's painter at a chosen size and resolution, and written
// whole through the atomic writer.
#include <optional>
#include <span>
#include <string>

#include "cli/CommandLine.h"
#include "curves/MeasuredCurve.h"
#include "fit/Fit.h"
#include "fit/ModelFit.h"
#include "fit/SpectrumFit.h"

namespace zelvor::cli {

struct FitsPlotRequest {
  std::optional<std::string> path;
  int width = 800, height = 600;  // pixels of the image
  int dpi = 96;                   // the plot is laid out at 96 dpi and drawn at this resolution
  bool sized = false;             // --plot-size or --plot-dpi given
};

// Adds --plot PATH.png, --plot-size WxH and --plot-dpi D to `line`.
void AddPlotOptions(CommandLine& line, FitsPlotRequest& request);
// Why the options cannot be taken (--plot-size without --plot, --plot in a
// build without Qt), or empty.
std::string PlotOptionsProblem(const FitsPlotRequest& request);

// Draws `fits` (best first) over the points of `curve` they used and writes
// the PNG; prints why it failed and returns kFileFailure (kBadUsage in a
// build without Qt), else kDone.
int WriteFitsPlot(const FitsPlotRequest& request, const curves::MeasuredCurve& curve,
                  std::span<const fit::ModelFitResult> fits);
// The same for the theory's own fit: its curve through the model's values at
// the points used.
int WriteFitsPlot(const FitsPlotRequest& request, const curves::MeasuredCurve& curve, const fit::FitResult& fit);
// The spectrum window's picture: the points, each model's fit, the best one's residuals.
int WriteSpectrumPlot(const FitsPlotRequest& request, const curves::MeasuredSpectrum& spectrum,
                      const fit::SpectrumFits& fits);

}  // namespace zelvor::cli
