// CP1251 members against the widgets: the report area gives back exactly
// the bytes it was given, line ends included.
#include <gtest/gtest.h>

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>

#include "platform/WidgetText.h"
#include "text/Cp1251.h"

namespace zelvor {
namespace {

std::string ThroughReportArea(const std::string& bytes) {
  QPlainTextEdit edit;
  edit.setPlainText(ToReportAreaText(bytes));
  return FromReportAreaText(edit.document()->toRawText());
}

TEST(ReportAreaText, RoundTripsByteForByte) {
  const std::string cases[] = {
      "",
      "one line",
      "a\r\nb\r\n",
      "\r\n\r\n\r\n",
      "lone CR\rin the middle",
      "ends with CR\r",
      "lone LF\nhere",
      "\n\r\r\n\n",
      "tab\there, 100%s and %d",
      "\xA0non-breaking\xA0space",                       // 0xA0 must not turn into a blank
      Cp1251Literal("Вычислено\r\nЭнергия Ферми (Ef): 7.04\r\n"),
      std::string("\x80\x81\x82\x83\x84\x85\x86\x87\x88\x89\x8A\x8B\x8C\x8D\x8E\x8F\xFF"),
      std::string("nul\0inside", 10),
  };
  for (const std::string& bytes : cases) EXPECT_EQ(ThroughReportArea(bytes), bytes) << bytes;
}

TEST(ReportAreaText, LinesAreGroupedIntoParagraphs) {
  QPlainTextEdit edit;
  edit.setPlainText(ToReportAreaText("first\r\nsecond\r\nthird"));
  EXPECT_EQ(edit.document()->toPlainText(), QStringLiteral("first\nsecond\nthird"));
  std::string many;
  for (int i = 0; i < 2 * kReportLinesPerBlock + 1; ++i) many += std::to_string(i) + "\r\n";
  edit.setPlainText(ToReportAreaText(many));
  ASSERT_EQ(edit.document()->blockCount(), 3);
  EXPECT_EQ(edit.document()->firstBlock().text().count(QChar::LineSeparator), kReportLinesPerBlock - 1);
  EXPECT_TRUE(edit.document()->findBlockByNumber(1).text().startsWith(QString::number(kReportLinesPerBlock) + QChar::LineSeparator));
  // Text appended later goes on filling the last paragraph.
  int breaks = 0;
  const QString head = ToReportAreaText("a\r\nb\r\n", breaks);
  EXPECT_EQ(breaks, 2);
  EXPECT_EQ(head + ToReportAreaText(many, breaks), ToReportAreaText("a\r\nb\r\n" + many));
}

// Read back from the area, every character converts as the widgets' own conversion does.
TEST(ReportAreaText, ReadsEveryCharacterAsTheWidgetsDo) {
  QString all;
  for (char32_t c = 1; c < 0x3000; ++c)
    if (c != u'\n' && c != u'\r' && c != 0x2028 && c != 0x2029 && c != 0x240D && c != 0x240A &&
        !QChar::isSurrogate(c))
      all += QChar(static_cast<char16_t>(c));
  all += QString::fromUcs4(U"\U0001F600 x");  // one character in two units
  all += QChar(0xD800);                         // a lone half
  EXPECT_EQ(FromReportAreaText(all), FromWidgetText(all));
  EXPECT_EQ(FromReportAreaText(QString::fromUcs4(U"a\U0001F600b")), "a?b");
  EXPECT_EQ(FromReportAreaText(QStringLiteral("\uFFFD")), "?");  // what 0x98 shows as does not become 0x98
}

TEST(ReportAreaText, TypedLinesEndWithCrLf) {
  QPlainTextEdit edit;
  edit.setPlainText(ToReportAreaText("row\r\n"));
  edit.moveCursor(QTextCursor::End);
  QTest::keyClicks(&edit, "note");
  QTest::keyClick(&edit, Qt::Key_Return);
  QTest::keyClicks(&edit, "x");
  EXPECT_EQ(FromReportAreaText(edit.document()->toRawText()), "row\r\nnote\r\nx");
}

TEST(WidgetText, CharactersOutsideCp1251BecomeQuestionMarks) {
  const struct {
    QString typed;
    std::string bytes;
  } cases[] = {
      {QStringLiteral("abc"), "abc"},
      {QStringLiteral("Медь"), Cp1251Literal("Медь")},
      {QStringLiteral("Cu\u2082O"), "Cu?O"},  // subscript two
      {QStringLiteral("\u65E5\u672C"), "??"},
      {QStringLiteral("\u20AC"), "\x88"},     // the euro sign is in the code page
  };
  for (const auto& c : cases) {
    QLineEdit line;
    line.setText(c.typed);
    EXPECT_EQ(FromWidgetText(line.text()), c.bytes) << c.typed.toStdString();
  }
  EXPECT_EQ(ToWidgetText(Cp1251Literal("Медь")), QStringLiteral("Медь"));
}

}  // namespace
}  // namespace zelvor
