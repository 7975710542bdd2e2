#include "report/Report.h"

#include <charconv>
#include <cmath>

#include "model/FieldText.h"
#include "text/Cp1251.h"

namespace zelvor {

namespace {

constexpr std::string_view kRule = "-------------------------------------------------------------";

// The "%6.<precision>f" text of a float widened to double, into `buf`. Rows
// are composed by the hundred thousand, so finite values skip the heap.
std::string_view RowNumberText(float value, int precision, char (&buf)[64], std::string& slow) {
  const double v = value;
  if (!std::isfinite(v)) {
    slow = FormatFixed(v, precision, 6);
    return slow;
  }
  // A float is below 2^128, so at most 39 integer digits, a sign, a point and the decimals.
  char digits[56];
  const auto r = std::to_chars(digits, digits + sizeof digits, v, std::chars_format::fixed, precision);
  const size_t n = static_cast<size_t>(r.ptr - digits);
  const size_t pad = n < 6 ? 6 - n : 0;
  for (size_t k = 0; k < pad; ++k) buf[k] = ' ';
  for (size_t k = 0; k < n; ++k) buf[pad + k] = digits[k];
  return std::string_view(buf, pad + n);
}

void AppendBlanks(std::string& s, size_t n) { s.append(n, ' '); }

void AppendOut(std::string& report, std::string_view str, int hm) {
  if (hm <= 0) return;
  const size_t n = std::min(str.size(), static_cast<size_t>(hm));
  for (size_t ad = 0; ad < n; ++ad) {
    if (str[ad] == ' ') report.append(2, ' ');
    else report.push_back(str[ad]);
  }
}

std::string Float1(float v) { return FormatFixed(v, 1, 6); }
std::string Float3(float v) { return FormatFixed(v, 3, 6); }
std::string Int(int32_t v) { return ShowIntField(v); }

const std::string& L(const char* utf8) { return Cp1251Literal(utf8); }

std::string ScreenParameterBlock(const EmissionParams& p) {
  std::string s;
  s.reserve(300 + p.m_material.size());
  s += "Ep0 = " + Float1(p.m_Ep0) + "\r\n";
  s += "EpN = " + Float1(p.m_EpN) + "\r\n";
  s += "N = " + Int(p.m_N) + "\r\n";
  s += "Eo = " + Float1(p.m_Eo) + "\r\n";
  s += "Ef = " + Float3(p.m_Ef) + "\r\n";
  s += "W = " + Float3(p.m_W) + "\r\n";
  s += L("Фаза рассеянной волны = ") + Float3(p.m_phase) + "\r\n";
  s += L("Число итераций расчета интеграла = ") + Int(p.m_iterations) + "\r\n";
  s += L("Обозначение материала:");
  s += p.m_material;
  s += "\r\n***\r\n";
  return s;
}

std::string FileParameterBlock(const EmissionParams& p) {
  std::string s;
  s.reserve(500 + p.m_material.size());
  s += L("Начальная энергия первичных электронов (Ep0) = ") + Float1(p.m_Ep0) + "\r";
  // The first letter is the Latin K.
  s += L("Kонечная энергия первичных электронов (EpN) = ") + Float1(p.m_EpN) + "\r";
  s += L("Количество значений энергий (N) = ") + Int(p.m_N) + "\r";
  s += L("Максимальная энергия вторичных электронов (Eo) = ") + Float1(p.m_Eo) + "\r";
  s += L("Энергия Ферми (Ef) = ") + Float3(p.m_Ef) + "\r";
  s += L("Высота потенциального барьера (W) = ") + Float3(p.m_W) + "\r";
  s += L("Фаза рассеянной волны = ") + Float3(p.m_phase) + "\r";
  // A no-break space between "интеграла" and "=".
  s += L("Задайте число итераций расчета интеграла\u00A0= ") + Int(p.m_iterations) + "\r";
  s += L("Обозначение материала = ");
  s += p.m_material;
  s += "\r";
  return s;
}

}  // namespace

void Out(std::string& screenReport, std::string_view str, int hm) { AppendOut(screenReport, str, hm); }

void OutS(std::string& fileReport, std::string_view str, int hm) { AppendOut(fileReport, str, hm); }

void AppendReportHead(ReportTexts& r, const EmissionParams& p) {
  r.screen += "***\r\n";
  r.screen += ScreenParameterBlock(p);
  r.screen += L("   Энергия                             Коэффициент\r\n");
  r.screen += L("  первичных                      истинно вторичной\r\n");
  r.screen += L("  электронов                             эмиссии\r\n");

  r.file += "***\r";
  r.file += FileParameterBlock(p);
  r.file += kRule;
  r.file += '\r';
  r.file += L("           Энергия                     Коэффициент           \r");
  r.file += L("          первичных                 истинно вторичной        \r");
  r.file += L("          электронов                     эмиссии             \r");
  r.file += kRule;
  r.file += '\r';
}

void AppendReportRow(ReportTexts& r, float Ep, float K) {
  // NaN counts as negative, -0 does not.
  const bool negative = !(K >= 0.0f);
  char energyBuf[64], coeffBuf[64];
  std::string energySlow, coeffSlow;
  const std::string_view energy = RowNumberText(Ep, 3, energyBuf, energySlow);
  const std::string_view coeff = RowNumberText(K, 4, coeffBuf, coeffSlow);
  const int n = negative ? 7 : 6;

  AppendBlanks(r.screen, 4);
  AppendBlanks(r.file, 7);
  Out(r.screen, energy, 6);
  OutS(r.file, energy, 6);
  r.screen += negative ? "                     |              " : "                     |               ";
  AppendBlanks(r.file, negative ? 26 : 27);
  Out(r.screen, coeff, n);
  OutS(r.file, coeff, n);
  r.file += "               \r";
  r.screen += "                 |\r\n";
}

void AppendReportTail(ReportTexts& r) { r.file += kRule; }

ReportTexts ComposeCalculationReport(const EmissionParams& p, std::span<const ResultPoint> points) {
  ReportTexts r;
  AppendReportHead(r, p);
  // A row takes at most 71 + 2 screen and 62 + 1 file bytes (doubled blanks
  // included) for finite numbers; reserving once keeps the loop allocation-free.
  r.screen.reserve(r.screen.size() + points.size() * 80);
  r.file.reserve(r.file.size() + points.size() * 70 + kRule.size());
  for (const ResultPoint& pt : points) AppendReportRow(r, pt.energy, pt.coeff);
  AppendReportTail(r);
  return r;
}

std::string FileReportBytes(std::string_view fileReport) {
  std::string bytes;
  size_t lf = 0;
  for (char c : fileReport) lf += c == '\n';
  bytes.reserve(fileReport.size() + lf);
  for (char c : fileReport) {
    if (c == '\n') bytes += '\r';
    bytes += c;
  }
  return bytes;
}

}  // namespace zelvor
