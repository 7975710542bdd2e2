#include "platform/WidgetText.h"

#include <array>

#include "text/Cp1251.h"

namespace zelvor {
namespace {

constexpr char16_t kLoneCr = u'\u240D';
constexpr char16_t kLoneLf = u'\u240A';
constexpr char16_t kLineSeparator = u'\u2028';

// Every byte's character, taken once from the code page's own conversion.
const std::array<char16_t, 256>& Cp1251Table() {
  static const std::array<char16_t, 256> table = [] {
    std::array<char16_t, 256> t{};
    for (int b = 0; b < 256; ++b) {
      const char byte = static_cast<char>(b);
      const QString c = FromUtf8(Cp1251ToUtf8(std::string_view(&byte, 1)));
      t[static_cast<size_t>(b)] = c.isEmpty() ? u'\uFFFD' : c.front().unicode();
    }
    return t;
  }();
  return table;
}

}  // namespace

QString ToWidgetText(std::string_view cp1251) { return FromUtf8(Cp1251ToUtf8(cp1251)); }

std::string FromWidgetText(const QString& text) { return Utf8ToCp1251(text.toStdString()); }

QString ToReportAreaText(std::string_view cp1251, int& breaksInLastBlock) {
  const std::array<char16_t, 256>& table = Cp1251Table();
  QString out(static_cast<qsizetype>(cp1251.size()), Qt::Uninitialized);
  char16_t* o = reinterpret_cast<char16_t*>(out.data());
  char16_t* const begin = o;
  const size_t n = cp1251.size();
  for (size_t i = 0; i < n; ++i) {
    const unsigned char c = static_cast<unsigned char>(cp1251[i]);
    if (c == '\r') {
      if (i + 1 < n && cp1251[i + 1] == '\n') {
        if (breaksInLastBlock + 1 < kReportLinesPerBlock) {
          *o++ = kLineSeparator;
          ++breaksInLastBlock;
        } else {
          *o++ = u'\n';
          breaksInLastBlock = 0;
        }
        ++i;
      } else {
        *o++ = kLoneCr;
      }
    } else if (c == '\n') {
      *o++ = kLoneLf;
    } else {
      *o++ = table[c];
    }
  }
  out.truncate(o - begin);
  return out;
}

std::string FromReportAreaText(const QString& raw) {
  QString t;
  t.reserve(raw.size() + raw.size() / 32);
  for (const QChar c : raw) {
    const char16_t u = c.unicode();
    if (u == u'\n' || u == 0x2029 || u == kLineSeparator) {
      t += u'\r';
      t += u'\n';
    } else if (u == kLoneCr) {
      t += u'\r';
    } else if (u == kLoneLf) {
      t += u'\n';
    } else {
      t += c;
    }
  }
  return FromWidgetText(t);
}

}  // namespace zelvor
