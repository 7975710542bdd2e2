#pragma once
// Measured energy spectra of emitted electrons: columns of emitted energy
// (eV) and counts or intensity, read by the yield curves' reader with its
// separators, headers, comments, sorting and bounds (see MeasuredCurve.h).
// A spectrum needs some positive intensity; single negative values (a
// subtracted background) are kept.
#include <string>
#include <string_view>
#include <vector>

#include "curves/MeasuredCurve.h"

namespace zelvor::curves {

struct MeasuredSpectrum {
  std::vector<double> energy;  // eV, strictly rising
  std::vector<double> intensity;
  std::vector<double> sigma;   // empty unless a sigma column was asked
  std::vector<int> line;       // source line of each point
};

// As ParseCurve and ReadCurveFile, the messages naming the intensity; the
// column options choose the intensity and sigma columns. Throws CurveError.
MeasuredSpectrum ParseSpectrum(std::string_view text, std::string_view name, CurveReadOptions options = {});
MeasuredSpectrum ReadSpectrumFile(const std::string& path, CurveReadOptions options = {});

}  // namespace zelvor::curves
