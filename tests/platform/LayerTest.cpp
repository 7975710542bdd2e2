// The dialog layer driven through real widgets: tables, routing of keys and
// window commands, field exchange, the seam, menus, paint and size, progress.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QElapsedTimer>
#include <QFile>
#include <QFileDialog>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QStyle>
#include <QPushButton>
#include <QStyle>
#include <QTest>
#include <QTextDocument>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <new>
#include <stdexcept>
#include <thread>
#include <vector>

#include "platform/App.h"
#include "platform/Aside.h"
#include "platform/DataExchange.h"
#include "platform/Dialog.h"
#include "platform/FileDialog.h"
#include "platform/MessageBox.h"
#include "platform/PaintContext.h"
#include "platform/Progress.h"
#include "platform/ReportArea.h"
#include "platform/testing/ScriptedSeam.h"
#include "text/Cp1251.h"

namespace zelvor {
namespace {

// Drives a small CDialog subclass, built from a template, with synthetic keys, clicks and
// commands, and compares the counters and members its handlers leave behind. A ScriptedSeam,
// installed by ScopedSeam, stands in for the user: message boxes, file dialogs and modal runs are
// recorded in its asked list and take scripted answers, or count as cancelled. The fixture waits
// for an active window before each test because the focus checks depend on it. Later tests call
// the style, translation, worker and progress functions more directly, using atomics to fix the
// order of events between threads.
enum : int { kFirst = 11, kSecond = 12, kCount = 13, kText = 14, kNotes = 15, kRun = 20, kOther = 21, kThrow = 22 };

// Command 501 has an entry in CTestDlg's map and 502 has none, so the menu tests have both a
// handled and an unhandled command.
const MenuTemplate kMenu{50, {{501, "&One"}, {502, "Two"}}};

// The order of the controls is the tab order the tests expect. kOther comes first, so it takes the
// initial focus even though kRun is the default button. Moving an entry changes both the focus and
// the tab tests.
const DialogTemplate kTestTemplate{
    900, "Test window", 0, 0, 200, 150, "MS Sans Serif", 8, kSysMenu | kModalFrame | kCentered, &kMenu,
    {
        {ControlKind::PushButton, kOther, 140, 5, 50, 14, "Other"},
        {ControlKind::Static, IDC_STATIC, 5, 5, 40, 10, "First:"},
        {ControlKind::Edit, kFirst, 50, 5, 40, 12},
        {ControlKind::Edit, kSecond, 50, 20, 40, 12},
        {ControlKind::Edit, kCount, 50, 35, 40, 12},
        {ControlKind::Edit, kText, 50, 50, 80, 12},
        {ControlKind::MultiLineEdit, kNotes, 5, 70, 190, 40},
        {ControlKind::DefPushButton, kRun, 140, 25, 50, 14, "Run"},
        {ControlKind::PushButton, kThrow, 140, 45, 50, 14, "Throw"},
        {ControlKind::PushButton, IDOK, 140, 120, 50, 14, "OK"},
        {ControlKind::PushButton, IDCANCEL, 85, 120, 50, 14, "Cancel"},
    }};

// A dialog whose handlers mostly just count, so a test can tell which route a key or command took.
// With ownCancel true, command IDCANCEL is swallowed and the window stays open; with false it goes
// on to the base and ends the dialog.
class CTestDlg : public CDialog {
 public:
  explicit CTestDlg(bool ownCancel = true) : CDialog(kTestTemplate), m_ownCancel(ownCancel) {}

  const MessageMap* GetMessageMap() const override {
    // Static, so the table is built once and shared by the instances. It links to the base map,
    // which is how IDOK, absent here, still gets handled, while the IDCANCEL entry here is found
    // before the base's.
    static const MessageMap map(&CDialog::BaseMessageMap(),
                                {
                                    CommandEntry(kRun, &CTestDlg::OnRun),
                                    CommandEntry(kOther, &CTestDlg::OnOther),
                                    CommandEntry(kThrow, &CTestDlg::OnThrow),
                                    CommandEntry(IDCANCEL, &CTestDlg::OnCancelCommand),
                                    CommandEntry(501, &CTestDlg::OnMenuOne),
                                    SysCommandEntry(&CTestDlg::OnSysCommand),
                                    PaintEntry(&CTestDlg::OnPaint),
                                    SizeEntry(&CTestDlg::OnSize),
                                });
    return &map;
  }

  // The order here, not the template's, decides what a failed field leaves untouched: kCount comes
  // before kSecond, so a bad count keeps the old m_second.
  void DoDataExchange(CDataExchange* pDX) override {
    DDX_Text(pDX, kFirst, m_first);
    DDX_Text(pDX, kCount, m_count);
    DDX_Text(pDX, kSecond, m_second);
    DDX_Text(pDX, kText, m_text);
    DDX_Text(pDX, kNotes, m_notes);
  }

  bool OnInitDialog() override {
    // The base runs first, then the two entries are appended, which gives the system menu the
    // order close, separator, About that SystemMenuFromAltSpace checks.
    CDialog::OnInitDialog();
    GetSystemMenu(false)->AppendMenu(MF_SEPARATOR);
    GetSystemMenu(false)->AppendMenu(MF_STRING, 0x10, "&About...");
    return true;
  }

  void OnRun() { ++runs; }
  void OnOther() { ++others; }
  void OnThrow() {
    // Counted before throwing, so the number advances even though the handler never returns
    // normally. Odd calls throw std::bad_alloc, even ones std::length_error.
    ++throws;
    if (throws % 2) throw std::bad_alloc();
    std::string s;
    s.resize(s.max_size() + 1);  // length_error: a string past its limit
  }
  void OnCancelCommand() {
    ++cancels;
    if (!m_ownCancel) CDialog::OnCancel();
  }
  void OnMenuOne() { ++menuOnes; }
  void OnSysCommand(unsigned id, intptr_t lParam) {
    // The low four bits of a system command are reserved by Windows and masked off before
    // comparing, so 0x10 to 0x1F all count as About. Other ids go to the base, which turns
    // SC_CLOSE into command IDCANCEL.
    if ((id & 0xFFF0) == 0x10) {
      ++abouts;
      return;
    }
    CDialog::OnSysCommand(id, lParam);
  }
  void OnPaint(PaintContext& dc) {
    ++paints;
    // One red pixel in the corner is enough for MenuBarCommandsAndPaint to find in a grabbed
    // image.
    dc.SetPixel(0, 0, Color{255, 0, 0});
  }
  void OnSize(unsigned, int cx, int cy) {
    sizeCx = cx;
    sizeCy = cy;
  }

  float m_first = 1.5f;
  float m_second = 2.0f;
  int32_t m_count = 7;
  std::string m_text;
  std::string m_notes;
  int runs = 0, others = 0, throws = 0, cancels = 0, menuOnes = 0, abouts = 0, paints = 0;
  // Starts at -1, which no real size has, so a size message that never came would show.
  int sizeCx = -1, sizeCy = -1;

 private:
  bool m_ownCancel;
};

// The cast gives null when the control is missing or of another class, and most callers use the
// result unchecked, so pass only ids the template declares as one-line edits.
QLineEdit* Line(CDialog& d, int id) { return qobject_cast<QLineEdit*>(d.GetDlgItem(id)); }
QPushButton* Button(CDialog& d, int id) { return qobject_cast<QPushButton*>(d.GetDlgItem(id)); }

class LayerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dlg.Create();
    // A failed ASSERT in SetUp makes gtest skip the test body, so no test runs against a window
    // that never appeared.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(dlg.Window()));
    dlg.Window()->activateWindow();
    // QApplication::focusWidget() reports a widget only while the application has an active
    // window, so the focus and key tests cannot start before this.
    ASSERT_TRUE(QTest::qWaitForWindowActive(dlg.Window()));
  }
  void SetText(int id, const char* text) { Line(dlg, id)->setText(QString::fromUtf8(text)); }

  // Declaration order matters: the seam exists before it is installed and before the dialog is
  // made, and destruction runs in reverse, so the dialog goes while the seam is still in place.
  ScriptedSeam seam;
  ScopedSeam use{seam};
  CTestDlg dlg;
};

TEST_F(LayerTest, ShowsMembersAndFocusesFirstTabStop) {
  EXPECT_EQ(Line(dlg, kFirst)->text(), QStringLiteral("1.5"));
  EXPECT_EQ(Line(dlg, kCount)->text(), QStringLiteral("7"));
  EXPECT_EQ(QApplication::focusWidget(), dlg.GetDlgItem(kOther));
  EXPECT_EQ(dlg.Window()->windowTitle(), QStringLiteral("Test window"));
}

TEST_F(LayerTest, TabOrderFollowsTheTemplate) {
  // The focus starts on kOther, the first tab stop, so ten presses walk the whole ring and end
  // where they began. Tab must also leave kNotes rather than type a tab character into it.
  const int order[] = {kFirst, kSecond, kCount, kText, kNotes, kRun, kThrow, IDOK, IDCANCEL, kOther};
  for (int id : order) {
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), dlg.GetDlgItem(id)) << id;
  }
}

TEST_F(LayerTest, ControlsSitAtTheirDialogUnits) {
  // Base units 6 × 13: x = du * 6 / 4, y = du * 13 / 8, rounded.
  EXPECT_EQ(dlg.GetDlgItem(kFirst)->geometry(), QRect(75, 8, 60, 20));
  // x is 5 * 6 / 4 = 7.5, rounded up to 8, and y is 70 * 13 / 8 = 113.75, rounded to 114. The
  // width is 190 * 6 / 4 = 285 and the height 40 * 13 / 8 = 65.
  EXPECT_EQ(dlg.GetDlgItem(kNotes)->geometry(), QRect(8, 114, 285, 65));
  // The template's 200 by 150 units give 300 by 243.75, rounded to 244. The size handler must have
  // been told the same numbers.
  EXPECT_EQ(dlg.GetClientSize(), QSize(300, 244));
  EXPECT_EQ(dlg.sizeCx, 300);
  EXPECT_EQ(dlg.sizeCy, 244);
}

// Each row types three fields and lists what the members hold afterwards. In the third row "9.0"
// is no whole number, so m_first has already become 3 while m_second keeps 2. In the fourth a
// decimal comma is refused, after both earlier fields were stored.
TEST_F(LayerTest, FailedFieldStopsTheExchangeThere) {
  const struct {
    const char *first, *count, *second;
    bool ok;
    const char* message;
    int focus;
    float wantFirst;
    int32_t wantCount;
    float wantSecond;
  } cases[] = {
      {"3", "9", "4", true, nullptr, 0, 3.0f, 9, 4.0f},
      {"x", "9", "4", false, "Введите число.", kFirst, 1.5f, 7, 2.0f},
      {"3", "9.0", "4", false, "Введите целое число.", kCount, 3.0f, 7, 2.0f},
      {"3", "9", "4,5", false, "Введите число.", kSecond, 3.0f, 9, 2.0f},
  };
  for (const auto& c : cases) {
    // Members are reset in every round, because a successful or partly successful exchange leaves
    // new values that would hide whether the next one wrote anything.
    dlg.m_first = 1.5f;
    dlg.m_count = 7;
    dlg.m_second = 2.0f;
    SetText(kFirst, c.first);
    SetText(kCount, c.count);
    SetText(kSecond, c.second);
    SetText(kText, "typed");
    dlg.m_text = "old";
    seam.asked.clear();
    // The focus is put on a control that is in no row, so finding it on the failed field proves
    // the exchange moved it there.
    dlg.GetDlgItem(kOther)->setFocus();
    EXPECT_EQ(dlg.UpdateData(true), c.ok) << c.first << c.count << c.second;
    EXPECT_EQ(dlg.m_first, c.wantFirst);
    EXPECT_EQ(dlg.m_count, c.wantCount);
    EXPECT_EQ(dlg.m_second, c.wantSecond);
    EXPECT_EQ(dlg.m_text, c.ok ? "typed" : "old");  // fields after the failing one keep their values
    if (c.ok) {
      EXPECT_TRUE(seam.asked.empty());
      continue;
    }
    ASSERT_EQ(seam.MessageBoxes().size(), 1u);
    EXPECT_EQ(seam.MessageBoxes()[0].text, c.message);
    EXPECT_EQ(seam.MessageBoxes()[0].caption, "Test window");  // the window's title, not the program's
    EXPECT_EQ(seam.MessageBoxes()[0].icon, BoxIcon::Warning);
    EXPECT_EQ(QApplication::focusWidget(), dlg.GetDlgItem(c.focus));
    // The whole text is selected, so the user's next typing replaces the bad entry.
    EXPECT_EQ(Line(dlg, c.focus)->selectedText(), Line(dlg, c.focus)->text());
  }
  // Confirms that the program's title really differs from "Test window", without which the caption
  // check above would prove nothing.
  EXPECT_EQ(AppTitle(), "platform_tests");
}

// A text wider than its field shows from its start, as a fit's value handed
// to the form does: "14.5595455" must not read "4.5595455".
TEST_F(LayerTest, FieldsShowTheStartOfWhatIsShown) {
  dlg.m_text = "0123456789 0123456789 0123456789 0123456789";
  dlg.m_first = -1.2345679e-20f;
  dlg.UpdateData(false);
  std::optional<FullFloatShown> shown;
  CDataExchange show(&dlg, false);
  // Writes the number a second time through the full-float exchange, so that route is checked for
  // the cursor position as well as the plain one used by UpdateData.
  DDX_FullFloat(&show, kFirst, dlg.m_first, shown);
  for (const int id : {kText, kFirst}) {
    QLineEdit* line = Line(dlg, id);
    // A precondition of the test: a text that fits its field would show its start in any case, and
    // the checks below would pass for nothing.
    ASSERT_GT(line->fontMetrics().horizontalAdvance(line->text()), line->width()) << id;
    EXPECT_EQ(line->cursorPosition(), 0) << id;
    // What the field paints begins with the text's first character.
    const QRect caret = line->inputMethodQuery(Qt::ImCursorRectangle).toRect();
    // A quarter of the width rather than 0 leaves room for the field's frame and margins.
    EXPECT_LT(caret.left(), line->width() / 4) << id;
  }
}

// StyleAsked accepts one or two dashes and a name either as the next argument or after an equals
// sign. An empty environment value counts as unset, and "-stylesheet" must not be taken for
// "-style" by its beginning.
TEST(LayerStyle, AStyleTheUserAsksForIsKeptAndFusionIsTheDefault) {
  const struct {
    std::vector<std::string> args;
    const char* env;
    bool asked;
  } cases[] = {
      {{"zelvor"}, nullptr, false},
      {{"zelvor"}, "", false},
      {{"zelvor"}, "Windows", true},
      {{"zelvor", "-style", "Windows"}, nullptr, true},
      {{"zelvor", "--style", "Windows"}, nullptr, true},
      {{"zelvor", "-style=Windows"}, nullptr, true},
      {{"zelvor", "--style=windows"}, nullptr, true},
      {{"zelvor", "-style"}, nullptr, false},  // no name: Qt ignores it
      {{"zelvor", "-stylesheet", "a.qss"}, nullptr, false},
      {{"zelvor", "style", "Windows"}, nullptr, false},
  };
  for (const auto& c : cases) {
    std::vector<char*> argv;
    // A copy, because argv needs writable characters and the table is const. The pointers stay
    // valid since args is not changed after they are taken. The closing null matches main's argv
    // and is not counted in the size.
    std::vector<std::string> args = c.args;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    EXPECT_EQ(StyleAsked(static_cast<int>(args.size()), argv.data(), c.env), c.asked)
        << testing::PrintToString(c.args) << " " << (c.env ? c.env : "(unset)");
  }
  // The style belongs to the whole application, so it is remembered here and put back at the end
  // for the tests that follow.
  const QString before = QApplication::style()->name();
  CWinApp app;
  QApplication::setStyle(QStringLiteral("Windows"));
  // AskForStyle records whether the user chose a style, and Enable3dControlsStatic acts on it:
  // with true the current Windows style survives, with false it is replaced by Fusion.
  AskForStyle(true);
  app.Enable3dControlsStatic();
  EXPECT_EQ(QApplication::style()->name().toLower(), QStringLiteral("windows"));
  AskForStyle(false);
  app.Enable3dControlsStatic();
  EXPECT_EQ(QApplication::style()->name().toLower(), QStringLiteral("fusion"));
  QApplication::setStyle(before);
}

TEST_F(LayerTest, TablesAreSearchedBeforeTheBase) {
  // Command 2 is bound here: Escape and the close box reach it and the window stays.
  QTest::keyClick(dlg.Window(), Qt::Key_Escape);
  dlg.Window()->close();
  dlg.SendSysCommand(SC_CLOSE);
  // One for each route: Escape, the window's close box and the SC_CLOSE system command. The
  // handler only counts, so the dialog has not ended.
  EXPECT_EQ(dlg.cancels, 3);
  EXPECT_FALSE(dlg.HasEnded());
  EXPECT_TRUE(dlg.Window()->isVisible());
  // Command 1 is not: the base reads the fields and ends.
  QTest::mouseClick(Button(dlg, IDOK), Qt::LeftButton);
  EXPECT_TRUE(dlg.HasEnded());
  EXPECT_EQ(dlg.Result(), IDOK);
}

TEST_F(LayerTest, OkRefusesToEndOnABadField) {
  SetText(kCount, "many");
  QTest::mouseClick(Button(dlg, IDOK), Qt::LeftButton);
  // The base's OK reads the fields first and ends the dialog only if that succeeds. "many" is not
  // a whole number, so one message is shown and the window stays.
  EXPECT_FALSE(dlg.HasEnded());
  EXPECT_EQ(seam.MessageBoxes().size(), 1u);
}

TEST(LayerBase, CancelEndsADialogThatDoesNotBindIt) {
  ScriptedSeam seam;
  ScopedSeam use(seam);
  // With false the handler passes the cancel on to CDialog::OnCancel, so Escape now ends the
  // dialog with IDCANCEL and hides the window.
  CTestDlg dlg(false);
  dlg.Create();
  QTest::keyClick(dlg.Window(), Qt::Key_Escape);
  EXPECT_TRUE(dlg.HasEnded());
  EXPECT_EQ(dlg.Result(), IDCANCEL);
  EXPECT_FALSE(dlg.Window()->isVisible());
}

TEST_F(LayerTest, EnterRouting) {
  // Focused push button: Enter presses it.
  dlg.GetDlgItem(kOther)->setFocus();
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
  EXPECT_EQ(dlg.others, 1);
  EXPECT_EQ(dlg.runs, 0);
  // One-line edit and multi-line edit: Enter issues the default button's command.
  dlg.GetDlgItem(kSecond)->setFocus();
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
  EXPECT_EQ(dlg.runs, 1);
  dlg.GetDlgItem(kNotes)->setFocus();
  // Key_Enter is the keypad's key, Key_Return the main one; both have to reach the default button.
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Enter);
  EXPECT_EQ(dlg.runs, 2);
  EXPECT_EQ(dlg.others, 1);
  // Ctrl+Enter starts a new line there instead.
  QTest::keyClicks(QApplication::focusWidget(), "a");
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return, Qt::ControlModifier);
  QTest::keyClicks(QApplication::focusWidget(), "b");
  EXPECT_EQ(dlg.runs, 2);
  dlg.UpdateData(true);
  // The exchange hands line breaks over as CR LF, whatever the widget keeps inside.
  EXPECT_EQ(dlg.m_notes, "a\r\nb");
}

// The multi-line edit answers the same keys while viewing and once the user
// edits: Enter, Ctrl+Enter, Escape and Tab.
TEST_F(LayerTest, MultiLineKeysWhileViewingAndEditing) {
  dlg.m_notes = "x";
  dlg.UpdateData(false);
  auto* notes = dynamic_cast<ReportArea*>(dlg.GetDlgItem(kNotes));
  ASSERT_NE(notes, nullptr);
  // The order of the rounds matters: the first begins in viewing mode and its closing Ctrl+Enter
  // starts editing, which is the state the second round asserts at its start.
  for (const bool editing : {false, true}) {
    const int runs = dlg.runs, cancels = dlg.cancels;
    notes->setFocus();
    ASSERT_EQ(notes->Editing(), editing);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    EXPECT_EQ(dlg.runs, runs + 1) << editing;
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    EXPECT_EQ(dlg.cancels, cancels + 1) << editing;
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), dlg.GetDlgItem(kRun)) << editing;
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab, Qt::ShiftModifier);
    // The focus may sit on a widget inside the report area, so it is mapped back to its owner
    // instead of being compared directly.
    EXPECT_EQ(ReportArea::Of(QApplication::focusWidget()), notes) << editing;
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab, Qt::ShiftModifier);
    EXPECT_EQ(QApplication::focusWidget(), dlg.GetDlgItem(kText)) << editing;
    // Ctrl+Enter while viewing starts editing with a new line at the caret.
    notes->setFocus();
    notes->SetCaretPosition(0);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Enter, Qt::ControlModifier);
    EXPECT_TRUE(notes->Editing()) << editing;
  }
  // One run per round from plain Enter; the two Ctrl+Enter presses added none.
  EXPECT_EQ(dlg.runs, 2);
  dlg.UpdateData(true);
  // Each round put one line break at position 0, so two of them stand before the original "x".
  EXPECT_EQ(dlg.m_notes, "\r\n\r\nx");
}

// A report long enough to be compared on a worker: what the user typed in
// it, at its end and in its middle, is what the exchange reads, and a show
// that continues it is shown whole.
TEST_F(LayerTest, LongMultiLineTextIsReadAndShownWhole) {
  std::string text;
  while (text.size() <= ReportArea::kAsideBytes) text += "    1000.000 | 0.5000 |\r\n";
  // The loop stops once the text is longer than kAsideBytes, so this report is just past the size
  // at which the worker comes in.
  dlg.m_notes = text;
  dlg.UpdateData(false);
  auto* notes = dynamic_cast<ReportArea*>(dlg.GetDlgItem(kNotes));
  ASSERT_NE(notes, nullptr);
  notes->setFocus();
  notes->SetCaretPosition(notes->Text().size());
  QTest::keyClicks(QApplication::focusWidget(), "end");
  // The middle is measured after "end" was typed. The exact spot does not matter, since the check
  // below only searches for "mid".
  notes->SetCaretPosition(notes->Text().size() / 2);
  QTest::keyClicks(QApplication::focusWidget(), "mid");
  ASSERT_TRUE(dlg.UpdateData(true));
  // Three characters typed at the end and three in the middle make six more than was shown.
  EXPECT_EQ(dlg.m_notes.size(), text.size() + 6);
  EXPECT_EQ(dlg.m_notes.substr(dlg.m_notes.size() - 3), "end");
  EXPECT_NE(dlg.m_notes.find("mid"), std::string::npos);
  // The first quarter lies before both insertions, so it has to come back unchanged.
  EXPECT_EQ(dlg.m_notes.substr(0, text.size() / 4), text.substr(0, text.size() / 4));
  dlg.m_notes += "more\r\n";
  dlg.UpdateData(false);
  // Showing new text from the program puts the area back into viewing mode, even though the user
  // had been editing it.
  EXPECT_FALSE(notes->Editing());
  EXPECT_EQ(notes->Read(), dlg.m_notes);
}

TEST_F(LayerTest, SystemMenuFromAltSpace) {
  QTest::keyClick(dlg.Window(), Qt::Key_Space, Qt::AltModifier);
  auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
  ASSERT_NE(menu, nullptr);
  const QList<QAction*> actions = menu->actions();
  // The close entry supplied by the base plus the separator and About appended in OnInitDialog.
  ASSERT_EQ(actions.size(), 3);
  EXPECT_EQ(actions[0]->text(), QStringLiteral("&Закрыть"));
  EXPECT_TRUE(actions[1]->isSeparator());
  EXPECT_EQ(actions[2]->text(), QStringLiteral("&About..."));
  actions[2]->trigger();
  menu->close();
  EXPECT_EQ(dlg.abouts, 1);
  dlg.OpenSystemMenu();
  menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
  ASSERT_NE(menu, nullptr);
  menu->actions()[0]->trigger();
  menu->close();
  // The menu's close entry takes the same way as the close box, ending in command IDCANCEL, which
  // this dialog counts without closing.
  EXPECT_EQ(dlg.cancels, 1);
}

TEST_F(LayerTest, MenuBarCommandsAndPaint) {
  ASSERT_NE(dlg.MenuCommand(501), nullptr);
  EXPECT_EQ(dlg.MenuCommand(501)->text(), QStringLiteral("&One"));
  dlg.MenuCommand(501)->trigger();
  dlg.MenuCommand(502)->trigger();  // in no table: nothing happens
  EXPECT_EQ(dlg.menuOnes, 1);
  // The client area sits below the menu bar and paints through a PaintContext.
  EXPECT_GT(dlg.ClientWidget()->y(), 0);
  const QImage shot = dlg.ClientWidget()->grab().toImage();
  // At least one, not exactly one, since showing the window may already have painted it before the
  // grab.
  EXPECT_GE(dlg.paints, 1);
  EXPECT_EQ(shot.pixelColor(0, 0), QColor(255, 0, 0));
}

// Alt, then the arrows, walk the menu bar: the item the keys are on is
// highlighted, a checkable one too, and no other.
TEST_F(LayerTest, MenuBarShowsWhereTheKeyboardIs) {
  QMenuBar* bar = dlg.Window()->findChild<QMenuBar*>();
  ASSERT_NE(bar, nullptr);
  // Checked so that 502 covers the case of a checkable item, which a style may draw differently.
  dlg.CheckMenuItem(502, true);
  const QColor highlight = bar->palette().color(QPalette::Active, QPalette::Highlight);
  // Counts the pixels of exactly the highlight colour within the item's rectangle. More than a
  // quarter of the area must match, for example over 200 of 800 in an item of 40 by 20, because
  // the text covers part of the background.
  const auto highlighted = [&](unsigned id) {
    const QImage shot = bar->grab().toImage();
    const QRect r = bar->actionGeometry(dlg.MenuCommand(id));
    int n = 0;
    for (int y = r.top(); y <= r.bottom(); ++y)
      for (int x = r.left(); x <= r.right(); ++x) n += shot.pixelColor(x, y) == highlight;
    return n > r.width() * r.height() / 4;
  };
  EXPECT_FALSE(highlighted(501));
  EXPECT_FALSE(highlighted(502));
  // A lone tap of Alt is what moves the keyboard to the menu bar, so press and release are sent
  // separately with no other key between them.
  QTest::keyPress(dlg.Window(), Qt::Key_Alt, Qt::AltModifier);
  QTest::keyRelease(dlg.Window(), Qt::Key_Alt, Qt::NoModifier);
  ASSERT_TRUE(bar->hasFocus());
  EXPECT_TRUE(highlighted(501));
  EXPECT_FALSE(highlighted(502));
  QTest::keyClick(bar, Qt::Key_Right);
  EXPECT_FALSE(highlighted(501));
  EXPECT_TRUE(highlighted(502));
  QTest::keyClick(bar, Qt::Key_Escape);
  EXPECT_FALSE(highlighted(502));
}

TEST_F(LayerTest, OutOfMemoryEndsOnlyThatCommand) {
  for (int k = 1; k <= 2; ++k) {  // std::bad_alloc, then std::length_error
    // Emptied each round so that the count of one below refers to this round's failure alone.
    seam.asked.clear();
    QTest::mouseClick(Button(dlg, kThrow), Qt::LeftButton);
    ASSERT_EQ(seam.MessageBoxes().size(), 1u);
    EXPECT_EQ(seam.MessageBoxes()[0].text, "Недостаточно памяти.");
    EXPECT_EQ(seam.MessageBoxes()[0].caption, "Test window");
    EXPECT_EQ(seam.MessageBoxes()[0].icon, BoxIcon::Warning);
    // Running another command after the failure shows that the dialog is still alive and
    // dispatching.
    QTest::mouseClick(Button(dlg, kRun), Qt::LeftButton);
    EXPECT_EQ(dlg.throws, k);
    EXPECT_EQ(dlg.runs, k);
  }
}

TEST(LayerSeam, NestedModalRunsGoThroughTheSeam) {
  ScriptedSeam seam;
  ScopedSeam use(seam);
  // Kept open throughout, so the modal runs below happen on top of an existing window.
  CTestDlg outer;
  outer.Create();
  // A scripted answer sees the created, initialised window.
  seam.AnswerDialog([](CDialog& d) {
    auto& inner = static_cast<CTestDlg&>(d);
    EXPECT_EQ(qobject_cast<QLineEdit*>(inner.GetDlgItem(kFirst))->text(), QStringLiteral("1.5"));
    return 42;
  });
  CTestDlg inner;
  EXPECT_EQ(inner.DoModal(), 42);
  EXPECT_EQ(inner.Window(), nullptr);  // destroyed after the run
  // The real modal loop, ended from inside.
  seam.AnswerDialog([](CDialog& d) {
    // Queued before the loop starts and delivered once ExecDialog runs it. Sending IDOK directly
    // would end the dialog before the loop had begun.
    QTimer::singleShot(0, d.Window(), [&d] { d.SendCommand(IDOK); });
    return ExecDialog(d);
  });
  CTestDlg real;
  EXPECT_EQ(real.DoModal(), IDOK);
  // Unscripted: cancelled and recorded as such.
  CTestDlg unscripted;
  // Both queued answers are spent by now, so the seam has nothing for this run.
  EXPECT_EQ(unscripted.DoModal(), IDCANCEL);
  ASSERT_EQ(seam.asked.size(), 3u);
  EXPECT_EQ(seam.asked[0].templateId, 900);
  EXPECT_EQ(seam.asked[0].caption, "Test window");
  EXPECT_TRUE(seam.asked[1].answered);
  EXPECT_FALSE(seam.asked[2].answered);
}

TEST(LayerSeam, FileDialogRequestsAndAnswers) {
  ScriptedSeam seam;
  ScopedSeam use(seam);
  // The dialog takes its filter in code page 1251, while the request recorded by the seam is
  // compared with UTF-8 text, so the conversion is tested too.
  CFileDialog save(false, "txt", "*.txt", 0, Cp1251Literal("Текстовый документ (*.txt)|*.txt||"));
  seam.AnswerFileDialog("/tmp/report.txt");
  ASSERT_EQ(save.DoModal(), IDOK);
  EXPECT_EQ(save.GetPathName(), "/tmp/report.txt");
  // A filter is a run of label and pattern pairs divided by bars and closed by a double bar:
  // "Рисунок (*.gif)|*.gif|All|*||" gives two pairs.
  CFileDialog open(true, "gif", "*.gif", OFN_OVERWRITEPROMPT, Cp1251Literal("Рисунок (*.gif)|*.gif|All|*||"));
  open.SetInitialFolder("/tmp");
  EXPECT_EQ(open.DoModal(), IDCANCEL);
  ASSERT_EQ(seam.asked.size(), 2u);
  const FileDialogRequest& s = seam.asked[0].file;
  EXPECT_TRUE(s.save);
  EXPECT_EQ(s.defaultExt, "txt");
  EXPECT_EQ(s.initialName, "*.txt");
  // The flags were 0 here; the second dialog passes OFN_OVERWRITEPROMPT and has to carry it into
  // its request even though it opens a file.
  EXPECT_FALSE(s.overwritePrompt);
  EXPECT_EQ(s.filters, (std::vector<FileFilter>{{"Текстовый документ (*.txt)", "*.txt"}}));
  const FileDialogRequest& o = seam.asked[1].file;
  EXPECT_FALSE(o.save);
  EXPECT_TRUE(o.overwritePrompt);
  EXPECT_EQ(o.initialFolder, "/tmp");
  EXPECT_EQ(o.filters, (std::vector<FileFilter>{{"Рисунок (*.gif)", "*.gif"}, {"All", "*"}}));
  EXPECT_FALSE(seam.asked[1].answered);
}

TEST(LayerTranslations, QtSpeaksTheLanguageAndOurTextsStayAsTheyAre) {
  const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
  if (!QFile::exists(folder + QStringLiteral("/qtbase_ru.qm"))) GTEST_SKIP() << "no qtbase_ru.qm in " << folder.toStdString();
  // A language Qt has no translation for: nothing installed, English stays.
  EXPECT_EQ(InstallQtTranslations(QLocale(QLocale::Zulu, QLocale::SouthAfrica)), nullptr);
  EXPECT_EQ(QCoreApplication::translate("QPlatformTheme", "Cancel"), QStringLiteral("Cancel"));
  QTranslator* ru = InstallQtTranslations(QLocale(QLocale::Russian, QLocale::Russia));
  ASSERT_NE(ru, nullptr);
  EXPECT_EQ(QCoreApplication::translate("QPlatformTheme", "Cancel"), QStringLiteral("Отмена"));
  EXPECT_EQ(QCoreApplication::translate("QFileDialog", "Look in:"), QStringLiteral("Перейти к:"));
  {
    ScriptedSeam seam;
    ScopedSeam use(seam);
    CTestDlg dlg;
    dlg.Create();
    Line(dlg, kFirst)->setText(QStringLiteral("x"));
    EXPECT_FALSE(dlg.UpdateData(true));
    ASSERT_EQ(seam.MessageBoxes().size(), 1u);
    // The message is the program's own Russian text, unchanged while Qt's translator is installed.
    EXPECT_EQ(seam.MessageBoxes()[0].text, "Введите число.");
  }
  // The translator is installed for the whole application and owned by the caller, so it is taken
  // out and deleted to let later tests see English texts again.
  QCoreApplication::removeTranslator(ru);
  delete ru;
}

// The window tests run under whatever locale the shell has, often C.
TEST(LayerTranslations, TheProgramsFileDialogsSpeakRussianUnderAnyLocale) {
  const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
  if (!QFile::exists(folder + QStringLiteral("/qtbase_ru.qm"))) GTEST_SKIP() << "no qtbase_ru.qm in " << folder.toStdString();
  // Must come before the dialog is built, since its labels are translated as they are created.
  QTranslator* ru = InstallProgramTranslations();
  ASSERT_NE(ru, nullptr);
  QFileDialog dialog;
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  dialog.setAcceptMode(QFileDialog::AcceptOpen);
  // lookInLabel and buttonBox are object names inside Qt's widget dialog, which is why the native
  // one is switched off above.
  const QLabel* lookIn = dialog.findChild<QLabel*>(QStringLiteral("lookInLabel"));
  ASSERT_NE(lookIn, nullptr);
  EXPECT_EQ(lookIn->text(), QStringLiteral("Перейти к:"));
  const QDialogButtonBox* buttons = dialog.findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"));
  ASSERT_NE(buttons, nullptr);
  ASSERT_NE(buttons->button(QDialogButtonBox::Cancel), nullptr);
  EXPECT_EQ(buttons->button(QDialogButtonBox::Cancel)->text(), QStringLiteral("Отмена"));
  QCoreApplication::removeTranslator(ru);
  delete ru;
}

// Work set aside runs while the window's thread goes on with its events, and
// what it throws comes back to the caller; the wait cursor goes either way.
TEST(LayerAside, TheWindowRunsItsEventsMeanwhileAndFailuresComeBack) {
  // Written on the window's thread and read by the work, hence atomic. workSawIt can be a plain
  // bool because it is read only after RunAside has returned.
  std::atomic<bool> windowRan{false};
  bool workSawIt = false;
  // A zero timer fires only when events are processed, so it can set the flag during the work only
  // if RunAside keeps the window's thread handling them. The work gives up after 5000 ms, which
  // turns a blocked thread into a failure instead of a hang.
  QTimer::singleShot(0, [&windowRan] { windowRan = true; });
  RunAside([&] {
    QElapsedTimer waited;
    waited.start();
    while (!windowRan && waited.elapsed() < 5000) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    workSawIt = windowRan;
  });
  EXPECT_TRUE(workSawIt) << "the window's thread was blocked while the work ran";
  EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
  EXPECT_THROW(RunAside([] { throw std::bad_alloc(); }), std::bad_alloc);
  EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
}

// What runs meanwhile on the window's thread (the progress dialog) fails
// while the work still runs: the work is waited for, and the failure comes
// back, rather than the process ending with the work's frame gone.
TEST(LayerAside, AFailureMeanwhileWaitsForTheWork) {
  std::atomic<bool> release{false};
  std::atomic<bool> workEnded{false};
  // The work spins until the callback sets release, so the callback surely fails while the work is
  // still running.
  EXPECT_THROW(RunAside(
                   [&] {
                     while (!release.load()) std::this_thread::yield();
                     workEnded = true;
                   },
                   0,
                   [&](const std::atomic<bool>&) {
                     // Set before the throw: RunAside waits for the work to end, and without this
                     // the work would never end and the test would hang.
                     release = true;
                     throw std::runtime_error("dialog failed");
                   }),
               std::runtime_error);
  // Holds only if the exception was kept back until the work had finished. Otherwise the work
  // could still be using these locals after they were gone.
  EXPECT_TRUE(workEnded.load());
}

TEST(LayerProgress, QuickWorkShowsNoDialog) {
  ScriptedSeam seam;
  ScopedSeam use(seam);
  std::atomic<int32_t> done{0};
  std::atomic<bool> cancel{false};
  int ran = 0;
  // True means the work ran to its end without being cancelled. The seam records any modal run, so
  // its empty list shows that no dialog came up.
  EXPECT_TRUE(RunWithProgress(nullptr, [&] { ++ran; done = 1; }, done, 1, cancel));
  EXPECT_EQ(ran, 1);
  EXPECT_TRUE(seam.asked.empty());
}

// Work that only ends when told to: the dialog must come, whatever the machine's speed.
TEST(LayerProgress, CancelFromTheDialogStopsTheWork) {
  ScriptedSeam seam;
  ScopedSeam use(seam);
  // The work never changes this, so the label can be checked for an exact "3 из 20".
  std::atomic<int32_t> done{3};
  std::atomic<bool> cancel{false};
  QString label;
  // Runs in place of the modal loop, on the window's thread, while the work goes on. The waiting
  // inside it handles events, which lets the dialog's refresh take place.
  seam.AnswerDialog([&](CDialog& d) {
    QTest::qWait(120);  // let the label refresh
    label = qobject_cast<QLabel*>(d.ClientWidget()->findChild<QLabel*>())->text();
    QPushButton* cancelButton = qobject_cast<QPushButton*>(d.GetDlgItem(IDCANCEL));
    EXPECT_EQ(cancelButton->text(), QStringLiteral("Отмена"));
    // The click has to set the cancel flag, the only thing that ends the work's loop.
    QTest::mouseClick(cancelButton, Qt::LeftButton);
    return d.Result();
  });
  const bool completed = RunWithProgress(
      nullptr, [&] { while (!cancel.load()) std::this_thread::yield(); }, done, 20, cancel);
  EXPECT_FALSE(completed);
  EXPECT_TRUE(cancel.load());
  ASSERT_EQ(seam.asked.size(), 1u);
  EXPECT_EQ(seam.asked[0].caption, "Вычисление");
  EXPECT_EQ(label, QStringLiteral("Вычислено точек: 3 из 20"));
}

// Successive refreshes of one dialog: the numbers shown never contradict each other.
TEST(LayerProgress, LabelShowsTheCountOrTheShareNeverBothAtOdds) {
  struct Step {
    int32_t done;
    int32_t permille;  // -1: the work gives no share
    const char* label;
  };
  const struct {
    int32_t total;
    std::vector<Step> steps;
  } cases[] = {
      // One by one: the count, which keeps up with the share.
      {1000, {{0, 0, "Вычислено точек: 0 из 1000"}, {250, 251, "Вычислено точек: 250 из 1000"},
              {999, 1000, "Вычислено точек: 999 из 1000"}}},
      // Twenty points in one batch: the share alone, from the first refresh it runs ahead, to the end.
      {20, {{0, 5, "Вычислено точек: 0 из 20"}, {0, 620, "Вычислено: 62 %"}, {0, 990, "Вычислено: 99 %"},
            {20, 1000, "Вычислено: 100 %"}}},
      // No share given: the count whatever it is.
      {20, {{0, -1, "Вычислено точек: 0 из 20"}, {3, -1, "Вычислено точек: 3 из 20"}}},
      {0, {{0, 0, "Вычислено точек: 0 из 0"}}},
  };
  for (const auto& c : cases) {
    // Carried from step to step as one dialog would do, and fresh for each case. Once the share
    // has run ahead it stays set, so the last step with 20 of 20 still reads "100 %" and does not
    // jump back to the count.
    bool batches = false;
    for (const Step& s : c.steps) {
      const int32_t permille = s.permille;
      // 620 permille of 20 points is 12.4 points while none is counted, so the share is shown. 251
      // permille of 1000 is 251 points against 250 counted, close enough to keep the count. A
      // permille of -1 is passed as a null pointer.
      EXPECT_EQ(ProgressLabel(s.done, c.total, s.permille < 0 ? nullptr : &permille, batches), s.label)
          << c.total << " at " << s.done << "/" << s.permille;
    }
  }
}

// The dialog refreshes its label from the worker's counters.
TEST(LayerProgress, DialogShowsTheShareOfABatch) {
  ScriptedSeam seam;
  ScopedSeam use(seam);
  std::atomic<int32_t> done{0};
  std::atomic<int32_t> permille{620};
  std::atomic<bool> cancel{false};
  QString label;
  seam.AnswerDialog([&](CDialog& d) {
    auto* text = d.ClientWidget()->findChild<QLabel*>();
    QElapsedTimer waited;
    waited.start();
    while (text->text() != QStringLiteral("Вычислено: 62 %") && waited.elapsed() < 5000) QTest::qWait(20);
    label = text->text();
    // Cancelling is what lets the work end; without it the call below would never return.
    d.SendCommand(IDCANCEL);
    return d.Result();
  });
  RunWithProgress(nullptr, [&] { while (!cancel.load()) std::this_thread::yield(); }, done, 20, cancel, &permille);
  EXPECT_EQ(label, QStringLiteral("Вычислено: 62 %"));
}

TEST(LayerProgress, DialogClosesItselfWhenTheWorkEnds) {
  ScriptedSeam seam;
  ScopedSeam use(seam);
  std::atomic<int32_t> done{0};
  std::atomic<bool> cancel{false};
  std::atomic<bool> release{false};
  seam.AnswerDialog([&](CDialog& d) {
    // The work cannot finish before the dialog exists, so the dialog surely appears and then has
    // to notice the end by itself.
    release = true;
    return ExecDialog(d);  // the real loop; the dialog sees the work end
  });
  EXPECT_TRUE(RunWithProgress(
      nullptr, [&] { while (!release.load()) std::this_thread::yield(); done = 5; }, done, 5, cancel));
  // Closing because the work ended must not look like a cancel by the user.
  EXPECT_FALSE(cancel.load());
  EXPECT_EQ(seam.asked.size(), 1u);
}

// What the work throws comes back on the window's thread, before the
// dialog appears and after it has, and the dialog is gone by then.
TEST(LayerProgress, WorkThatThrowsRethrowsOnTheCallingThread) {
  for (const bool late : {false, true}) {
    ScriptedSeam seam;
    ScopedSeam use(seam);
    std::atomic<int32_t> done{0};
    std::atomic<bool> cancel{false};
    // When late is false the work throws at once and the queued answer is never used. When it is
    // true the work waits until the dialog has been created.
    std::atomic<bool> release{!late};
    seam.AnswerDialog([&](CDialog& d) {
      release = true;
      return ExecDialog(d);
    });
    const std::thread::id caller = std::this_thread::get_id();
    // A plain variable will do, as it is read only after the call is over and the work has ended.
    std::thread::id worker;
    try {
      RunWithProgress(
          nullptr,
          [&] {
            worker = std::this_thread::get_id();
            while (!release.load()) std::this_thread::yield();
            throw std::runtime_error("work failed");
          },
          done, 5, cancel);
      ADD_FAILURE() << "no exception, late " << late;
    } catch (const std::runtime_error& e) {
      EXPECT_STREQ(e.what(), "work failed");
    }
    EXPECT_NE(worker, caller);
    EXPECT_EQ(seam.asked.size(), late ? 1u : 0u);
    // No modal window may be left behind, or it would go on blocking input to the others.
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
  }
}

}  // namespace
}  // namespace zelvor
