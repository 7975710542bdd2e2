#include "graph/ComparePicture.h"

#include <algorithm>
#include <cmath>

namespace zelvor {

void PaintFitsPicture(PaintContext& dc, const FitsPicture& p, int cx, int cy, int fontHeight) {
  std::vector<PlotLine> lines;
  lines.reserve(p.curves.size());
  for (size_t k = 0; k < p.curves.size(); ++k) {
    const PictureCurve& c = p.curves[k];
    const Color colour = c.colour.value_or(kPictureCurveColors[k % std::size(kPictureCurveColors)]);
    lines.push_back({c.energy, c.value, colour, c.legend.c_str()});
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
  const double s = std::round(v * scale_);
  return static_cast<int>(std::clamp(s, -double{kPlotCoordinateLimit}, double{kPlotCoordinateLimit}));
}

LogFont ScaledPaintContext::SelectFont(const LogFont& font) {
  LogFont scaled = font;
  scaled.height = std::max(1, S(font.height));
  scaled.width = S(font.width);
  inner_.SelectFont(scaled);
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
  const int x0 = S(x), y0 = S(y), x1 = std::max(S(x + 1), x0 + 1), y1 = std::max(S(y + 1), y0 + 1);
  for (int j = y0; j < y1; ++j)
    for (int i = x0; i < x1; ++i) inner_.SetPixel(i, j, color);
}

}  // namespace zelvor
