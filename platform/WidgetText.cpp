/*
 * Converts between CP1251 bytes and the UTF-16 text of the widgets. The plain pair of functions
 * goes through UTF-8, while the report area pair uses two lookup tables, built on first use and
 * kept for the life of the process, so that large texts convert in one pass. The byte table is
 * built from the character table, and the line break handling of the two report functions must
 * stay in step for a text to survive the round trip.
 */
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

// Each character's byte, where the code page has one that converts back to
// it (not U+FFFD, which 0x98 shows as); 0: none, the byte is '?'.
const std::array<unsigned char, 0x10000>& Cp1251Bytes() {
  static const std::array<unsigned char, 0x10000> bytes = [] {
    std::array<unsigned char, 0x10000> b{};
    const std::array<char16_t, 256>& table = Cp1251Table();
    // Starts at 1 because 0 marks a missing entry; FromReportAreaText handles the NUL character
    // before it looks here.
    for (int c = 1; c < 256; ++c) {
      const QString ch = QString(QChar(table[static_cast<size_t>(c)]));
      if (Utf8ToCp1251(ch.toStdString()) == std::string(1, static_cast<char>(c))) b[table[static_cast<size_t>(c)]] = static_cast<unsigned char>(c);
    }
    return b;
  }();
  return bytes;
}

}  // namespace

QString ToWidgetText(std::string_view cp1251) { return FromUtf8(Cp1251ToUtf8(cp1251)); }

std::string FromWidgetText(const QString& text) { return Utf8ToCp1251(text.toStdString()); }

QString ToReportAreaText(std::string_view cp1251, int& breaksInLastBlock) {
  const std::array<char16_t, 256>& table = Cp1251Table();
  // One unit per byte is enough room: CR LF shrinks to one unit and any other byte gives one. The
  // final truncate cuts the unused tail.
  QString out(static_cast<qsizetype>(cp1251.size()), Qt::Uninitialized);
  char16_t* o = reinterpret_cast<char16_t*>(out.data());
  char16_t* const begin = o;
  const size_t n = cp1251.size();
  for (size_t i = 0; i < n; ++i) {
    const unsigned char c = static_cast<unsigned char>(cp1251[i]);
    if (c == '\r') {
      if (i + 1 < n && cp1251[i + 1] == '\n') {
        // With 32 lines to a block, the counter climbs from 0 to 31 over 31 line separators; the
        // next break is '\n' and resets it.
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
  const std::array<unsigned char, 0x10000>& bytes = Cp1251Bytes();
  std::string out;
  // Line breaks grow from one unit to two bytes, so the spare 1/32 covers text averaging 32 units
  // a line, breaks included.
  out.reserve(static_cast<size_t>(raw.size()) + static_cast<size_t>(raw.size()) / 32);
  const char16_t* p = reinterpret_cast<const char16_t*>(raw.constData());
  const char16_t* const end = p + raw.size();
  for (; p < end; ++p) {
    const char16_t u = *p;
    if (u == u'\n' || u == 0x2029 || u == kLineSeparator) {
      out += "\r\n";
    } else if (u == kLoneCr) {
      out += '\r';
    } else if (u == kLoneLf) {
      out += '\n';
    } else if (u == 0) {
      out += '\0';
    } else if (const unsigned char b = bytes[u]) {
      out += static_cast<char>(b);
    } else {
      // A character the code page cannot hold is one '?', also when it takes two UTF-16 units.
      if (QChar::isHighSurrogate(u) && p + 1 < end && QChar::isLowSurrogate(p[1])) ++p;
      out += '?';
    }
  }
  return out;
}

}  // namespace zelvor
