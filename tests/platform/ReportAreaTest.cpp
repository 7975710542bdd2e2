// The report area: exactly the bytes it was shown, whatever came before;
// appending costs only the new text; viewing, selecting and copying work on
// the shown bytes; the first edit hands over to an editor and the user's
// edits are what it reads.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QImage>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QStyle>
#include <QStyleFactory>
#include <QTest>
#include <QTextDocument>
#include <QTimer>
#include <QWheelEvent>
#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "platform/ReportArea.h"
#include "platform/WidgetText.h"
#include "text/Cp1251.h"

namespace zelvor {
namespace {

std::string Rows(int from, int count) {
  std::string s;
  for (int i = from; i < from + count; ++i) s += "    " + std::to_string(i) + ".000 | 0.5000 |\r\n";
  return s;
}

// What the area shows, line by line, as the editor of the same bytes shows it.
QString Shown(const std::string& bytes) {
  QString s = ToReportAreaText(bytes);
  s.replace(QChar::LineSeparator, u'\n');
  return s;
}

class ReportAreaTest : public ::testing::Test {
 protected:
  void SetUp() override {
    area.resize(400, 200);
    area.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&area));
  }
  // The lines the area paints, joined as the editor would show them.
  QString PaintedLines() {
    QStringList lines;
    for (int i = 0; i < area.LineCount(); ++i) lines << area.LineText(i);
    return lines.join(u'\n');
  }
  void Key(Qt::Key key, Qt::KeyboardModifiers mods = Qt::NoModifier) { QTest::keyClick(&area, key, mods); }
  // Shows `text`, focused, and when `editing` hands it over to the editor
  // with a key typed at its end.
  void ShowHandedOverIf(bool editing, const std::string& text) {
    area.Show(text);
    area.setFocus();
    if (!editing) return;
    area.SetCaretPosition(area.Text().size());
    QTest::keyClicks(&area, "x");
    ASSERT_TRUE(area.Editing());
  }
  QPoint At(int line, int x) const {
    const int y = 4 + static_cast<int>((line - area.FirstVisibleLine() + 0.5) * QFontMetricsF(area.font()).height());
    return QPoint(x, y);
  }

  ReportArea area;
};

// Each text shown after the one before: what it reads back and what it shows.
TEST_F(ReportAreaTest, ShowsExactlyTheBytesOfEveryTextInTurn) {
  const std::string big = Rows(0, 40000) + "\r";  // ending in a lone CR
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
    EXPECT_EQ(FromReportAreaText(area.Text()), t) << t.substr(0, 40);
    EXPECT_EQ(area.Text(), Shown(t)) << t.substr(0, 40);
    EXPECT_EQ(PaintedLines(), Shown(t)) << t.substr(0, 40);
    EXPECT_FALSE(area.Edited());
    EXPECT_FALSE(area.Editing());
  }
}

// Line breaks, lone CR and LF, Cyrillic and every other byte: the lines are
// what the editor shows for the same bytes.
TEST_F(ReportAreaTest, LinesShowEveryByteAsTheEditorDoes) {
  std::string all;
  for (int b = 1; b < 256; ++b) all += static_cast<char>(b);
  const struct {
    std::string bytes;
    std::vector<std::string> lines;
  } cases[] = {
      {"", {""}},
      {"\r\n", {"", ""}},
      {"a\rb\nc\r\n", {"a\rb\nc", ""}},
      {"\r\r\n\n", {"\r", "\n"}},
      {"\n\r", {"\n\r"}},
      {Cp1251Literal("Энергия, эВ\r\nК\tжёлтый"), {Cp1251Literal("Энергия, эВ"), Cp1251Literal("К\tжёлтый")}},
      {all, {all}},  // LF before CR: no break
      {all + "\r\n" + all, {all, all}},
  };
  QPlainTextEdit editor;
  for (const auto& c : cases) {
    area.Show(c.bytes);
    ASSERT_EQ(area.LineCount(), static_cast<int>(c.lines.size())) << testing::PrintToString(c.bytes);
    editor.setPlainText(ToReportAreaText(c.bytes));
    for (size_t i = 0; i < c.lines.size(); ++i)
      EXPECT_EQ(area.LineText(static_cast<int>(i)), ToReportAreaText(c.lines[i])) << c.bytes << " line " << i;
    EXPECT_EQ(area.Text(), editor.document()->toRawText().replace(QChar::LineSeparator, u'\n').replace(QChar::ParagraphSeparator, u'\n'));
  }
}

// A long text is copied and scanned in parts and pieces: a CR LF split
// across any join, or between the shown text and its continuation, is one
// line break.
TEST_F(ReportAreaTest, LineEndsAcrossEveryJoinAreFound) {
  constexpr size_t kQuarter = 3'000'000;
  std::string text(4 * kQuarter, 'x');
  const size_t breaks[] = {0, 65535, 65536 * 7 - 1, kQuarter - 1, 2 * kQuarter - 1, 3 * kQuarter - 1, 4 * kQuarter - 2};
  for (size_t at : breaks) {
    text[at] = '\r';
    text[at + 1] = '\n';
  }
  text[kQuarter + 5] = '\n';  // alone: no break
  const auto expectLines = [&](const std::string& shown) {
    std::vector<std::string> lines{""};
    for (size_t i = 0; i < shown.size(); ++i) {
      if (shown[i] == '\r' && i + 1 < shown.size() && shown[i + 1] == '\n') {
        lines.emplace_back();
        ++i;
      } else {
        lines.back() += shown[i];
      }
    }
    ASSERT_EQ(area.LineCount(), static_cast<int>(lines.size()));
    for (size_t i = 0; i < lines.size(); ++i)
      EXPECT_EQ(area.LineText(static_cast<int>(i)), ToReportAreaText(lines[i])) << "line " << i;
  };
  area.Show(text);
  expectLines(text);
  // Shown ending in a CR, then continued with a long text that begins with LF.
  const std::string head = "head\r";
  area.Show(head);
  area.Show(head + text.substr(1));
  EXPECT_EQ(area.Read(), head + text.substr(1));
  expectLines(head + text.substr(1));
}

// A report past the size that is compared and copied on a worker, continued
// within the room it has and past it, its index too: every line is where
// the bytes put it, and the caret and the view stay.
TEST_F(ReportAreaTest, ContinuesALongReportInAndPastItsRoom) {
  std::string shown = Rows(0, 200000);
  ASSERT_GT(shown.size(), ReportArea::kAsideBytes);
  area.Show(shown);
  area.SetCaretPosition(77);
  area.verticalScrollBar()->setValue(1000);
  int rows = 200000;
  for (const int more : {5, 20000, 400000, 3, 1000000}) {
    SCOPED_TRACE(more);
    shown += Rows(rows, more);
    rows += more;
    area.Show(shown);
    EXPECT_EQ(area.Read(), shown);
    ASSERT_EQ(area.LineCount(), rows + 1);
    for (const int line : {0, 199999, 200000, rows - 1})
      EXPECT_EQ(area.LineText(line), ToReportAreaText(Rows(line, 1).substr(0, Rows(line, 1).size() - 2))) << line;
    EXPECT_EQ(area.LineText(rows), QString());
    EXPECT_EQ(area.FirstVisibleLine(), 1000);
    EXPECT_EQ(area.CaretPosition(), 77);
  }
}

int MostDifferingPixelsInARow(const QImage& a, const QImage& b) {
  int most = 0;
  for (int y = 0; y < a.height(); ++y) {
    int n = 0;
    for (int x = 0; x < a.width(); ++x) n += a.pixel(x, y) != b.pixel(x, y);
    most = std::max(most, n);
  }
  return most;
}

// The area's picture is the editor's: same font, margin, line height, tab
// stops and pictures of lone CR and LF, in each style the program may run
// in. ctest runs this at device pixel ratios 1 and 2 (ZELVOR_EXPECT_DPR says
// which, so that a run at the wrong ratio fails instead of passing).
TEST(ReportAreaPixels, PaintsTheLinesAsTheEditorDoesInEveryStyle) {
  const QString before = QApplication::style()->name();
  const qreal dpr = qEnvironmentVariableIsSet("ZELVOR_EXPECT_DPR") ? qEnvironmentVariable("ZELVOR_EXPECT_DPR").toDouble() : 1;
  const std::string text = Cp1251Literal("*** Энергия\r\n\tЕр, эВ | К |\r\n    100.000 | 1.2500 |\r\nlone\rCR lone\nLF\r\n") + Rows(0, 60);
  for (const char* style : {"Fusion", "Windows"}) {
    QApplication::setStyle(QStyleFactory::create(QString::fromLatin1(style)));
    ASSERT_EQ(QApplication::style()->name().toLower(), QString::fromLatin1(style).toLower());
    const std::string where = std::string(style) + " at ratio " + std::to_string(dpr);
    // Side by side in one window, so that both are active or neither is,
    // whatever a window manager does with the focus.
    QWidget window;
    ReportArea area(&window);
    area.setGeometry(0, 0, 400, 200);
    QPlainTextEdit editor(&window);
    editor.move(410, 0);
    editor.setLineWrapMode(QPlainTextEdit::NoWrap);
    editor.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    editor.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    editor.resize(area.size());
    editor.setPlainText(ToReportAreaText(text));
    window.resize(820, 200);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    ASSERT_EQ(area.devicePixelRatioF(), dpr) << where;
    area.Show(text);
    area.clearFocus();
    editor.clearFocus();
    QApplication::processEvents();
    // Unselected, then a selection across line breaks.
    for (const auto& [anchor, caret] : {std::pair{0, 0}, std::pair{6, 40}}) {
      QTextCursor selection(editor.document());
      selection.setPosition(anchor);
      selection.setPosition(caret, QTextCursor::KeepAnchor);
      editor.setTextCursor(selection);
      area.SetCaretPosition(anchor);
      area.SetCaretPosition(caret, true);
      area.clearFocus();
      QApplication::processEvents();
      const QImage mine = area.viewport()->grab().toImage();
      const QImage theirs = editor.viewport()->grab().toImage();
      ASSERT_EQ(mine.size(), theirs.size()) << where;
      if (dpr == 1 || anchor == caret) {
        EXPECT_TRUE(mine == theirs) << where << ": the view's picture differs from the editor's, selected " << anchor << "-" << caret;
      } else {
        // Known: at ratio 2, with a selection over several lines of one of
        // its paragraphs, the editor ends a line's highlight that stops at a
        // fractional x one device pixel short of the view's, which lays
        // each line out alone.
        EXPECT_LE(MostDifferingPixelsInARow(mine, theirs), 1) << where << ": selected " << anchor << "-" << caret;
      }
    }
    area.SetCaretPosition(0);
    editor.moveCursor(QTextCursor::Start);
    // The frame and the scroll bar too, at the top and scrolled, within a
    // paragraph of the editor's and across one.
    for (const int line : {0, 7, 31, 32, 33, 47}) {
      area.verticalScrollBar()->setValue(line);
      editor.verticalScrollBar()->setValue(line);
      QApplication::processEvents();
      EXPECT_EQ(area.verticalScrollBar()->maximum(), editor.verticalScrollBar()->maximum()) << where;
      const QImage mine = area.grab().toImage(), theirs = editor.grab().toImage();
      EXPECT_TRUE(mine == theirs) << where << ": the area differs from the editor scrolled to " << line;
    }
  }
  QApplication::setStyle(QStyleFactory::create(before));
}

// What the view copies of the editor's layout is what a fresh editor has.
TEST(ReportAreaPixels, TheCopiedLayoutIsTheEditors) {
  QPlainTextEdit editor;
  EXPECT_EQ(editor.document()->documentMargin(), ReportArea::EditorLayout::kMargin);
  EXPECT_EQ(editor.document()->defaultTextOption().tabStopDistance(), ReportArea::EditorLayout::kTabStop);
}

// A continuation only adds to the bytes: the caret and the view stay where
// the user left them. Another text, or any text after an edit, replaces what
// was there and starts at its top.
TEST_F(ReportAreaTest, AppendingKeepsTheViewAndReplacingStartsAfresh) {
  std::string shown = Rows(0, 1000);
  area.Show(shown);
  area.verticalScrollBar()->setValue(500);
  area.SetCaretPosition(area.Text().indexOf(QStringLiteral("510.000")));
  const qsizetype caret = area.CaretPosition();
  ASSERT_GT(caret, 0);
  ASSERT_EQ(area.FirstVisibleLine(), 500);
  for (int k = 1; k < 4; ++k) {
    shown += Rows(k * 1000, 1000);
    area.Show(shown);
    EXPECT_EQ(area.FirstVisibleLine(), 500) << k;
    EXPECT_EQ(area.CaretPosition(), caret) << k;
    EXPECT_EQ(area.LineCount(), (k + 1) * 1000 + 1) << k;
    EXPECT_EQ(area.LineText(area.LineCount() - 2), ToReportAreaText(Rows(k * 1000 + 999, 1).substr(0, 23))) << k;
  }
  area.Show(shown.substr(1));
  EXPECT_EQ(area.FirstVisibleLine(), 0);
  EXPECT_EQ(area.CaretPosition(), 0);
  EXPECT_EQ(area.Read(), shown.substr(1));
  // Edited, then shown a text that begins with the shown one: the edit goes.
  area.setFocus();
  QTest::keyClicks(&area, "z");
  ASSERT_TRUE(area.Edited());
  area.Show(shown.substr(1) + "tail");
  EXPECT_FALSE(area.Editing());
  EXPECT_EQ(area.Read(), shown.substr(1) + "tail");
  EXPECT_EQ(FromReportAreaText(area.Text()), shown.substr(1) + "tail");
}

TEST_F(ReportAreaTest, EditsAreReadAndThenReplacedByWhatIsShown) {
  area.Show("row 1\r\nrow 2\r\n");
  area.setFocus();
  area.SetCaretPosition(area.Text().size());
  QTest::keyClicks(&area, "note");
  EXPECT_TRUE(area.Editing());
  EXPECT_TRUE(area.Edited());
  EXPECT_EQ(area.Read(), "row 1\r\nrow 2\r\nnote");
  EXPECT_FALSE(area.Edited());
  // Edited again, then shown a text: the area shows that text, not the edit.
  area.SetCaretPosition(0);
  QTest::keyClick(&area, Qt::Key_Delete);
  EXPECT_TRUE(area.Edited());
  area.Show("row 1\r\nrow 2\r\nnote\r\nrow 3\r\n");
  EXPECT_FALSE(area.Editing());
  EXPECT_EQ(FromReportAreaText(area.Text()), "row 1\r\nrow 2\r\nnote\r\nrow 3\r\n");
  EXPECT_EQ(PaintedLines(), Shown("row 1\r\nrow 2\r\nnote\r\nrow 3\r\n"));
}

// A read after an edit takes only the edited span from the editor, yet gives
// what converting its whole text gives, and the lines that follow from it:
// edits at either end, across paragraphs of the editor, joining a lone CR and
// a lone LF into a line break, several edits between two reads, and undo.
TEST_F(ReportAreaTest, ReadAfterEditsIsTheEditorsWholeText) {
  const std::string text = Rows(0, 3 * kReportLinesPerBlock) + "lone\r|\nend\r\n" + Rows(500, 40);
  const auto at = [&text](const char* needle) {
    const size_t offset = text.find(needle);
    return static_cast<int>(offset - static_cast<size_t>(std::count(text.begin(), text.begin() + static_cast<ptrdiff_t>(offset), '\n')));
  };
  using Edit = std::function<void(QTextCursor&)>;
  const auto typeAt = [](int position, QString what) {
    return Edit([=](QTextCursor& c) {
      c.setPosition(position);
      c.insertText(what);
    });
  };
  const auto removeAt = [](int position, int count) {
    return Edit([=](QTextCursor& c) {
      c.setPosition(position);
      c.setPosition(position + count, QTextCursor::KeepAnchor);
      c.removeSelectedText();
    });
  };
  const struct {
    const char* name;
    std::vector<Edit> edits;  // one read after each list
  } cases[] = {
      {"a key at the start", {typeAt(0, QStringLiteral("#"))}},
      {"a key at the end", {Edit([](QTextCursor& c) { c.movePosition(QTextCursor::End); c.insertText(QStringLiteral("#")); })}},
      {"a break removed", {removeAt(at("    1.000") - 1, 1)}},
      {"lines across paragraphs removed", {removeAt(at("    20.000"), 700)}},
      {"two lines pasted", {typeAt(at("    40.000"), QStringLiteral("x\ny\n"))}},
      {"a lone CR and LF joined", {removeAt(at("|\nend"), 1)}},
      {"edits far apart", {typeAt(at("    2.000"), QStringLiteral("a")), typeAt(at("    90.000"), QStringLiteral("b")),
                           removeAt(at("    50.000"), 3)}},
      {"everything", {removeAt(0, at("    539.000"))}},
  };
  for (const auto& c : cases) {
    area.Show(text);
    area.setFocus();
    area.SetCaretPosition(0);
    QTest::keyClick(&area, Qt::Key_Delete);  // hands over
    ASSERT_TRUE(area.Editing()) << c.name;
    for (const Edit& edit : c.edits) {
      QTextCursor cursor(area.Editor()->document());
      edit(cursor);
      const std::string whole = FromReportAreaText(area.Editor()->document()->toRawText());
      EXPECT_EQ(std::string(area.Read()), whole) << c.name;
      EXPECT_EQ(PaintedLines().toStdString(), Shown(whole).toStdString()) << c.name << ": the line index";
      // A new width lays the editor's text out afresh: the counts it forgets come back right.
      area.resize(area.width() + 10, area.height());
      QApplication::processEvents();
      EXPECT_EQ(area.LineCount(), static_cast<int>(Shown(whole).count(u'\n')) + 1) << c.name << ", wider";
    }
    area.Editor()->undo();
    const std::string undone = FromReportAreaText(area.Editor()->document()->toRawText());
    EXPECT_EQ(std::string(area.Read()), undone) << c.name << ", undone";
    EXPECT_EQ(PaintedLines().toStdString(), Shown(undone).toStdString()) << c.name << ", undone";
  }
}

// Each editing input starts the editor where the caret and selection of the
// view were, and is what the editor does with it.
TEST_F(ReportAreaTest, EveryEditingInputStartsTheEditor) {
  const std::string text = Cp1251Literal("ab\r\nжd\r\n");
  const struct {
    const char* name;
    qsizetype anchor, caret;
    std::function<void(ReportArea&)> input;
    std::string read;
    bool edited;
  } cases[] = {
      {"letter", 1, 1, [](ReportArea& a) { QTest::keyClicks(&a, "x"); }, Cp1251Literal("axb\r\nжd\r\n"), true},
      {"Cyrillic", 4, 4, [](ReportArea& a) {
         QKeyEvent key(QEvent::KeyPress, 0, Qt::NoModifier, QStringLiteral("ё"));
         QApplication::sendEvent(&a, &key);
       }, Cp1251Literal("ab\r\nжёd\r\n"), true},
      {"backspace", 4, 4, [](ReportArea& a) { QTest::keyClick(&a, Qt::Key_Backspace); }, Cp1251Literal("ab\r\nd\r\n"), true},
      {"backspace over a line end", 3, 3, [](ReportArea& a) { QTest::keyClick(&a, Qt::Key_Backspace); }, Cp1251Literal("abжd\r\n"), true},
      {"delete selection", 1, 4, [](ReportArea& a) { QTest::keyClick(&a, Qt::Key_Delete); }, Cp1251Literal("ad\r\n"), true},
      {"cut", 0, 2, [](ReportArea& a) { QTest::keyClick(&a, Qt::Key_X, Qt::ControlModifier); }, Cp1251Literal("\r\nжd\r\n"), true},
      {"paste", 2, 2,
       [](ReportArea& a) {
         QApplication::clipboard()->setText(QStringLiteral("P"));
         QTest::keyClick(&a, Qt::Key_V, Qt::ControlModifier);
       },
       Cp1251Literal("abP\r\nжd\r\n"), true},
      {"undo with nothing to undo", 1, 1, [](ReportArea& a) { QTest::keyClick(&a, Qt::Key_Z, Qt::ControlModifier); }, text, false},
      {"new line", 1, 1, [](ReportArea& a) { QTest::keyClick(&a, Qt::Key_Return); }, Cp1251Literal("a\r\nb\r\nжd\r\n"), true},
      {"input method", 5, 5,
       [](ReportArea& a) {
         QInputMethodEvent commit;
         commit.setCommitString(QStringLiteral("эВ"));
         QApplication::sendEvent(&a, &commit);
       },
       Cp1251Literal("ab\r\nжdэВ\r\n"), true},
      {"line break", 2, 2, [](ReportArea& a) { a.InsertLineBreak(); }, Cp1251Literal("ab\r\n\r\nжd\r\n"), true},
  };
  for (const auto& c : cases) {
    area.Show("");
    area.Show(text);
    area.setFocus();
    area.SetCaretPosition(c.anchor);
    area.SetCaretPosition(c.caret, true);
    ASSERT_FALSE(area.Editing()) << c.name;
    c.input(area);
    EXPECT_TRUE(area.Editing()) << c.name;
    EXPECT_EQ(area.Edited(), c.edited) << c.name;
    EXPECT_EQ(area.Read(), c.read) << c.name;
    EXPECT_TRUE(area.Editor()->hasFocus()) << c.name;
  }
  // Moving, selecting and copying leave the view as it is.
  area.Show(text);
  area.setFocus();
  for (Qt::Key key : {Qt::Key_Right, Qt::Key_Down, Qt::Key_End, Qt::Key_PageDown, Qt::Key_Home, Qt::Key_Escape}) Key(key);
  Key(Qt::Key_A, Qt::ControlModifier);
  Key(Qt::Key_C, Qt::ControlModifier);
  EXPECT_FALSE(area.Editing());
}

// The editor fills while the window goes on with its events; a text shown
// meanwhile is what the area shows, not the one the edit began on.
TEST_F(ReportAreaTest, TextShownWhileTheEditorFillsWins) {
  area.Show(Rows(0, 800000));
  area.setFocus();
  bool shown = false;
  QTimer::singleShot(0, &area, [&] {
    area.Show("other\r\n");
    shown = true;
  });
  QTest::keyClicks(&area, "x");
  for (int i = 0; i < 100 && !shown; ++i) QTest::qWait(10);
  ASSERT_TRUE(shown) << "the timer did not fire within a second";
  EXPECT_FALSE(area.Editing());
  EXPECT_EQ(area.Read(), "other\r\n");
  EXPECT_EQ(area.Text(), QStringLiteral("other\n"));
}

// A character typed in the middle of a shown report lands there, and what
// is around it is left alone.
TEST_F(ReportAreaTest, TypingInTheMiddleOfABigReport) {
  const std::string text = Rows(0, 50000);
  area.Show(text);
  area.setFocus();
  const qsizetype at = area.Text().indexOf(QStringLiteral("25000.000"));
  area.SetCaretPosition(at);
  const int first = area.FirstVisibleLine();
  EXPECT_LE(first, 25000);
  EXPECT_GT(first + area.VisibleLineCount(), 25000);
  QTest::keyClicks(&area, "#");
  ASSERT_TRUE(area.Editing());
  EXPECT_EQ(area.FirstVisibleLine(), first);
  const std::string read(area.Read());
  const size_t row = text.find("    25000.000");
  EXPECT_EQ(read, text.substr(0, row + 4) + "#" + text.substr(row + 4));
}

// What the user copies has a line end per line, converted as the editor's
// copy converts it.
TEST_F(ReportAreaTest, CopiedTextIsTheEditorsCopy) {
  area.Show(Rows(0, 3 * kReportLinesPerBlock));
  area.selectAll();
  area.copy();
  const QString copied = QApplication::clipboard()->text();
  EXPECT_FALSE(copied.contains(QChar::LineSeparator));
  EXPECT_EQ(copied.count(u'\n'), 3 * kReportLinesPerBlock);
  EXPECT_TRUE(copied.startsWith(QStringLiteral("    0.000 | 0.5000 |\n    1.000")));

  std::string all;
  for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
  const std::string texts[] = {all, Rows(0, 70) + "\r\r\n\n" + all};
  for (const std::string& t : texts) {
    QPlainTextEdit editor;
    editor.setPlainText(ToReportAreaText(t));
    editor.selectAll();
    editor.copy();
    const QString theirs = QApplication::clipboard()->text();
    area.Show(t);
    QTest::keyClick(&area, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(&area, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QApplication::clipboard()->text(), theirs);
    EXPECT_EQ(area.SelectedText(), theirs);
  }
}

// Click, drag, shift+click and double-click select as in an edit box.
TEST_F(ReportAreaTest, MouseSelects) {
  area.Show("first line\r\nsecond 12.500 word\r\nthird\r\n");
  QWidget* view = area.viewport();
  QTest::mouseClick(view, Qt::LeftButton, {}, At(1, 2));
  EXPECT_EQ(area.CaretPosition(), area.AnchorPosition());
  EXPECT_EQ(area.CaretPosition(), 11);  // the start of the second line
  QTest::mouseClick(view, Qt::LeftButton, Qt::ShiftModifier, At(2, 300));
  EXPECT_EQ(area.SelectedText(), QStringLiteral("second 12.500 word\nthird"));
  QTest::mousePress(view, Qt::LeftButton, {}, At(0, 2));
  QTest::mouseMove(view, At(1, 2));
  QTest::mouseRelease(view, Qt::LeftButton, {}, At(1, 2));
  EXPECT_EQ(area.SelectedText(), QStringLiteral("first line\n"));
  const int x = static_cast<int>(4 + QFontMetricsF(area.font()).horizontalAdvance(QStringLiteral("second 1")));
  QTest::mouseDClick(view, Qt::LeftButton, {}, At(1, x));
  EXPECT_EQ(area.SelectedText(), QStringLiteral("12.500"));
  EXPECT_FALSE(area.Editing());
}

// A triple click takes one report line and its break, viewing and after the
// hand-over alike, though the editor keeps many lines to a paragraph.
TEST_F(ReportAreaTest, TripleClickSelectsOneLineViewingAndEditing) {
  const std::string text = Rows(0, 3 * kReportLinesPerBlock);
  for (const bool editing : {false, true}) {
    ShowHandedOverIf(editing, text);
    if (editing) area.Editor()->verticalScrollBar()->setValue(0);
    QWidget* view = editing ? area.Editor()->viewport() : area.viewport();
    QApplication::processEvents();
    for (const int line : {0, 5, 6}) {
      QTest::mouseDClick(view, Qt::LeftButton, {}, At(line, 30));
      QTest::mouseClick(view, Qt::LeftButton, {}, At(line, 30));
      EXPECT_EQ(area.SelectedText(), QString::fromStdString(Rows(line, 1)).replace(QStringLiteral("\r\n"), QStringLiteral("\n")))
          << (editing ? "editing" : "viewing") << ", line " << line;
      // A click long after the double click only places the caret.
      QTest::mouseDClick(view, Qt::LeftButton, {}, At(line, 30));
      QTest::qWait(QApplication::doubleClickInterval() + 50);
      QTest::mouseClick(view, Qt::LeftButton, {}, At(line, 30));
      EXPECT_EQ(area.SelectedText(), QString()) << (editing ? "editing" : "viewing") << ", line " << line;
    }
  }
}

// Held below the box, a drag goes on selecting and scrolling with no more
// mouse moves, and stops with the button.
TEST_F(ReportAreaTest, DragHeldBelowTheBoxScrollsOn) {
  area.Show(Rows(0, 1000));
  QWidget* view = area.viewport();
  QTest::mousePress(view, Qt::LeftButton, {}, At(0, 2));
  QTest::mouseMove(view, QPoint(20, view->height() + 30));
  const int first = area.FirstVisibleLine();
  QTest::qWait(600);
  const int later = area.FirstVisibleLine();
  EXPECT_GE(later, first + 5) << "the view stopped scrolling while the mouse stayed put";
  EXPECT_EQ(area.AnchorPosition(), 0);
  EXPECT_GE(area.CaretPosition(), static_cast<qsizetype>(Rows(0, later).size()) - later);
  QTest::mouseRelease(view, Qt::LeftButton, {}, QPoint(20, view->height() + 30));
  const int released = area.FirstVisibleLine();
  QTest::qWait(300);
  EXPECT_EQ(area.FirstVisibleLine(), released);
  EXPECT_FALSE(area.Editing());
}

// What the keys select is the X selection, as what the mouse selects is;
// where the platform has no such selection, nothing is put anywhere.
TEST_F(ReportAreaTest, KeyboardSelectionIsTheXSelection) {
  QClipboard* clipboard = QApplication::clipboard();
  if (!clipboard->supportsSelection()) GTEST_SKIP() << "no X selection on this platform";
  const std::string text = Rows(0, 3 * kReportLinesPerBlock);
  for (const bool editing : {false, true}) {
    ShowHandedOverIf(editing, text);
    area.SetCaretPosition(0);
    clipboard->setText(QStringLiteral("before"), QClipboard::Selection);
    Key(Qt::Key_Down, Qt::ShiftModifier);
    Key(Qt::Key_Right, Qt::ShiftModifier);
    EXPECT_EQ(clipboard->text(QClipboard::Selection), QStringLiteral("    0.000 | 0.5000 |\n ")) << editing;
    Key(Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(clipboard->text(QClipboard::Selection), area.SelectedText()) << editing;
    EXPECT_EQ(clipboard->text(QClipboard::Selection).size(), area.Text().size()) << editing;
    // Moving without selecting leaves it.
    Key(Qt::Key_Down);
    EXPECT_EQ(clipboard->text(QClipboard::Selection).size(), area.Text().size()) << editing;
  }
}

// The keys move the caret and select as in an edit box, to the end of a big text.
TEST_F(ReportAreaTest, KeysMoveTheCaretAndSelect) {
  const std::string text = Rows(0, 100000);
  area.Show(text);
  area.setFocus();
  const qsizetype rowLength = 21;  // "    0.000 | 0.5000 |" and its line end
  const auto start = [](int line) { return static_cast<qsizetype>(Rows(0, line).size()) - line; };
  const qsizetype end = start(100000);
  const struct {
    Qt::Key key;
    Qt::KeyboardModifiers mods;
    qsizetype caret, anchor;
  } steps[] = {
      {Qt::Key_Right, Qt::NoModifier, 1, 1},
      {Qt::Key_Down, Qt::NoModifier, rowLength + 1, rowLength + 1},
      {Qt::Key_End, Qt::NoModifier, 2 * rowLength - 1, 2 * rowLength - 1},
      {Qt::Key_Right, Qt::NoModifier, 2 * rowLength, 2 * rowLength},  // over the line end
      {Qt::Key_Left, Qt::NoModifier, 2 * rowLength - 1, 2 * rowLength - 1},
      {Qt::Key_Home, Qt::ShiftModifier, rowLength, 2 * rowLength - 1},
      {Qt::Key_Left, Qt::NoModifier, rowLength, rowLength},  // collapses the selection
      {Qt::Key_Up, Qt::NoModifier, 0, 0},
      {Qt::Key_End, Qt::ControlModifier, end, end},
      {Qt::Key_Up, Qt::ShiftModifier, start(99999), end},
      {Qt::Key_Home, Qt::ControlModifier, 0, 0},
  };
  for (const auto& s : steps) {
    Key(s.key, s.mods);
    EXPECT_EQ(area.CaretPosition(), s.caret) << s.key << " " << s.mods;
    EXPECT_EQ(area.AnchorPosition(), s.anchor) << s.key << " " << s.mods;
  }
  // Page by page down the text, the caret stays in view.
  const int page = area.verticalScrollBar()->pageStep();
  ASSERT_GT(page, 1);
  for (int i = 1; i <= 3; ++i) {
    Key(Qt::Key_PageDown);
    EXPECT_EQ(area.CaretPosition(), start(i * page)) << i;
    EXPECT_EQ(area.FirstVisibleLine(), i * page) << i;
  }
  Key(Qt::Key_PageUp);
  EXPECT_EQ(area.CaretPosition(), start(2 * page));
  // Ctrl+End shows the last rows.
  Key(Qt::Key_End, Qt::ControlModifier);
  const int first = area.FirstVisibleLine();
  EXPECT_GT(first + area.VisibleLineCount(), 100000);
  EXPECT_EQ(area.LineText(area.LineCount() - 2), QStringLiteral("    99999.000 | 0.5000 |"));
  EXPECT_FALSE(area.Editing());
}

// A line wider than the box: End brings its end into view, Home its start,
// and a click lands on the character under the mouse either way.
TEST_F(ReportAreaTest, CaretOnAWideLineStaysInView) {
  const std::string wide = std::string(300, 'w') + "END";
  area.Show("short\r\n" + wide + "\r\n");
  area.setFocus();
  area.SetCaretPosition(6);
  QTest::keyClick(&area, Qt::Key_End);
  ASSERT_EQ(area.CaretPosition(), 6 + 303);
  QTest::mouseClick(area.viewport(), Qt::LeftButton, Qt::ShiftModifier, At(1, 5));
  const QString left = area.SelectedText();
  EXPECT_TRUE(left.endsWith(QStringLiteral("END"))) << left.toStdString();
  EXPECT_LT(left.size(), 303);  // the start of the line is scrolled out of view
  QTest::keyClick(&area, Qt::Key_Home);
  QTest::mouseClick(area.viewport(), Qt::LeftButton, Qt::ShiftModifier, At(1, 5));
  EXPECT_EQ(area.CaretPosition(), 6);
  EXPECT_EQ(area.AnchorPosition(), 6);
}

TEST_F(ReportAreaTest, IsAnEditableTextToAssistiveTools) {
  QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(&area);
  ASSERT_NE(accessible, nullptr);
  EXPECT_EQ(accessible->role(), QAccessible::EditableText);
  EXPECT_TRUE(accessible->state().editable);
  EXPECT_TRUE(accessible->state().multiLine);
}

TEST_F(ReportAreaTest, ContextMenuCopiesAndSelectsAll) {
  area.Show("one\r\ntwo\r\n");
  QContextMenuEvent event(QContextMenuEvent::Mouse, At(0, 5), area.viewport()->mapToGlobal(At(0, 5)));
  QApplication::sendEvent(area.viewport(), &event);
  QMenu* menu = nullptr;
  for (int i = 0; i < 100 && !(menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())); ++i) QTest::qWait(10);
  ASSERT_NE(menu, nullptr) << "no context menu within a second";
  QAction *copy = nullptr, *all = nullptr;
  for (QAction* a : menu->actions()) {
    if (a->text().startsWith(QCoreApplication::translate("QWidgetTextControl", "&Copy"))) copy = a;
    if (a->text().startsWith(QCoreApplication::translate("QWidgetTextControl", "Select All"))) all = a;
  }
  ASSERT_NE(copy, nullptr);
  ASSERT_NE(all, nullptr);
  EXPECT_FALSE(copy->isEnabled());  // nothing selected yet
  all->trigger();
  menu->close();
  EXPECT_EQ(area.SelectedText(), QStringLiteral("one\ntwo\n"));
  area.copy();
  EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("one\ntwo\n"));
}

// Paragraphs hold many lines; the scroll range still counts every line, so
// the last row is reached by scrolling to the end.
TEST_F(ReportAreaTest, ScrollsToTheLastOfManyLines) {
  constexpr int kRows = 100000;
  area.Show(Rows(0, kRows));
  QApplication::processEvents();
  EXPECT_EQ(area.LineCount(), kRows + 1);
  QScrollBar* bar = area.verticalScrollBar();
  EXPECT_GT(bar->maximum(), kRows - 20);
  area.ScrollToEnd();
  QApplication::processEvents();
  // The bottom of the view is past the last row, its top a few rows above it.
  const int first = area.FirstVisibleLine();
  EXPECT_GT(first, kRows - 20);
  EXPECT_GT(first + area.VisibleLineCount(), kRows - 1);
  EXPECT_EQ(area.LineText(kRows - 1), QStringLiteral("    99999.000 | 0.5000 |"));
}

// A report of about 60 MB scrolls with the bar and the wheel to every place.
TEST_F(ReportAreaTest, ScrollsAReportOfSixtyMegabytes) {
  constexpr int kRows = 850000;
  const auto row = [](int i) { return "    " + std::to_string(i) + ".000 | 0.5000 | 0.2500 | 0.1250 | 0.0625 | 0.0312 | 0.0156 | 0.0078 |"; };
  std::string text;
  for (int i = 0; i < kRows; ++i) text += row(i) + "\r\n";
  ASSERT_GT(text.size(), 60'000'000u);
  area.Show(text);
  EXPECT_EQ(area.LineCount(), kRows + 1);
  QScrollBar* bar = area.verticalScrollBar();
  for (const int line : {0, 1, 424242, kRows - 30, bar->maximum()}) {
    bar->setValue(line);
    area.viewport()->repaint();
    EXPECT_EQ(area.FirstVisibleLine(), line);
    EXPECT_EQ(area.LineText(line), FromUtf8(row(line))) << line;
  }
  bar->setValue(1000);
  QWheelEvent down(QPointF(10, 10), area.viewport()->mapToGlobal(QPointF(10, 10)), QPoint(), QPoint(0, -120), Qt::NoButton,
                   Qt::NoModifier, Qt::NoScrollPhase, false);
  QApplication::sendEvent(area.viewport(), &down);
  EXPECT_EQ(area.FirstVisibleLine(), 1000 + QApplication::wheelScrollLines());
  EXPECT_EQ(area.Read().size(), text.size());
  EXPECT_FALSE(area.Editing());
}

}  // namespace
}  // namespace zelvor
