/*
 * Turns stored CP1251 bytes into clipboard text, converting afresh at each request.
 */
#include "platform/ReportSelection.h"

#include "platform/WidgetText.h"

namespace zelvor {

QString CopyText(std::string_view cp1251) {
  QString text = ToReportAreaText(cp1251);
  for (QChar& c : text) {
    if (c == QChar::LineSeparator || c == QChar::ParagraphSeparator) {
      c = u'\n';
    } else if (c == QChar::Nbsp) {
      c = u' ';
    }
  }
  return text;
}

QVariant SelectedBytes::retrieveData(const QString& mimeType, QMetaType type) const {
  // A format that formats() does not list gets an invalid QVariant, before any conversion is paid
  // for.
  if (!formats().contains(mimeType)) return {};
  const QString text = CopyText(m_bytes);
  if (type.id() == QMetaType::QString) return text;
  return text.toUtf8();
}

}  // namespace zelvor
