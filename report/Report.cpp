#include "report/Report.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <optional>
#include <thread>
#include <vector>

#include "base/Pages.h"
#include "base/ThreadTeam.h"
#include "text/Cp1251.h"
#include "text/FieldText.h"

namespace zelvor {

namespace {

constexpr std::string_view kRule = "-------------------------------------------------------------";

// The digits of |value| * 10^precision rounded half to even, as printf rounds
// the exact binary value; false when the value is too large for 64 bits.
bool ScaledDigits(float value, int precision, uint64_t& q) {
  uint32_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  const uint32_t biased = (bits >> 23) & 0xFF;
  const uint64_t m = (bits & 0x7FFFFF) | (biased ? 1u << 23 : 0u);
  const int e = biased ? static_cast<int>(biased) - 150 : -149;  // value = m * 2^e
  const uint64_t scale = precision == 3 ? 1000 : 10000;
  if (e >= 0) {
    if (e > 20) return false;  // beyond 2^44 the product could overflow
    q = (m << e) * scale;
    return true;
  }
  const uint64_t num = m * scale;  // below 2^38
  const int shift = -e;
  if (shift > 40) {  // num is less than half of 2^shift
    q = 0;
    return true;
  }
  q = num >> shift;
  const uint64_t rem = num & ((uint64_t{1} << shift) - 1);
  const uint64_t half = uint64_t{1} << (shift - 1);
  if (rem > half || (rem == half && (q & 1))) ++q;
  return true;
}

// The "%6.<precision>f" text (precision 3 or 4) of a finite float widened to
// double, into `buf`. Rows are composed by the hundred thousand, so common
// values are formatted by integer arithmetic on the stack; the rest goes the
// general way.
std::string_view RowNumberText(float value, int precision, char (&buf)[64], std::string& slow) {
  uint64_t q = 0;
  if (!ScaledDigits(value, precision, q)) {
    slow = FormatFixed(value, precision, 6);
    return slow;
  }
  // Written backwards from the end of `buf`: at most 14 integer digits, a
  // point, 4 decimals and a sign, then the blanks that make it 6 wide.
  const uint64_t scale = precision == 3 ? 1000 : 10000;
  char* const end = buf + sizeof buf;
  char* at = end;
  uint64_t frac = q % scale;
  for (int k = 0; k < precision; ++k, frac /= 10) *--at = static_cast<char>('0' + frac % 10);
  *--at = '.';
  uint64_t whole = q / scale;
  do {
    *--at = static_cast<char>('0' + whole % 10);
    whole /= 10;
  } while (whole);
  if (std::signbit(value)) *--at = '-';
  while (end - at < 6) *--at = ' ';
  return std::string_view(at, static_cast<size_t>(end - at));
}

// A number's cell of a row, hm characters of its text with every blank
// doubled. An infinite or NaN text is instead right-aligned in exactly hm
// columns, so that such a row keeps every column of the table.
char* PutNumber(char* at, float value, int precision, int hm) {
  if (!std::isfinite(value)) {
    const std::string text = FormatFixed(value, precision, hm);
    std::memcpy(at, text.data(), text.size());
    return at + text.size();
  }
  char buf[64];
  std::string slow;
  const std::string_view str = RowNumberText(value, precision, buf, slow);
  const size_t n = std::min(str.size(), static_cast<size_t>(hm));
  for (size_t ad = 0; ad < n; ++ad) {
    if (str[ad] == ' ') *at++ = ' ';
    *at++ = str[ad];
  }
  return at;
}

std::string Float1(float v) { return FormatFixed(v, 1, 6); }
std::string Float3(float v) { return FormatFixed(v, 3, 6); }
std::string Int(int32_t v) { return ShowIntField(v); }

const std::string& L(Utf8Literal utf8) { return Cp1251Literal(utf8); }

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

// The longest rows: a number text of 6 characters doubled to 12 and one of 7
// doubled to 14, around the fixed blanks and bars.
constexpr size_t kMaxScreenRow = 88;
constexpr size_t kMaxFileRow = 76;

template <size_t N>
char* PutText(char* at, const char (&text)[N]) {
  std::memcpy(at, text, N - 1);
  return at + (N - 1);
}

// Writes one row of each text at `s` and `f` and moves them past it.
void PutRow(char*& s, char*& f, float Ep, float K) {
  // NaN counts as negative, -0 does not.
  const bool negative = !(K >= 0.0f);
  const int hm = negative ? 7 : 6;
  s = PutText(s, "    ");
  f = PutText(f, "       ");
  s = PutNumber(s, Ep, 3, 6);
  f = PutNumber(f, Ep, 3, 6);
  if (negative) {
    s = PutText(s, "                     |              ");
    f = PutText(f, "                          ");
  } else {
    s = PutText(s, "                     |               ");
    f = PutText(f, "                           ");
  }
  s = PutNumber(s, K, 4, hm);
  f = PutNumber(f, K, 4, hm);
  f = PutText(f, "               \r");
  s = PutText(s, "                 |\r\n");
}

}  // namespace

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
  char screen[kMaxScreenRow], file[kMaxFileRow];
  char* s = screen;
  char* f = file;
  PutRow(s, f, Ep, K);
  r.screen.append(screen, static_cast<size_t>(s - screen));
  r.file.append(file, static_cast<size_t>(f - file));
}

void AppendReportTail(ReportTexts& r) { r.file += kRule; }

namespace {

constexpr size_t kRowsPerPiece = 8192;  // rows one task composes

struct Bytes {
  size_t screen = 0, file = 0;
};

// What the rows take in each text, found by writing them to the stack.
Bytes MeasureRows(std::span<const ResultPoint> rows) {
  Bytes n;
  char screen[kMaxScreenRow], file[kMaxFileRow];
  for (const ResultPoint& pt : rows) {
    char* s = screen;
    char* f = file;
    PutRow(s, f, pt.energy, pt.coeff);
    n.screen += static_cast<size_t>(s - screen);
    n.file += static_cast<size_t>(f - file);
  }
  return n;
}

// The pages of a long stretch of fresh room, mapped a few threads at once:
// one thread alone maps them slower than the rows are written.
void MapPages(char* p, size_t bytes) {
  constexpr size_t kAtOnce = 4;  // more contend in the system and gain nothing
  constexpr size_t kWorthIt = size_t{8} << 20;
  if (bytes < kWorthIt) return;
  RunInParts(kAtOnce, [&](size_t k) {
    MapPagesNow(p + bytes * k / kAtOnce, bytes * (k + 1) / kAtOnce - bytes * k / kAtOnce);
  });
}

// Room for `more` bytes, growing by at least half, so that a text grown by k
// calculations is not copied k times, and by an eighth more than it needs, so
// that the form reading back a lightly edited report does not copy it all
// into fresh memory. Keeps the text if it throws.
void MakeRoom(std::string& text, size_t more) {
  const size_t need = text.size() + more;
  if (need <= text.capacity()) return;
  text.reserve(std::max(need + need / 8, text.capacity() + text.capacity() / 2));
  MapPages(text.data() + text.size(), text.capacity() - text.size());
}

}  // namespace

bool AppendCalculationReport(std::string& screen, std::string& file, const EmissionParams& p,
                             std::span<const ResultPoint> points, unsigned threads,
                             const std::atomic<bool>* cancel) {
  ReportTexts head;
  AppendReportHead(head, p);
  const size_t pieces = (points.size() + kRowsPerPiece - 1) / kRowsPerPiece;
  auto piece = [&](size_t k) {
    return points.subspan(k * kRowsPerPiece, std::min(kRowsPerPiece, points.size() - k * kRowsPerPiece));
  };
  if (threads == 0) threads = UsableCores();
  std::optional<ThreadTeam> team;
  if (pieces > 1 && threads > 1) team.emplace(static_cast<unsigned>(std::min<size_t>(threads, pieces)));
  auto run = [&](const std::function<void(size_t)>& task) {
    if (team) {
      team->Run(pieces, task);
    } else {
      for (size_t k = 0; k < pieces; ++k) task(k);
    }
  };
  // Each piece's place comes from the sizes of those before it: the rows are
  // written straight into the texts, each once, in parallel.
  std::vector<Bytes> at(pieces + 1);
  run([&](size_t k) {
    if (!Cancelled(cancel)) at[k + 1] = MeasureRows(piece(k));
  });
  if (Cancelled(cancel)) return false;
  for (size_t k = 0; k < pieces; ++k) {
    at[k + 1].screen += at[k].screen;
    at[k + 1].file += at[k].file;
  }
  const size_t screenMore = head.screen.size() + at[pieces].screen;
  const size_t fileMore = head.file.size() + at[pieces].file + kRule.size();
  // What can fail for lack of memory happens before either text changes.
  MakeRoom(screen, screenMore);
  MakeRoom(file, fileMore);
  const size_t screenBefore = screen.size(), fileBefore = file.size();
  screen.resize(screenBefore + screenMore);
  file.resize(fileBefore + fileMore);
  char* const s0 = screen.data() + screenBefore;
  char* const f0 = file.data() + fileBefore;
  std::memcpy(s0, head.screen.data(), head.screen.size());
  std::memcpy(f0, head.file.data(), head.file.size());
  run([&](size_t k) {
    if (Cancelled(cancel)) return;
    char* s = s0 + head.screen.size() + at[k].screen;
    char* f = f0 + head.file.size() + at[k].file;
    for (const ResultPoint& pt : piece(k)) PutRow(s, f, pt.energy, pt.coeff);
  });
  std::memcpy(f0 + fileMore - kRule.size(), kRule.data(), kRule.size());
  if (Cancelled(cancel)) {
    screen.resize(screenBefore);
    file.resize(fileBefore);
    return false;
  }
  return true;
}

ReportTexts ComposeCalculationReport(const EmissionParams& p, std::span<const ResultPoint> points,
                                     unsigned threads) {
  ReportTexts r;
  AppendCalculationReport(r.screen, r.file, p, points, threads);
  return r;
}

std::string FileReportBytes(std::string_view fileReport) {
  std::string bytes;
  size_t lf = 0;
  for (size_t at = fileReport.find('\n'); at != std::string_view::npos; at = fileReport.find('\n', at + 1))
    ++lf;
  bytes.reserve(fileReport.size() + lf);
  size_t from = 0;
  for (size_t at = fileReport.find('\n'); at != std::string_view::npos; at = fileReport.find('\n', from)) {
    bytes.append(fileReport.substr(from, at - from));
    bytes += "\r\n";
    from = at + 1;
  }
  bytes.append(fileReport.substr(from));
  return bytes;
}

}  // namespace zelvor
