#pragma once
// What copying the report area gives, and its X selection while viewing.
#include <QMimeData>
#include <QString>
#include <QStringList>
#include <string>
#include <string_view>
#include <utility>

namespace zelvor {

// What copying gives, as the editor's copy does: plain line ends, and a
// no-break space as a space.
QString CopyText(std::string_view cp1251);

// The X selection of the view, converted only when a program asks for it: a
// select-all of a long report costs a copy of its bytes, not their text.
class SelectedBytes : public QMimeData {
 public:
  explicit SelectedBytes(std::string cp1251) : m_bytes(std::move(cp1251)) {}
  QStringList formats() const override { return {QStringLiteral("text/plain;charset=utf-8"), QStringLiteral("text/plain")}; }

 protected:
  QVariant retrieveData(const QString& mimeType, QMetaType type) const override;

 private:
  std::string m_bytes;
};

}  // namespace zelvor
