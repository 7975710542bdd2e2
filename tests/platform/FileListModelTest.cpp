// The file dialogs' sizes and dates are the program's, not the system
// locale's: a point for decimals, Russian units, day.month.year.
#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeView>

#include "platform/FileListModel.h"

namespace zelvor {
namespace {

// Checks the size and date texts twice, first by calling FileSizeText and FileTimeText directly,
// then by reading the cells of a real QFileDialog that has a FileListModel as its proxy. The
// dialog test builds a temporary folder with known contents, then polls the view until the rows
// arrive, since QFileSystemModel fills them asynchronously. Only after that do row numbers mean
// anything.
TEST(FileList, SizesInPowersOf1024WithAPoint) {
  const struct {
    qint64 bytes;
    const char* text;
  } cases[] = {
      {0, "0 байт"},          {1, "1 байт"},           {1023, "1023 байт"},
      {1024, "1.00 КиБ"},     {1536, "1.50 КиБ"},      {5 * 1048576 + 300000, "5.29 МиБ"},
      {qint64{3} << 30, "3.00 ГиБ"}, {qint64{1} << 50, "1.00 ПиБ"}, {qint64{1} << 62, "4.00 ЭиБ"},
  };
  // Two decimals are rounded: 5 * 1048576 + 300000 is 5542880 bytes, or 5.286 units, shown as
  // 5.29. The byte count is streamed so a failure names its row.
  for (const auto& c : cases) EXPECT_EQ(FileSizeText(c.bytes), QString::fromUtf8(c.text)) << c.bytes;
  // Seconds are dropped, not rounded: 09:30:41 stays 09:30.
  EXPECT_EQ(FileTimeText(QDateTime(QDate(2026, 5, 17), QTime(9, 30, 41))), QStringLiteral("17.05.2026 09:30"));
  EXPECT_EQ(FileTimeText(QDateTime()), QString());
}

// What the dialog's detail view shows for a file and a folder.
TEST(FileList, TheDialogShowsThem) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString path = dir.filePath(QStringLiteral("report.txt"));
  {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(QByteArray(1536, 'x'));
    f.close();
    // Reopened because setFileTime needs an open file, and only after the close, so that flushing
    // the written bytes cannot move the modification time again. ReadWrite keeps the contents.
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    ASSERT_TRUE(f.setFileTime(QDateTime(QDate(2026, 5, 17), QTime(9, 30)), QFileDevice::FileModificationTime));
  }
  ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("sub")));
  QFileDialog dialog;
  // The proxy and the child named treeView belong to Qt's own widget dialog, not to a native one.
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  dialog.setProxyModel(new FileListModel(&dialog));
  dialog.setViewMode(QFileDialog::Detail);
  dialog.setDirectory(dir.path());
  dialog.show();
  auto* view = dialog.findChild<QTreeView*>(QStringLiteral("treeView"));
  ASSERT_NE(view, nullptr);
  QAbstractItemModel* shown = view->model();
  const auto row = [&](const QString& name) {
    for (int r = 0; r < shown->rowCount(view->rootIndex()); ++r)
      if (shown->index(r, 0, view->rootIndex()).data().toString() == name) return r;
    return -1;
  };
  // Both names must be present before row numbers are kept, since a later insertion could shift
  // them.
  ASSERT_TRUE(QTest::qWaitFor([&] { return row(QStringLiteral("report.txt")) >= 0 && row(QStringLiteral("sub")) >= 0; }));
  const int file = row(QStringLiteral("report.txt")), folder = row(QStringLiteral("sub"));
  EXPECT_EQ(shown->index(file, 1, view->rootIndex()).data().toString(), QStringLiteral("1.50 КиБ"));
  EXPECT_EQ(shown->index(file, 3, view->rootIndex()).data().toString(), QStringLiteral("17.05.2026 09:30"));
  EXPECT_EQ(shown->index(folder, 1, view->rootIndex()).data().toString(), QString());
  // Choosing through the list in between still gives the file's path.
  view->setCurrentIndex(shown->index(file, 0, view->rootIndex()));
  EXPECT_EQ(dialog.selectedFiles(), QStringList{path});
}

}  // namespace
}  // namespace zelvor
