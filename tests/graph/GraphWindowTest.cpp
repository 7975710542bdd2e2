// The graph window and the picture viewer, driven headless: the menu, the
// file dialog and the viewer answered through the modal seam.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QImage>
#include <QMenu>
#include <QPixmap>
#include <QTest>
#include <QWidget>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "tests/graph/WindowSupport.h"
#include "tests/support/SmallGif.h"
#include "tests/support/TempDir.h"
#include "graph/Graph.h"
#include "graph/Plot.h"
#include "image/Draw.h"
#include "image/ImageFile.h"
#include "platform/testing/ScriptedSeam.h"
#include "resources/ResourceIds.h"
#include "tests/graph/RecordingPaintContext.h"

namespace zelvor {
namespace {

namespace fs = std::filesystem;

using testing_support::kSmallGif;
using testing_support::kSmallGifPixels;

// The screen and image descriptors of this one claim 65535 x 65535 pixels.
const unsigned char kHugeGif[] = {0x47, 0x49, 0x46, 0x38, 0x39, 0x61, 0xff, 0xff, 0xff, 0xff, 0x80, 0x00,
                                  0x00, 0x00, 0x00, 0x00, 0xff, 0xff, 0xff, 0x2c, 0x00, 0x00, 0x00, 0x00,
                                  0xff, 0xff, 0xff, 0xff, 0x00, 0x02, 0x02, 0x44, 0x01, 0x00, 0x3b};

using testing_support::kWorked;

using testing_support::PixelAt;
using testing_support::SetClientSize;

// Rendering the client widget itself leaves out the frame and the menu bar. The fixed format lets
// two grabs be compared with == and their pixels be read as opaque colours.
QImage Grab(const CDialog& d) { return d.ClientWidget()->grab().toImage().convertToFormat(QImage::Format_RGB32); }

class GraphWindow : public testing::Test {
 protected:
  // Declared before the scope that uses it, so the scope ends first on destruction. The log in
  // seam.asked grows through a whole test, and loops over cases clear it before they count.
  ScriptedSeam seam;
  ScopedSeam use{seam};
  // The space and both kinds of quote in the folder name travel with the paths built from it, so
  // loading and the quoted paths in error reports are tried with them.
  testing_support::TempDir dir{"zelvor graph 'q\" "};
  fs::path startFolder;

  // The current folder belongs to the whole process, so a test that changes it would otherwise
  // affect the ones after it.
  void SetUp() override { startFolder = fs::current_path(); }
  // Leaves the folder before it is removed.
  void TearDown() override { fs::current_path(startFolder); }

  // Makes the parent folders too, so a case can name a nested path. The stream is a temporary and
  // is closed at the end of its statement, so the file is complete when the path is returned. The
  // explicit size allows binary data and deliberately short files.
  std::string Write(const fs::path& path, const void* data, size_t size) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary).write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
    return path.string();
  }
  std::string SmallGif(const std::string& name = "small.gif") { return Write(dir / name, kSmallGif, sizeof kSmallGif); }

  // Answers the next viewer run by looking at it, then closing it.
  struct Shown {
    // The -1 stays if no viewer opens, so a later check for width 3 also proves that the viewer
    // ran.
    int width = -1, height = -1;
    QImage client;
  };
  // Only queues the answer; the lambda runs later, inside the command that opens the viewer. It
  // keeps a reference, so the Shown object must outlive that command. The cast to a reference
  // throws if some other dialog asks first.
  void ExpectViewer(Shown& shown) {
    seam.AnswerDialog([&shown](CDialog& d) {
      auto& viewer = dynamic_cast<CDrawDlg&>(d);
      viewer.Window()->show();  // as the modal loop would
      QApplication::processEvents();
      shown.width = viewer.m_width;
      shown.height = viewer.m_height;
      // The picture has to be taken here, while the dialog is still open; the test sees nothing of
      // the viewer but this copy.
      shown.client = Grab(viewer);
      return IDCANCEL;
    });
  }

  size_t Count(ScriptedSeam::Asked::Kind kind) const {
    size_t n = 0;
    for (const auto& a : seam.asked) n += a.kind == kind;
    return n;
  }
  static constexpr auto kFile = ScriptedSeam::Asked::Kind::FileDialog;
  static constexpr auto kBox = ScriptedSeam::Asked::Kind::MessageBox;
  static constexpr auto kDialog = ScriptedSeam::Asked::Kind::Dialog;
};

TEST_F(GraphWindow, NewWindowStartsWithTicksOnIndicesOffAndAMenuOfThree) {
  CGraphDlg w(nullptr);
  EXPECT_EQ(w.m_fontHeight, 12);
  EXPECT_EQ(w.m_showCoordinates, 1);
  EXPECT_EQ(w.m_showNumbers, 0);
  EXPECT_TRUE(w.m_picturePath.empty());
  EXPECT_EQ(w.m_plotCount, 0);
  w.SetPoints(kWorked);
  EXPECT_EQ(w.m_plotCount, 3);
  w.Create();
  EXPECT_EQ(w.Window()->windowTitle(), QString::fromUtf8("График"));
  const struct {
    unsigned id;
    const char* text;
  } commands[] = {{ID_LOAD_GRAPH, "Загрузить график"}, {ID_COORDINATES, "Координаты"}, {ID_POINTS, "Точки"}};
  for (const auto& c : commands) {
    ASSERT_NE(w.MenuCommand(c.id), nullptr) << c.text;
    EXPECT_EQ(w.MenuCommand(c.id)->text().remove('&'), QString::fromUtf8(c.text));
  }
  // The size message has come before the first paint.
  EXPECT_EQ(QSize(w.m_cx, w.m_cy), w.GetClientSize());
  // The width must exceed the left and right margins together, or no room would be left between
  // them for the plot.
  EXPECT_GT(w.m_cx, 2 * kPlotMargin);
}

// Enter, Escape, the close box and Alt+F4 all close the window, whichever
// part of it has the focus.
TEST_F(GraphWindow, KeysAndTheCloseBoxCloseIt) {
  const struct {
    const char* way;
    std::function<void(CGraphDlg&)> close;
    int result;
  } cases[] = {
      {"Enter", [](CGraphDlg& w) { QTest::keyClick(w.Window(), Qt::Key_Return); }, IDOK},
      {"keypad Enter", [](CGraphDlg& w) { QTest::keyClick(w.ClientWidget(), Qt::Key_Enter, Qt::KeypadModifier); }, IDOK},
      {"Escape", [](CGraphDlg& w) { QTest::keyClick(w.ClientWidget(), Qt::Key_Escape); }, IDCANCEL},
      {"close box", [](CGraphDlg& w) { w.Window()->close(); }, IDCANCEL},
  };
  for (const auto& c : cases) {
    // Each way of closing gets a new window, since HasEnded() would already be true for one that
    // an earlier case had closed.
    CGraphDlg w(nullptr);
    w.SetPoints(kWorked);
    w.Create();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w.Window())) << c.way;
    c.close(w);
    EXPECT_TRUE(w.HasEnded()) << c.way;
    EXPECT_EQ(w.Result(), c.result) << c.way;
    EXPECT_FALSE(w.Window()->isVisible()) << c.way;
  }
  // Shift+Enter is not Enter.
  CGraphDlg w(nullptr);
  w.Create();
  // Shift is the only difference from the first case, so a handler that looked at the key alone
  // would end the window here.
  QTest::keyClick(w.Window(), Qt::Key_Return, Qt::ShiftModifier);
  EXPECT_FALSE(w.HasEnded());
}

TEST_F(GraphWindow, PaintsThePlotForItsClientSize) {
  CGraphDlg w(nullptr);
  w.SetPoints(kWorked);
  w.Create();
  for (const QSize size : {QSize(400, 300), QSize(700, 500)}) {
    SCOPED_TRACE(testing::Message() << size.width() << "x" << size.height());
    SetClientSize(w, size);
    ASSERT_EQ(QSize(w.m_cx, w.m_cy), size);
    // The same painter runs on a recorder with the window's default font height and flags. Its
    // ellipse records tell where the dots must lie, so the test needs no coordinates of its own
    // for either size.
    test::RecordingPaintContext plan;
    PaintPlot(plan, kWorked, size.width(), size.height(), 12, true, false);
    const QImage shot = Grab(w);
    int dots = 0;
    for (const std::string& op : plan.ops) {
      int l, t, r, b;
      // Other drawing operations do not yield four numbers and are skipped. The right and bottom
      // edges are exclusive, and the dots are small enough that each pixel of the rectangle is
      // expected to be blue.
      if (std::sscanf(op.c_str(), "ellipse %d,%d %d,%d", &l, &t, &r, &b) != 4) continue;
      ++dots;
      for (int y = t; y < b; ++y)
        for (int x = l; x < r; ++x) EXPECT_EQ(PixelAt(shot, x, y), 0xff0000ffu) << x << "," << y;
    }
    // Without this count the pixel checks would pass unnoticed if no record matched the pattern.
    // Three is the number of points in kWorked.
    EXPECT_EQ(dots, 3);
    EXPECT_EQ(PixelAt(shot, 10, 12), 0xff000000u);  // the vertical axis at the margin
  }
}

// The menu bar shows whether the ticks and the indices are on: the commands'
// state follows the window's flags, and the bar's picture changes with it.
TEST_F(GraphWindow, CoordinatesAndPointsShowWhetherTheyAreOn) {
  CGraphDlg w(nullptr);
  w.SetPoints(kWorked);
  w.Create();
  w.Window()->show();
  QApplication::processEvents();
  // The action knows the widgets it was added to, and the first is taken as the bar. An empty list
  // gives a null pointer here, which the next check stops on.
  auto* bar = qobject_cast<QWidget*>(w.MenuCommand(ID_COORDINATES)->associatedObjects().value(0));
  ASSERT_NE(bar, nullptr);
  const auto barPicture = [bar] {
    // Lets a pending update of the bar finish, so that the grab does not show the state before the
    // command.
    QApplication::processEvents();
    return bar->grab().toImage();
  };
  const struct {
    unsigned id;
    const int32_t CGraphDlg::*flag;
  } commands[] = {{ID_COORDINATES, &CGraphDlg::m_showCoordinates}, {ID_POINTS, &CGraphDlg::m_showNumbers}};
  // Each command is given twice, first through its action and then directly, so the flag returns
  // to its start: 1, 0, 1 for the coordinates and 0, 1, 0 for the points. The second time no click
  // changes the check mark, so the command's own handling must do it, and the bar must look as it
  // did before.
  for (const auto& c : commands) {
    QAction* a = w.MenuCommand(c.id);
    EXPECT_TRUE(a->isCheckable()) << c.id;
    EXPECT_EQ(a->isChecked(), w.*c.flag != 0) << c.id;
    const QImage before = barPicture();
    a->trigger();
    EXPECT_EQ(a->isChecked(), w.*c.flag != 0) << c.id;
    EXPECT_NE(barPicture(), before) << "the bar looks the same with command " << c.id << " on and off";
    w.SendCommand(c.id);  // the command alone, as the batch of a test or a shortcut would
    EXPECT_EQ(a->isChecked(), w.*c.flag != 0) << c.id;
    EXPECT_EQ(barPicture(), before) << c.id;
  }
  EXPECT_FALSE(w.MenuCommand(ID_LOAD_GRAPH)->isCheckable());
}

// Shift+F10 and the Menu key open the plot's context menu at its centre,
// wherever the focus is in the window.
TEST_F(GraphWindow, ContextMenuOpensFromTheKeyboardAtThePlotsCentre) {
  for (const auto& [key, mods] : {std::pair{Qt::Key_F10, Qt::KeyboardModifiers(Qt::ShiftModifier)},
                                  std::pair{Qt::Key_Menu, Qt::KeyboardModifiers()}}) {
    CGraphDlg w(nullptr);
    w.SetPoints(kWorked);
    w.Create();
    // Small and in the corner, so that the menu fits at the centre on the
    // smaller screen of a device pixel ratio above 1 too.
    SetClientSize(w, QSize(200, 150));
    w.Window()->move(0, 0);
    w.Window()->show();
    w.Window()->activateWindow();
    // The focus widget is looked up next, and key handling depends on the window being active, so
    // the test waits for the window system here.
    ASSERT_TRUE(QTest::qWaitForWindowActive(w.Window()));
    QMenu* menu = w.ContextMenu();
    ASSERT_NE(menu, nullptr);
    EXPECT_FALSE(menu->isVisible());
    QTest::keyClick(w.Window()->focusWidget() ? w.Window()->focusWidget() : w.Window(), key, mods);
    EXPECT_TRUE(menu->isVisible()) << key;
    // The menu is a window of its own with its geometry in screen coordinates, so the centre is
    // mapped to them. For a client of 200 x 150 the centre is (99, 74), as QRect rounds down.
    const QPoint centre = w.ClientWidget()->mapToGlobal(w.ClientWidget()->rect().center());
    EXPECT_EQ(menu->geometry().topLeft(), centre) << key;
    menu->hide();
  }
}

TEST_F(GraphWindow, CoordinatesAndPointsToggleAndRepaint) {
  CGraphDlg w(nullptr);
  w.SetPoints(kWorked);
  w.Create();
  SetClientSize(w, QSize(400, 300));
  const QImage first = Grab(w);

  // Each press asks for a repaint of the whole client area.
  int paints = 0;
  // Returns false so that the paint event still reaches the widget; the filter only counts it.
  struct Counter : QObject {
    int& n;
    explicit Counter(int& count) : n(count) {}
    bool eventFilter(QObject*, QEvent* e) override {
      if (e->type() == QEvent::Paint) ++n;
      return false;
    }
  } counter(paints);
  w.ClientWidget()->installEventFilter(&counter);
  // Paints left over from creating and resizing the window are delivered first and then dropped
  // from the count. In the other order one of them could pass for the repaint that a command asked
  // for.
  QApplication::processEvents();
  paints = 0;

  // Delivers the pending repaint (a few rounds, should the platform post it late).
  const auto repainted = [&paints] {
    // Stops at the first paint and gives up after 100 rounds of at most about 10 ms, so a missing
    // repaint fails the test and does not hang it.
    for (int round = 0; round < 100 && paints == 0; ++round) QApplication::processEvents(QEventLoop::AllEvents, 10);
    return paints > 0;
  };
  w.MenuCommand(ID_COORDINATES)->trigger();
  EXPECT_EQ(w.m_showCoordinates, 0);
  EXPECT_TRUE(repainted());
  const QImage without = Grab(w);
  EXPECT_NE(without, first);
  EXPECT_EQ(PixelAt(without, 148, 276), PixelAt(without, 0, 0));  // the second energy tick is gone
  EXPECT_EQ(PixelAt(first, 148, 276), 0xff0000ffu);

  // The count still holds the first repaint, and grabbing paints the widget too. Uncleared, it
  // would make repainted() return true at once.
  paints = 0;
  w.MenuCommand(ID_COORDINATES)->trigger();
  EXPECT_EQ(w.m_showCoordinates, 1);
  EXPECT_TRUE(repainted());
  EXPECT_EQ(Grab(w), first);

  w.MenuCommand(ID_POINTS)->trigger();
  EXPECT_EQ(w.m_showNumbers, 1);
  const QImage numbered = Grab(w);
  // Counts the bluish pixels in a 12 x 12 square. White paper has a high red value and is not
  // counted. The limit is low because the exact shape of the digit depends on the font.
  int ink = 0;  // index 0, blue, one font height above the first dot
  for (int y = 138; y < 150; ++y)
    for (int x = 125; x < 137; ++x) ink += qBlue(PixelAt(numbered, x, y)) > 150 && qRed(PixelAt(numbered, x, y)) < 100;
  EXPECT_GT(ink, 3);
  w.MenuCommand(ID_POINTS)->trigger();
  EXPECT_EQ(w.m_showNumbers, 0);
  EXPECT_EQ(Grab(w), first);
  // The counter is declared after the window and so is destroyed before it; the filter is taken
  // off while both exist.
  w.ClientWidget()->removeEventFilter(&counter);
}

TEST_F(GraphWindow, NoPointsShowsTheAxesOnly) {
  CGraphDlg w(nullptr);
  w.Create();
  SetClientSize(w, QSize(400, 300));
  const QImage shot = Grab(w);
  EXPECT_EQ(PixelAt(shot, 10, 100), 0xff000000u);
  EXPECT_EQ(PixelAt(shot, 100, 278), 0xff000000u);
  // White, black and grey have equal red and blue parts, while pure red and pure blue do not, so
  // one comparison finds both the polyline and the marks.
  int coloured = 0;
  for (int y = 0; y < 300; ++y)
    for (int x = 0; x < 400; ++x) coloured += qRed(PixelAt(shot, x, y)) != qBlue(PixelAt(shot, x, y));
  EXPECT_EQ(coloured, 0);  // no red polyline, no blue marks
}

TEST_F(GraphWindow, LoadAsksForTheFileInTheCurrentFolderAndShowsIt) {
  // A current folder far longer than 63 characters is handed over whole.
  const fs::path folder = dir / std::string(70, 'f') / "the current folder";
  fs::create_directories(folder);
  fs::current_path(folder);
  // The file lies in the temporary folder itself, not in the current one, so the path kept by the
  // window must come from the dialog's answer.
  const std::string gif = SmallGif();
  CGraphDlg w(nullptr);
  w.Create();
  // Both answers are queued before the command, because the file dialog and the viewer run one
  // after the other inside trigger().
  seam.AnswerFileDialog(gif);
  Shown shown;
  ExpectViewer(shown);
  w.MenuCommand(ID_LOAD_GRAPH)->trigger();

  ASSERT_EQ(Count(kFile), 1u);
  const FileDialogRequest& asked = seam.asked[0].file;
  EXPECT_FALSE(asked.save);
  EXPECT_EQ(asked.defaultExt, "gif");
  EXPECT_EQ(asked.initialName, "*.gif");
  EXPECT_EQ(asked.filters, (std::vector<FileFilter>{{"Рисунок (*.gif)", "*.gif"}}));
  // Compared with what the system reports, not with the folder variable, as the two may spell the
  // same folder differently.
  EXPECT_EQ(asked.initialFolder, fs::current_path().string());
  EXPECT_FALSE(asked.fileMustExist);
  EXPECT_EQ(w.m_picturePath, gif);

  ASSERT_EQ(Count(kDialog), 1u);
  EXPECT_EQ(seam.asked[1].templateId, IDD_DRAW);
  EXPECT_EQ(seam.asked[1].caption, "График");
  EXPECT_EQ(Count(kBox), 0u);
  ASSERT_EQ(shown.width, 3);
  ASSERT_EQ(shown.height, 2);
  // The picture's pixels at (10, 10), the background around them.
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 3; ++x) EXPECT_EQ(PixelAt(shown.client, 10 + x, 10 + y), kSmallGifPixels[y][x]) << x << "," << y;
  // The 3 x 2 picture covers x from 10 to 12 and y from 10 to 11, so (9, 9), (13, 10) and (10, 12)
  // lie just outside it.
  const QRgb background = PixelAt(shown.client, 0, 0);
  EXPECT_EQ(PixelAt(shown.client, 9, 9), background);
  EXPECT_EQ(PixelAt(shown.client, 13, 10), background);
  EXPECT_EQ(PixelAt(shown.client, 10, 12), background);
  // On a screen with a device pixel ratio of 2 the grab has twice as many pixels each way. The
  // size without the ratio gives the last corner in the same units as the other points.
  const QSizeF size = shown.client.deviceIndependentSize();
  EXPECT_EQ(PixelAt(shown.client, static_cast<int>(size.width()) - 1, static_cast<int>(size.height()) - 1), background);

  // Once chosen, the same file is loaded again without asking.
  Shown again;
  ExpectViewer(again);
  w.MenuCommand(ID_LOAD_GRAPH)->trigger();
  EXPECT_EQ(Count(kFile), 1u);
  EXPECT_EQ(again.width, 3);
}

TEST_F(GraphWindow, LoadUsesAGivenPathWholeWithoutAsking) {
  const struct {
    const char* name;
    // In the long case this part alone has 60 + 1 + 60 + 1 + 11 = 133 characters, so the full path
    // passes 127 wherever the temporary folder lies.
    fs::path relative;
  } cases[] = {
      {"short", "a.gif"},
      {"longer than 127 characters", fs::path(std::string(60, 'd')) / std::string(60, 'e') / "picture.gif"},
      {"not representable in CP1251", fs::path("графики ✓") / "снимок.gif"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CGraphDlg w(nullptr);
    // Setting the member directly stands for a path handed over by the form. No file answer is
    // queued, and the file dialog count must stay at zero.
    w.m_picturePath = Write(dir / c.relative, kSmallGif, sizeof kSmallGif);
    w.Create();
    Shown shown;
    ExpectViewer(shown);
    seam.asked.clear();
    w.MenuCommand(ID_LOAD_GRAPH)->trigger();
    EXPECT_EQ(Count(kFile), 0u);
    EXPECT_EQ(Count(kBox), 0u);
    EXPECT_EQ(shown.width, 3);
    EXPECT_EQ(PixelAt(shown.client, 10, 10), kSmallGifPixels[0][0]);
  }
}

TEST_F(GraphWindow, CancelledDialogLoadsNothingAndKeepsThePathEmpty) {
  CGraphDlg w(nullptr);
  w.Create();
  seam.AnswerFileDialog(std::nullopt);
  w.MenuCommand(ID_LOAD_GRAPH)->trigger();
  EXPECT_EQ(Count(kFile), 1u);
  EXPECT_EQ(Count(kDialog), 0u);
  EXPECT_EQ(Count(kBox), 0u);
  EXPECT_TRUE(w.m_picturePath.empty());
}

TEST_F(GraphWindow, FailedLoadSaysWhyEveryTimeAndKeepsThePath) {
  const std::string notGif = Write(dir / "text.gif", "hello, world", 12);
  const std::string truncated = Write(dir / "cut.gif", kSmallGif, 30);
  const std::string missing = (dir / "missing.gif").string();
  const std::string kCannotShow = "Не удалось показать рисунок.";
  // The last case claims 65535 x 65535, about 4.29 billion pixels or some 17 GB at four bytes
  // each, and must end in the memory message instead of a picture report.
  const struct {
    const char* name;
    std::string path;
    std::string text;
    std::string detail;  // the start of the picture module's report
    BoxIcon icon;
  } cases[] = {
      {"not a GIF", notGif, kCannotShow, "'" + notGif + "': Bad format (not a GIF file)!\n", BoxIcon::Warning},
      {"cut short", truncated, kCannotShow, "'" + truncated + "': Bad format", BoxIcon::Warning},
      {"a folder", dir.path().string(), kCannotShow, "'" + dir.path().string() + "': ", BoxIcon::Warning},
      {"missing", missing, "Невозможно открыть файл", "", BoxIcon::None},
      {"too large to hold", Write(dir / "huge.gif", kHugeGif, sizeof kHugeGif), "Недостаточно памяти.", "", BoxIcon::Warning},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CGraphDlg w(nullptr);
    w.m_picturePath = c.path;
    w.Create();
    // The second attempt shows that a failure leaves nothing behind that would silence the next
    // message or make the window ask for another file.
    for (int attempt = 0; attempt < 2; ++attempt) {
      seam.asked.clear();
      w.MenuCommand(ID_LOAD_GRAPH)->trigger();
      EXPECT_EQ(Count(kFile), 0u);
      EXPECT_EQ(Count(kDialog), 0u);
      const std::vector<MessageBoxRequest> boxes = seam.MessageBoxes();
      ASSERT_EQ(boxes.size(), 1u);
      EXPECT_EQ(boxes[0].caption, "График");
      EXPECT_EQ(boxes[0].text, c.text);
      EXPECT_EQ(boxes[0].detail.substr(0, c.detail.size()), c.detail) << boxes[0].detail;
      // An empty expected detail makes the prefix comparison above succeed for whatever text came,
      // so this line requires the detail to be really empty in those cases.
      EXPECT_EQ(boxes[0].detail.empty(), c.detail.empty()) << boxes[0].detail;
      EXPECT_EQ(boxes[0].icon, c.icon);
      EXPECT_EQ(w.m_picturePath, c.path);
    }
  }
}

std::vector<std::string> g_imageMessages;
void RecordImageMessage(const std::string& text) { g_imageMessages.push_back(text); }

TEST_F(GraphWindow, ImageMessagesGoBackToTheirSinkOnceTheWindowCloses) {
  g_imageMessages.clear();
  // Installed before the window exists, so this is the sink that must be in force again after the
  // window has gone.
  const ScopedImageMessageSink before(RecordImageMessage);
  const std::string notGif = Write(dir / "text.gif", "hello, world", 12);
  {
    CGraphDlg w(nullptr);
    w.m_picturePath = notGif;
    w.Create();
    w.MenuCommand(ID_LOAD_GRAPH)->trigger();
    ASSERT_EQ(seam.MessageBoxes().size(), 1u);  // the window's own report
    w.EndDialog(IDCANCEL);
  }
  seam.asked.clear();
  // An error raised by hand, without a window, shows where messages go now. Code 3 is reported as
  // "Bad format" with the given text in brackets.
  SetImageError(3, "later");
  ReportImageError("later.gif");
  // The index in the message is evaluated only when the check fails, and then the list has at
  // least one box.
  EXPECT_TRUE(seam.MessageBoxes().empty()) << seam.MessageBoxes()[0].text;
  // Exactly one entry also proves that the window's own failure went to its message box and not to
  // this sink as well.
  EXPECT_EQ(g_imageMessages, (std::vector<std::string>{"'later.gif': Bad format (later)!\n"}));
  // The error state outlives the call that set it, so it is cleared for the tests that follow.
  SetImageError(0, nullptr);
}

TEST_F(GraphWindow, ViewerPaintsNothingForAnEmptyPicture) {
  const uint8_t pixel[4] = {255, 0, 0, 0};
  const struct {
    const uint8_t* pixels;
    int width, height;
  } cases[] = {{pixel, 0, 1}, {pixel, 1, 0}, {nullptr, 1, 1}};
  for (const auto& c : cases) {
    test::RecordingPaintContext dc;
    PaintPicture(dc, c.pixels, c.width, c.height);
    EXPECT_TRUE(dc.ops.empty());
  }
  // The same painter with a real pixel does draw, at offset 10, 10, so the empty records above are
  // not due to a painter that draws nothing.
  test::RecordingPaintContext dc;
  PaintPicture(dc, pixel, 1, 1);
  EXPECT_EQ(dc.ops, (std::vector<std::string>{"rgbx 10,10 1,1"}));
}

TEST_F(GraphWindow, ViewerShowsMoreWhenEnlargedAndNeverScales) {
  std::vector<uint8_t> pixels(1000 * 800 * 4);
  for (int y = 0; y < 800; ++y)
    for (int x = 0; x < 1000; ++x) {
      uint8_t* p = &pixels[(static_cast<size_t>(y) * 1000 + x) * 4];
      // The colour encodes the position, so a shifted or scaled picture gives wrong values: the
      // pixel at (123, 45) is 123, 45, 86. The parts keep the low eight bits, so x = 289 is stored
      // as 33.
      p[0] = static_cast<uint8_t>(x), p[1] = static_cast<uint8_t>(y), p[2] = static_cast<uint8_t>(x ^ y), p[3] = 0;
    }
  CDrawDlg v(nullptr);
  // The viewer is given a bare pointer into the vector, which is declared first and so outlives
  // it.
  v.m_pixels = pixels.data();
  v.m_width = 1000;
  v.m_height = 800;
  v.Create();
  for (const QSize size : {QSize(300, 200), QSize(900, 700)}) {
    SCOPED_TRACE(size.width());
    SetClientSize(v, size);
    const QImage shot = Grab(v);
    // The picture starts at (10, 10), so in a client of 300 x 200 its pixel (289, 189) falls on
    // the last client pixel (299, 199). The picture is larger than both clients, which makes that
    // corner the furthest part visible without scaling.
    for (const QPoint at : {QPoint(0, 0), QPoint(size.width() - 11, size.height() - 11), QPoint(123, 45)}) {
      const uint8_t* p = &pixels[(static_cast<size_t>(at.y()) * 1000 + at.x()) * 4];
      EXPECT_EQ(PixelAt(shot, at.x() + 10, at.y() + 10), qRgb(p[0], p[1], p[2])) << at.x() << "," << at.y();
    }
  }
}

}  // namespace
}  // namespace zelvor
