// The graph window's context menu: the plot saved as PNG and its points as
// CSV, reached by a right click, with the save dialog answered through the
// modal seam.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QImage>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QPixmap>
#include <QTest>
#include <QWidget>
#include <QWindow>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "tests/graph/WindowSupport.h"
#include "tests/support/Files.h"
#include "tests/support/RunCli.h"
#include "tests/support/TempDir.h"
#include "graph/Graph.h"
#include "graph/Plot.h"
#include "text/FieldText.h"
#include "model/Sweep.h"
#include "platform/QtPaintContext.h"
#include "platform/testing/ScriptedSeam.h"
#include "resources/ResourceIds.h"

namespace zelvor {
namespace {

namespace fs = std::filesystem;
using Kind = ScriptedSeam::Asked::Kind;

using testing_support::kWorked;

using testing_support::SetClientSize;

// What the plot painter draws on a white image of that size.
QImage Painted(const std::vector<ResultPoint>& points, QSize size, bool coordinates, bool numbers) {
  // RGB32 has no alpha, and the white fill stands for the window's background, so the result can
  // be compared pixel for pixel with a saved picture or a grab of the window.
  QImage image(size, QImage::Format_RGB32);
  image.fill(Qt::white);
  QPainter painter(&image);
  {
    // The inner scope ends the paint context before painter.end(), so the context never outlives
    // the active painter it draws through.
    QtPaintContext dc(painter);
    PaintPlot(dc, points, size.width(), size.height(), kPlotFontHeight, coordinates, numbers);
  }
  painter.end();
  return image;
}

using testing_support::ReadAll;

// Standard output of the batch command, when it succeeds.
std::optional<std::string> Cli(std::vector<std::string> args) {
  // A non-zero exit status gives nullopt, so a failed command can't be mistaken for one that
  // printed nothing.
  const testing_support::RunResult run = testing_support::RunCli(args);
  if (run.status != 0) return std::nullopt;
  return run.out;
}

// The seam lives for a whole test and keeps a log of what was asked in `asked`. Tests that loop
// over several cases clear that log before each save, so the counts belong to one case only.
class GraphExport : public testing::Test {
 protected:
  ScriptedSeam seam;
  ScopedSeam use{seam};
  // The user picks these paths in the save dialog.
  testing_support::TempDir dir{"zelvor export 'q\" "};

  // A right click in the client area, as the mouse gives it to the window.
  static QMenu* RightClick(CGraphDlg& w, QPoint at) {
    // Pending events are handled first so that the window is up to date before the click, and
    // again afterwards so that the menu can appear.
    QApplication::processEvents();
    // The click goes to the native window handle, not straight to the widget, so Qt has to find
    // the widget under the pointer itself. The handle counts from the window's corner, which is
    // why the client position is mapped.
    QTest::mouseClick(w.Window()->windowHandle(), Qt::RightButton, {}, w.ClientWidget()->mapTo(w.Window(), at));
    QApplication::processEvents();
    QMenu* menu = w.ContextMenu();
    // Null means the click brought up no visible menu, even if the menu object exists.
    return menu && menu->isVisible() ? menu : nullptr;
  }

  // Right click, then a left click on the item with this text.
  static void Choose(CGraphDlg& w, const char* text) {
    // The ASSERT macros need a void function and leave only this one, so the caller goes on after
    // a failure here. Any answer for the save dialog must be queued before the call.
    QMenu* menu = RightClick(w, w.ClientWidget()->rect().center());
    ASSERT_NE(menu, nullptr);
    QAction* item = nullptr;
    for (QAction* a : menu->actions())
      if (a->text() == QString::fromUtf8(text)) item = a;
    ASSERT_NE(item, nullptr) << text;
    // Clicks the middle of the item's own rectangle in the menu, so the command is reached by
    // mouse and not by calling trigger().
    QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(item).center());
    QApplication::processEvents();
    EXPECT_FALSE(menu->isVisible());
  }

  // Each comparison adds 0 or 1, so the sum is the number of logged requests of that kind.
  size_t Count(Kind kind) const {
    size_t n = 0;
    for (const auto& a : seam.asked) n += a.kind == kind;
    return n;
  }
};

constexpr char kSavePicture[] = "Сохранить рисунок…";
constexpr char kSavePoints[] = "Сохранить точки…";

TEST_F(GraphExport, RightClickOffersTheTwoSavesAndTheMenuBarKeepsItsThree) {
  CGraphDlg w(nullptr);
  w.SetPoints(kWorked);
  w.Create();
  SetClientSize(w, QSize(400, 300));
  QMenu* menu = RightClick(w, QPoint(200, 150));
  ASSERT_NE(menu, nullptr);
  QStringList texts;
  for (QAction* a : menu->actions()) texts << a->text();
  // The saves, then the measured-curve commands after a separator.
  EXPECT_EQ(texts, (QStringList{QString::fromUtf8(kSavePicture), QString::fromUtf8(kSavePoints), QString(),
                                QString::fromUtf8("Загрузить измерения…"), QString::fromUtf8("Убрать измерения"),
                                QString::fromUtf8("Характерные точки…"), QString::fromUtf8("Точная кривая"),
                                QString::fromUtf8("Подобрать параметры…"), QString::fromUtf8("Сравнить модели…"),
                                QString::fromUtf8("Спектр вторичных…"),
                                 QString::fromUtf8("Все углы…")}));
  menu->hide();

  const QMenuBar* bar = w.Window()->findChild<QMenuBar*>();
  ASSERT_NE(bar, nullptr);
  QStringList barTexts;
  for (QAction* a : bar->actions()) barTexts << a->text().remove('&');
  EXPECT_EQ(barTexts, (QStringList{QString::fromUtf8("Загрузить график"), QString::fromUtf8("Координаты"),
                                   QString::fromUtf8("Точки")}));
  // Nothing was asked by merely opening the menu.
  EXPECT_TRUE(seam.asked.empty());
}

// Each save asks for its own kind of file, and asks before replacing one.
TEST_F(GraphExport, EachSaveAsksForItsKindOfFile) {
  const struct {
    const char* item;
    const char* ext;
    FileFilter filter;
  } cases[] = {
      {kSavePicture, "png", {"Рисунок PNG (*.png)", "*.png"}},
      {kSavePoints, "csv", {"Точки CSV (*.csv)", "*.csv"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.item);
    CGraphDlg w(nullptr);
    w.SetPoints(kWorked);
    w.Create();
    seam.asked.clear();
    // Nothing as an answer means the dialog is cancelled: the request is still logged, and that is
    // all this test looks at.
    seam.AnswerFileDialog(std::nullopt);
    Choose(w, c.item);
    ASSERT_EQ(Count(Kind::FileDialog), 1u);
    const FileDialogRequest& asked = seam.asked[0].file;
    EXPECT_TRUE(asked.save);
    EXPECT_EQ(asked.defaultExt, c.ext);
    // The suggested name is the bare pattern, such as "*.png", so it is not a usable file name by
    // itself.
    EXPECT_EQ(asked.initialName, std::string("*.") + c.ext);
    EXPECT_EQ(asked.filters, std::vector<FileFilter>{c.filter});
    EXPECT_TRUE(asked.overwritePrompt);
    EXPECT_FALSE(asked.fileMustExist);
  }
}

TEST_F(GraphExport, PictureIsThePlotAtTheClientSizeWithTheCurrentFlags) {
  const struct {
    const char* name;
    QSize size;
    std::vector<unsigned> toggles;  // menu commands given before saving
    bool coordinates, numbers;
  } cases[] = {
      {"as opened", QSize(400, 300), {}, true, false},
      {"ticks off", QSize(400, 300), {ID_COORDINATES}, false, false},
      {"indices on, larger", QSize(617, 411), {ID_POINTS}, true, true},
      {"narrower than the margins", QSize(18, 150), {}, true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CGraphDlg w(nullptr);
    w.SetPoints(kWorked);
    w.Create();
    SetClientSize(w, c.size);
    for (const unsigned id : c.toggles) w.MenuCommand(id)->trigger();
    QApplication::processEvents();

    const fs::path file = dir / (std::string(c.name) + ".png");
    seam.asked.clear();
    seam.AnswerFileDialog(file.string());
    Choose(w, kSavePicture);

    ASSERT_EQ(Count(Kind::FileDialog), 1u);
    EXPECT_EQ(Count(Kind::MessageBox), 0u);

    const std::string bytes = ReadAll(file);
    ASSERT_EQ(bytes.substr(0, 8), "\x89PNG\r\n\x1a\n");
    const QImage saved = QImage(QString::fromStdString(file.string()), "PNG").convertToFormat(QImage::Format_RGB32);
    ASSERT_EQ(saved.size(), c.size);
    EXPECT_EQ(saved, Painted(kWorked, c.size, c.coordinates, c.numbers));
    // What the window shows, white background included (grabbed from the
    // window itself, so the client's own background counts only if it fills it).
    // On a screen of another device pixel ratio the window shows the plot
    // drawn for it, and the picture stays the one of the window's pixels.
    const QRect client(w.ClientWidget()->mapTo(w.Window(), QPoint(0, 0)), c.size);
    const double ratio = w.ClientWidget()->devicePixelRatioF();
    EXPECT_EQ(ratio == 1 ? saved : w.PlotImage(ratio).convertToFormat(QImage::Format_RGB32),
              w.Window()->grab(client).toImage().convertToFormat(QImage::Format_RGB32));
  }
}

// The batch command and the window must give the same bytes for the same parameters. Each case
// therefore states its parameters twice, as arguments and as a change to a default EmissionParams,
// and the two have to be kept in step.
TEST_F(GraphExport, PointsAreTheBatchCommandsCsv) {
  const auto defaults = [](EmissionParams&) {};
  const auto nonFinite = [](EmissionParams& p) {
    p.m_N = 2;
    // 1e39 is beyond the largest float, about 3.4e38, so it can't be written as a float literal
    // and is read from text instead.
    p.m_Ep0 = *ReadFloatField("1e39");
    p.m_iterations = 0;
  };
  const struct {
    const char* name;
    std::vector<std::string> args;
    std::function<void(EmissionParams&)> params;
  } cases[] = {
      {"defaults", {}, defaults},
      {"a finer sweep", {"--Ep0", "0.1", "--EpN", "1", "--N", "10"}, [](EmissionParams& p) {
         p.m_Ep0 = *ReadFloatField("0.1");
         p.m_EpN = 1;
         p.m_N = 10;
       }},
      {"non-finite values", {"--N", "2", "--Ep0", "1e39", "--iterations", "0"}, nonFinite},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> args = {"calc", "--format", "csv"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const std::optional<std::string> cli = Cli(args);
    ASSERT_TRUE(cli);
    EmissionParams p;
    c.params(p);
    // Every case starts from a fresh SweepState, so nothing carries over from the sweep before it.
    const std::optional<SweepResult> sweep = RunSweep(p, SweepState{}, SweepOptions{});
    ASSERT_TRUE(sweep);

    CGraphDlg w(nullptr);
    w.SetPoints(sweep->points);
    w.Create();
    // An existing longer file is replaced whole.
    const fs::path file = dir / "points.csv";
    // The temporary stream is closed at the end of this statement, so all 100000 bytes are in the
    // file before the save opens it. Any left behind would break the comparison below.
    std::ofstream(file, std::ios::binary) << std::string(100000, 'x');
    seam.asked.clear();
    seam.AnswerFileDialog(file.string());
    Choose(w, kSavePoints);

    ASSERT_EQ(Count(Kind::FileDialog), 1u);
    EXPECT_EQ(Count(Kind::MessageBox), 0u);
    EXPECT_EQ(ReadAll(file), *cli);
  }
}

// Nine significant digits are enough to tell any two floats apart, so 0.1f appears as 0.100000001.
// Negative zero keeps its sign while the NaN is written without one, and 1e-45f becomes the
// smallest subnormal float, 1.40129846e-45.
TEST_F(GraphExport, PointsWriteEveryValueInTheCFormat) {
  const float inf = std::numeric_limits<float>::infinity();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  CGraphDlg w(nullptr);
  w.SetPoints({{0.1f, -0.0f}, {inf, -nan}, {-inf, 1e-45f}, {16777216.0f, 3.40282347e38f}});
  w.Create();
  const fs::path file = dir / "odd.csv";
  seam.AnswerFileDialog(file.string());
  Choose(w, kSavePoints);
  EXPECT_EQ(ReadAll(file),
            "energy,coefficient\n"
            "0.100000001,-0\n"
            "inf,nan\n"
            "-inf,1.40129846e-45\n"
            "16777216,3.40282347e+38\n");
}

TEST_F(GraphExport, FailedWritesAreToldAndCancelWritesNothing) {
  const struct {
    const char* name;
    const char* item;
    std::optional<std::string> path;  // nothing: the dialog is cancelled
    const char* message;              // nullptr: no message
  } cases[] = {
      {"picture to a full device", kSavePicture, "/dev/full", "Невозможно записать файл"},
      {"points to a full device", kSavePoints, "/dev/full", "Невозможно записать файл"},
      {"picture into a missing folder", kSavePicture, "/nonexistent-folder/plot.png", "Невозможно открыть файл"},
      {"points into a missing folder", kSavePoints, "/nonexistent-folder/plot.csv", "Невозможно открыть файл"},
      {"picture cancelled", kSavePicture, std::nullopt, nullptr},
      {"points cancelled", kSavePoints, std::nullopt, nullptr},
  };
  // A name taken from the dialog's initial "*.png" would land here.
  const fs::path start = fs::current_path();
  fs::current_path(dir.path());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CGraphDlg w(nullptr);
    w.SetPoints(kWorked);
    w.Create();
    seam.asked.clear();
    seam.AnswerFileDialog(c.path);
    Choose(w, c.item);
    EXPECT_EQ(Count(Kind::FileDialog), 1u);
    const std::vector<MessageBoxRequest> boxes = seam.MessageBoxes();
    if (c.message) {
      ASSERT_EQ(boxes.size(), 1u);
      EXPECT_EQ(boxes[0].text, c.message);
      EXPECT_EQ(boxes[0].icon, BoxIcon::Warning);
      EXPECT_EQ(boxes[0].caption, "График");
    } else {
      EXPECT_TRUE(boxes.empty());
    }
    EXPECT_TRUE(fs::is_empty(dir.path()));
    EXPECT_FALSE(w.HasEnded());  // the window stays open either way
  }
  fs::current_path(start);
}

}  // namespace
}  // namespace zelvor
