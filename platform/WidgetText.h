#pragma once
// The one place where the program's CP1251 bytes meet Qt's Unicode, for the
// widgets and for painting. Characters CP1251 cannot hold come back as '?'.
#include <QString>
#include <string>
#include <string_view>

namespace zelvor {

QString ToWidgetText(std::string_view cp1251);
std::string FromWidgetText(const QString& text);

// The report area shows one line per CR LF of its member. A CR or LF that
// stands alone is shown as the control picture ␍ / ␊ so that it survives
// the round trip, and the pictures read back as the bytes.
//
// Lines are grouped kReportLinesPerBlock to a paragraph, the lines of one
// separated by U+2028: a document of a million paragraphs takes seconds to
// build, one of thirty thousand a small part of that. `breaksInLastBlock`
// carries the number of U+2028 in the paragraph the text continues, so that
// appended text goes on grouping where the shown text stopped.
inline constexpr int kReportLinesPerBlock = 32;
QString ToReportAreaText(std::string_view cp1251, int& breaksInLastBlock);
inline QString ToReportAreaText(std::string_view cp1251) {
  int breaks = 0;
  return ToReportAreaText(cp1251, breaks);
}
// `raw` as QTextDocument::toRawText gives it: paragraph and line separators
// (U+2029, U+2028) or '\n' between lines.
std::string FromReportAreaText(const QString& raw);

// UTF-8 (paths, literals of the source) to and from the widgets.
inline QString FromUtf8(std::string_view utf8) {
  return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
}
inline std::string ToUtf8(const QString& s) { return s.toStdString(); }

}  // namespace zelvor
