/*
 * Checks the calculation report byte for byte in its two forms: a screen text with CR LF line ends
 * and a file text with bare CR. A report is a head with the parameters, one row per point and a
 * tail, appended in that order; the file's tail is a rule without a line end. The single steps are
 * tested first, then the functions that compose a whole calculation, on one or several threads,
 * against the same expected texts. FileReportBytes comes last, as the step that turns line feeds
 * in the file text into CR LF.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <span>
#include <string>
#include <vector>

#include "report/Report.h"
#include "text/Cp1251.h"
#include "text/FieldText.h"

namespace zelvor {
namespace {

// Expected texts are written in UTF-8 here and compared as CP1251 bytes.
std::string W(const char* utf8) { return Utf8ToCp1251(utf8); }
std::string Blanks(size_t n) { return std::string(n, ' '); }
// As wide as a file row without its CR: 7 + 6 + 27 + 6 + 15 = 61.
const std::string kRule(61, '-');

// The coefficients of the default sweep, 100 … 2000, and the texts a row
// shows for them.
struct DefaultPoint {
  // The point as computed, then its two cells as a row shows them: 1000 formatted with three
  // decimals is "1000.000" and is cut to the six characters "1000.0".
  ResultPoint pt;
  const char* energy;
  const char* coeff;
};
const DefaultPoint kDefaultRows[] = {
    {{100, -0.1172011f}, "100.00", "-0.1172"}, {{200, 0.1357638f}, "200.00", "0.1358"},
    {{300, 0.6401339f}, "300.00", "0.6401"},   {{400, 0.8388941f}, "400.00", "0.8389"},
    {{500, 0.9067128f}, "500.00", "0.9067"},   {{600, 0.9180084f}, "600.00", "0.9180"},
    {{700, 0.9039479f}, "700.00", "0.9039"},   {{800, 0.8785264f}, "800.00", "0.8785"},
    {{900, 0.8484120f}, "900.00", "0.8484"},   {{1000, 0.8168926f}, "1000.0", "0.8169"},
    {{1100, 0.7856289f}, "1100.0", "0.7856"},  {{1200, 0.7554393f}, "1200.0", "0.7554"},
    {{1300, 0.7267042f}, "1300.0", "0.7267"},  {{1400, 0.6995720f}, "1400.0", "0.6996"},
    {{1500, 0.6740605f}, "1500.0", "0.6741"},  {{1600, 0.6501233f}, "1600.0", "0.6501"},
    {{1700, 0.6276816f}, "1700.0", "0.6277"},  {{1800, 0.6066397f}, "1800.0", "0.6066"},
    {{1900, 0.5868990f}, "1900.0", "0.5869"},  {{2000, 0.5683627f}, "2000.0", "0.5684"},
};

std::vector<ResultPoint> DefaultPoints() {
  std::vector<ResultPoint> points;
  for (const DefaultPoint& d : kDefaultRows) points.push_back(d.pt);
  return points;
}

// Globals in one file are initialized in the order they are defined, so this has to stay below
// kDefaultRows, which DefaultPoints reads.
const std::vector<ResultPoint> kDefaultPoints = DefaultPoints();

// Numbers with a decimal point are right-aligned in six characters after "= ", which explains the
// two blanks before 100.0 and the single one before 2000.0. The material is empty by default, so
// its line ends right after the colon.
const char* const kDefaultScreenHead =
    "***\r\n"
    "Ep0 =  100.0\r\n"
    "EpN = 2000.0\r\n"
    "N = 20\r\n"
    "Eo =  100.0\r\n"
    "Ef =  7.040\r\n"
    "W = 12.040\r\n"
    "Фаза рассеянной волны = 12.000\r\n"
    "Число итераций расчета интеграла = 100\r\n"
    "Обозначение материала:\r\n"
    "***\r\n"
    "   Энергия                             Коэффициент\r\n"
    "  первичных                      истинно вторичной\r\n"
    "  электронов                             эмиссии\r\n";

// Line 2 starts with a Latin K, line 8 has a no-break space before "=".
const char* const kDefaultFileHead =
    "***\r"
    "Начальная энергия первичных электронов (Ep0) =  100.0\r"
    "Kонечная энергия первичных электронов (EpN) = 2000.0\r"
    "Количество значений энергий (N) = 20\r"
    "Максимальная энергия вторичных электронов (Eo) =  100.0\r"
    "Энергия Ферми (Ef) =  7.040\r"
    "Высота потенциального барьера (W) = 12.040\r"
    "Фаза рассеянной волны = 12.000\r"
    "Задайте число итераций расчета интеграла\u00A0= 100\r"
    "Обозначение материала = \r"
    "-------------------------------------------------------------\r"
    "           Энергия                     Коэффициент           \r"
    "          первичных                 истинно вторичной        \r"
    "          электронов                     эмиссии             \r"
    "-------------------------------------------------------------\r";

TEST(ReportHead, DefaultParametersInBothTexts) {
  ReportTexts r;
  AppendReportHead(r, EmissionParams{});
  EXPECT_EQ(r.screen, W(kDefaultScreenHead));
  EXPECT_EQ(r.file, W(kDefaultFileHead));
}

TEST(ReportHead, FileBlockLookalikeCharactersAreTheRightBytes) {
  ReportTexts r;
  AppendReportHead(r, EmissionParams{});
  // The inner find stops at the CR after "***", the outer one at the end of the next line, so this
  // is the start of the line for EpN. Lines are counted from 0 here.
  const size_t line2 = r.file.find('\r', r.file.find('\r') + 1) + 1;
  EXPECT_EQ(static_cast<unsigned char>(r.file[line2]), 0x4B);  // Latin K, not Cyrillic 0xCA
  const std::string iterations = W("интеграла");
  const size_t at = r.file.find(iterations);
  ASSERT_NE(at, std::string::npos);
  // In CP1251 the no-break space is the single byte 0xA0, so it sits directly behind the word and
  // the equals sign follows one byte later.
  EXPECT_EQ(static_cast<unsigned char>(r.file[at + iterations.size()]), 0xA0);
  EXPECT_EQ(r.file[at + iterations.size() + 1], '=');
  // The screen block has a plain blank there.
  EXPECT_NE(r.screen.find(W("интеграла = 100\r\n")), std::string::npos);
}

TEST(ReportHead, ValuesAreComposedAtFullLength) {
  EmissionParams p;
  p.m_Ep0 = 5.0f;
  // Ten characters in a field of six: the width is a minimum, and in the head a longer number is
  // written whole. In a row it would be cut.
  p.m_EpN = -1234567.0f;
  p.m_N = -3;
  // Negative zero keeps its sign in the text.
  p.m_Eo = -0.0f;
  p.m_Ef = std::numeric_limits<float>::infinity();
  p.m_W = std::numeric_limits<float>::quiet_NaN();
  p.m_phase = 0.0005f;  // 0.000500000024 rounds up
  p.m_iterations = 2147483647;
  // Looks like printf directives but must come out literally; used as a format string, it would
  // read or write through arguments that do not exist.
  p.m_material = "%s %n";
  ReportTexts r;
  AppendReportHead(r, p);
  // Compares the parameter block alone, up to the table's column titles, which do not depend on
  // the parameters.
  EXPECT_EQ(r.screen.substr(0, r.screen.find(W("   Энергия"))),
            W("***\r\n"
              "Ep0 =    5.0\r\n"
              "EpN = -1234567.0\r\n"
              "N = -3\r\n"
              "Eo =   -0.0\r\n"
              "Ef =    inf\r\n"
              "W =    nan\r\n"
              "Фаза рассеянной волны =  0.001\r\n"
              "Число итераций расчета интеграла = 2147483647\r\n"
              "Обозначение материала:%s %n\r\n"
              "***\r\n"));
  EXPECT_EQ(r.file.substr(0, r.file.find(kRule)),
            W("***\r"
              "Начальная энергия первичных электронов (Ep0) =    5.0\r"
              "Kонечная энергия первичных электронов (EpN) = -1234567.0\r"
              "Количество значений энергий (N) = -3\r"
              "Максимальная энергия вторичных электронов (Eo) =   -0.0\r"
              "Энергия Ферми (Ef) =    inf\r"
              "Высота потенциального барьера (W) =    nan\r"
              "Фаза рассеянной волны =  0.001\r"
              "Задайте число итераций расчета интеграла\u00A0= 2147483647\r"
              "Обозначение материала = %s %n\r"));
}

TEST(ReportHead, LongMaterialIsWrittenWhole) {
  EmissionParams p;
  std::string material;
  // Ten characters, the tab included, repeated 60 times. The percent signs show again that the
  // material is copied and not interpreted.
  for (int k = 0; k < 60; ++k) material += "Cu 50% %d\t";  // 600 characters
  ASSERT_EQ(material.size(), 600u);
  p.m_material = material;
  ReportTexts r;
  AppendReportHead(r, p);
  EXPECT_NE(r.screen.find(W("Обозначение материала:") + material + "\r\n***\r\n"), std::string::npos);
  EXPECT_NE(r.file.find(W("Обозначение материала = ") + material + "\r" + kRule), std::string::npos);
  // The default head has an empty material, so the size must grow by exactly the 600 characters:
  // nothing cut, nothing added.
  EXPECT_EQ(r.screen.size(), W(kDefaultScreenHead).size() + 600);
  EXPECT_EQ(r.file.size(), W(kDefaultFileHead).size() + 600);
}

// The row production writes for one point: a one-point calculation without
// its head and closing rule. The single-row step must agree with it.
ReportTexts RowOf(float E, float K) {
  const ResultPoint pt{E, K};
  ReportTexts r = ComposeCalculationReport(EmissionParams{}, std::span<const ResultPoint>(&pt, 1));
  const std::string screenHead = W(kDefaultScreenHead), fileHead = W(kDefaultFileHead);
  // RowOf returns a value, so it has to make do with the EXPECT_ macros; the ASSERT_ ones leave
  // the function with a plain return.
  EXPECT_EQ(r.screen.substr(0, screenHead.size()), screenHead);
  EXPECT_EQ(r.file.substr(0, fileHead.size()), fileHead);
  EXPECT_GE(r.file.size(), fileHead.size() + kRule.size());
  r.screen.erase(0, screenHead.size());
  r.file.erase(0, fileHead.size());
  // The closing rule is taken off the file text alone, since the screen text ends with its last
  // row.
  EXPECT_EQ(r.file.substr(r.file.size() - kRule.size()), kRule);
  r.file.resize(r.file.size() - kRule.size());
  ReportTexts single;
  AppendReportRow(single, E, K);
  EXPECT_EQ(single.screen, r.screen);
  EXPECT_EQ(single.file, r.file);
  return r;
}

// A row from its two number cells, as appended.
std::string ScreenRow(const std::string& energy, const std::string& coeff, bool negative) {
  // A minus sign takes the place of one blank: 14 + 7 and 15 + 6 both make 21, so the digits and
  // the closing bar stay in their columns.
  return "    " + energy + Blanks(21) + "|" + Blanks(negative ? 14 : 15) + coeff + Blanks(17) + "|\r\n";
}
std::string FileRow(const std::string& energy, const std::string& coeff, bool negative) {
  return Blanks(7) + energy + Blanks(negative ? 26 : 27) + coeff + Blanks(15) + "\r";
}

// Written out as whole lines, without ScreenRow and FileRow, so a mistake in those helpers cannot
// hide one in the rows.
TEST(ReportRow, DefaultRowsInFull) {
  const ReportTexts first = RowOf(100.0f, -0.1172011f);
  const ReportTexts middle = RowOf(1000.0f, 0.8168926f);
  const ReportTexts last = RowOf(2000.0f, 0.5683627f);
  EXPECT_EQ(first.screen + middle.screen + last.screen,
            "    100.00                     |              -0.1172                 |\r\n"
            "    1000.0                     |               0.8169                 |\r\n"
            "    2000.0                     |               0.5684                 |\r\n");
  EXPECT_EQ(first.file + middle.file + last.file,
            "       100.00                          -0.1172               \r"
            "       1000.0                           0.8169               \r"
            "       2000.0                           0.5684               \r");
}

struct RowCase {
  float E, K;
  const char* energy;  // as appended, doubled blanks included
  const char* coeff;
  bool negative;
};

// A number is formatted to at least six characters, with three decimals for the energy and four
// for the coefficient, then cut to six, or seven for a negative coefficient. Any leading blank
// left is written twice. So 5 becomes " 5.000" and is shown as "  5.000", while 12.34567 becomes
// "12.3457" and is cut to "12.345".
TEST(ReportRow, NumberTextsAreCutAndBlanksDoubled) {
  const RowCase cases[] = {
      {5.0f, 0.5f, "  5.000", "0.5000", false},
      {50.0f, -0.25f, "50.000", "-0.2500", true},
      {123.4567f, 12.34567f, "123.45", "12.345", false},     // cut, not 123.46 / 12.346
      {1234567.0f, -12.34567f, "123456", "-12.345", true},
      {1234.5f, 0.0f, "1234.5", "0.0000", false},
      {100.0f, -0.0f, "100.00", "-0.000", false},             // -0 is not negative: six characters
      {-5.0f, 0.5f, "-5.000", "0.5000", false},
      {0.0005f, 0.00005f, "  0.001", "0.0000", false},  // the widened floats lie above and below the halves
  };
  for (const RowCase& c : cases) {
    SCOPED_TRACE(std::string(c.energy) + " / " + c.coeff);
    const ReportTexts r = RowOf(c.E, c.K);
    EXPECT_EQ(r.screen, ScreenRow(c.energy, c.coeff, c.negative));
    EXPECT_EQ(r.file, FileRow(c.energy, c.coeff, c.negative));
  }
}

// The fixed columns of a row whose energy text has no leading blank, counted
// from 0: the cells and the characters around them.
struct Column {
  size_t from, size;
  enum Kind { Blanks, Energy, Coeff, Text } kind;
  // Read for the Text kind alone; the other kinds take blanks or the case's own cells.
  const char* text;
};

// A negative coefficient starts one column earlier and is one character wider, so the columns
// after it do not move.
std::vector<Column> ScreenColumns(bool negative) {
  return {{0, 4, Column::Blanks, ""},
          {4, 6, Column::Energy, ""},
          {10, 21, Column::Blanks, ""},
          {31, 1, Column::Text, "|"},
          {32, negative ? 14u : 15u, Column::Blanks, ""},
          {negative ? 46u : 47u, negative ? 7u : 6u, Column::Coeff, ""},  // ends in column 52
          {53, 17, Column::Blanks, ""},
          {70, 3, Column::Text, "|\r\n"}};
}

// Same scheme as on screen, without bars and with a single CR at the end.
std::vector<Column> FileColumns(bool negative) {
  return {{0, 7, Column::Blanks, ""},
          {7, 6, Column::Energy, ""},
          {13, negative ? 26u : 27u, Column::Blanks, ""},
          {negative ? 39u : 40u, negative ? 7u : 6u, Column::Coeff, ""},  // ends in column 45
          {46, 15, Column::Blanks, ""},
          {61, 1, Column::Text, "\r"}};
}

void ExpectColumns(const std::string& row, const std::vector<Column>& columns, const std::string& energy,
                   const std::string& coeff) {
  const Column& end = columns.back();
  // The length is asserted first, because substr throws when a column starts beyond the end of a
  // shorter row.
  ASSERT_EQ(row.size(), end.from + end.size) << row;
  for (const Column& c : columns) {
    SCOPED_TRACE("columns " + std::to_string(c.from) + " to " + std::to_string(c.from + c.size - 1));
    const std::string expected = c.kind == Column::Blanks ? Blanks(c.size)
                                 : c.kind == Column::Energy ? energy
                                 : c.kind == Column::Coeff  ? coeff
                                                            : std::string(c.text);
    EXPECT_EQ(row.substr(c.from, c.size), expected);
  }
}

struct ColumnCase {
  float E, K;
  const char* energy;  // the cells, exactly as wide as their columns
  const char* coeff;
};

// Every row of the default sweep, and rows of infinite and NaN values, keep
// the same columns: 61 characters in the file with the coefficient ending in
// column 45, 71 on screen with it ending in column 52.
TEST(ReportRow, ColumnsHoldForEveryValue) {
  const float inf = std::numeric_limits<float>::infinity();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // Infinite and NaN values fill their cell exactly, and their leading blanks are not doubled: "
  // inf" is six characters, "   -inf" seven. A finite energy below 10 would be one character too
  // wide for this table.
  std::vector<ColumnCase> cases = {
      {50.0f, 0.5f, "50.000", "0.5000"},
      {1234567.0f, -12.34567f, "123456", "-12.345"},
      {100.0f, inf, "100.00", "   inf"},
      {100.0f, -inf, "100.00", "   -inf"},
      {100.0f, nan, "100.00", "    nan"},  // NaN counts as negative
      {100.0f, -nan, "100.00", "    nan"},
      {inf, 0.5f, "   inf", "0.5000"},
      {-inf, -0.25f, "  -inf", "-0.2500"},
      {nan, inf, "   nan", "   inf"},
      {-nan, -nan, "   nan", "    nan"},
      {-inf, -inf, "  -inf", "   -inf"},
  };
  for (const DefaultPoint& d : kDefaultRows) cases.push_back({d.pt.energy, d.pt.coeff, d.energy, d.coeff});
  for (const ColumnCase& c : cases) {
    SCOPED_TRACE(std::string(c.energy) + " / " + c.coeff);
    // Written as a negated comparison so that NaN counts as negative: NaN >= 0 is false, and so is
    // NaN < 0. Negative zero compares equal to 0 and does not count.
    const bool negative = !(c.K >= 0.0f);
    const ReportTexts r = RowOf(c.E, c.K);
    {
      SCOPED_TRACE("screen");
      ExpectColumns(r.screen, ScreenColumns(negative), c.energy, c.coeff);
    }
    {
      SCOPED_TRACE("file");
      ExpectColumns(r.file, FileColumns(negative), c.energy, c.coeff);
    }
  }
}

// What a row shows of a finite number: its first hm characters, a blank as two.
std::string Shown(const std::string& text, size_t hm) {
  std::string shown;
  // The cut comes before the doubling. The other way round, " 5.000" would grow to seven
  // characters and lose its last digit.
  for (char c : text.substr(0, hm)) shown += c == ' ' ? std::string("  ") : std::string(1, c);
  return shown;
}

// Rows are formatted by a fast path; across the whole finite float range,
// ties and subnormals included, they must show what printf-style formatting
// shows. (Infinite and NaN rows are in the column table.)
TEST(ReportRow, NumberTextsAgreeWithFixedFormattingOverTheFloatRange) {
  // Picked by hand for what sampling may miss. 0.0625 and 0.1875 lie exactly halfway at three
  // decimals, 0.03125 at four; 0.99995 and 9.9995 lie next to a carry into a new digit; the rest
  // are large powers of two, the smallest subnormals and the ends of the normal range.
  std::vector<float> values = {0.0625f, -0.0625f, 0.1875f, 0.03125f, 0.00015f, 0.99995f, 9.9995f,
                               999.9995f, 17592186044416.0f, 17592186044415.0f, 35184372088832.0f,
                               1e-45f, -1e-45f, 1.17549435e-38f, 3.4028235e38f, -3.4028235e38f};
  // Walks through the bit patterns of all floats, both signs, in about 65,500 samples. The step is
  // odd, so the low bits vary too. The counter has 64 bits because a 32-bit one would wrap around
  // and never exceed the limit.
  for (uint64_t bits = 0; bits <= 0xFFFFFFFFu; bits += 65521) {
    float v;
    const uint32_t b = static_cast<uint32_t>(bits);
    std::memcpy(&v, &b, sizeof v);
    if (std::isfinite(v)) values.push_back(v);
  }
  std::vector<ResultPoint> points;
  // The same value serves as energy and as coefficient, so one row tests it with three and with
  // four decimals.
  for (const float v : values) points.push_back({v, v});
  // The whole range as one calculation, the way production composes it.
  const ReportTexts all = ComposeCalculationReport(EmissionParams{}, points);
  std::string expected = W(kDefaultFileHead);
  for (const float v : values) {
    const bool negative = !(v >= 0.0f);
    // FormatFixed is the reference here: its result, cut and with blanks doubled by Shown, must
    // match what the composed report contains.
    expected += FileRow(Shown(FormatFixed(v, 3, 6), 6), Shown(FormatFixed(v, 4, 6), negative ? 7 : 6), negative);
  }
  expected += kRule;
  ASSERT_EQ(all.file.size(), expected.size());
  // Line by line, so that a failure names the value.
  for (size_t at = 0, line = 0; at < expected.size(); ++line) {
    const size_t cr = expected.find('\r', at);
    // The last piece is the closing rule, which has no CR, so it runs to the end of the text.
    const size_t end = cr == std::string::npos ? expected.size() : cr + 1;
    ASSERT_EQ(all.file.substr(at, end - at), expected.substr(at, end - at)) << "line " << line;
    at = end;
  }
}

// The leading blank of " 5.000" is doubled, so what follows moves right by one: the first bar
// stands at 4 + 7 + 21 = 32 instead of 31, and the file row has 63 characters instead of 62.
TEST(ReportRow, SingleDigitEnergyShiftsTheRowByOne) {
  const ReportTexts five = RowOf(5.0f, 0.5f);
  const ReportTexts fifty = RowOf(50.0f, 0.5f);
  EXPECT_EQ(five.screen.size(), fifty.screen.size() + 1);
  EXPECT_EQ(five.file.size(), fifty.file.size() + 1);
  EXPECT_EQ(five.screen[32], '|');
  EXPECT_EQ(five.file.size(), 63u);
}

TEST(ReportTail, ClosingRuleWithoutLineEndOnFileOnly) {
  ReportTexts r;
  AppendReportTail(r);
  EXPECT_EQ(r.file, kRule);
  EXPECT_EQ(r.screen, "");
}

TEST(ComposeCalculationReport, DefaultCalculation) {
  std::string screen = W(kDefaultScreenHead);
  std::string file = W(kDefaultFileHead);
  for (const DefaultPoint& d : kDefaultRows) {
    // A plain comparison will do, as the default sweep has no NaN.
    const bool negative = d.pt.coeff < 0;
    screen += ScreenRow(d.energy, d.coeff, negative);
    file += FileRow(d.energy, d.coeff, negative);
  }
  file += kRule;
  const ReportTexts r = ComposeCalculationReport(EmissionParams{}, kDefaultPoints);
  EXPECT_EQ(r.screen, screen);
  EXPECT_EQ(r.file, file);
  // A screen row is 71 characters and CR LF, 73 in all; a file row is 61 and a CR, 62 in all; the
  // last 61 are the closing rule.
  EXPECT_EQ(r.screen.size(), W(kDefaultScreenHead).size() + 20 * 73);
  EXPECT_EQ(r.file.size(), W(kDefaultFileHead).size() + 20 * 62 + 61);
  EXPECT_EQ(r.file.find('\n'), std::string::npos);
}

// An empty sweep is still a complete report: the file text gets its closing rule directly after
// the head.
TEST(ComposeCalculationReport, NoPointsGiveHeadAndTailOnly) {
  const ReportTexts r = ComposeCalculationReport(EmissionParams{}, {});
  EXPECT_EQ(r.screen, W(kDefaultScreenHead));
  EXPECT_EQ(r.file, W(kDefaultFileHead) + kRule);
}

// Rows of every width (one-digit to huge energies, negative, infinite and
// NaN coefficients), many pieces' worth of them, composed on several threads
// after text already there: the same bytes as one row after the other.
TEST(AppendCalculationReport, ThreadsWriteEachRowWhereTheRowsBeforeEndIt) {
  const float odd[] = {0.5684f, -0.25f, std::numeric_limits<float>::infinity(),
                       std::numeric_limits<float>::quiet_NaN(), 123456.0f, -0.0f, 3e38f};
  std::vector<ResultPoint> points;
  // The energies climb from -20 in steps of 0.73 and start over after 1500 points, so rows with a
  // doubled blank turn up again and again. A row's position can therefore not be had by
  // multiplying its index by a fixed width. Since 7 and 11 share no factor, each coefficient also
  // meets the factor 1e6.
  for (int k = 0; k < 30000; ++k) {
    points.push_back({static_cast<float>(k % 1500) * 0.73f - 20.0f, odd[k % 7] * (k % 11 == 0 ? 1e6f : 1.0f)});
  }
  // Text from before must survive in front of the report, which shifts every position by its
  // length.
  ReportTexts expected{"old screen\r\n", "old file\r"};
  AppendReportHead(expected, EmissionParams{});
  for (const ResultPoint& pt : points) AppendReportRow(expected, pt.energy, pt.coeff);
  AppendReportTail(expected);
  // The bytes must not depend on the thread count, so one expected text, built row by row, serves
  // for 1, 3 and 0 alike.
  for (unsigned threads : {1u, 3u, 0u}) {
    SCOPED_TRACE("threads " + std::to_string(threads));
    std::string screen = "old screen\r\n", file = "old file\r";
    ASSERT_TRUE(AppendCalculationReport(screen, file, EmissionParams{}, points, threads));
    EXPECT_EQ(screen, expected.screen);
    EXPECT_EQ(file, expected.file);
  }
}

TEST(AppendCalculationReport, CancelledLeavesBothTextsAsTheyWere) {
  std::vector<ResultPoint> points(20000, ResultPoint{100.0f, 0.5f});
  std::string screen = "screen", file = "file";
  // Set before the call, so the cancellation is already there when the work begins. The function
  // must then return false and leave no part of a head or row behind.
  const std::atomic<bool> cancel{true};
  EXPECT_FALSE(AppendCalculationReport(screen, file, EmissionParams{}, points, 4, &cancel));
  EXPECT_EQ(screen, "screen");
  EXPECT_EQ(file, "file");
}

// The tail writes no line end, so the "***" of the next head lands on the same line as the closing
// rule in the file. On screen the last row has its CR LF, and the next report starts on a fresh
// line.
TEST(ComposeCalculationReport, SecondCalculationContinuesTheClosingRule) {
  ReportTexts r;
  for (int k = 0; k < 2; ++k) {
    AppendReportHead(r, EmissionParams{});
    for (const ResultPoint& pt : kDefaultPoints) AppendReportRow(r, pt.energy, pt.coeff);
    AppendReportTail(r);
  }
  const ReportTexts once = ComposeCalculationReport(EmissionParams{}, kDefaultPoints);
  EXPECT_EQ(r.screen, once.screen + once.screen);
  EXPECT_EQ(r.file, once.file + once.file);
  EXPECT_NE(r.file.find("0.5684               \r" + kRule + "***\r"), std::string::npos);
  EXPECT_NE(r.screen.find("0.5684                 |\r\n***\r\nEp0"), std::string::npos);
}

TEST(FileReportBytes, LineFeedsBecomeCrLf) {
  EXPECT_EQ(FileReportBytes(""), "");
  // A CR is put before a line feed and nowhere else; the bare CRs that end the report's own lines
  // stay as they are.
  EXPECT_EQ(FileReportBytes("***\rCu\nAg\r---"), "***\rCu\r\nAg\r---");
  EXPECT_EQ(FileReportBytes("\n\n"), "\r\n\r\n");
  const std::string cp1251 = W("Медь");
  EXPECT_EQ(FileReportBytes(cp1251), cp1251);
}

TEST(FileReportBytes, MaterialWithLineFeedInASavedReport) {
  EmissionParams p;
  p.m_material = "Cu\nAg";
  // The report's own lines have no line feed, so the one inside the material is the single place
  // where the text grows.
  const std::string bytes = FileReportBytes(ComposeCalculationReport(p, {}).file);
  EXPECT_NE(bytes.find(W("материала = Cu\r\nAg\r")), std::string::npos);
  // Five characters of material, one CR added before its line feed, and the closing rule of 61.
  EXPECT_EQ(bytes.size(), W(kDefaultFileHead).size() + 5 + 1 + 61);
}

}  // namespace
}  // namespace zelvor
