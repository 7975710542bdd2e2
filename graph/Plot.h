#pragma once
// The plot of a sweep: coefficient against primary energy, with axes,
// arrowheads, a red polyline, blue point marks, optional point indices and
// optional ticks. A pure function of its arguments; nothing is kept between
// paints.
#include <span>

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

}  // namespace zelvor
