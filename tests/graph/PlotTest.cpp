// The plot painter, checked call by call through a recording context.
#include "graph/Plot.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "tests/graph/RecordingPaintContext.h"

namespace zelvor {
namespace {

using Ops = std::vector<std::string>;
using test::RecordingPaintContext;

// Uses the PaintPlot overload without an overlay and a fresh recorder per call, so two results can
// be compared as whole sequences. The expected rows and columns further down hold for a font
// height of 12: the axis row lies that far above the bottom margin and point numbers that far
// above their dots.
Ops Paint(const std::vector<ResultPoint>& points, int cx, int cy, bool coordinates,
          bool numbers) {
  RecordingPaintContext dc;
  PaintPlot(dc, points, cx, cy, kPlotFontHeight, coordinates, numbers);
  return dc.ops;
}

Ops Concat(std::initializer_list<Ops> parts) {
  Ops all;
  for (const Ops& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

// Formats a point the way the recorder writes it, comma and no space. The expected strings are
// compared exactly, so the two formats must stay the same.
std::string At(int x, int y) { return std::to_string(x) + "," + std::to_string(y); }

// The lines drawn, as "x1,y1 x2,y2", from each move/line pair.
std::vector<std::string> Lines(const Ops& ops) {
  // Only a "line" directly after a "move" counts, so an op between the two, such as a pen change,
  // would hide the stroke. The offset 5 cuts "move " and "line " alike, and the bound i + 1 keeps
  // an empty list from being read.
  std::vector<std::string> lines;
  for (size_t i = 0; i + 1 < ops.size(); ++i)
    if (ops[i].rfind("move ", 0) == 0 && ops[i + 1].rfind("line ", 0) == 0)
      lines.push_back(ops[i].substr(5) + " " + ops[i + 1].substr(5));
  return lines;
}

// Keeps the ops in call order, which the tests rely on when they compare the first, last or whole
// list. A prefix such as "text 14," picks out the coefficient tick labels, since these start 4
// pixels right of the margin column 10.
std::vector<std::string> WithPrefix(const Ops& ops, const std::string& prefix) {
  std::vector<std::string> out;
  for (const std::string& op : ops)
    if (op.rfind(prefix, 0) == 0) out.push_back(op);
  return out;
}

bool Contains(const Ops& ops, const std::string& op) {
  return std::find(ops.begin(), ops.end(), op) != ops.end();
}

// Energy tick labels are recognised by their row alone: 283 is 5 below the axis row 278 of a
// window 300 high. With another height, or an axis row moved by negative coefficients, this would
// find nothing.
std::vector<std::string> EnergyTickLabels(const Ops& ops) {
  std::vector<std::string> v;
  for (const std::string& t : WithPrefix(ops, "text "))
    if (t.find(",283 ") != std::string::npos) v.push_back(t);
  return v;
}

// Every number in the coordinates of the drawing calls.
std::vector<long> Coordinates(const Ops& ops) {
  std::vector<long> out;
  for (const std::string& op : ops) {
    // Font, pen and colour ops hold numbers that are not positions, such as sizes and widths, and
    // would spoil the range checks.
    if (op.rfind("font", 0) == 0 || op.rfind("pen", 0) == 0 || op.rfind("color", 0) == 0) continue;
    // The text of a label is cut off at its opening quote, so a tick value such as '100' is not
    // taken for a coordinate. Ops without a quote are kept whole, because find then returns npos.
    std::string head = op.substr(0, op.find('\''));
    for (char& c : head)
      if (c == ',') c = ' ';
    std::istringstream in(head);
    // The op's name has to be read first, because the number loop stops at the first word that is
    // not an integer. "ellipse 10,23 12,25" gives 10, 23, 12 and 25; "bk transparent" gives
    // nothing.
    std::string word;
    in >> word;
    long v;
    while (in >> v) out.push_back(v);
  }
  return out;
}

// In 400 × 300 with margins of 10, kx = 380 / 300 / 1.1 = 1.1515 and ky = 280 / 1 / 1.1 = 254.5.
// Energy 100 gives column 10 + 115.15, cut to 125, and coefficient 0.5 gives row 278 - 127.27, cut
// to 150. The 1.1 leaves room past the largest values.
const std::vector<ResultPoint> kWorked = {{100, 0.5f}, {200, 1.0f}, {300, 0.8f}};
const std::string kPlotFont = "font Times New Roman 12 w400 cs204";
// The two calls that close every drawing that is not empty. Some tests strip them by taking 2 ops
// off the end, so a change in their number must be followed there.
const Ops kRestore = {"font MS Sans Serif 13 w400 cs204", "pen 1 #000000"};

// Axes, arrowheads and labels for vertical axis column a and axis row r in 400 × 300.
Ops Frame400x300(int a, int r) {
  // The order matters to other tests: the vertical axis is the first line, the horizontal one the
  // second, and the four arrowhead strokes bring the count to six. The red pen for the computed
  // curve comes last and is set even when there are no points; the overlay test pops it off to put
  // the line of 1 before it.
  return {kPlotFont,
          "bk transparent",
          "move " + At(a, 10), "line " + At(a, 290),
          "move " + At(10, r), "line " + At(390, r),
          "move " + At(a, 10), "line " + At(a - 2, 22),
          "move " + At(a, 10), "line " + At(a + 2, 22),
          "move " + At(378, r - 2), "line " + At(390, r),
          "move " + At(378, r + 2), "line " + At(390, r),
          "text " + At(a + 6, 10) + " 'б'",
          "text " + At(390, r) + " 'Ep'",
          "text " + At(a - 12, r - 12) + " '(0;0)'",
          "pen 0 #ff0000"};
}

Ops WorkedPoints(bool numbers) {
  const int cols[] = {125, 240, 355}, rows[] = {150, 23, 74};
  // The whole polyline comes before the first dot, so the dots lie on top of it. The inner point
  // ends one segment and starts the next with a move of its own.
  Ops ops = {"move 125,150", "line 240,23", "move 240,23", "line 355,74"};
  for (int i = 0; i < 3; ++i) {
    ops.push_back("pen 0 #0000ff");
    ops.push_back("ellipse " + At(cols[i], rows[i]) + " " + At(cols[i] + 2, rows[i] + 2));
    if (numbers) {
      ops.push_back("color #0000ff");
      ops.push_back("text " + At(cols[i], rows[i] - 12) + " '" + std::to_string(i) + "'");
    }
    // The text colour is set back to black after each point, even when no number was drawn and it
    // never became blue.
    ops.push_back("color #000000");
  }
  return ops;
}

Ops WorkedTicks() {
  // The pixel step is a tenth of the distance between the end points, cut to a whole number: 230.3
  // / 10 gives 23 columns and 127.3 / 10 gives 12 rows. The labels advance by exact tenths of the
  // value range. So the tick for 1.00 sits at row 30, although the point with that value is at row
  // 23.
  const int cols[] = {125, 148, 171, 194, 217, 240, 263, 286, 309, 332, 355};
  const char* energyLabels[] = {"   100", "   120", "   140", "   160", "   180", "   200",
                                "   220", "   240", "   260", "   280", "   300"};
  const int rows[] = {150, 138, 126, 114, 102, 90, 78, 66, 54, 42, 30};
  const char* coeffLabels[] = {"  0.50", "  0.55", "  0.60", "  0.65", "  0.70", "  0.75",
                               "  0.80", "  0.85", "  0.90", "  0.95", "  1.00"};
  Ops ops;
  for (int k = 0; k < 11; ++k) {
    // Each tick reaches 2 pixels to either side of its axis at row 278 or column 10. The energy
    // ticks all come before the coefficient ticks.
    ops.push_back("move " + At(cols[k], 276));
    ops.push_back("line " + At(cols[k], 280));
    ops.push_back("text " + At(cols[k] - 10, 283) + " '" + energyLabels[k] + "'");
  }
  for (int k = 0; k < 11; ++k) {
    ops.push_back("move " + At(8, rows[k]));
    ops.push_back("line " + At(12, rows[k]));
    ops.push_back("text " + At(14, rows[k]) + " '" + coeffLabels[k] + "'");
  }
  return ops;
}

TEST(PlotPainter, WorkedExampleCallByCallForEveryFlagSetting) {
  const struct {
    bool coordinates, numbers;
  } cases[] = {{true, false}, {true, true}, {false, false}, {false, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "coordinates " << c.coordinates << " numbers " << c.numbers);
    // The ticks come last, before the restoring calls, and set no pen of their own: they are drawn
    // with the blue one left by the last dot.
    const Ops expected = Concat({Frame400x300(10, 278), WorkedPoints(c.numbers),
                                 c.coordinates ? WorkedTicks() : Ops{}, kRestore});
    EXPECT_EQ(Paint(kWorked, 400, 300, c.coordinates, c.numbers), expected);
  }
}

// The vertical axis moves to energy 0 only where the list rises through zero or on to it;
// otherwise it stays at the margin column 10. For -200 to 300, kx = 380 / 500 / 1.1 = 0.691 and
// zero lies 200 above the smallest energy: 10 + 138.2 gives column 148.
TEST(PlotPainter, VerticalAxisColumn) {
  const struct {
    const char* name;
    std::vector<float> energies;
    int column;
  } cases[] = {
      {"rising through zero", {-200, -100, 100, 300}, 148},
      {"all positive: the margin", {100, 200, 300}, 10},
      {"falling through zero is not a crossing", {100, -100}, 10},
      {"rising after falling", {100, -100, 100}, 182},
      {"ending on two points at zero", {-100, 0, 0}, 355},
      {"two points at zero inside", {-100, 0, 0, 100}, 182},
      {"only zeros", {0, 0}, 10},
      {"all equal and negative", {-5, -5, -5}, 10},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<ResultPoint> points;
    for (float e : c.energies) points.push_back({e, 0.5f});
    const Ops ops = Paint(points, 400, 300, false, false);
    const std::vector<std::string> lines = Lines(ops);
    // Stops the case here if the frame is incomplete, because lines[0] is read next.
    ASSERT_GE(lines.size(), 6u);
    EXPECT_EQ(lines[0], At(c.column, 10) + " " + At(c.column, 290));
    EXPECT_TRUE(Contains(ops, "text " + At(c.column - 12, 266) + " '(0;0)'"));
    EXPECT_TRUE(Contains(ops, "text " + At(c.column + 6, 10) + " 'б'"));
  }
}

TEST(PlotPainter, CrossingExampleTicksRunFromFirstToLastPoint) {
  const Ops ops = Paint({{-200, 0.2f}, {-100, 0.4f}, {100, 0.6f}, {300, 0.8f}}, 400, 300, true, false);
  const std::vector<std::string> labels = WithPrefix(ops, "text ");
  const int cols[] = {10, 44, 78, 112, 146, 180, 214, 248, 282, 316, 350};
  const char* text[] = {"  -200", "  -150", "  -100", "   -50", "     0", "    50",
                        "   100", "   150", "   200", "   250", "   300"};
  for (int k = 0; k < 11; ++k)
    EXPECT_TRUE(Contains(ops, "text " + At(cols[k] - 10, 283) + " '" + text[k] + "'")) << k;
  // The step is 345.45 / 10, cut to 34, so the eleventh tick is at 350. A twelfth would be at 384,
  // past the last point's column 355.
  EXPECT_FALSE(Contains(ops, "move 384,276"));
}

TEST(PlotPainter, FallingEnergiesDrawNoEnergyTicks) {
  const Ops ops = Paint({{300, 0.5f}, {200, 1.0f}, {100, 0.8f}}, 400, 300, true, false);
  EXPECT_EQ(Lines(ops)[0], "10,10 10,290");
  // Energy ticks run from the first point's column to the last one's, not from the smallest energy
  // to the largest. Here that is from 355 back to 125, so the loop has nothing to draw.
  EXPECT_TRUE(EnergyTickLabels(ops).empty());
  // The coefficient ticks do not depend on the energies' order.
  EXPECT_EQ(WithPrefix(ops, "text 14,").size(), 11u);
  EXPECT_TRUE(Contains(ops, "text 14,150 '  0.50'"));
  EXPECT_TRUE(Contains(ops, "text 14,30 '  1.00'"));
}

TEST(PlotPainter, ShortPixelStepDrawsMoreTicksWithLabelsPastTheLastValue) {
  // 12.7 rows between the smallest and largest coefficient give a step of 1 row.
  const Ops ops = Paint({{100, 1.0f}, {200, 0.95f}, {300, 1.0f}}, 400, 300, true, false);
  const std::vector<std::string> labels = WithPrefix(ops, "text 14,");
  // The values sit at rows 36 and 23.45, and a step of 1 gives the rows 36 to 24, thirteen in all;
  // row 23 is already above 23.45. Each label adds 0.005, so the last one reads 0.95 + 12 × 0.005
  // = 1.01, more than the largest coefficient.
  ASSERT_EQ(labels.size(), 13u);
  EXPECT_EQ(labels.front(), "text 14,36 '  0.95'");
  EXPECT_EQ(labels.back(), "text 14,24 '  1.01'");
}

TEST(PlotPainter, NoPointsDrawsTheAxesOnly) {
  EXPECT_EQ(Paint({}, 400, 300, true, true), Concat({Frame400x300(10, 278), kRestore}));
}

// A pixel step of 0 ends each tick loop after its first pass; the coefficient
// tick then stands only if the truncated row is not above the value's row.
TEST(PlotPainter, ZeroPixelStepsEndTheTickLoops) {
  const struct {
    const char* name;
    std::vector<ResultPoint> points;
    std::vector<std::string> energyTicks, coeffTicks;
  } cases[] = {
      {"one point", {{100, 0.5f}}, {"text 345,283 '   100'"}, {}},
      {"equal first and last energies",
       {{100, 0.5f}, {300, 1.0f}, {100, 0.8f}},
       {"text 115,283 '   100'"},
       {"text 14,150 '  0.50'", "text 14,138 '  0.55'", "text 14,126 '  0.60'",
        "text 14,114 '  0.65'", "text 14,102 '  0.70'", "text 14,90 '  0.75'",
        "text 14,78 '  0.80'", "text 14,66 '  0.85'", "text 14,54 '  0.90'",
        "text 14,42 '  0.95'", "text 14,30 '  1.00'"}},
      {"two equal points", {{100, 0.5f}, {100, 0.5f}}, {"text 345,283 '   100'"}, {}},
      {"two equal points at coefficient zero",
       {{100, 0.0f}, {100, 0.0f}},
       {"text 345,283 '   100'"},
       {"text 14,278 '  0.00'"}},
  };
  // A single point of 0.5 is its own maximum and lies at row 278 - 254.55 = 23.45. The tick row is
  // cut to 23, which is above that, so no coefficient tick is drawn. At coefficient 0 the row is
  // exactly 278, nothing is lost by cutting, and one tick stands.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Ops ops = Paint(c.points, 400, 300, true, false);
    EXPECT_EQ(EnergyTickLabels(ops), c.energyTicks);
    EXPECT_EQ(WithPrefix(ops, "text 14,"), c.coeffTicks);
  }
}

TEST(PlotPainter, OnePointHasADotAndNoPolyline) {
  const Ops ops = Paint({{100, 0.5f}}, 400, 300, false, true);
  EXPECT_EQ(Lines(ops).size(), 6u);  // the axes and arrowheads only
  // The point is the largest value on both axes, so it lands at 1 / 1.1 of the space whatever its
  // numbers are: column 10 + 345.45 and row 278 - 254.55.
  EXPECT_TRUE(Contains(ops, "ellipse 355,23 357,25"));
  EXPECT_TRUE(Contains(ops, "text 355,11 '0'"));
}

TEST(PlotPainter, ZeroRangesLayEverythingFlat) {
  // All energies equal and not positive: every point on the margin column.
  Ops ops = Paint({{-5, 0.5f}, {-5, 1.0f}, {-5, 0.8f}}, 400, 300, true, false);
  EXPECT_EQ(WithPrefix(ops, "ellipse "),
            (std::vector<std::string>{"ellipse 10,150 12,152", "ellipse 10,23 12,25",
                                      "ellipse 10,74 12,76"}));
  // All coefficients equal and not positive: every point on the axis row.
  ops = Paint({{100, -0.5f}, {200, -0.5f}, {300, -0.5f}}, 400, 300, true, false);
  EXPECT_EQ(Lines(ops)[1], "10,278 390,278");
  EXPECT_EQ(WithPrefix(ops, "ellipse "),
            (std::vector<std::string>{"ellipse 125,278 127,280", "ellipse 240,278 242,280",
                                      "ellipse 355,278 357,280"}));
  // A range too narrow for a float scale counts as zero.
  const float tiny = std::numeric_limits<float>::denorm_min();
  ops = Paint({{0, 0.5f}, {tiny, 1.0f}}, 400, 300, true, false);
  EXPECT_EQ(WithPrefix(ops, "ellipse "),
            (std::vector<std::string>{"ellipse 10,150 12,152", "ellipse 10,23 12,25"}));
}

TEST(PlotPainter, ClientWithoutRoomBetweenTheMarginsDrawsNothing) {
  // The margins take 10 pixels on each side, so a size of 20 leaves nothing between them. The
  // result must be fully empty, without even the font or restoring calls.
  const int sizes[][2] = {{20, 300}, {400, 20}, {0, 0}, {-5, 300}, {400, -100}};
  for (const auto& s : sizes) {
    SCOPED_TRACE(At(s[0], s[1]));
    EXPECT_TRUE(Paint(kWorked, s[0], s[1], true, true).empty());
  }
  // One pixel between the margins is enough for the painter to start drawing.
  EXPECT_FALSE(Paint(kWorked, 21, 21, true, true).empty());
}

TEST(PlotPainter, NonFinitePointsAreLeftOut) {
  const float inf = std::numeric_limits<float>::infinity();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const Ops ops = Paint({{100, 0.5f}, {200, 1.0f}, {250, inf}, {275, nan}, {nan, 0.9f}, {300, 0.8f}},
                        400, 300, true, true);
  // The finite points land where they would without the others.
  EXPECT_EQ(WithPrefix(ops, "ellipse "),
            (std::vector<std::string>{"ellipse 125,150 127,152", "ellipse 240,23 242,25",
                                      "ellipse 355,74 357,76"}));
  // Indices keep their place in the list.
  EXPECT_TRUE(Contains(ops, "text 355,62 '5'"));
  // Eleven ticks, as in the worked example, show that the infinite and NaN values do not enter the
  // range the ticks span.
  EXPECT_EQ(WithPrefix(ops, "text 14,").size(), 11u);
  // Only the segment between two finite neighbours is drawn.
  const std::vector<std::string> lines = Lines(ops);
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "125,150 240,23"), 1);
  // The point after (200, 1.0) in the list is infinite, so no line may leave its dot. The gap is
  // not bridged to the next finite point at 300.
  EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                          [](const std::string& l) { return l.rfind("240,23 ", 0) == 0; }),
            0);
}

TEST(PlotPainter, ExtremeValuesStayInsideTheWindow) {
  const float inf = std::numeric_limits<float>::infinity();
  const float big = std::numeric_limits<float>::max();
  const struct {
    const char* name;
    std::vector<ResultPoint> points;
  } cases[] = {
      {"infinite coefficients only", {{100, inf}, {200, -inf}}},
      {"largest floats", {{-big, -big}, {big, big}, {0, 0}}},
      {"tiny steps in a huge range", {{-big, 0}, {big, 1e-30f}, {-big, big}}},
      {"denormal energies", {{1e-45f, 1e-45f}, {2e-45f, 1.0f}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Ops ops = Paint(c.points, 400, 300, true, true);
    ASSERT_FALSE(ops.empty());
    // Caps the number of calls, so that a tick loop over a huge or tiny range cannot run on with
    // steps too small to bring it to its end.
    EXPECT_LE(ops.size(), 300u);
    // Labels start up to 12 pixels left of or above a point; texts may run past the right.
    for (long v : Coordinates(ops)) {
      EXPECT_GE(v, -12);
      EXPECT_LE(v, 400);
    }
  }
}

TEST(PlotPainter, ClientBeyondTheLargestWindowIsDrawnAtThatSize) {
  const int sizes[][2] = {{1'000'000'000, 300}, {400, 2'000'000'000}, {2'147'483'647, 2'147'483'647}};
  for (const auto& s : sizes) {
    SCOPED_TRACE(At(s[0], s[1]));
    const Ops ops = Paint(kWorked, s[0], s[1], true, false);
    // The count is that of a window of normal size: three axis labels and eleven ticks in each
    // row. A huge client must therefore not add ticks, and its coordinates must stay within
    // kPlotCoordinateLimit.
    EXPECT_EQ(WithPrefix(ops, "text ").size(), 3u + 11u + 11u);  // axis labels and both tick rows
    for (long v : Coordinates(ops)) EXPECT_LE(std::abs(v), kPlotCoordinateLimit);
  }
}

TEST(PlotPainter, LongLabelsAreDrawnWhole) {
  const Ops ops = Paint({{1e35f, 0.5f}}, 400, 300, true, false);
  // The float nearest to 1e35 prints as 36 digits, so a short fixed buffer for the label would cut
  // it. As the only point it sits at column 355, and its label starts 10 to the left.
  EXPECT_TRUE(Contains(ops, "text 345,283 '100000004091847875962975319375216640'"));
}

// The overlay of a measured curve.

Ops PaintOver(const std::vector<ResultPoint>& points, const PlotOverlay& overlay, bool coordinates = false,
              bool numbers = false, int cx = 400, int cy = 300) {
  RecordingPaintContext dc;
  PaintPlot(dc, points, cx, cy, kPlotFontHeight, coordinates, numbers, overlay);
  return dc.ops;
}

// Which lines a cross of measured points or a mark draws.
Ops Stroke(int x1, int y1, int x2, int y2) { return {"move " + At(x1, y1), "line " + At(x2, y2)}; }
Ops MeasuredCross(int x, int y) {
  return Concat({Stroke(x - 2, y - 2, x + 3, y + 3), Stroke(x - 2, y + 2, x + 3, y - 3)});
}
Ops PeakMark(int x, int y) { return Concat({Stroke(x - 6, y, x + 7, y), Stroke(x, y - 6, x, y + 7)}); }
Ops CrossingMark(int x, int y) { return Stroke(x, y - 6, x, y + 7); }
// The legend's white box and grey frame, for a legend at (x, 10) of `rows` rows of 14 pixels.
Ops LegendBack(int x, int width, int rows) {
  const int l = x - 3, t = 7 + 1, w = width + 3, h = rows * 14 + 3;
  return Concat({{"rgbx " + At(l, t) + " " + At(w, h), "pen 0 #a0a0a0"}, Stroke(l, t, l + w - 1, t),
                 Stroke(l + w - 1, t, l + w - 1, t + h - 1), Stroke(l + w - 1, t + h - 1, l, t + h - 1),
                 Stroke(l, t + h - 1, l, t)});
}

TEST(PlotOverlay, WithoutMeasuredPointsTheDrawingIsThePlainOne) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const std::vector<std::vector<ResultPoint>> pointSets = {
      kWorked, {}, {{-200, 0.2f}, {-100, 0.4f}, {100, 0.6f}, {300, 0.8f}}, {{100, 0.5f}, {nan, 2}, {300, 1.5f}}};
  const std::vector<double> energies = {100, 200};
  PlotOverlay overlay;
  overlay.computed = curves::Characteristics{1.0, 200, false, 150.0, 250.0, 0, std::nullopt, std::nullopt};
  overlay.measured = curves::Characteristics{2.0, 400, true, 300.0, std::nullopt, 0, std::nullopt, std::nullopt};
  overlay.measuredEnergy = energies;  // energies without yields are no curve
  // Peaks and crossings are set in the overlay, yet nothing may be drawn for them: without
  // measured points the marks, the legend and the line of 1 are all left out. The sets include an
  // empty list and one with a NaN energy, so this holds for them too.
  for (const auto& points : pointSets)
    for (bool coordinates : {false, true})
      for (bool numbers : {false, true}) {
        SCOPED_TRACE(testing::Message() << points.size() << " points, coordinates " << coordinates << " numbers "
                                        << numbers);
        const Ops plain = Paint(points, 400, 300, coordinates, numbers);
        EXPECT_EQ(PaintOver(points, overlay, coordinates, numbers), plain);
        EXPECT_EQ(PaintOver(points, PlotOverlay{}, coordinates, numbers), plain);
      }
}

TEST(PlotOverlay, WorkedExampleWithAMeasuredCurveCallByCall) {
  const std::vector<double> energy = {150, 400}, yield = {0.9, 2.0};
  PlotOverlay overlay;
  overlay.measuredEnergy = energy;
  overlay.measuredYield = yield;
  overlay.computed = curves::Characteristics{1.0, 200, false, 150.0, 250.0, 0, std::nullopt, std::nullopt};
  overlay.measured = curves::Characteristics{2.0, 400, true, 300.0, std::nullopt, 0, std::nullopt, std::nullopt};
  // Bounds now reach energy 400 and coefficient 2: kx = 380 / 400 / 1.1 and
  // ky = 280 / 2 / 1.1, so the line of 1 is at row 150.
  Ops frame = Frame400x300(10, 278);
  frame.pop_back();  // the red pen comes after the line of 1
  Ops unity = {"pen 0 #a0a0a0"};
  for (int x = 10; x < 390; x += 8) {
    const Ops dash = Stroke(x, 150, std::min(x + 4, 390), 150);
    unity.insert(unity.end(), dash.begin(), dash.end());
  }
  const int cols[] = {96, 182, 269}, rows[] = {214, 150, 176};
  Ops computed = Concat({{"pen 0 #ff0000"}, Stroke(96, 214, 182, 150), Stroke(182, 150, 269, 176)});
  for (int i = 0; i < 3; ++i) {
    computed.push_back("pen 0 #0000ff");
    computed.push_back("ellipse " + At(cols[i], rows[i]) + " " + At(cols[i] + 2, rows[i] + 2));
    computed.push_back("color #000000");
  }
  const Ops measured = Concat({{"pen 0 #008000"}, MeasuredCross(139, 163), MeasuredCross(355, 23)});
  const Ops marks = Concat({{"pen 0 #ff0000"}, PeakMark(182, 150), CrossingMark(139, 150), CrossingMark(225, 150),
                            {"pen 0 #008000"}, PeakMark(355, 23), CrossingMark(269, 150)});
  const Ops legend = Concat({LegendBack(300, 90, 2), {"pen 0 #ff0000"}, Stroke(300, 16, 316, 16), {"pen 0 #008000"},
                             MeasuredCross(308, 30),
                             {"text 320,10 'расчёт'", "text 320,24 'измерения'", "pen 0 #0000ff"}});
  EXPECT_EQ(PaintOver(kWorked, overlay), Concat({frame, unity, computed, measured, marks, legend, kRestore}));

  // With the coordinates flag the ticks follow, still with the blue pen, and
  // span both curves, so that the measured points can be read off them too:
  // eleven in each row, the last one at the measured peak of 2.
  const Ops withTicks = PaintOver(kWorked, overlay, true);
  const Ops head = Concat({frame, unity, computed, measured, marks, legend});
  ASSERT_GT(withTicks.size(), head.size() + kRestore.size());
  EXPECT_TRUE(std::equal(head.begin(), head.end(), withTicks.begin()));
  const Ops ticks(withTicks.begin() + static_cast<long>(head.size()), withTicks.end() - 2);
  EXPECT_TRUE(WithPrefix(ticks, "pen ").empty());
  EXPECT_EQ(WithPrefix(ticks, "text ").size(), 22u);
  EXPECT_EQ(ticks.front(), "move 96,276");
  EXPECT_EQ(ticks.back(), "text 14,24 '  2.00'");
}

TEST(PlotOverlay, BoundsTakeBothCurvesIn) {
  const std::vector<double> energy = {-100, 50}, yield = {-1.0, 0.5};
  PlotOverlay overlay;
  overlay.measuredEnergy = energy;
  overlay.measuredYield = yield;
  const Ops ops = PaintOver(kWorked, overlay);
  // cMin = -1 and cMax = 1: ky = 280 / 2 / 1.1, so the axis row is
  // trunc(290 - ky - 12) = 150; eMin = -100: kx = 380 / 400 / 1.1. No
  // computed segment crosses energy 0, so the vertical axis stays at the margin.
  EXPECT_EQ(Lines(ops)[1], "10,150 390,150");
  // Rows are counted from the axis row after it has been cut to 150: 150 - 0.5 × 127.27 = 86.4
  // gives 86. Counting from the uncut 150.7 would give 87.
  EXPECT_EQ(WithPrefix(ops, "ellipse ").front(), "ellipse 182,86 184,88");
  // The lowest measured point sits on the bottom row of the data, F above the margin.
  const Ops crosses = MeasuredCross(10, 277);
  EXPECT_NE(std::search(ops.begin(), ops.end(), crosses.begin(), crosses.end()), ops.end());
  // The line of 1 at the row of the largest coefficient.
  const auto unity = std::find(ops.begin(), ops.end(), "pen 0 #a0a0a0");
  ASSERT_NE(unity, ops.end());
  // The op after the grey pen is the start of the first dash; its row is 150 - 127.27 = 22.7, cut
  // to 22.
  EXPECT_EQ(unity[1], "move 10,22");
}

TEST(PlotOverlay, NoLineOfOneBelowIt) {
  const std::vector<double> energy = {150}, yield = {0.99};
  PlotOverlay overlay;
  overlay.measuredEnergy = energy;
  overlay.measuredYield = yield;
  const Ops ops = PaintOver({{100, 0.5f}, {200, 0.9f}}, overlay);
  EXPECT_EQ(std::count(ops.begin(), ops.end(), "pen 0 #a0a0a0"), 1);  // the legend's frame only
  // Everything else of the overlay is there: the cross and the legend.
  EXPECT_TRUE(Contains(ops, "text 320,10 'расчёт'"));
  EXPECT_EQ(std::count(ops.begin(), ops.end(), "pen 0 #008000"), 2);
}

TEST(PlotOverlay, MeasuredPointsAloneAndNonFiniteOnes) {
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // 1e300 does not fit a float: left out like the infinite and NaN values.
  const std::vector<double> energy = {100, 200, nan, 250, 1e300, 300}, yield = {0.5, 1.0, 3, inf, 2, 0.8};
  PlotOverlay overlay;
  overlay.measuredEnergy = energy;
  overlay.measuredYield = yield;
  const Ops ops = PaintOver({}, overlay);
  // The worked example's layout, with crosses where its dots would be.
  const Ops expected = Concat({{"pen 0 #008000"}, MeasuredCross(125, 150), MeasuredCross(240, 23),
                               MeasuredCross(355, 74)});
  EXPECT_NE(std::search(ops.begin(), ops.end(), expected.begin(), expected.end()), ops.end());
  EXPECT_TRUE(WithPrefix(ops, "ellipse ").empty());
  EXPECT_EQ(Lines(ops).size(), 6u + 48u + 3u * 2u + 4u + 1u + 2u);  // axes, line of 1, crosses, legend's frame, legend
}

}  // namespace
}  // namespace zelvor
