#pragma once
// The plot of a sweep: coefficient against primary energy, with axes,
// arrowheads, a red polyline, blue point marks, optional point indices and
// optional ticks. A pure function of its arguments; nothing is kept between
// paints.
#include <optional>
#include <span>

#include "curves/Characteristics.h"
#include "model/Params.h"
#include "platform/PaintContext.h"

namespace zelvor {

inline constexpr int kPlotMargin = 10;
inline constexpr int kPlotFontHeight = 12;

// The largest client size the plot is laid out for (Qt makes no larger
// window); pixel coordinates are clamped to it too, so none overflows an int.
inline constexpr int kPlotCoordinateLimit = 1 << 24;

// Most ticks drawn along one axis. Truncated pixel steps give at most about
// 22, so the cap only guards the loop should that arithmetic ever change.
inline constexpr int kPlotMaxTicks = 64;

// Draws the plot of `points` for a client area of cx × cy pixels.
// Decided behaviour where the arithmetic has no answer:
//  - no points: the axes and their labels only;
//  - a point whose energy or coefficient is not finite is left out: no mark,
//    no index, no polyline segment to or from it, no part in the bounds;
//  - a range of zero (or one so small that the scale does not fit a float)
//    gets scale 0, so every point lies on the margin column or the axis row;
//  - a tick pixel step of 0 draws the first tick only;
//  - a client area of 2 × margin pixels or less in either direction draws
//    nothing; one beyond kPlotCoordinateLimit is drawn as that size.
void PaintPlot(PaintContext& dc, std::span<const ResultPoint> points, int cx, int cy,
               int fontHeight, bool showCoordinates, bool showNumbers);

// A further computed curve (the converged one, a fitted one): a polyline in
// its own colour, named in the legend.
struct PlotLine {
  std::span<const double> energy;  // non-finite points are left out
  std::span<const double> value;
  Color colour;
  const char* legend = "";  // UTF-8, drawn in CP1251
  // Measured points of their own (one angle of several): crosses in the
  // line's colour, not joined; a cross in the legend.
  bool marks = false;
};

// A measured curve drawn over the computed one, and the characteristic points
// of both.
struct PlotOverlay {
  std::span<const double> measuredEnergy;  // rising or not; non-finite points are left out
  std::span<const double> measuredYield;
  std::optional<curves::Characteristics> computed;  // marked where given
  std::optional<curves::Characteristics> measured;
  std::span<const PlotLine> lines;  // drawn over the computed curve and the measured points
  // A fit's residuals (model - measured) at the points it used, drawn in a
  // strip under the plot; non-finite ones are left out.
  std::span<const double> residualEnergy;
  std::span<const double> residual;
  // A plot of other quantities (an emission spectrum, a comparison of fits)
  // names its own axes and its computed curve, or leaves that curve out of
  // the legend (null), and may do without the line of yield 1.
  const char* energyAxis = "Ep";
  const char* valueAxis = "б";
  const char* computedLegend = "расчёт";
  bool unityLine = true;
};

// Colours of the overlay: the measured points, the line of yield 1, and the
// marks of each curve's characteristic points (the computed curve's in its
// own red).
inline constexpr Color kPlotMeasuredColor{0, 128, 0};
inline constexpr Color kPlotUnityColor{160, 160, 160};
inline constexpr Color kPlotComputedMarkColor{255, 0, 0};

// Texts of the legend (CP1251 when drawn).
inline constexpr const char* kPlotComputedLegend = "расчёт";
inline constexpr const char* kPlotMeasuredLegend = "измерения";
inline constexpr const char* kPlotResidualTitle = "остатки";

// The residual strip takes this share of the client height, when that leaves
// it at least kPlotMinResidualHeight pixels; a smaller window has no strip.
inline constexpr int kPlotResidualShare = 4;  // one quarter
inline constexpr int kPlotMinResidualHeight = 48;

// The plot as above, with `overlay`'s measured points as green crosses. The
// bounds take both curves in; the line of yield 1 is drawn, dashed, when the
// coefficient range reaches it; Epmax is marked by a cross of lines through
// (Epmax, dmax), E1 and E2 by short upright strokes through the line of 1;
// a legend in the top right corner, on white in a grey frame and wide enough
// for its longest name, names both curves. Further lines take part in the
// bounds and the legend too, and are drawn two pixels wide over the crosses. Without measured points and lines the
// drawing is the plain one, call for call.
// With residuals the plot gives the bottom of the client area to a strip of
// its own: the same energy columns, a grey zero line, a vertical scale
// symmetric about zero labelled with the largest |residual| (three
// significant digits), and each residual a green stem from zero ending in a
// cross.
void PaintPlot(PaintContext& dc, std::span<const ResultPoint> points, int cx, int cy,
               int fontHeight, bool showCoordinates, bool showNumbers, const PlotOverlay& overlay);

}  // namespace zelvor
