// The main form driven like a user would: typing, buttons, keys, and the seam
// answering its dialogs.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QPushButton>
#include <QTest>
#include <QTextDocument>
#include <QLocale>
#include <QPainter>
#include <clocale>
#include <cstring>
#include <filesystem>
#include <functional>
#include <fstream>
#include <iterator>
#include <unistd.h>

#include "tests/support/Files.h"
#include "tests/support/TempDir.h"
#include "app/ZelvorDlg.h"
#include "platform/testing/ScriptedSeam.h"
#include "report/Report.h"
#include "resources/ResourceIds.h"
#include "platform/QtPaintContext.h"
#include "platform/ReportArea.h"
#include "platform/WidgetText.h"
#include "text/Cp1251.h"

namespace zelvor {
namespace {

namespace fs = std::filesystem;

using testing_support::ReadAll;

// Occurrences are counted without overlap, since the search resumes after the whole match:
// "******" holds "***" twice. `what` must not be empty, or the search would never move on.
int Count(const std::string& text, const std::string& what) {
  int n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) ++n;
  return n;
}

// Every test gets its own form, already shown and active, with a scripted seam standing in for the
// user at message boxes, file dialogs and modal dialogs. An answer has to be queued before the
// click that opens its dialog, because the click returns only after the dialog is over.
class FormTest : public ::testing::Test {
 protected:
  // The tests send keys to QApplication::focusWidget(), which is null while no window of the
  // program is active, so a form that never becomes active fails here rather than in the middle of
  // a test.
  void SetUp() override {
    dlg.Create();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(dlg.Window()));
    dlg.Window()->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(dlg.Window()));
  }

  // Null when the control is not a line edit. Text and Type use the result unchecked, so they take
  // only the ids of line edits.
  QLineEdit* Line(int id) { return qobject_cast<QLineEdit*>(dlg.GetDlgItem(id)); }
  zelvor::ReportArea* ReportArea() { return dynamic_cast<zelvor::ReportArea*>(dlg.GetDlgItem(IDC_REPORT)); }
  QString Text(int id) { return Line(id)->text(); }
  // Replaces the whole content through key events, as a user would: select all, delete, then type.
  // The members of the form do not change until something reads the fields.
  void Type(int id, const QString& text) {
    QLineEdit* e = Line(id);
    e->setFocus();
    e->selectAll();
    QTest::keyClick(e, Qt::Key_Delete);
    QTest::keyClicks(e, text);
  }
  void Click(int id) { QTest::mouseClick(qobject_cast<QPushButton*>(dlg.GetDlgItem(id)), Qt::LeftButton); }
  // The texts of the message boxes in the order they were shown. Tests clear seam.asked to start
  // this list afresh before the step they look at.
  std::vector<std::string> Messages() {
    std::vector<std::string> out;
    for (const MessageBoxRequest& r : seam.MessageBoxes()) out.push_back(r.text);
    return out;
  }

  // The seam and its scope stand before the form, so they are in place when the form is built and
  // are destroyed after it, members being destroyed in reverse order.
  ScriptedSeam seam;
  ScopedSeam use{seam};
  CZelvorDlg dlg;
  // The user picks these paths in the save dialog.
  testing_support::TempDir dir{"zelvor form 'q\" "};
};

TEST_F(FormTest, OpensWithTheDefaults) {
  const struct {
    int id;
    const char* text;
  } cases[] = {{IDC_EP0, "100"}, {IDC_EPN, "2000"}, {IDC_N, "20"},         {IDC_EO, "100"},
               {IDC_EF, "7.04"}, {IDC_W, "12.04"},  {IDC_PHASE, "12"},     {IDC_ITERATIONS, "100"},
               {IDC_MATERIAL, ""}, {IDC_PICTURE_PATH, ""}};
  for (const auto& c : cases) EXPECT_EQ(Text(c.id), QString::fromUtf8(c.text)) << c.id;
  EXPECT_TRUE(ReportArea()->Text().isEmpty());
  EXPECT_EQ(dlg.Window()->windowTitle(), QStringLiteral("Zelvor - Электронная эмиссия "));
  // The opening focus matters to other tests: Enter right after the start ends the form, and the
  // Tab walk begins from this button.
  EXPECT_EQ(QApplication::focusWidget(), dlg.GetDlgItem(IDOK));
  EXPECT_FALSE(dlg.Window()->windowIcon().isNull());
  EXPECT_TRUE(dlg.m_points.empty());
}

// Tab walks the form as it reads: the fields down the left, the picture's
// path and its "Обзор", the report, then the buttons down the right, and
// round again from "Выход", where the form opens.
TEST_F(FormTest, TabFollowsTheFormAsItReads) {
  // The list starts with the control after IDOK and ends with IDC_EP0 a second time, which proves
  // that the walk wraps round after all 18 stops.
  const int order[] = {IDC_EP0,  IDC_EPN,   IDC_N,    IDC_EO,   IDC_EF,    IDC_W,      IDC_PHASE,
                       IDC_ITERATIONS, IDC_MATERIAL, IDC_PICTURE_PATH, IDC_BROWSE, IDC_REPORT, IDC_CALC, IDC_ABOUT,
                       IDC_SAVE, IDCANCEL,  IDC_GRAPH, IDOK,     IDC_EP0};
  ASSERT_EQ(QApplication::focusWidget(), dlg.GetDlgItem(IDOK));
  for (const int id : order) {
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), dlg.GetDlgItem(id)) << id;
  }
  // The walk ended on IDC_EP0, so the first step back wraps to IDOK and the second reaches
  // IDC_GRAPH.
  for (int k = 0; k < 2; ++k) QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
  EXPECT_EQ(QApplication::focusWidget(), dlg.GetDlgItem(IDC_GRAPH));
}

TEST_F(FormTest, CalculationShowsTheReport) {
  Click(IDC_CALC);
  ASSERT_EQ(dlg.m_points.size(), 20u);
  EXPECT_EQ(dlg.m_points[19].energy, 2000.0f);
  // Twenty points from 100 to 2000 have 19 gaps, so the step is 1900 / 19 = 100. After the loop
  // the energy and the counter stand one past the last point, at 2100 and 21.
  EXPECT_EQ(dlg.m_step, 100.0f);
  EXPECT_EQ(dlg.m_Ep, 2100.0f);
  EXPECT_EQ(dlg.m_count, 21);
  EXPECT_EQ(dlg.m_K, dlg.m_points[19].coeff);
  // The expected texts are composed from the points the form itself calculated, so this checks the
  // report's wording and layout, not the coefficients. EmissionParams{} has to hold the same
  // defaults as the form.
  const ReportTexts expected = ComposeCalculationReport(EmissionParams{}, dlg.m_points);
  EXPECT_EQ(dlg.m_screenReport, expected.screen);
  EXPECT_EQ(dlg.m_fileReport, expected.file);
  std::string shown = Cp1251ToUtf8(expected.screen);
  // The area holds plain "\n" line ends where the report has "\r\n". Only the "\r" is erased, so
  // the search can go on from the same place.
  for (size_t at = shown.find("\r\n"); at != std::string::npos; at = shown.find("\r\n", at)) shown.erase(at, 1);
  EXPECT_EQ(ReportArea()->Text().toStdString(), shown);
  EXPECT_TRUE(seam.asked.empty());
}

// The exchange order is Ef, Eo, Ep0, EpN, N, iterations, report, W, phase,
// material, path: the fields before a bad one are read, the bad one and every
// later one keep their members; nothing is calculated and nothing appended.
TEST_F(FormTest, BadFieldStopsTheCalculationInThatField) {
  const struct {
    int bad;
    const char* message;
    int keptFrom;  // index in the order below of the first member that keeps its value
  } cases[] = {
      {IDC_EF, "Введите число.", 0},       {IDC_EP0, "Введите число.", 2},
      {IDC_N, "Введите целое число.", 4},      {IDC_ITERATIONS, "Введите целое число.", 5},
      {IDC_W, "Введите число.", 6},        {IDC_PHASE, "Введите число.", 7},
  };
  for (const auto& c : cases) {
    // A new form for each case, because the fields read before the bad one change their members
    // and would spoil the defaults the next case compares with.
    CZelvorDlg fresh;
    fresh.Create();
    // A good calculation comes first, so that there are points and reports which the refused one
    // could damage. This form was not waited for as the fixture's was, so its buttons are pressed
    // with click() instead of mouse events.
    qobject_cast<QPushButton*>(fresh.GetDlgItem(IDC_CALC))->click();
    const std::string screen = fresh.m_screenReport, file = fresh.m_fileReport;
    const float firstK = fresh.m_points.at(0).coeff;
    seam.asked.clear();
    const struct {
      int id;
      const char* typed;
    } fields[] = {{IDC_EF, "8"},         {IDC_EO, "50"},        {IDC_EP0, "10"}, {IDC_EPN, "100"},
                  {IDC_N, "5"},          {IDC_ITERATIONS, "40"}, {IDC_W, "13"},   {IDC_PHASE, "20"},
                  {IDC_MATERIAL, "Cu"}};
    for (const auto& f : fields) {
      auto* e = qobject_cast<QLineEdit*>(fresh.GetDlgItem(f.id));
      e->setText(f.id == c.bad ? QStringLiteral("abc") : QString::fromUtf8(f.typed));
    }
    qobject_cast<QPushButton*>(fresh.GetDlgItem(IDC_CALC))->click();
    const float got[] = {fresh.m_Ef, fresh.m_Eo, fresh.m_Ep0, fresh.m_EpN, float(fresh.m_N), float(fresh.m_iterations),
                         fresh.m_W, fresh.m_phase};
    const float typed[] = {8, 50, 10, 100, 5, 40, 13, 20};
    const float defaults[] = {7.04f, 100, 100, 2000, 20, 100, 12.04f, 12};
    // For a bad IDC_N keptFrom is 4: Ef, Eo, Ep0 and EpN have taken the typed 8, 50, 10 and 100,
    // while N and the members after it still hold 20, 100, 12.04 and 12.
    for (int k = 0; k < 8; ++k) EXPECT_EQ(got[k], k < c.keptFrom ? typed[k] : defaults[k]) << c.bad << " member " << k;
    // The material is read after all the fields tried here, so the typed "Cu" does not arrive in
    // any of the cases.
    EXPECT_EQ(fresh.m_material, "") << c.bad;
    ASSERT_EQ(seam.MessageBoxes().size(), 1u) << c.bad;
    EXPECT_EQ(seam.MessageBoxes()[0].text, c.message);
    EXPECT_EQ(seam.MessageBoxes()[0].icon, BoxIcon::Warning);
    auto* failed = qobject_cast<QLineEdit*>(fresh.GetDlgItem(c.bad));
    // The window's own focus widget is asked, not the application's, since this window need not be
    // the active one.
    EXPECT_EQ(fresh.Window()->focusWidget(), failed) << c.bad;
    EXPECT_EQ(failed->selectedText(), QStringLiteral("abc")) << c.bad;
    // Nothing calculated, nothing appended, nothing written back.
    ASSERT_EQ(fresh.m_points.size(), 20u) << c.bad;
    EXPECT_EQ(fresh.m_points[0].coeff, firstK) << c.bad;
    EXPECT_EQ(fresh.m_screenReport, screen) << c.bad;
    EXPECT_EQ(fresh.m_fileReport, file) << c.bad;
    EXPECT_EQ(qobject_cast<QLineEdit*>(fresh.GetDlgItem(IDC_MATERIAL))->text(), QStringLiteral("Cu")) << c.bad;
    // Mended, the same button calculates with what was typed.
    failed->setText(QStringLiteral("30"));
    qobject_cast<QPushButton*>(fresh.GetDlgItem(IDC_CALC))->click();
    // "30" is valid for whole and for fractional fields alike. The two marks come from the first
    // calculation and this one, so the refused one added none.
    EXPECT_EQ(Count(fresh.m_fileReport, "***"), 2) << c.bad;
    EXPECT_EQ(fresh.m_material, "Cu") << c.bad;
  }
}

TEST_F(FormTest, TypedReportTextSurvivesIntoTheNextCalculation) {
  Click(IDC_CALC);
  const std::string first = dlg.m_screenReport;
  ReportArea()->setFocus();
  // The caret goes to the end, so that the note lands after the first report and the comparison
  // below can look for it at offset first.size().
  ReportArea()->SetCaretPosition(ReportArea()->Text().size());
  QTest::keyClicks(ReportArea(), QStringLiteral("my note"));
  // The typed keys must have opened the area's editor, because the next line writes into it
  // directly.
  ASSERT_NE(ReportArea()->Editor(), nullptr);
  ReportArea()->Editor()->insertPlainText(QStringLiteral(" заметка"));
  Click(IDC_CALC);
  // The screen report is kept in CP1251, so the Cyrillic half of the note is converted before the
  // bytes are compared.
  const std::string note = "my note" + Cp1251Literal(" заметка");
  ASSERT_EQ(dlg.m_screenReport.compare(0, first.size(), first), 0);
  EXPECT_EQ(dlg.m_screenReport.compare(first.size(), note.size(), note), 0);
  EXPECT_EQ(Count(dlg.m_screenReport, "***"), 2 * Count(first, "***"));
  // The file report never sees the screen's edits.
  EXPECT_EQ(Count(dlg.m_fileReport, note), 0);
}

// The area always shows exactly the screen report; a calculation after one the
// user left alone only appends its rows (the caret and the view stay where
// they were, a new text would put them at the start), one after an edit takes
// the edit in.
TEST_F(FormTest, ReportAreaShowsTheReportAndGrowsByAppending) {
  // Brings the area's text back to the form of m_screenReport, so that the two can be compared
  // directly.
  const auto shown = [this] { return FromReportAreaText(ReportArea()->Text()); };
  for (int k = 1; k <= 3; ++k) {
    Click(IDC_CALC);
    EXPECT_EQ(Count(dlg.m_screenReport, "***"), 2 * k);
    EXPECT_EQ(shown(), dlg.m_screenReport) << k;
    if (k > 1) {
      EXPECT_EQ(ReportArea()->CaretPosition(), 7) << "calculation " << k << " rewrote the area";
      EXPECT_EQ(ReportArea()->FirstVisibleLine(), 3) << "calculation " << k << " rewrote the area";
    }
    ReportArea()->SetCaretPosition(7);
    ReportArea()->verticalScrollBar()->setValue(3);
  }
  EXPECT_FALSE(ReportArea()->Editing());
  ReportArea()->setFocus();
  ReportArea()->SetCaretPosition(0);
  QTest::keyClicks(ReportArea(), QStringLiteral("edit "));
  Click(IDC_CALC);
  // rfind with position 0 looks only at the very start, so this is a test for a prefix: the edit
  // stands before the first report's "***".
  EXPECT_EQ(dlg.m_screenReport.rfind("edit ***", 0), 0u);
  EXPECT_EQ(shown(), dlg.m_screenReport);
  Click(IDCANCEL);
  EXPECT_EQ(shown(), "");
}

TEST_F(FormTest, CancelWaysClearInsteadOfClosing) {
  // Three ways to cancel, run one after another on the same form; each pass calculates again
  // because the one before it cleared the reports.
  const std::function<void()> ways[] = {
      [] { QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape); },
      [this] { dlg.Window()->close(); },  // the close box and Alt+F4
      [this] {
        dlg.OpenSystemMenu();
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        // ASSERT_NE returns from this lambda only, and the checks after the cancel still run.
        ASSERT_NE(menu, nullptr);
        menu->actions().front()->trigger();
        // trigger() runs the action without closing the popup, so the menu is closed by hand, or
        // it would stay open over the next steps.
        menu->close();
      },
  };
  int way = 0;
  for (const auto& cancel : ways) {
    Click(IDC_CALC);
    const auto points = dlg.m_points;
    // Typed but not read, so the field now differs from m_N. That is what makes the rewrite of the
    // form visible below.
    Type(IDC_N, QStringLiteral("50"));
    cancel();
    EXPECT_FALSE(dlg.HasEnded()) << way;
    EXPECT_TRUE(dlg.Window()->isVisible()) << way;
    EXPECT_TRUE(dlg.m_screenReport.empty()) << way;
    EXPECT_TRUE(dlg.m_fileReport.empty()) << way;
    EXPECT_TRUE(ReportArea()->Text().isEmpty()) << way;
    EXPECT_EQ(Text(IDC_N), QStringLiteral("20")) << way;  // back to the value last read
    EXPECT_EQ(dlg.m_points.size(), points.size()) << way;
    ++way;
  }
}

TEST_F(FormTest, ExitRefusesABadFieldAndEndsOnAGoodOne) {
  Type(IDC_ITERATIONS, QStringLiteral("many"));
  Click(IDOK);
  EXPECT_FALSE(dlg.HasEnded());
  EXPECT_EQ(Messages(), std::vector<std::string>{"Введите целое число."});
  EXPECT_EQ(QApplication::focusWidget(), dlg.GetDlgItem(IDC_ITERATIONS));
  Type(IDC_ITERATIONS, QStringLiteral("300"));
  Click(IDOK);
  EXPECT_TRUE(dlg.HasEnded());
  EXPECT_EQ(dlg.Result(), IDOK);
  EXPECT_EQ(dlg.m_iterations, 300);
}

TEST_F(FormTest, EnterRightAfterStartEnds) {
  // The key goes to the focused IDOK button, so it presses that one and not the calculation, which
  // Enter in a field starts.
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
  EXPECT_TRUE(dlg.HasEnded());
  EXPECT_EQ(dlg.Result(), IDOK);
  EXPECT_TRUE(dlg.m_points.empty());
}

TEST_F(FormTest, EnterInAFieldCalculates) {
  Type(IDC_N, QStringLiteral("3"));
  QTest::keyClick(Line(IDC_N), Qt::Key_Return);
  EXPECT_FALSE(dlg.HasEnded());
  EXPECT_EQ(dlg.m_points.size(), 3u);
  ReportArea()->setFocus();
  QTest::keyClick(ReportArea(), Qt::Key_Return);
  // One report from Enter in the field and one from Enter in the report area.
  EXPECT_EQ(Count(dlg.m_fileReport, "***"), 2);
}

TEST_F(FormTest, SaveAsksForATextFile) {
  seam.AnswerFileDialog(std::nullopt);
  Click(IDC_SAVE);
  ASSERT_EQ(seam.asked.size(), 1u);
  const FileDialogRequest& r = seam.asked[0].file;
  EXPECT_TRUE(r.save);
  EXPECT_EQ(r.initialName, "*.txt");
  EXPECT_EQ(r.defaultExt, "txt");
  EXPECT_TRUE(r.overwritePrompt);  // as the graph's saves ask
  EXPECT_EQ(r.filters, (std::vector<FileFilter>{{"Текстовый документ (*.txt)", "*.txt"}}));
}

TEST_F(FormTest, SaveBeforeAnyCalculationWritesNothing) {
  const fs::path file = dir / "empty.txt";
  // The temporary stream is closed at the end of this statement, so the old content is on disk
  // before the save. The size of 0 below then shows that the file was emptied, not left alone.
  std::ofstream(file) << "old content";
  seam.AnswerFileDialog(file.string());
  Click(IDC_SAVE);
  EXPECT_EQ(fs::file_size(file), 0u);
  EXPECT_TRUE(Messages().empty());
}

TEST_F(FormTest, SaveAfterTwoCalculationsHoldsBoth) {
  Click(IDC_CALC);
  Type(IDC_N, QStringLiteral("4"));
  Click(IDC_CALC);
  Type(IDC_N, QStringLiteral("7"));  // typed after the calculation: not saved
  const fs::path file = dir / "two.txt";
  seam.AnswerFileDialog(file.string());
  Click(IDC_SAVE);
  const std::string bytes = ReadAll(file);
  EXPECT_EQ(bytes, FileReportBytes(dlg.m_fileReport));
  EXPECT_EQ(Count(bytes, "***"), 2);
  // The first report ends in 61 dashes with no line end after them, so the "***" that opens the
  // second follows directly.
  EXPECT_NE(bytes.find(std::string(61, '-') + "***"), std::string::npos);
  EXPECT_EQ(bytes.find('\n'), std::string::npos);
  // The last 62 bytes are one "\r" and the 61 dashes. Lines are parted by a lone "\r", which is
  // why no "\n" may occur.
  EXPECT_EQ(bytes.substr(bytes.size() - 62), "\r" + std::string(61, '-'));
  // Saving does not read the form: N is still the 4 of the last calculation, not the 7 typed
  // since.
  EXPECT_EQ(dlg.m_N, 4);
}

TEST_F(FormTest, SaveFailuresAreShown) {
  Click(IDC_CALC);
  // The first two paths fail at opening. /dev/full opens normally and refuses the data with "no
  // space left", so it reaches the message for a failed write.
  const struct {
    std::string path;
    const char* message;
  } cases[] = {
      {(dir / "no-such-folder" / "x.txt").string(), "Невозможно открыть файл"},
      {"/proc/zelvor-cannot-write.txt", "Невозможно открыть файл"},  // refused even to root
      {"/dev/full", "Невозможно записать файл"},
  };
  for (const auto& c : cases) {
    seam.asked.clear();
    seam.AnswerFileDialog(c.path);
    Click(IDC_SAVE);
    ASSERT_EQ(seam.MessageBoxes().size(), 1u) << c.path;
    EXPECT_EQ(seam.MessageBoxes()[0].text, c.message) << c.path;
    EXPECT_EQ(seam.MessageBoxes()[0].icon, BoxIcon::Warning);
    EXPECT_EQ(seam.MessageBoxes()[0].caption, "Zelvor - Электронная эмиссия ");
  }
  EXPECT_EQ(Count(dlg.m_fileReport, "***"), 1);
}

TEST_F(FormTest, AboutBoxFromTheButtonAndTheSystemMenu) {
  // Plays the user while the box is open: checks the title, counts the labels with a picture and
  // those with text, passes over empty ones, then presses OK. It serves both openings, so it is
  // queued once before each.
  const auto answer = [](CDialog& d) {
    EXPECT_EQ(d.Window()->windowTitle(), QStringLiteral("О программе Zelvor"));
    int texts = 0, pictures = 0;
    for (QLabel* l : d.ClientWidget()->findChildren<QLabel*>()) {
      if (!l->pixmap().isNull()) {
        EXPECT_EQ(l->pixmap().size(), QSize(260, 194));
        ++pictures;
      } else if (!l->text().isEmpty()) {
        ++texts;
      }
    }
    EXPECT_EQ(texts, 4);
    EXPECT_EQ(pictures, 1);
    QTest::mouseClick(qobject_cast<QPushButton*>(d.GetDlgItem(IDOK)), Qt::LeftButton);
    return d.Result();
  };
  seam.AnswerDialog(answer);
  Click(IDC_ABOUT);
  // Alt+Space opens the system menu. Its first entry is the one the cancel test triggers; a
  // separator and the entry for this box follow.
  QTest::keyClick(dlg.Window(), Qt::Key_Space, Qt::AltModifier);
  auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
  ASSERT_NE(menu, nullptr);
  const QList<QAction*> items = menu->actions();
  ASSERT_EQ(items.size(), 3);
  EXPECT_TRUE(items[1]->isSeparator());
  EXPECT_EQ(items[2]->text(), QStringLiteral("&О программе Zelvor..."));
  seam.AnswerDialog(answer);
  items[2]->trigger();
  menu->close();
  ASSERT_EQ(seam.asked.size(), 2u);
  for (const auto& a : seam.asked) {
    EXPECT_EQ(a.templateId, IDD_ABOUTBOX);
    EXPECT_TRUE(a.answered);
  }
  EXPECT_FALSE(dlg.HasEnded());
}

TEST_F(FormTest, BrowseSetsThePicturePathAndRewritesTheForm) {
  Type(IDC_N, QStringLiteral("9"));
  seam.AnswerFileDialog(std::string("/tmp/график.gif"));
  Click(IDC_BROWSE);
  EXPECT_EQ(dlg.m_picturePath, "/tmp/график.gif");
  EXPECT_EQ(Text(IDC_PICTURE_PATH), QStringLiteral("/tmp/график.gif"));
  // Browsing writes the members to the form without reading it first, so the typed 9 gives way to
  // the 20 in m_N.
  EXPECT_EQ(Text(IDC_N), QStringLiteral("20"));
  // This refers into seam.asked, which the second dialog below extends, so it must not be used
  // after that.
  const FileDialogRequest& r = seam.asked[0].file;
  EXPECT_FALSE(r.save);
  EXPECT_EQ(r.defaultExt, "gif");
  EXPECT_EQ(r.initialName, "*.gif");
  EXPECT_EQ(r.filters, (std::vector<FileFilter>{{"Рисунок (*.gif)", "*.gif"}}));
  EXPECT_TRUE(r.initialFolder.empty());
  // Cancelled: the path stays, the form is written back all the same.
  Type(IDC_N, QStringLiteral("9"));
  seam.AnswerFileDialog(std::nullopt);
  Click(IDC_BROWSE);
  EXPECT_EQ(dlg.m_picturePath, "/tmp/график.gif");
  EXPECT_EQ(Text(IDC_N), QStringLiteral("20"));
}

// What a calculation leaves behind, copied so that a cancelled or failed one can be shown to
// change none of it. The input members are not held here, since the form is read even when the
// calculation then fails.
struct Snapshot {
  std::string screen, file;
  std::vector<ResultPoint> points;
  float step, Ep, K;
  int32_t count;
  explicit Snapshot(const CZelvorDlg& d)
      : screen(d.m_screenReport), file(d.m_fileReport), points(d.m_points), step(d.m_step), Ep(d.m_Ep), K(d.m_K),
        count(d.m_count) {}
  void ExpectSame(const CZelvorDlg& d) const {
    EXPECT_EQ(d.m_screenReport, screen);
    EXPECT_EQ(d.m_fileReport, file);
    // The loop indexes both lists by one size, so a difference in length has to stop here.
    ASSERT_EQ(d.m_points.size(), points.size());
    for (size_t i = 0; i < points.size(); ++i) {
      EXPECT_EQ(d.m_points[i].energy, points[i].energy);
      EXPECT_EQ(d.m_points[i].coeff, points[i].coeff);
    }
    EXPECT_EQ(d.m_step, step);
    EXPECT_EQ(d.m_Ep, Ep);
    EXPECT_EQ(d.m_K, K);
    EXPECT_EQ(d.m_count, count);
  }
};

// Past a thousand steps the float sums drift from the integrals: the form
// says so once, after the report is in, and the report stays as computed.
TEST_F(FormTest, DriftingCalculationWarnsOnceAfterItsReport) {
  Type(IDC_EP0, QStringLiteral("200"));
  Type(IDC_EPN, QStringLiteral("1800"));
  Type(IDC_N, QStringLiteral("3"));
  Type(IDC_ITERATIONS, QStringLiteral("1000000"));
  seam.AnswerDialog([](CDialog& progress) { return ExecDialog(progress); });  // should progress show
  Click(IDC_CALC);
  ASSERT_EQ(dlg.m_points.size(), 3u);
  // Only the four typed values are set; the other parameters stay at the defaults, as in the form.
  EmissionParams p;
  p.m_Ep0 = 200;
  p.m_EpN = 1800;
  p.m_N = 3;
  p.m_iterations = 1000000;
  const ReportTexts expected = ComposeCalculationReport(p, dlg.m_points);
  EXPECT_EQ(dlg.m_screenReport, expected.screen);
  EXPECT_EQ(dlg.m_fileReport, expected.file);
  // Message boxes are counted, not everything in seam.asked, because the progress dialog appears
  // there too on a machine slow enough to show it.
  ASSERT_EQ(seam.MessageBoxes().size(), 1u);
  const MessageBoxRequest box = seam.MessageBoxes()[0];
  EXPECT_EQ(box.icon, BoxIcon::Warning);
  EXPECT_EQ(box.text.rfind("Вычисленные коэффициенты отклоняются от точных значений на ", 0), 0u) << box.text;
  EXPECT_NE(box.text.find("ошибки округления"), std::string::npos) << box.text;
  EXPECT_NE(box.text.find("Рекомендуемое число шагов: "), std::string::npos) << box.text;

  // At a thousand steps the same sweep is within its tolerance: no word.
  seam.asked.clear();
  Type(IDC_ITERATIONS, QStringLiteral("1000"));
  Click(IDC_CALC);
  EXPECT_TRUE(seam.MessageBoxes().empty());
  EXPECT_EQ(Count(dlg.m_fileReport, "***"), 2);
}

// W below Ef puts the pole inside [W, Eo]: the report still shows what the
// computation gave, and one box says why it means nothing.
TEST_F(FormTest, DivergentIntegralsAreSaidOnceAfterTheReport) {
  Type(IDC_W, QStringLiteral("5"));
  Type(IDC_N, QStringLiteral("2"));
  Click(IDC_CALC);
  ASSERT_EQ(dlg.m_points.size(), 2u);
  EmissionParams p;
  p.m_W = 5;
  p.m_N = 2;
  EXPECT_EQ(dlg.m_fileReport, ComposeCalculationReport(p, dlg.m_points).file);
  ASSERT_EQ(seam.MessageBoxes().size(), 1u);
  const MessageBoxRequest box = seam.MessageBoxes()[0];
  EXPECT_EQ(box.icon, BoxIcon::Warning);
  // The message writes 7,04 with a decimal comma, while the fields take and show a point.
  EXPECT_EQ(box.text,
            "Интегралы расходятся: Ef = 7,04 лежит между W = 5 и Eo = 100. Вычисленные коэффициенты не имеют "
            "смысла.");
}

// Eo below W: no secondary can cross the barrier, and the box says so.
TEST_F(FormTest, RangeBelowTheBarrierIsSaidOnceAfterTheReport) {
  // Ef = 7.04 lies outside the range from 10 to 12.04, so the integrals have no pole there and
  // this box appears instead of the one about divergence.
  Type(IDC_EO, QStringLiteral("10"));
  Type(IDC_N, QStringLiteral("2"));
  Click(IDC_CALC);
  ASSERT_EQ(dlg.m_points.size(), 2u);
  ASSERT_EQ(seam.MessageBoxes().size(), 1u);
  const MessageBoxRequest box = seam.MessageBoxes()[0];
  EXPECT_EQ(box.icon, BoxIcon::Warning);
  EXPECT_EQ(box.text,
            "Ни один вторичный электрон не преодолевает барьер: Eo = 10 меньше W = 12,04, и суммы берутся от W "
            "вниз до Eo. Вычисленные коэффициенты не имеют смысла.");
}

TEST_F(FormTest, CancelledCalculationChangesNothing) {
  Click(IDC_CALC);
  const Snapshot before(dlg);
  // Points of two billion steps each: minutes of work on any machine, far beyond
  // the half second after which progress shows (ten million once finished first).
  Type(IDC_ITERATIONS, QStringLiteral("2000000000"));
  bool formRepainted = false;
  // Runs inside the click on the calculate button, while the calculation is under way, and presses
  // Cancel in the progress dialog.
  seam.AnswerDialog([&](CDialog& progress) {
    formRepainted = dlg.Window()->isVisible();
    QTest::mouseClick(qobject_cast<QPushButton*>(progress.GetDlgItem(IDCANCEL)), Qt::LeftButton);
    return progress.Result();
  });
  Click(IDC_CALC);
  // The progress dialog is the only thing asked: cancelling brings no message box.
  ASSERT_EQ(seam.asked.size(), 1u);
  EXPECT_EQ(seam.asked[0].caption, "Вычисление");
  EXPECT_TRUE(formRepainted);
  before.ExpectSame(dlg);
  EXPECT_EQ(dlg.m_iterations, 2000000000);  // the form was read
  EXPECT_EQ(Text(IDC_ITERATIONS), QStringLiteral("2000000000"));
  EXPECT_TRUE(Messages().empty());
}

TEST_F(FormTest, OutOfMemoryChangesNothing) {
  Click(IDC_CALC);
  const Snapshot before(dlg);
  // -1 is a valid whole number, so the form is read in full and the failure comes only when room
  // for the points is sought. That is why m_N and m_phase change while the results do not.
  Type(IDC_N, QStringLiteral("-1"));
  Type(IDC_PHASE, QStringLiteral("30"));
  Type(IDC_MATERIAL, QStringLiteral("typed"));
  Click(IDC_CALC);
  EXPECT_EQ(Messages(), std::vector<std::string>{"Недостаточно памяти."});
  before.ExpectSame(dlg);
  EXPECT_EQ(dlg.m_N, -1);
  EXPECT_EQ(dlg.m_phase, 30.0f);
  // The form is not written back: its boxes keep what was typed.
  Type(IDC_EP0, QStringLiteral("not read"));
  // This calculation stops at the bad Ep0 with a box of its own. The text still being in the field
  // shows that nothing was written back.
  Click(IDC_CALC);
  EXPECT_EQ(Text(IDC_EP0), QStringLiteral("not read"));
  // Too many points is the same failure.
  Type(IDC_EP0, QStringLiteral("100"));
  Type(IDC_N, QStringLiteral("2147483647"));
  // Drops the boxes of the two calculations above, so that the next check sees only the one for
  // 2147483647 points.
  seam.asked.clear();
  Click(IDC_CALC);
  EXPECT_EQ(Messages(), std::vector<std::string>{"Недостаточно памяти."});
  before.ExpectSame(dlg);
}

TEST_F(FormTest, ClearKeepsPointsAndPicturePath) {
  Click(IDC_CALC);
  seam.AnswerFileDialog(std::string("/tmp/a.gif"));
  Click(IDC_BROWSE);
  Click(IDCANCEL);
  EXPECT_EQ(dlg.m_points.size(), 20u);
  EXPECT_EQ(dlg.m_picturePath, "/tmp/a.gif");
  EXPECT_TRUE(dlg.m_fileReport.empty());
  // The next calculation starts both reports afresh.
  Click(IDC_CALC);
  EXPECT_EQ(dlg.m_fileReport.rfind("***", 0), 0u);
  EXPECT_EQ(dlg.m_screenReport.rfind("***", 0), 0u);
}

// A Russian locale writes 7,04: neither the C library's nor Qt's may reach the fields.
TEST_F(FormTest, NumbersIgnoreTheProcessLocale) {
  // Copied into a string, because the next setlocale call may overwrite the text the returned
  // pointer leads to.
  const std::string previous = std::setlocale(LC_ALL, nullptr);
  // A null result means the locale is missing and nothing was changed, so the test can be skipped
  // here with nothing to restore.
  if (!std::setlocale(LC_ALL, "ru_RU.utf8")) GTEST_SKIP() << "ru_RU.utf8 is not installed";
  const QLocale qtPrevious;
  QLocale::setDefault(QLocale(QLocale::Russian, QLocale::Russia));
  // Built after both locales are switched, so its first texts are already written under the
  // Russian ones.
  CZelvorDlg form;
  form.Create();
  const auto* ef = qobject_cast<QLineEdit*>(form.GetDlgItem(IDC_EF));
  EXPECT_EQ(ef->text(), QStringLiteral("7.04"));
  qobject_cast<QLineEdit*>(form.GetDlgItem(IDC_EF))->setText(QStringLiteral("7,5"));
  EXPECT_FALSE(form.UpdateData(true));
  qobject_cast<QLineEdit*>(form.GetDlgItem(IDC_EF))->setText(QStringLiteral("1234567"));
  EXPECT_TRUE(form.UpdateData(true));
  form.UpdateData(false);
  // Six significant digits, with neither a comma nor grouping: 1234567 becomes 1.23457e+06.
  EXPECT_EQ(ef->text(), QStringLiteral("1.23457e+06"));
  // Both locales belong to the whole process and would reach later tests. The checks above are
  // EXPECTs, so a failed one still gets here.
  std::setlocale(LC_ALL, previous.c_str());
  QLocale::setDefault(qtPrevious);
}

// Minimised, the form paints its icon centred in the client area; restored,
// it paints nothing of its own. It answers the drag-icon query with the icon.
TEST_F(FormTest, MinimisedFormPaintsAndAnswersWithItsIcon) {
  // Equal cache keys mean the very same icon, not merely one that looks alike.
  EXPECT_EQ(dlg.SendQueryDragIcon().cacheKey(), dlg.m_hIcon.cacheKey());
  const QSize client(101, 80);  // odd and even: the centring truncates
  // Sends the form a Paint message whose context draws on a white image of the client's size, and
  // returns the image. The inner block ends the context before the painter it draws with.
  const auto paint = [&] {
    QImage image(client, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    {
      QtPaintContext dc(painter);
      MessageArgs args;
      args.dc = &dc;
      dlg.Dispatch(Message::Paint, 0, args);
    }
    painter.end();
    return image;
  };
  dlg.Window()->setFixedSize(client);  // the client area is the whole window
  EXPECT_FALSE(dlg.IsIconic());
  QImage blank(client, QImage::Format_RGB32);
  blank.fill(Qt::white);
  EXPECT_EQ(paint(), blank);

  dlg.Window()->setWindowState(Qt::WindowMinimized);
  ASSERT_TRUE(dlg.IsIconic());
  const QImage painted = paint();
  // With a client area of 101 × 80 and an icon of 32 × 32, x = (101 - 32 + 1) / 2 = 35 and y = (80
  // - 32 + 1) / 2 = 24, the half cut off.
  const int x = (dlg.GetClientSize().width() - SM_CXICON + 1) / 2;
  const int y = (dlg.GetClientSize().height() - SM_CYICON + 1) / 2;
  // Where the icon is opaque, its pixels are there at (x, y); nothing is drawn outside it.
  const QImage icon = dlg.m_hIcon.pixmap(SM_CXICON, SM_CYICON).toImage().convertToFormat(QImage::Format_ARGB32);
  int opaque = 0;
  for (int r = 0; r < SM_CYICON; ++r)
    for (int c = 0; c < SM_CXICON; ++c)
      if (qAlpha(icon.pixel(c, r)) == 255) {
        ++opaque;
        // Only fully opaque pixels are compared, as the others are blended with the white below.
        // The mask drops the alpha byte, which the two image formats need not share.
        EXPECT_EQ(painted.pixel(x + c, y + r) & 0xFFFFFF, icon.pixel(c, r) & 0xFFFFFF) << c << "," << r;
      }
  // Without this, an icon with hardly any opaque pixels would pass the loop above with next to
  // nothing compared.
  EXPECT_GT(opaque, 500);
  for (int r = 0; r < client.height(); ++r)
    for (int c = 0; c < client.width(); ++c)
      if (c < x || c >= x + SM_CXICON || r < y || r >= y + SM_CYICON) {
        // ASSERT ends the test at the first stray pixel instead of reporting thousands of them.
        ASSERT_EQ(painted.pixel(c, r), blank.pixel(c, r)) << c << "," << r;
      }
  dlg.Window()->setWindowState(Qt::WindowNoState);
}

}  // namespace
}  // namespace zelvor
