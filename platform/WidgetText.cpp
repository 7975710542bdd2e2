#include "platform/WidgetText.h"

#include "text/Cp1251.h"

namespace zelvor {
namespace {

constexpr char16_t kLoneCr = u'\u240D';
constexpr char16_t kLoneLf = u'\u240A';

}  // namespace

QString ToWidgetText(std::string_view cp1251) { return FromUtf8(Cp1251ToUtf8(cp1251)); }

std::string FromWidgetText(const QString& text) { return Utf8ToCp1251(text.toStdString()); }

QString ToReportAreaText(std::string_view cp1251) {
  const QString all = ToWidgetText(cp1251);
  QString out;
  out.reserve(all.size());
  for (qsizetype i = 0; i < all.size(); ++i) {
    const QChar c = all[i];
    if (c == u'\r') {
      if (i + 1 < all.size() && all[i + 1] == u'\n') {
        out += u'\n';
        ++i;
      } else {
        out += QChar(kLoneCr);
      }
    } else if (c == u'\n') {
      out += QChar(kLoneLf);
    } else {
      out += c;
    }
  }
  return out;
}

std::string FromReportAreaText(const QString& raw) {
  QString t;
  t.reserve(raw.size() + raw.size() / 32);
  for (const QChar c : raw) {
    const char16_t u = c.unicode();
    if (u == u'\n' || u == 0x2029 || u == 0x2028) {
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
