// Further computed curves over the plot: the converged curve or a fitted one,
// each a polyline in its own colour with a line of the legend.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "graph/Plot.h"
#include "tests/graph/RecordingPaintContext.h"

namespace zelvor {
namespace {

using Ops = std::vector<std::string>;

const std::vector<ResultPoint> kWorked = {{100, 0.5f}, {200, 1.0f}, {300, 0.8f}};
constexpr Color kOrange{230, 120, 0};

Ops Paint(const PlotOverlay* overlay) {
  test::RecordingPaintContext dc;
  if (overlay)
    PaintPlot(dc, kWorked, 400, 300, 12, false, false, *overlay);
  else
    PaintPlot(dc, kWorked, 400, 300, 12, false, false);
  return dc.ops;
}

bool Contains(const Ops& ops, const Ops& run) {
  return std::search(ops.begin(), ops.end(), run.begin(), run.end()) != ops.end();
}

TEST(PlotLines, ALineAloneIsDrawnBoundedAndNamed) {
  // The line reaches 2: ky = 280 / 2 / 1.1, so the computed peak (200, 1)
  // moves down to row 150 and the line's (200, 2) sits at row 23. Its NaN
  // point leaves out the segment to it.
  const std::vector<double> energy = {100, 200, 300}, value = {1.0, 2.0, NAN};
  const PlotLine lines[] = {{energy, value, kOrange, "точная"}};
  PlotOverlay overlay;
  overlay.lines = lines;
  const Ops ops = Paint(&overlay);
  EXPECT_TRUE(Contains(ops, {"ellipse 240,150 242,152"}));
  EXPECT_TRUE(Contains(ops, {"pen 0 #e67800", "move 125,150", "line 240,23", "pen 0 #008000"}));
  EXPECT_EQ(std::count(ops.begin(), ops.end(), "line 240,23"), 1);
  // The line of 1 is drawn, as with a measured curve.
  EXPECT_TRUE(Contains(ops, {"pen 0 #a0a0a0", "move 10,150"}));
  // The legend names the computed curve and the line, not measurements that are not there.
  EXPECT_TRUE(Contains(ops, {"pen 0 #ff0000", "move 300,16", "line 316,16", "pen 0 #e67800", "move 300,30",
                             "line 316,30", "text 320,10 'расчёт'", "text 320,24 'точная'", "pen 0 #0000ff"}));
  for (const std::string& op : ops) EXPECT_EQ(op.find("измерения"), std::string::npos) << op;
}

TEST(PlotLines, LinesFollowTheMeasuredCurveInTheLegend) {
  const std::vector<double> me = {150, 250}, my = {0.6, 0.7};
  const std::vector<double> e1 = {100, 300}, v1 = {0.5, 0.8}, e2 = {120, 280}, v2 = {0.4, 0.9};
  const PlotLine lines[] = {{e1, v1, kOrange, "точная"}, {e2, v2, Color{150, 0, 190}, "подбор"}};
  PlotOverlay overlay;
  overlay.measuredEnergy = me;
  overlay.measuredYield = my;
  overlay.lines = lines;
  const Ops ops = Paint(&overlay);
  EXPECT_TRUE(Contains(ops, {"text 320,10 'расчёт'", "text 320,24 'измерения'", "text 320,38 'точная'",
                             "text 320,52 'подбор'"}));
  EXPECT_TRUE(Contains(ops, {"pen 0 #9600be", "move 300,58", "line 316,58"}));
  // Both lines come before the measured crosses, which stay on top.
  const auto fitted = std::find(ops.begin(), ops.end(), "pen 0 #9600be");
  const auto green = std::find(ops.begin(), ops.end(), "pen 0 #008000");
  EXPECT_LT(fitted, green);
}

TEST(PlotLines, NoLinesAndNoMeasuredPointsIsThePlainPlotCallForCall) {
  const std::vector<double> none;
  const PlotLine empty[] = {{none, none, kOrange, "точная"}};
  PlotOverlay nothing;
  EXPECT_EQ(Paint(&nothing), Paint(nullptr));
  // A line without points still names itself but moves nothing of the plot.
  PlotOverlay emptyLine;
  emptyLine.lines = empty;
  const Ops ops = Paint(&emptyLine);
  EXPECT_TRUE(Contains(ops, {"ellipse 240,23 242,25"}));
}

}  // namespace
}  // namespace zelvor
