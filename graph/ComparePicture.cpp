/*
 * Turns fitted models into drawable data and paints them with the shared plot painter. Curves are
 * sampled on an even energy grid, while residuals are taken at the measured energies themselves,
 * so the two arrays differ in length and spacing. Painting only repackages a filled picture into
 * an overlay. The scaling context sits between a painter and the real context, multiplying
 * coordinates on the way through.
 */
#include "graph/ComparePicture.h"

#include <algorithm>
#include <cmath>

namespace zelvor {
namespace {

// Samples of each fitted curve over its range.
constexpr int kCurveSamples = 400;

bool Used(double E, double from, double to) { return E > 0 && E >= from && E <= to; }

}  // namespace

PictureCurve SampledFit(const models::NamedCurve& curve, double from, double to, std::string legend) {
  PictureCurve c;
  c.legend = std::move(legend);
  c.energy.resize(kCurveSamples);
  // Dividing by the count less one puts the last sample exactly on `to`: i = 399 gives from + (to
  // - from).
  for (int i = 0; i < kCurveSamples; ++i) c.energy[i] = from + (to - from) * i / (kCurveSamples - 1);
  std::vector<models::YieldValue> y(c.energy.size());
  curve.Many(c.energy.data(), y.data(), y.size());
  c.value.reserve(y.size());
  for (const models::YieldValue& v : y) c.value.push_back(v.total);
  return c;
}

void SetResiduals(FitsPicture& p, const curves::MeasuredCurve& measured, const models::NamedCurve& curve, double from,
                  double to) {
  p.residualEnergy.clear();
  p.residual.clear();
  std::vector<double> energy;
  for (const double E : measured.energy)
    if (Used(E, from, to)) energy.push_back(E);
  std::vector<models::YieldValue> y(energy.size());
  curve.Many(energy.data(), y.data(), y.size());
  // j counts only the points that pass Used, so this filter must match the one that built
  // `energy`, or model and measurement would pair up wrongly.
  size_t j = 0;
  for (size_t i = 0; i < measured.energy.size(); ++i) {
    if (!Used(measured.energy[i], from, to)) continue;
    p.residualEnergy.push_back(measured.energy[i]);
    p.residual.push_back(y[j++].total - measured.yield[i]);
  }
}

void PaintFitsPicture(PaintContext& dc, const FitsPicture& p, int cx, int cy, int fontHeight) {
  std::vector<PlotLine> lines;
  lines.reserve(p.curves.size());
  for (size_t k = 0; k < p.curves.size(); ++k) {
    const PictureCurve& c = p.curves[k];
    const Color colour = c.colour.value_or(PictureCurveColor(k));
    // The legend pointer refers to the string inside `p`, so `p` must stay unchanged until the
    // plot is painted.
    lines.push_back({c.energy, c.value, colour, c.legend.c_str(), c.marks});
  }
  PlotOverlay o;
  o.measuredEnergy = p.measuredEnergy;
  o.measuredYield = p.measuredYield;
  o.lines = lines;
  o.residualEnergy = p.residualEnergy;
  o.residual = p.residual;
  o.computedLegend = nullptr;  // no sweep: the fits are the curves
  o.energyAxis = p.energyAxis;
  o.valueAxis = p.valueAxis;
  o.unityLine = p.unityLine;
  PaintPlot(dc, {}, cx, cy, fontHeight, true, false, o);
}

int ScaledPaintContext::S(int v) const {
  // Clamped while still a double, since casting an out-of-range value to int is undefined.
  const double s = std::round(v * scale_);
  return static_cast<int>(std::clamp(s, -double{kPlotCoordinateLimit}, double{kPlotCoordinateLimit}));
}

LogFont ScaledPaintContext::SelectFont(const LogFont& font) {
  LogFont scaled = font;
  scaled.height = std::max(1, S(font.height));
  scaled.width = S(font.width);
  inner_.SelectFont(scaled);
  // The unscaled font is remembered and returned, so a caller restoring it has it scaled once, not
  // twice.
  const LogFont old = font_;
  font_ = font;
  return old;
}

Pen ScaledPaintContext::SelectPen(const Pen& pen) {
  Pen scaled = pen;
  scaled.width = std::max(1, S(std::max(pen.width, 1)));
  inner_.SelectPen(scaled);
  const Pen old = pen_;
  pen_ = pen;
  return old;
}

void ScaledPaintContext::SetPixel(int x, int y, Color color) {
  // Each block ends where the next begins, leaving no gaps: at scale 1.5, x = 1 covers column 2
  // and x = 2 covers 3 and 4.
  const int x0 = S(x), y0 = S(y), x1 = std::max(S(x + 1), x0 + 1), y1 = std::max(S(y + 1), y0 + 1);
  for (int j = y0; j < y1; ++j)
    for (int i = x0; i < x1; ++i) inner_.SetPixel(i, j, color);
}

}  // namespace zelvor
