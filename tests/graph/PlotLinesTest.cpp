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
  EXPECT_TRUE(Contains(ops, {"pen 2 #e67800", "move 125,150", "line 240,23", "rgbx 297,8 93,31"}));
  EXPECT_EQ(std::count(ops.begin(), ops.end(), "line 240,23"), 1);
  // The line of 1 is drawn, as with a measured curve.
  EXPECT_TRUE(Contains(ops, {"pen 0 #a0a0a0", "move 10,150"}));
  // The legend names the computed curve and the line, not measurements that are not there.
  EXPECT_TRUE(Contains(ops, {"pen 0 #ff0000", "move 300,16", "line 316,16", "pen 2 #e67800", "move 300,30",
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
  EXPECT_TRUE(Contains(ops, {"pen 2 #9600be", "move 300,58", "line 316,58"}));
  // Both lines come after the measured crosses, so a fit is seen where it
  // meets the points, and the legend's white box after both.
  const auto fitted = std::find(ops.begin(), ops.end(), "pen 2 #9600be");
  const auto green = std::find(ops.begin(), ops.end(), "pen 0 #008000");
  const auto box = std::find_if(ops.begin(), ops.end(), [](const std::string& op) { return op.rfind("rgbx ", 0) == 0; });
  EXPECT_LT(green, fitted);
  EXPECT_LT(fitted, box);
}

// One angle's points of several: crosses in the line's colour (a thin pen),
// never joined, under every drawn line, and a cross in the legend.
TEST(PlotLines, MarksAreCrossesInTheirColourNotJoined) {
  const std::vector<double> pe = {150, 250, 280}, pv = {0.6, NAN, 0.7}, le = {100, 300}, lv = {0.5, 0.8};
  constexpr Color kTeal{0, 150, 130};
  PlotLine lines[] = {{le, lv, kOrange, "подбор"}, {pe, pv, kTeal, "20°", true}};
  PlotOverlay overlay;
  overlay.lines = lines;
  const Ops ops = Paint(&overlay);
  EXPECT_EQ(std::count(ops.begin(), ops.end(), "pen 2 #009682"), 0);
  const auto first = std::find(ops.begin(), ops.end(), "pen 0 #009682");
  ASSERT_NE(first, ops.end());
  const auto next = std::find_if(first + 1, ops.end(), [](const std::string& op) { return op.rfind("pen ", 0) == 0; });
  // Two finite points, two strokes each; the NaN one is left out.
  EXPECT_EQ(std::count_if(first, next, [](const std::string& op) { return op.rfind("move ", 0) == 0; }), 4);
  EXPECT_LT(first, std::find(ops.begin(), ops.end(), "pen 2 #e67800"));
  // The legend: the line's stroke, then the points' cross (two strokes) at its row.
  EXPECT_TRUE(Contains(ops, {"pen 0 #009682", "move 306,42", "line 311,47", "move 306,46", "line 311,41"}));
  EXPECT_TRUE(Contains(ops, {"text 320,24 'подбор'", "text 320,38 '20°'"}));
}

// The fault: a long name ran off the window's edge behind a box of fixed width.
TEST(PlotLines, TheLegendWidensForItsLongestNameAndStaysInTheWindow) {
  const std::vector<double> e = {100, 300}, v = {0.5, 0.8};
  const PlotLine lines[] = {{e, v, kOrange, "3. теория + отражение Фурмана–Пиви"}};
  PlotOverlay overlay;
  overlay.lines = lines;
  const Ops ops = Paint(&overlay);
  // 34 letters at 12 pixels take at most 245: the box is 265 wide, from 125.
  EXPECT_TRUE(Contains(ops, {"rgbx 122,8 268,31"}));
  EXPECT_TRUE(Contains(ops, {"text 145,10 'расчёт'", "text 145,24 '3. теория + отражение Фурмана–Пиви'"}));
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

// A fit's residuals in a strip of their own under the plot.

Ops PaintResiduals(const std::vector<double>& energy, const std::vector<double>& residual, int cy = 300) {
  static const std::vector<double> le = {100, 300}, lv = {0.5, 0.8};
  const PlotLine lines[] = {{le, lv, Color{150, 0, 190}, "подбор"}};
  PlotOverlay overlay;
  overlay.lines = lines;
  overlay.residualEnergy = energy;
  overlay.residual = residual;
  test::RecordingPaintContext dc;
  PaintPlot(dc, kWorked, 400, cy, 12, false, false, overlay);
  return dc.ops;
}

Ops Cross(int x, int y) {
  return {"move " + std::to_string(x - 2) + "," + std::to_string(y - 2),
          "line " + std::to_string(x + 3) + "," + std::to_string(y + 3),
          "move " + std::to_string(x - 2) + "," + std::to_string(y + 2),
          "line " + std::to_string(x + 3) + "," + std::to_string(y - 3)};
}

TEST(PlotResiduals, StripUnderThePlotSharesItsColumnsCallByCall) {
  const Ops ops = PaintResiduals({100, 200, 300}, {0.1, -0.05, NAN});
  // The plot keeps the top 225 rows: its axes end at 215 and its row of 0
  // is trunc(215 - 12); the columns are the worked example's.
  EXPECT_TRUE(Contains(ops, {"move 10,10", "line 10,215", "move 10,203", "line 390,203"}));
  EXPECT_TRUE(Contains(ops, {"ellipse 240,16 242,18"}));
  // The strip spans rows 235..290 with zero at 262; |0.1| reaches 27 / 1.1
  // rows either side. The NaN residual is left out.
  Ops strip = {"pen 0 #a0a0a0", "move 10,262", "line 390,262", "move 10,235", "line 10,290",
               "move 8,237", "line 12,237", "move 8,286", "line 12,286",
               "text 14,237 '0.1'", "text 14,274 '-0.1'", "text 320,235 'остатки'", "pen 0 #008000",
               "move 125,262", "line 125,237"};
  for (const std::string& op : Cross(125, 237)) strip.push_back(op);
  strip.push_back("move 240,262");
  strip.push_back("line 240,274");
  for (const std::string& op : Cross(240, 274)) strip.push_back(op);
  strip.push_back("font MS Sans Serif 13 w400 cs204");
  strip.push_back("pen 1 #000000");
  ASSERT_GE(ops.size(), strip.size());
  EXPECT_EQ(Ops(ops.end() - static_cast<long>(strip.size()), ops.end()), strip);
}

TEST(PlotResiduals, WithoutAStripThePlotIsTheOneWithoutResiduals) {
  const Ops without = PaintResiduals({}, {});
  const Ops smallWithout = PaintResiduals({}, {}, 150);
  const struct {
    const char* name;
    std::vector<double> energy, residual;
    int cy;
    const Ops& expected;
  } cases[] = {
      {"no finite residual", {100, NAN, 1e300}, {NAN, 0.1, 0.1}, 300, without},
      {"energies without residuals", {100, 200}, {}, 300, without},
      {"a window too low for the strip", {100, 200}, {0.1, 0.2}, 150, smallWithout},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(PaintResiduals(c.energy, c.residual, c.cy), c.expected);
  }
}

TEST(PlotResiduals, ExtremeResidualsStayInTheStrip) {
  const struct {
    const char* name;
    std::vector<double> residual;
    const char *hi, *lo;
  } cases[] = {
      {"beyond a float", {1e300, -1e-300}, "1e+300", "-1e+300"},
      {"below a float", {1e-300, -2e-300}, "2e-300", "-2e-300"},
      {"all zero: flat, no negative zero", {0.0, -0.0}, "0", "0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Ops ops = PaintResiduals({100, 200}, c.residual);
    std::vector<std::string> labels;
    for (const std::string& op : ops)
      if (op.rfind("text 14,", 0) == 0) labels.push_back(op.substr(op.find('\'')));
    EXPECT_EQ(labels, (std::vector<std::string>{"'" + std::string(c.hi) + "'", "'" + std::string(c.lo) + "'"}));
    const auto green = std::find(ops.rbegin(), ops.rend(), "pen 0 #008000").base();
    for (auto it = green; it != ops.end() - 2; ++it) {
      const int y = std::stoi(it->substr(it->find(',') + 1));
      EXPECT_GE(y, 235 - 3) << *it;
      EXPECT_LE(y, 290 + 3) << *it;
    }
  }
}

}  // namespace
}  // namespace zelvor
