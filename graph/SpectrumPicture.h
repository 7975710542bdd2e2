#pragma once
// The picture of a measured emission spectrum and its fits: the points,
// each model's curve in its colour (Chung-Everhart, Maxwellian, CST gamma)
// with the window's Russian name in the legend, and the best fit's
// residuals; the window and `spectrum --plot` draw the same one.
#include "curves/Spectrum.h"
#include "fit/SpectrumFit.h"
#include "graph/ComparePicture.h"

namespace zelvor {

// The window's name of a model (UTF-8, a literal).
const char* SpectrumModelNameRu(models::SpectrumModel m);

FitsPicture SpectrumPicture(const curves::MeasuredSpectrum& spectrum, const fit::SpectrumFits& fits);

}  // namespace zelvor
