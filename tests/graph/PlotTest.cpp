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

std::string At(int x, int y) { return std::to_string(x) + "," + std::to_string(y); }

// The lines drawn, as "x1,y1 x2,y2", from each move/line pair.
std::vector<std::string> Lines(const Ops& ops) {
  std::vector<std::string> lines;
  for (size_t i = 0; i + 1 < ops.size(); ++i)
    if (ops[i].rfind("move ", 0) == 0 && ops[i + 1].rfind("line ", 0) == 0)
      lines.push_back(ops[i].substr(5) + " " + ops[i + 1].substr(5));
  return lines;
}

std::vector<std::string> WithPrefix(const Ops& ops, const std::string& prefix) {
  std::vector<std::string> out;
  for (const std::string& op : ops)
    if (op.rfind(prefix, 0) == 0) out.push_back(op);
  return out;
}

bool Contains(const Ops& ops, const std::string& op) {
  return std::find(ops.begin(), ops.end(), op) != ops.end();
}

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
    if (op.rfind("font", 0) == 0 || op.rfind("pen", 0) == 0 || op.rfind("color", 0) == 0) continue;
    std::string head = op.substr(0, op.find('\''));
    for (char& c : head)
      if (c == ',') c = ' ';
    std::istringstream in(head);
    std::string word;
    in >> word;
    long v;
    while (in >> v) out.push_back(v);
  }
  return out;
}

const std::vector<ResultPoint> kWorked = {{100, 0.5f}, {200, 1.0f}, {300, 0.8f}};
const std::string kPlotFont = "font Times New Roman 12 w400 cs204";
const Ops kRestore = {"font MS Sans Serif 13 w400 cs204", "pen 1 #000000"};

// Axes, arrowheads and labels for vertical axis column a and axis row r in 400 × 300.
Ops Frame400x300(int a, int r) {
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
  Ops ops = {"move 125,150", "line 240,23", "move 240,23", "line 355,74"};
  for (int i = 0; i < 3; ++i) {
    ops.push_back("pen 0 #0000ff");
    ops.push_back("ellipse " + At(cols[i], rows[i]) + " " + At(cols[i] + 2, rows[i] + 2));
    if (numbers) {
      ops.push_back("color #0000ff");
      ops.push_back("text " + At(cols[i], rows[i] - 12) + " '" + std::to_string(i) + "'");
    }
    ops.push_back("color #000000");
  }
  return ops;
}

Ops WorkedTicks() {
  const int cols[] = {125, 148, 171, 194, 217, 240, 263, 286, 309, 332, 355};
  const char* energyLabels[] = {"   100", "   120", "   140", "   160", "   180", "   200",
                                "   220", "   240", "   260", "   280", "   300"};
  const int rows[] = {150, 138, 126, 114, 102, 90, 78, 66, 54, 42, 30};
  const char* coeffLabels[] = {"  0.50", "  0.55", "  0.60", "  0.65", "  0.70", "  0.75",
                               "  0.80", "  0.85", "  0.90", "  0.95", "  1.00"};
  Ops ops;
  for (int k = 0; k < 11; ++k) {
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
    const Ops expected = Concat({Frame400x300(10, 278), WorkedPoints(c.numbers),
                                 c.coordinates ? WorkedTicks() : Ops{}, kRestore});
    EXPECT_EQ(Paint(kWorked, 400, 300, c.coordinates, c.numbers), expected);
  }
}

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
  EXPECT_FALSE(Contains(ops, "move 384,276"));
}

TEST(PlotPainter, FallingEnergiesDrawNoEnergyTicks) {
  const Ops ops = Paint({{300, 0.5f}, {200, 1.0f}, {100, 0.8f}}, 400, 300, true, false);
  EXPECT_EQ(Lines(ops)[0], "10,10 10,290");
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
  const int sizes[][2] = {{20, 300}, {400, 20}, {0, 0}, {-5, 300}, {400, -100}};
  for (const auto& s : sizes) {
    SCOPED_TRACE(At(s[0], s[1]));
    EXPECT_TRUE(Paint(kWorked, s[0], s[1], true, true).empty());
  }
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
  EXPECT_EQ(WithPrefix(ops, "text 14,").size(), 11u);
  // Only the segment between two finite neighbours is drawn.
  const std::vector<std::string> lines = Lines(ops);
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "125,150 240,23"), 1);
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
    EXPECT_EQ(WithPrefix(ops, "text ").size(), 3u + 11u + 11u);  // axis labels and both tick rows
    for (long v : Coordinates(ops)) EXPECT_LE(std::abs(v), kPlotCoordinateLimit);
  }
}

TEST(PlotPainter, LongLabelsAreDrawnWhole) {
  const Ops ops = Paint({{1e35f, 0.5f}}, 400, 300, true, false);
  EXPECT_TRUE(Contains(ops, "text 345,283 '100000004091847875962975319375216640'"));
}

}  // namespace
}  // namespace zelvor
