/*
 * Rewrites the display text of the size and date columns over a QFileSystemModel; other roles,
 * columns and source models fall through to the identity proxy.
 */
#include "platform/FileListModel.h"

#include <QFileSystemModel>
#include <QLocale>
#include <iterator>

namespace zelvor {
namespace {

// The columns of QFileSystemModel.
constexpr int kSizeColumn = 1;
constexpr int kDateColumn = 3;

}  // namespace

QVariant FileListModel::data(const QModelIndex& index, int role) const {
  const auto* files = qobject_cast<const QFileSystemModel*>(sourceModel());
  if (role != Qt::DisplayRole || !files || !index.isValid()) return QIdentityProxyModel::data(index, role);
  // The file model understands only its own indexes, so the proxy index is mapped before any
  // query.
  const QModelIndex source = mapToSource(index);
  // A folder's size stays as Qt shows it (blank).
  if (index.column() == kSizeColumn && !files->isDir(source)) return FileSizeText(files->size(source));
  if (index.column() == kDateColumn) return FileTimeText(files->lastModified(source));
  return QIdentityProxyModel::data(index, role);
}

QString FileSizeText(qint64 bytes) {
  static const char* const kUnits[] = {"КиБ", "МиБ", "ГиБ", "ТиБ", "ПиБ", "ЭиБ"};
  if (bytes < 1024) return QString::number(bytes) + QStringLiteral(" байт");
  double value = static_cast<double>(bytes);
  // Values under 1024 have already returned, so the loop runs at least once and the index is never
  // -1 below: 1536 becomes "1.50 КиБ".
  int unit = -1;
  while (value >= 1024 && unit + 1 < static_cast<int>(std::size(kUnits))) {
    value /= 1024;
    ++unit;
  }
  // Rounding comes after the unit is chosen, so 1048575 bytes reads "1024.00 КиБ".
  return QLocale::c().toString(value, 'f', 2) + u' ' + QString::fromUtf8(kUnits[unit]);
}

QString FileTimeText(const QDateTime& when) {
  if (!when.isValid()) return {};
  return QLocale::c().toString(when.toLocalTime(), QStringLiteral("dd.MM.yyyy HH:mm"));
}

}  // namespace zelvor
