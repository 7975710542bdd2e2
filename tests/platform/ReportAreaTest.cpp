// The report area: exactly the bytes it was shown, whatever came before;
// appending costs only the new text; the user's edits are what it reads.
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QScrollBar>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>
#include <string>
#include <vector>

#include "platform/ReportArea.h"
#include "platform/WidgetText.h"
#include "text/Cp1251.h"

namespace zelvor {
namespace {

struct Change {
  int from, removed, added;
};

class ReportAreaTest : public ::testing::Test {
 protected:
  void SetUp() override {
    area.resize(400, 200);
    area.show();
    QObject::connect(area.document(), &QTextDocument::contentsChange, &area,
                     [this](int from, int removed, int added) { changes.push_back({from, removed, added}); });
  }
  std::string Rows(int from, int count) {
    std::string s;
    for (int i = from; i < from + count; ++i) s += "    " + std::to_string(i) + ".000 | 0.5000 |\r\n";
    return s;
  }

  ReportArea area;
  std::vector<Change> changes;
};

// Each text shown after the one before: what it reads back and what it shows.
TEST_F(ReportAreaTest, ShowsExactlyTheBytesOfEveryTextInTurn) {
  const std::string big = Rows(0, 40000) + "\r";  // longer than a slice, ending in a lone CR
  const std::string texts[] = {
      "",
      "a\r\nb",
      "a\r\nb\r\nc\r\n",                // continues
      "x\r\n",                          // does not
      "x\r\n\r\n\n\r",                  // continues with lone LF and CR
      "x\r\n\r\n\n\r\n",                // the lone CR meets an LF
      Cp1251Literal("Энергия\r\n") + big,
      Cp1251Literal("Энергия\r\n") + big + "\n" + Rows(1, 3),
      "",
  };
  for (const std::string& t : texts) {
    area.Show(t);
    EXPECT_EQ(area.Read(), t);
    EXPECT_EQ(FromReportAreaText(area.document()->toRawText()), t) << t.substr(0, 40);
    EXPECT_FALSE(area.Edited());
  }
}

TEST_F(ReportAreaTest, AppendingInsertsOnlyTheNewText) {
  std::string shown;
  for (int k = 0; k < 5; ++k) {
    shown += Rows(k * 1000, 1000);
    const int before = area.document()->characterCount();
    changes.clear();
    area.Show(shown);
    ASSERT_FALSE(changes.empty()) << k;
    for (const Change& c : changes) {
      EXPECT_EQ(c.removed, 0) << k;
      EXPECT_GE(c.from, before - 1) << k;
    }
  }
  // The same text again changes nothing at all.
  changes.clear();
  area.Show(shown);
  EXPECT_TRUE(changes.empty());
}

TEST_F(ReportAreaTest, EditsAreReadAndThenReplacedByWhatIsShown) {
  area.Show("row 1\r\nrow 2\r\n");
  area.setFocus();
  area.moveCursor(QTextCursor::End);
  QTest::keyClicks(&area, "note");
  EXPECT_TRUE(area.Edited());
  EXPECT_EQ(area.Read(), "row 1\r\nrow 2\r\nnote");
  EXPECT_FALSE(area.Edited());
  // Edited again, then shown a text: the area shows that text, not the edit.
  area.moveCursor(QTextCursor::Start);
  QTest::keyClick(&area, Qt::Key_Delete);
  area.Show("row 1\r\nrow 2\r\nnote\r\nrow 3\r\n");
  EXPECT_EQ(FromReportAreaText(area.document()->toRawText()), "row 1\r\nrow 2\r\nnote\r\nrow 3\r\n");
}

// What the user copies has a line end per line, grouped or not.
TEST_F(ReportAreaTest, CopiedTextHasPlainLineEnds) {
  area.Show(Rows(0, 3 * kReportLinesPerBlock));
  area.selectAll();
  area.copy();
  const QString copied = QApplication::clipboard()->text();
  EXPECT_FALSE(copied.contains(QChar::LineSeparator));
  EXPECT_EQ(copied.count(u'\n'), 3 * kReportLinesPerBlock);
  EXPECT_TRUE(copied.startsWith(QStringLiteral("    0.000 | 0.5000 |\n    1.000")));
}

// Paragraphs hold many lines; the scroll range still counts every line, so
// the last row is reached by scrolling to the end.
TEST_F(ReportAreaTest, ScrollsToTheLastOfManyLines) {
  constexpr int kRows = 100000;
  area.Show(Rows(0, kRows));
  QApplication::processEvents();
  EXPECT_EQ(area.document()->lineCount(), kRows + 1);
  QScrollBar* bar = area.verticalScrollBar();
  EXPECT_GT(bar->maximum(), kRows - 20);
  bar->setValue(bar->maximum());
  QApplication::processEvents();
  // The bottom of the view is past the last row, its top a few rows above it.
  const QTextCursor row = area.document()->find(QStringLiteral("99999.000"));
  ASSERT_FALSE(row.isNull());
  EXPECT_GE(area.cursorForPosition(QPoint(5, area.viewport()->height() - 5)).position(), row.position());
  EXPECT_LT(area.cursorForPosition(QPoint(5, 5)).position(), row.position());
  EXPECT_GT(area.cursorForPosition(QPoint(5, 5)).position(), area.document()->find(QStringLiteral("99980.000")).position());
}

}  // namespace
}  // namespace zelvor
