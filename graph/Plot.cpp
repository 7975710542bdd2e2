#include "graph/Plot.h"

#include <algorithm>
#include <charconv>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "text/Cp1251.h"
#include "text/FieldText.h"

namespace zelvor {
namespace {

constexpr int M = kPlotMargin;
constexpr int kNoCrossing = -666;
constexpr Color kBlack{0, 0, 0};
constexpr Color kRed{255, 0, 0};
constexpr Color kBlue{0, 0, 255};
constexpr int kDash = 4;          // dashes and gaps of the line of 1, in pixels
constexpr int kMark = 6;          // half the length of a mark's strokes
constexpr int kLegendWidth = 90;  // room kept for the legend at the right, at least
constexpr int kLinePen = 2;       // further curves: thick enough to see over the crosses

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

// Where the plot lies in the client area: its width, the rows above the
// residual strip and the strip's own rows.
struct Layout {
  int W = 0, clientH = 0;
  int P = 0;  // rows of the residual strip, 0: none
  int H = 0;  // rows of the plot above it
  int F = 0;  // the font's height
};

Layout LayOut(int cx, int cy, int fontHeight, const PlotOverlay* overlay) {
  Layout l;
  // No window is larger; clamping the size keeps every coordinate in range.
  l.W = std::min(cx, kPlotCoordinateLimit);
  l.clientH = std::min(cy, kPlotCoordinateLimit);
  // The residual strip takes the bottom rows; the plot is laid out above it.
  l.P = overlay != nullptr ? ResidualHeight(*overlay, l.clientH) : 0;
  l.H = l.clientH - l.P;
  l.F = fontHeight;
  return l;
}

// The range every curve shown spans, and the sweep's first and last finite point.
struct Extent {
  size_t first = 0, last = 0;  // == n: no finite point
  float eMax = 0, eMin = 0, cMax = 0, cMin = 0;
  bool any = false;

  void Take(const ResultPoint& p) {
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
  void Take(const std::vector<ResultPoint>& curve) {
    for (const ResultPoint& p : curve)
      if (IsFinite(p)) Take(p);
  }
};

// Bounds over the sweep's finite points; with none, every bound is 0.
Extent SweepExtent(std::span<const ResultPoint> points) {
  const size_t n = points.size();
  Extent x;
  x.first = x.last = n;
  for (size_t i = 0; i < n; ++i) {
    if (!IsFinite(points[i])) continue;
    if (x.first == n) x.first = i;
    x.last = i;
    x.Take(points[i]);
  }
  return x;
}

// The curves drawn over the sweep, in the plot's float arithmetic.
struct OverlayCurves {
  std::vector<ResultPoint> measured;
  std::vector<std::vector<ResultPoint>> lines;
};

OverlayCurves CurvesOf(const PlotOverlay* overlay) {
  OverlayCurves c;
  if (overlay == nullptr) return c;
  c.measured = MeasuredPoints(*overlay);
  for (const PlotLine& l : overlay->lines) c.lines.push_back(LinePoints(l));
  return c;
}

// The vertical axis sits where a rising segment reaches energy 0; the last
// such segment decides.
int AxisColumn(std::span<const ResultPoint> points, const Frame& f) {
  int A = kNoCrossing;
  for (size_t i = 0; i + 1 < points.size(); ++i) {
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
  return A == kNoCrossing ? M : A;
}

// Axes and arrowheads with the context's own pen, and their labels.
void DrawAxes(PaintContext& dc, const Layout& l, int A, int R, const PlotOverlay* overlay) {
  Stroke(dc, A, M, A, l.H - M);
  Stroke(dc, M, R, l.W - M, R);
  Stroke(dc, A, M, A - 2, M + 12);
  Stroke(dc, A, M, A + 2, M + 12);
  Stroke(dc, l.W - M - 12, R - 2, l.W - M, R);
  Stroke(dc, l.W - M - 12, R + 2, l.W - M, R);

  // A plot of other quantities names its own axes.
  dc.TextOut(A + 6, M, overlay != nullptr ? Utf8ToCp1251(overlay->valueAxis) : Cp1251Literal("б"));
  dc.TextOut(l.W - M, R, overlay != nullptr ? Utf8ToCp1251(overlay->energyAxis) : std::string("Ep"));
  dc.TextOut(A - 12, R - 12, "(0;0)");
}

// The dashed line of yield 1, under both curves.
void DrawUnityLine(PaintContext& dc, const Frame& f, int W) {
  const int y = ToPixel(f.Y(1.0f));
  for (int x = M; x < W - M; x += 2 * kDash) Stroke(dc, x, y, std::min(x + kDash, W - M), y);
}

// The sweep: its red polyline, then a blue dot (and the index) at every point.
void DrawSweep(PaintContext& dc, std::span<const ResultPoint> points, const Frame& f, bool showNumbers, int F) {
  const size_t n = points.size();
  for (size_t i = 0; i + 1 < n; ++i) {
    const ResultPoint& a = points[i];
    const ResultPoint& b = points[i + 1];
    if (!IsFinite(a) || !IsFinite(b)) continue;
    Stroke(dc, ToPixel(f.X(a.energy)), ToPixel(f.Y(a.coeff)), ToPixel(f.X(b.energy)), ToPixel(f.Y(b.coeff)));
  }
  for (size_t i = 0; i < n; ++i) {
    const ResultPoint& p = points[i];
    if (!IsFinite(p)) continue;
    dc.SelectPen(Pen{0, kBlue});
    const double x = f.X(p.energy), y = f.Y(p.coeff);
    dc.Ellipse(ToPixel(x), ToPixel(y), ToPixel(x + 2), ToPixel(y + 2));
    if (showNumbers) {
      dc.SetTextColor(kBlue);
      dc.TextOut(ToPixel(x), ToPixel(y - F), IndexText(i));
    }
    dc.SetTextColor(kBlack);
  }
}

void DrawCross(PaintContext& dc, int x, int y) {
  Stroke(dc, x - 2, y - 2, x + 3, y + 3);
  Stroke(dc, x - 2, y + 2, x + 3, y - 3);
}

void DrawPolyline(PaintContext& dc, const std::vector<ResultPoint>& l, const Frame& f) {
  for (size_t i = 0; i + 1 < l.size(); ++i) {
    if (!IsFinite(l[i]) || !IsFinite(l[i + 1])) continue;
    Stroke(dc, ToPixel(f.X(l[i].energy)), ToPixel(f.Y(l[i].coeff)), ToPixel(f.X(l[i + 1].energy)),
           ToPixel(f.Y(l[i + 1].coeff)));
  }
}

// Epmax as a cross of lines through (Epmax, dmax), E1 and E2 as upright
// strokes through the line of 1.
void DrawMarks(PaintContext& dc, const std::optional<curves::Characteristics>& c, Color colour, const Frame& f) {
  if (!c) return;
  dc.SelectPen(Pen{0, colour});
  const int x = ToPixel(f.X(static_cast<float>(c->Epmax))), y = ToPixel(f.Y(static_cast<float>(c->dmax)));
  Stroke(dc, x - kMark, y, x + kMark + 1, y);
  Stroke(dc, x, y - kMark, x, y + kMark + 1);
  const int y1 = ToPixel(f.Y(1.0f));
  for (const std::optional<double>& e : {c->E1, c->E2}) {
    if (!e) continue;
    const int xe = ToPixel(f.X(static_cast<float>(*e)));
    Stroke(dc, xe, y1 - kMark, xe, y1 + kMark + 1);
  }
}

// A generous width of `utf8` in the plot's font: the painter cannot measure
// text, and Times' widest letters take a little over half the cell height.
int TextWidthAtMost(std::string_view utf8, int F) {
  int characters = 0;
  for (const char c : utf8) characters += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  return (characters * F * 3 + 4) / 5;
}

// The legend's box: wide enough for its longest name, in the top right corner.
struct LegendBox {
  int x = 0, y = M, width = 0, height = 0;
};

LegendBox LegendPlace(const PlotOverlay& overlay, const OverlayCurves& curves, int W, int F) {
  int text = TextWidthAtMost(kPlotMeasuredLegend, F);
  if (overlay.computedLegend != nullptr) text = std::max(text, TextWidthAtMost(overlay.computedLegend, F));
  for (const PlotLine& l : overlay.lines) text = std::max(text, TextWidthAtMost(l.legend, F));
  LegendBox b;
  b.width = std::max(kLegendWidth, 20 + text);
  b.x = std::max(M, W - M - b.width);
  const int rows = (overlay.computedLegend != nullptr ? 1 : 0) + (curves.measured.empty() ? 0 : 1) +
                   static_cast<int>(curves.lines.size());
  b.height = rows * (F + 2);
  return b;
}

// White under the legend, so that no curve runs through its names, and a grey frame.
void DrawLegendBackground(PaintContext& dc, const LegendBox& b) {
  const int x = b.x - 3, y = b.y - 2, w = b.width + 3, h = b.height + 3;
  const std::vector<uint8_t> white(static_cast<size_t>(w) * static_cast<size_t>(h) * 4, 255);
  dc.DrawRgbx(x, y, white.data(), w, h);
  dc.SelectPen(Pen{0, kPlotUnityColor});
  Stroke(dc, x, y, x + w - 1, y);
  Stroke(dc, x + w - 1, y, x + w - 1, y + h - 1);
  Stroke(dc, x + w - 1, y + h - 1, x, y + h - 1);
  Stroke(dc, x, y + h - 1, x, y);
}

// The legend in the top right corner: a stroke of each curve's colour and its name.
void DrawLegend(PaintContext& dc, const PlotOverlay& overlay, const OverlayCurves& curves, int W, int F) {
  const LegendBox box = LegendPlace(overlay, curves, W, F);
  DrawLegendBackground(dc, box);
  const int lx = box.x, ly = box.y;
  // The computed curve has a row unless the plot leaves it out of the legend.
  int row = 0;
  if (overlay.computedLegend != nullptr) {
    dc.SelectPen(Pen{0, kRed});
    Stroke(dc, lx, ly + F / 2, lx + 16, ly + F / 2);
    row = 1;
  }
  const int measuredRow = row;
  if (!curves.measured.empty()) {
    dc.SelectPen(Pen{0, kPlotMeasuredColor});
    DrawCross(dc, lx + 8, ly + measuredRow * (F + 2) + F / 2);
    ++row;
  }
  for (size_t k = 0; k < curves.lines.size(); ++k) {
    const int y = ly + static_cast<int>(row + k) * (F + 2) + F / 2;
    if (overlay.lines[k].marks) {
      dc.SelectPen(Pen{0, overlay.lines[k].colour});
      DrawCross(dc, lx + 8, y);
      continue;
    }
    dc.SelectPen(Pen{kLinePen, overlay.lines[k].colour});
    Stroke(dc, lx, y, lx + 16, y);
  }
  if (overlay.computedLegend != nullptr) dc.TextOut(lx + 20, ly, Utf8ToCp1251(overlay.computedLegend));
  if (!curves.measured.empty()) dc.TextOut(lx + 20, ly + measuredRow * (F + 2), Cp1251Literal(kPlotMeasuredLegend));
  // Legends are made at run time (a comparison's rows): converted each time.
  for (size_t k = 0; k < curves.lines.size(); ++k)
    dc.TextOut(lx + 20, ly + static_cast<int>(row + k) * (F + 2), Utf8ToCp1251(overlay.lines[k].legend));
}

// Everything drawn over the sweep: the measured crosses, the further lines
// over them (a fit must be seen where it meets the points), both curves'
// characteristic points and the legend.
void DrawOverlay(PaintContext& dc, const PlotOverlay& overlay, const OverlayCurves& curves, const Frame& f, int W,
                 int F) {
  dc.SelectPen(Pen{0, kPlotMeasuredColor});
  for (const ResultPoint& p : curves.measured) {
    if (!IsFinite(p)) continue;
    DrawCross(dc, ToPixel(f.X(p.energy)), ToPixel(f.Y(p.coeff)));
  }
  for (size_t k = 0; k < curves.lines.size(); ++k) {
    if (!overlay.lines[k].marks) continue;
    dc.SelectPen(Pen{0, overlay.lines[k].colour});
    for (const ResultPoint& p : curves.lines[k])
      if (IsFinite(p)) DrawCross(dc, ToPixel(f.X(p.energy)), ToPixel(f.Y(p.coeff)));
  }
  for (size_t k = 0; k < curves.lines.size(); ++k) {
    if (overlay.lines[k].marks) continue;
    dc.SelectPen(Pen{kLinePen, overlay.lines[k].colour});
    DrawPolyline(dc, curves.lines[k], f);
  }
  DrawMarks(dc, overlay.computed, kPlotComputedMarkColor, f);
  DrawMarks(dc, overlay.measured, kPlotMeasuredColor, f);
  DrawLegend(dc, overlay, curves, W, F);
  dc.SelectPen(Pen{0, kBlue});  // the ticks keep their pen
}

// The ticks along both axes with their values: over the sweep's first to last
// point alone, or over everything shown when other curves share the plot.
void DrawTicks(PaintContext& dc, std::span<const ResultPoint> points, const Extent& sweep, const Extent* all,
               const Frame& f, int A) {
  const int R = f.R;
  const bool anySweep = sweep.first < points.size();
  float cLo = anySweep ? points[sweep.first].coeff : 0.0f, cHi = cLo;
  for (size_t i = sweep.first; anySweep && i <= sweep.last; ++i) {
    const ResultPoint& p = points[i];
    if (!IsFinite(p)) continue;
    if (p.coeff > cHi) cHi = p.coeff;
    if (p.coeff < cLo) cLo = p.coeff;
  }
  float e0 = anySweep ? points[sweep.first].energy : 0.0f, eN = anySweep ? points[sweep.last].energy : 0.0f;
  if (all != nullptr) {
    e0 = all->eMin;
    eN = all->eMax;
    cLo = all->cMin;
    cHi = all->cMax;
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
    Stroke(dc, px, R - 2, px, R + 2);
    dc.TextOut(px - 10, R + 5, FormatFixed(k * double{dxVal} + e0, 0, 6));
    if (dxPix == 0) break;
    p += dxPix;
  }
  p = ToPixel(yLo);
  for (int k = 0; k < kPlotMaxTicks && static_cast<double>(p) >= yHi; ++k) {
    const int py = ToPixel(static_cast<double>(p));
    Stroke(dc, A - 2, py, A + 2, py);
    dc.TextOut(A + 4, py, FormatFixed(k * double{dyVal} + cLo, 2, 6));
    if (dyPix == 0) break;
    p -= dyPix;
  }
}

LogFont PlotFont(int F) {
  LogFont font;
  font.height = F;
  font.weight = 400;
  font.charSet = kCyrillicCharSet;
  font.faceName = "Times New Roman";
  return font;
}

void Paint(PaintContext& dc, std::span<const ResultPoint> points, int cx, int cy, int fontHeight,
           bool showCoordinates, bool showNumbers, const PlotOverlay* overlay) {
  if (cx <= 2 * M || cy <= 2 * M) return;  // no room between the margins
  const Layout l = LayOut(cx, cy, fontHeight, overlay);
  const LogFont oldFont = dc.SelectFont(PlotFont(l.F));
  dc.SetBkMode(BkMode::Transparent);

  const Extent sweep = SweepExtent(points);
  const OverlayCurves curves = CurvesOf(overlay);
  Extent all = sweep;
  all.any = sweep.first < points.size();
  all.Take(curves.measured);
  for (const std::vector<ResultPoint>& c : curves.lines) all.Take(c);
  // Without an overlay `all` is the sweep's extent; the plot starts at 0 on both axes.
  const float eMin = std::min(all.eMin, 0.0f), cMin = std::min(all.cMin, 0.0f);
  const float eMax = all.eMax, cMax = all.cMax;

  Frame f{};
  f.eMin = eMin;
  f.kx = Scale(l.W - 2 * M, double{eMax} - eMin);
  f.ky = Scale(l.H - 2 * M, double{cMax} - cMin);
  const int A = AxisColumn(points, f);
  f.R = ToPixel((l.H - M) - std::fabs(double{cMin}) * f.ky - l.F);

  DrawAxes(dc, l, A, f.R, overlay);
  std::optional<Pen> beforeOverlay;
  if (overlay != nullptr && overlay->unityLine && cMin <= 1 && cMax >= 1) {
    beforeOverlay = dc.SelectPen(Pen{0, kPlotUnityColor});
    DrawUnityLine(dc, f, l.W);
  }
  const Pen selected = dc.SelectPen(Pen{0, kRed});
  const Pen oldPen = beforeOverlay ? *beforeOverlay : selected;
  DrawSweep(dc, points, f, showNumbers, l.F);
  if (overlay != nullptr) DrawOverlay(dc, *overlay, curves, f, l.W, l.F);
  // With other curves shown the ticks span them all, with or without a sweep.
  if (showCoordinates && (sweep.first < points.size() || (overlay != nullptr && all.any)))
    DrawTicks(dc, points, sweep, overlay != nullptr ? &all : nullptr, f, A);
  if (l.P > 0)
    PaintResiduals(dc, *overlay, f, A, l.W, l.H + M, l.clientH - M, std::max(M, l.W - M - kLegendWidth) + 20, l.F);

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
