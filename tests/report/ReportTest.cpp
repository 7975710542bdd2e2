#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "model/FieldText.h"
#include "report/Report.h"
#include "text/Cp1251.h"

namespace zelvor {
namespace {

// Expected texts are written in UTF-8 here and compared as CP1251 bytes.
std::string W(const char* utf8) { return Utf8ToCp1251(utf8); }
std::string Blanks(size_t n) { return std::string(n, ' '); }
const std::string kRule(61, '-');

// The coefficients of the default sweep, 100 … 2000.
const std::vector<ResultPoint> kDefaultPoints = {
    {100, -0.1172011f}, {200, 0.1357638f},  {300, 0.6401339f},  {400, 0.8388941f},
    {500, 0.9067128f},  {600, 0.9180084f},  {700, 0.9039479f},  {800, 0.8785264f},
    {900, 0.8484120f},  {1000, 0.8168926f}, {1100, 0.7856289f}, {1200, 0.7554393f},
    {1300, 0.7267042f}, {1400, 0.6995720f}, {1500, 0.6740605f}, {1600, 0.6501233f},
    {1700, 0.6276816f}, {1800, 0.6066397f}, {1900, 0.5868990f}, {2000, 0.5683627f},
};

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
  const size_t line2 = r.file.find('\r', r.file.find('\r') + 1) + 1;
  EXPECT_EQ(static_cast<unsigned char>(r.file[line2]), 0x4B);  // Latin K, not Cyrillic 0xCA
  const std::string iterations = W("интеграла");
  const size_t at = r.file.find(iterations);
  ASSERT_NE(at, std::string::npos);
  EXPECT_EQ(static_cast<unsigned char>(r.file[at + iterations.size()]), 0xA0);
  EXPECT_EQ(r.file[at + iterations.size() + 1], '=');
  // The screen block has a plain blank there.
  EXPECT_NE(r.screen.find(W("интеграла = 100\r\n")), std::string::npos);
}

TEST(ReportHead, ValuesAreComposedAtFullLength) {
  EmissionParams p;
  p.m_Ep0 = 5.0f;
  p.m_EpN = -1234567.0f;
  p.m_N = -3;
  p.m_Eo = -0.0f;
  p.m_Ef = std::numeric_limits<float>::infinity();
  p.m_W = std::numeric_limits<float>::quiet_NaN();
  p.m_phase = 0.0005f;  // 0.000500000024 rounds up
  p.m_iterations = 2147483647;
  p.m_material = "%s %n";
  ReportTexts r;
  AppendReportHead(r, p);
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
  for (int k = 0; k < 60; ++k) material += "Cu 50% %d\t";  // 600 characters
  ASSERT_EQ(material.size(), 600u);
  p.m_material = material;
  ReportTexts r;
  AppendReportHead(r, p);
  EXPECT_NE(r.screen.find(W("Обозначение материала:") + material + "\r\n***\r\n"), std::string::npos);
  EXPECT_NE(r.file.find(W("Обозначение материала = ") + material + "\r" + kRule), std::string::npos);
  EXPECT_EQ(r.screen.size(), W(kDefaultScreenHead).size() + 600);
  EXPECT_EQ(r.file.size(), W(kDefaultFileHead).size() + 600);
}

TEST(ReportRow, DefaultRowsInFull) {
  ReportTexts r;
  AppendReportRow(r, 100.0f, -0.1172011f);
  AppendReportRow(r, 1000.0f, 0.8168926f);
  AppendReportRow(r, 2000.0f, 0.5683627f);
  EXPECT_EQ(r.screen,
            "    100.00                     |              -0.1172                 |\r\n"
            "    1000.0                     |               0.8169                 |\r\n"
            "    2000.0                     |               0.5684                 |\r\n");
  EXPECT_EQ(r.file,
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

TEST(ReportRow, NumberTextsAreCutAndBlanksDoubled) {
  const float inf = std::numeric_limits<float>::infinity();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const RowCase cases[] = {
      {5.0f, 0.5f, "  5.000", "0.5000", false},
      {50.0f, -0.25f, "50.000", "-0.2500", true},
      {123.4567f, 12.34567f, "123.45", "12.345", false},     // cut, not 123.46 / 12.346
      {1234567.0f, -12.34567f, "123456", "-12.345", true},
      {1234.5f, 0.0f, "1234.5", "0.0000", false},
      {100.0f, -0.0f, "100.00", "-0.000", false},             // -0 is not negative: six characters
      {100.0f, nan, "100.00", "      nan", true},            // NaN counts as negative
      {100.0f, -nan, "100.00", "      nan", true},
      {100.0f, inf, "100.00", "      inf", false},
      {100.0f, -inf, "100.00", "    -inf", true},
      {inf, 0.5f, "      inf", "0.5000", false},
      {-inf, 0.5f, "    -inf", "0.5000", false},
      {-5.0f, 0.5f, "-5.000", "0.5000", false},
      {0.0005f, 0.00005f, "  0.001", "0.0000", false},  // the widened floats lie above and below the halves
  };
  for (const RowCase& c : cases) {
    SCOPED_TRACE(std::string(c.energy) + " / " + c.coeff);
    ReportTexts r;
    AppendReportRow(r, c.E, c.K);
    EXPECT_EQ(r.screen, "    " + std::string(c.energy) + Blanks(21) + "|" +
                            Blanks(c.negative ? 14 : 15) + c.coeff + Blanks(17) + "|\r\n");
    EXPECT_EQ(r.file, Blanks(7) + c.energy + Blanks(c.negative ? 26 : 27) + c.coeff +
                          Blanks(15) + "\r");
  }
}

// What a row shows of a number: its first hm characters, a blank as two.
std::string Shown(const std::string& text, size_t hm) {
  std::string shown;
  for (char c : text.substr(0, hm)) shown += c == ' ' ? std::string("  ") : std::string(1, c);
  return shown;
}

// Rows are formatted by a fast path; across the whole float range, ties and
// subnormals included, they must show what printf-style formatting shows.
TEST(ReportRow, NumberTextsAgreeWithFixedFormattingOverTheFloatRange) {
  std::vector<float> values = {0.0625f, -0.0625f, 0.1875f, 0.03125f, 0.00015f, 0.99995f, 9.9995f,
                               999.9995f, 17592186044416.0f, 17592186044415.0f, 35184372088832.0f,
                               1e-45f, -1e-45f, 1.17549435e-38f, 3.4028235e38f, -3.4028235e38f};
  for (uint64_t bits = 0; bits <= 0xFFFFFFFFu; bits += 65521) {
    float v;
    const uint32_t b = static_cast<uint32_t>(bits);
    std::memcpy(&v, &b, sizeof v);
    values.push_back(v);
  }
  for (const float v : values) {
    SCOPED_TRACE(v);
    ReportTexts r;
    AppendReportRow(r, v, v);
    const bool negative = !(v >= 0.0f);
    const std::string energy = Shown(FormatFixed(v, 3, 6), 6);
    const std::string coeff = Shown(FormatFixed(v, 4, 6), negative ? 7 : 6);
    ASSERT_EQ(r.file, Blanks(7) + energy + Blanks(negative ? 26 : 27) + coeff + Blanks(15) + "\r");
  }
}

TEST(ReportRow, ColumnsHoldForEveryDefaultPoint) {
  for (const ResultPoint& pt : kDefaultPoints) {
    SCOPED_TRACE(pt.energy);
    ReportTexts r;
    AppendReportRow(r, pt.energy, pt.coeff);
    ASSERT_EQ(r.screen.size(), 73u);
    EXPECT_EQ(r.screen.substr(0, 4), Blanks(4));
    EXPECT_EQ(r.screen.substr(10, 21), Blanks(21));
    EXPECT_EQ(r.screen[31], '|');
    EXPECT_EQ(r.screen[46], pt.coeff < 0 ? '-' : ' ');
    EXPECT_NE(r.screen[52], ' ');
    EXPECT_EQ(r.screen.substr(53, 17), Blanks(17));
    EXPECT_EQ(r.screen.substr(70), "|\r\n");

    ASSERT_EQ(r.file.size(), 62u);
    EXPECT_EQ(r.file.substr(0, 7), Blanks(7));
    EXPECT_EQ(r.file[39], pt.coeff < 0 ? '-' : ' ');
    EXPECT_NE(r.file[45], ' ');
    EXPECT_EQ(r.file.substr(46), Blanks(15) + "\r");
  }
}

TEST(ReportRow, SingleDigitEnergyShiftsTheRowByOne) {
  ReportTexts five, fifty;
  AppendReportRow(five, 5.0f, 0.5f);
  AppendReportRow(fifty, 50.0f, 0.5f);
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
  const ReportTexts r = ComposeCalculationReport(EmissionParams{}, kDefaultPoints);
  const std::string screenHead = W(kDefaultScreenHead);
  const std::string fileHead = W(kDefaultFileHead);
  ASSERT_EQ(r.screen.size(), screenHead.size() + 20 * 73);
  ASSERT_EQ(r.file.size(), fileHead.size() + 20 * 62 + 61);
  EXPECT_EQ(r.screen.substr(0, screenHead.size()), screenHead);
  EXPECT_EQ(r.file.substr(0, fileHead.size()), fileHead);
  EXPECT_EQ(r.screen.substr(screenHead.size() + 73),
            r.screen.substr(screenHead.size() + 73, 73 * 18) +
                "    2000.0                     |               0.5684                 |\r\n");
  EXPECT_EQ(r.screen.substr(screenHead.size() + 73, 73),
            "    200.00                     |               0.1358                 |\r\n");
  EXPECT_EQ(r.file.substr(fileHead.size() + 62 * 19),
            "       2000.0                           0.5684               \r" + kRule);
  EXPECT_EQ(r.screen.find('\n', screenHead.size()) - screenHead.size(), 72u);
  EXPECT_EQ(r.file.find('\n'), std::string::npos);
}

TEST(ComposeCalculationReport, NoPointsGiveHeadAndTailOnly) {
  const ReportTexts r = ComposeCalculationReport(EmissionParams{}, {});
  EXPECT_EQ(r.screen, W(kDefaultScreenHead));
  EXPECT_EQ(r.file, W(kDefaultFileHead) + kRule);
}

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

struct OutCase {
  const char* str;
  int hm;
  const char* appended;
};

TEST(Out, TakesHmCharactersDoublingBlanks) {
  const OutCase cases[] = {
      {" 5.000", 6, "  5.000"}, {"ab c", 4, "ab  c"}, {"abc", 2, "ab"},
      {"ab", 5, "ab"},          {"  ", 1, "  "},      {"a\tb", 3, "a\tb"},  // only the blank doubles
      {"abc", 0, ""},           {"abc", -1, ""},
  };
  for (const OutCase& c : cases) {
    SCOPED_TRACE(c.str);
    std::string screen = "x", file = "y";
    Out(screen, c.str, c.hm);
    OutS(file, c.str, c.hm);
    EXPECT_EQ(screen, std::string("x") + c.appended);
    EXPECT_EQ(file, std::string("y") + c.appended);
  }
}

TEST(Out, ReadsNothingPastTheView) {
  const std::string backing = "12 4567";
  std::string screen;
  Out(screen, std::string_view(backing).substr(0, 2), 7);
  EXPECT_EQ(screen, "12");
}

TEST(FileReportBytes, LineFeedsBecomeCrLf) {
  EXPECT_EQ(FileReportBytes(""), "");
  EXPECT_EQ(FileReportBytes("***\rCu\nAg\r---"), "***\rCu\r\nAg\r---");
  EXPECT_EQ(FileReportBytes("\n\n"), "\r\n\r\n");
  const std::string cp1251 = W("Медь");
  EXPECT_EQ(FileReportBytes(cp1251), cp1251);
}

TEST(FileReportBytes, MaterialWithLineFeedInASavedReport) {
  EmissionParams p;
  p.m_material = "Cu\nAg";
  const std::string bytes = FileReportBytes(ComposeCalculationReport(p, {}).file);
  EXPECT_NE(bytes.find(W("материала = Cu\r\nAg\r")), std::string::npos);
  EXPECT_EQ(bytes.size(), W(kDefaultFileHead).size() + 5 + 1 + 61);
}

}  // namespace
}  // namespace zelvor
