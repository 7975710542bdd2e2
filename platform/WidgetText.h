#pragma once
// The one place where the program's CP1251 bytes meet the widgets' Unicode.
// Characters CP1251 cannot hold come back as '?'.
#include <QString>
#include <string>
#include <string_view>

namespace zelvor {

QString ToWidgetText(std::string_view cp1251);
std::string FromWidgetText(const QString& text);

// The report area holds one paragraph per line. Its member ends lines with
// CR LF; a CR or LF that stands alone is shown as the control picture ␍ / ␊
// so that it survives the round trip, and the pictures read back as the bytes.
QString ToReportAreaText(std::string_view cp1251);
// `raw` as QTextDocument::toRawText gives it: paragraph and line separators
// (U+2029, U+2028) or '\n' between lines.
std::string FromReportAreaText(const QString& raw);

// UTF-8 (paths, literals of the source) to and from the widgets.
inline QString FromUtf8(std::string_view utf8) {
  return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
}
inline std::string ToUtf8(const QString& s) { return s.toStdString(); }

}  // namespace zelvor
