#include "graph/Plot.h"

#include <algorithm>
#include <charconv>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "model/FieldText.h"
#include "text/Cp1251.h"

namespace zelvor {
namespace {

constexpr int M = kPlotMargin;
constexpr int kNoCrossing = -666;
constexpr Color kBlack{0, 0, 0};
constexpr Color kRed{255, 0, 0};
constexpr Color kBlue{0, 0, 255};
constexpr int kDash = 4;          // dashes and gaps of the line of 1, in pixels
constexpr int kMark = 6;          // half the length of a mark's strokes
constexpr int kLegendWidth = 90;  // room kept for the legend at the right

// Truncation toward zero, as every computed coordinate is; the clamp keeps the
// conversion defined for any double.
int ToPixel(double v) {
  if (std::isnan(v)) return 0;
  if (v > kPlotCoordinateLimit) return kPlotCoordinateLimit;
  if (v < -kPlotCoordinateLimit) return -kPlotCoordinateLimit;
  return static_cast<int>(v);
}

bool IsFinite(const ResultPoint& p) { return std::isfinite(p.energy) && std::isfinite(p.coeff); }

// Pixels per unit, narrowed to float. No finite scale exists for a zero range,
// nor when the quotient does not fit a float: both draw everything flat.
float Scale(int pixels, double range) {
  if (!(range > 0.0)) return 0.0f;
  const double k = pixels / range / 1.1;
  if (!(k <= FLT_MAX)) return 0.0f;
  return static_cast<float>(k);
}

std::string IndexText(size_t i) {
  char buf[24];
  const auto r = std::to_chars(buf, buf + sizeof buf, i);
  return std::string(buf, r.ptr);
}

struct Frame {
  float eMin, kx, ky;
  int R;
  double X(float e) const { return M + (double{e} - eMin) * kx; }
  double Y(float c) const { return R - double{ky} * c; }
};

// The measured points, in the plot's float arithmetic; a value beyond a
// float's range becomes infinite and is left out with the non-finite ones.
std::vector<ResultPoint> MeasuredPoints(const PlotOverlay& overlay) {
  std::vector<ResultPoint> out;
  const size_t n = std::min(overlay.measuredEnergy.size(), overlay.measuredYield.size());
  out.reserve(n);
  for (size_t i = 0; i < n; ++i)
    out.push_back({static_cast<float>(overlay.measuredEnergy[i]), static_cast<float>(overlay.measuredYield[i])});
  return out;
}

std::vector<ResultPoint> LinePoints(const PlotLine& l) {
  std::vector<ResultPoint> out;
  const size_t n = std::min(l.energy.size(), l.value.size());
  out.reserve(n);
  for (size_t i = 0; i < n; ++i) out.push_back({static_cast<float>(l.energy[i]), static_cast<float>(l.value[i])});
  return out;
}

// A residual drawn: its energy in the plot's float arithmetic, its value as is.
bool ResidualShown(double e, double r) { return std::isfinite(static_cast<float>(e)) && std::isfinite(r); }

// Rows given to the residual strip out of a client height of H.
int ResidualHeight(const PlotOverlay& o, int H) {
  bool any = false;
  for (size_t i = 0; i < std::min(o.residualEnergy.size(), o.residual.size()); ++i)
    any = any || ResidualShown(o.residualEnergy[i], o.residual[i]);
  const int P = H / kPlotResidualShare;
  return any && P >= kPlotMinResidualHeight ? P : 0;
}

// Three significant digits, without the locale.
std::string ScaleText(double v) {
  char buf[32];
  const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::general, 3);
  return std::string(buf, r.ptr);
}

void Stroke(PaintContext& dc, int x1, int y1, int x2, int y2) {
  dc.MoveTo(x1, y1);
  dc.LineTo(x2, y2);
}

// The strip between rows top and bottom: energies in the plot's columns,
// residuals on a scale of their own, symmetric about the zero line.
void PaintResiduals(PaintContext& dc, const PlotOverlay& o, const Frame& f, int A, int W, int top, int bottom,
                    int titleX, int F) {
  const size_t n = std::min(o.residualEnergy.size(), o.residual.size());
  double rMax = 0;
  for (size_t i = 0; i < n; ++i)
    if (ResidualShown(o.residualEnergy[i], o.residual[i])) rMax = std::max(rMax, std::fabs(o.residual[i]));
  const int half = (bottom - top) / 2, z = top + half;
  // In double: any finite residual, however large or small, gets a scale.
  const double k = rMax > 0 ? half / rMax / 1.1 : 0.0;
  const auto row = [&](double r) { return ToPixel(z - (std::isfinite(k) ? k : 0.0) * r); };

  dc.SelectPen(Pen{0, kPlotUnityColor});
  Stroke(dc, M, z, W - M, z);
  Stroke(dc, A, top, A, bottom);
  const int yHi = row(rMax), yLo = row(-rMax);
  Stroke(dc, A - 2, yHi, A + 2, yHi);
  Stroke(dc, A - 2, yLo, A + 2, yLo);
  dc.TextOut(A + 4, yHi, ScaleText(rMax));
  dc.TextOut(A + 4, yLo - F, ScaleText(rMax > 0 ? -rMax : 0.0));
  dc.TextOut(titleX, top, Cp1251Literal(kPlotResidualTitle));

  dc.SelectPen(Pen{0, kPlotMeasuredColor});
  for (size_t i = 0; i < n; ++i) {
    if (!ResidualShown(o.residualEnergy[i], o.residual[i])) continue;
    const int x = ToPixel(f.X(static_cast<float>(o.residualEnergy[i]))), y = row(o.residual[i]);
    Stroke(dc, x, z, x, y);
    Stroke(dc, x - 2, y - 2, x + 3, y + 3);
    Stroke(dc, x - 2, y + 2, x + 3, y - 3);
  }
}

void Paint(PaintContext& dc, std::span<const ResultPoint> points, int cx, int cy, int fontHeight,
           bool showCoordinates, bool showNumbers, const PlotOverlay* overlay) {
  if (cx <= 2 * M || cy <= 2 * M) return;  // no room between the margins
  // No window is larger; clamping the size keeps every coordinate in range.
  const int W = std::min(cx, kPlotCoordinateLimit), clientH = std::min(cy, kPlotCoordinateLimit);
  // The residual strip takes the bottom rows; the plot is laid out above it.
  const int P = overlay != nullptr ? ResidualHeight(*overlay, clientH) : 0;
  const int H = clientH - P;
  const int F = fontHeight;
  const size_t n = points.size();

  LogFont font;
  font.height = F;
  font.weight = 400;
  font.charSet = kCyrillicCharSet;
  font.faceName = "Times New Roman";
  const LogFont oldFont = dc.SelectFont(font);
  dc.SetBkMode(BkMode::Transparent);

  // Bounds over the finite points; with none, every bound is 0.
  size_t first = n, last = n;
  float eMax = 0, eMin = 0, cMax = 0, cMin = 0;
  for (size_t i = 0; i < n; ++i) {
    const ResultPoint& p = points[i];
    if (!IsFinite(p)) continue;
    if (first == n) {
      first = i;
      eMax = eMin = p.energy;
      cMax = cMin = p.coeff;
    }
    last = i;
    if (p.energy > eMax) eMax = p.energy;
    if (p.coeff > cMax) cMax = p.coeff;
    if (p.energy < eMin) eMin = p.energy;
    if (p.coeff < cMin) cMin = p.coeff;
  }
  std::vector<ResultPoint> measured;
  std::vector<std::vector<ResultPoint>> lines;
  bool anyOverlay = false;  // a finite point of any curve: the ticks span them all
  if (overlay != nullptr) {
    measured = MeasuredPoints(*overlay);
    for (const PlotLine& l : overlay->lines) lines.push_back(LinePoints(l));
    bool any = first < n;
    const auto take = [&](const std::vector<ResultPoint>& curve) {
      for (const ResultPoint& p : curve) {
        if (!IsFinite(p)) continue;
        if (!any) {
          eMax = eMin = p.energy;
          cMax = cMin = p.coeff;
          any = true;
        }
        eMax = std::max(eMax, p.energy);
        cMax = std::max(cMax, p.coeff);
        eMin = std::min(eMin, p.energy);
        cMin = std::min(cMin, p.coeff);
      }
    };
    take(measured);
    for (const std::vector<ResultPoint>& l : lines) take(l);
    anyOverlay = any;
  }
  // What the ticks span when other curves share the plot: all of them.
  const float allEMin = eMin, allEMax = eMax, allCMin = cMin, allCMax = cMax;
  if (eMin > 0) eMin = 0;
  if (cMin > 0) cMin = 0;

  Frame f{};
  f.eMin = eMin;
  f.kx = Scale(W - 2 * M, double{eMax} - eMin);
  f.ky = Scale(H - 2 * M, double{cMax} - cMin);

  // The vertical axis sits where a rising segment reaches energy 0; the last
  // such segment decides.
  int A = kNoCrossing;
  for (size_t i = 0; i + 1 < n; ++i) {
    const ResultPoint& a = points[i];
    const ResultPoint& b = points[i + 1];
    if (!IsFinite(a) || !IsFinite(b)) continue;
    if (a.energy <= 0 && b.energy >= 0) {
      if (a.energy == b.energy) {  // both at 0: no fraction, but the column is known
        A = ToPixel(f.X(0.0f));
      } else {
        const double t = std::fabs(double{a.energy}) / std::fabs(double{a.energy} - b.energy);
        A = ToPixel(f.X(a.energy) + t * (f.X(b.energy) - f.X(a.energy)));
      }
    }
  }
  if (A == kNoCrossing) A = M;

  f.R = ToPixel((H - M) - std::fabs(double{cMin}) * f.ky - F);
  const int R = f.R;

  // Axes and arrowheads with the context's own pen.
  const auto line = [&dc](int x1, int y1, int x2, int y2) {
    dc.MoveTo(x1, y1);
    dc.LineTo(x2, y2);
  };
  line(A, M, A, H - M);
  line(M, R, W - M, R);
  line(A, M, A - 2, M + 12);
  line(A, M, A + 2, M + 12);
  line(W - M - 12, R - 2, W - M, R);
  line(W - M - 12, R + 2, W - M, R);

  dc.TextOut(A + 6, M, Cp1251Literal(overlay != nullptr ? overlay->valueAxis : "б"));
  dc.TextOut(W - M, R, overlay != nullptr ? Cp1251Literal(overlay->energyAxis) : std::string("Ep"));
  dc.TextOut(A - 12, R - 12, "(0;0)");

  const Pen red{0, kRed};
  const Pen blue{0, kBlue};
  // The line of yield 1 goes under both curves.
  std::optional<Pen> beforeOverlay;
  if (overlay != nullptr && overlay->unityLine && cMin <= 1 && cMax >= 1) {
    beforeOverlay = dc.SelectPen(Pen{0, kPlotUnityColor});
    const int y = ToPixel(f.Y(1.0f));
    for (int x = M; x < W - M; x += 2 * kDash) line(x, y, std::min(x + kDash, W - M), y);
  }
  const Pen selected = dc.SelectPen(red);
  const Pen oldPen = beforeOverlay ? *beforeOverlay : selected;

  for (size_t i = 0; i + 1 < n; ++i) {
    const ResultPoint& a = points[i];
    const ResultPoint& b = points[i + 1];
    if (!IsFinite(a) || !IsFinite(b)) continue;
    line(ToPixel(f.X(a.energy)), ToPixel(f.Y(a.coeff)), ToPixel(f.X(b.energy)),
         ToPixel(f.Y(b.coeff)));
  }

  for (size_t i = 0; i < n; ++i) {
    const ResultPoint& p = points[i];
    if (!IsFinite(p)) continue;
    dc.SelectPen(blue);
    const double x = f.X(p.energy), y = f.Y(p.coeff);
    dc.Ellipse(ToPixel(x), ToPixel(y), ToPixel(x + 2), ToPixel(y + 2));
    if (showNumbers) {
      dc.SetTextColor(kBlue);
      dc.TextOut(ToPixel(x), ToPixel(y - F), IndexText(i));
    }
    dc.SetTextColor(kBlack);
  }

  if (overlay != nullptr) {
    for (size_t k = 0; k < lines.size(); ++k) {
      dc.SelectPen(Pen{0, overlay->lines[k].colour});
      const std::vector<ResultPoint>& l = lines[k];
      for (size_t i = 0; i + 1 < l.size(); ++i) {
        if (!IsFinite(l[i]) || !IsFinite(l[i + 1])) continue;
        line(ToPixel(f.X(l[i].energy)), ToPixel(f.Y(l[i].coeff)), ToPixel(f.X(l[i + 1].energy)),
             ToPixel(f.Y(l[i + 1].coeff)));
      }
    }
    const Pen green{0, kPlotMeasuredColor};
    dc.SelectPen(green);
    for (const ResultPoint& p : measured) {
      if (!IsFinite(p)) continue;
      const int x = ToPixel(f.X(p.energy)), y = ToPixel(f.Y(p.coeff));
      line(x - 2, y - 2, x + 3, y + 3);
      line(x - 2, y + 2, x + 3, y - 3);
    }
    const auto marks = [&](const std::optional<curves::Characteristics>& c, Color colour) {
      if (!c) return;
      dc.SelectPen(Pen{0, colour});
      const int x = ToPixel(f.X(static_cast<float>(c->Epmax))), y = ToPixel(f.Y(static_cast<float>(c->dmax)));
      line(x - kMark, y, x + kMark + 1, y);
      line(x, y - kMark, x, y + kMark + 1);
      const int y1 = ToPixel(f.Y(1.0f));
      for (const std::optional<double>& e : {c->E1, c->E2}) {
        if (!e) continue;
        const int xe = ToPixel(f.X(static_cast<float>(*e)));
        line(xe, y1 - kMark, xe, y1 + kMark + 1);
      }
    };
    marks(overlay->computed, kPlotComputedMarkColor);
    marks(overlay->measured, kPlotMeasuredColor);

    // The legend: a stroke of each curve's colour and its name.
    const int lx = std::max(M, W - M - kLegendWidth), ly = M;
    int row = 0;
    if (overlay->computedLegend != nullptr) {
      dc.SelectPen(red);
      line(lx, ly + F / 2, lx + 16, ly + F / 2);
      row = 1;
    }
    const int measuredRow = row;
    if (!measured.empty()) {
      dc.SelectPen(green);
      const int mx = lx + 8, my = ly + measuredRow * (F + 2) + F / 2;
      line(mx - 2, my - 2, mx + 3, my + 3);
      line(mx - 2, my + 2, mx + 3, my - 3);
      ++row;
    }
    for (size_t k = 0; k < lines.size(); ++k) {
      dc.SelectPen(Pen{0, overlay->lines[k].colour});
      const int y = ly + static_cast<int>(row + k) * (F + 2) + F / 2;
      line(lx, y, lx + 16, y);
    }
    if (overlay->computedLegend != nullptr) dc.TextOut(lx + 20, ly, Cp1251Literal(overlay->computedLegend));
    if (!measured.empty()) dc.TextOut(lx + 20, ly + measuredRow * (F + 2), Cp1251Literal(kPlotMeasuredLegend));
    for (size_t k = 0; k < lines.size(); ++k)
      dc.TextOut(lx + 20, ly + static_cast<int>(row + k) * (F + 2), Cp1251Literal(overlay->lines[k].legend));
    dc.SelectPen(blue);  // the ticks keep their pen
  }

  if (showCoordinates && (first < n || anyOverlay)) {
    float cLo = first < n ? points[first].coeff : 0.0f, cHi = cLo;
    for (size_t i = first; i <= last && i < n; ++i) {
      const ResultPoint& p = points[i];
      if (!IsFinite(p)) continue;
      if (p.coeff > cHi) cHi = p.coeff;
      if (p.coeff < cLo) cLo = p.coeff;
    }
    float e0 = first < n ? points[first].energy : 0.0f, eN = first < n ? points[last].energy : 0.0f;
    if (overlay != nullptr) {
      e0 = allEMin;
      eN = allEMax;
      cLo = allCMin;
      cHi = allCMax;
    }
    const double xFirst = f.X(e0), xLast = f.X(eN);
    const double yLo = f.Y(cLo), yHi = f.Y(cHi);
    const int dxPix = ToPixel((xLast - xFirst) / 10);
    const int dyPix = ToPixel((yLo - yHi) / 10);
    const float dxVal = static_cast<float>((double{eN} - e0) / 10);
    const float dyVal = static_cast<float>((double{cHi} - cLo) / 10);

    // A step of 0 would repeat the same tick forever: the first one stands.
    int64_t p = ToPixel(xFirst);
    for (int k = 0; k < kPlotMaxTicks && static_cast<double>(p) <= xLast; ++k) {
      const int px = ToPixel(static_cast<double>(p));
      line(px, R - 2, px, R + 2);
      dc.TextOut(px - 10, R + 5, FormatFixed(k * double{dxVal} + e0, 0, 6));
      if (dxPix == 0) break;
      p += dxPix;
    }
    p = ToPixel(yLo);
    for (int k = 0; k < kPlotMaxTicks && static_cast<double>(p) >= yHi; ++k) {
      const int py = ToPixel(static_cast<double>(p));
      line(A - 2, py, A + 2, py);
      dc.TextOut(A + 4, py, FormatFixed(k * double{dyVal} + cLo, 2, 6));
      if (dyPix == 0) break;
      p -= dyPix;
    }
  }

  if (P > 0) PaintResiduals(dc, *overlay, f, A, W, H + M, clientH - M, std::max(M, W - M - kLegendWidth) + 20, F);

  dc.SelectFont(oldFont);
  dc.SelectPen(oldPen);
}

}  // namespace

void PaintPlot(PaintContext& dc, std::span<const ResultPoint> points, int cx, int cy,
               int fontHeight, bool showCoordinates, bool showNumbers) {
  Paint(dc, points, cx, cy, fontHeight, showCoordinates, showNumbers, nullptr);
}

void PaintPlot(PaintContext& dc, std::span<const ResultPoint> points, int cx, int cy,
               int fontHeight, bool showCoordinates, bool showNumbers, const PlotOverlay& overlay) {
  const bool hasMeasured = !overlay.measuredEnergy.empty() && !overlay.measuredYield.empty();
  const bool hasResiduals = !overlay.residualEnergy.empty() && !overlay.residual.empty();
  if (hasMeasured || !overlay.lines.empty() || hasResiduals) {
    Paint(dc, points, cx, cy, fontHeight, showCoordinates, showNumbers, &overlay);
  } else {
    Paint(dc, points, cx, cy, fontHeight, showCoordinates, showNumbers, nullptr);
  }
}

}  // namespace zelvor
