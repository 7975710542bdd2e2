/*
 * Reads a spectrum through the yield curve parser, then moves its columns across once at least one
 * intensity is above zero.
 */
#include "curves/Spectrum.h"

#include <algorithm>

namespace zelvor::curves {
namespace {

MeasuredSpectrum FromCurve(MeasuredCurve&& c, std::string_view name) {
  if (std::none_of(c.yield.begin(), c.yield.end(), [](double v) { return v > 0; }))
    throw CurveError(CurveError::Kind::Format, name, 0, "no positive intensity");
  return {std::move(c.energy), std::move(c.yield), std::move(c.sigma), std::move(c.line)};
}

}  // namespace

MeasuredSpectrum ParseSpectrum(std::string_view text, std::string_view name, CurveReadOptions options) {
  // Overrides any name the caller set; options is a copy, so the caller's own stays unchanged.
  options.valueName = "intensity";
  return FromCurve(ParseCurve(text, name, options), name);
}

MeasuredSpectrum ReadSpectrumFile(const std::string& path, CurveReadOptions options) {
  options.valueName = "intensity";
  return FromCurve(ReadCurveFile(path, options), path);
}

}  // namespace zelvor::curves
