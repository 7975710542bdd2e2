#pragma once
// The file dialogs' list with sizes and dates written the program's one way
// (a decimal point, Russian units, day.month.year), whatever the system
// locale is: Qt's file model writes them in QLocale::system(), which the
// program's fixed number locale does not reach.
#include <QDateTime>
#include <QIdentityProxyModel>
#include <QString>

namespace zelvor {

// Stands between a QFileSystemModel and the dialog's views (QFileDialog::setProxyModel).
class FileListModel : public QIdentityProxyModel {
 public:
  using QIdentityProxyModel::QIdentityProxyModel;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
};

// "512 байт", "1.50 КиБ", "5.29 МиБ": powers of 1024, two decimals.
QString FileSizeText(qint64 bytes);
// "03.01.2027 20:05", in local time.
QString FileTimeText(const QDateTime& when);

}  // namespace zelvor
