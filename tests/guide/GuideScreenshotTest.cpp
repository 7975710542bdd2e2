// The user guide's screenshots, taken from the real windows in a real X
// server: the form after "Вычислить" with its report, the graph window and
// its plot as a screen of device pixel ratio 2 shows it, a GIF picture in the
// viewer, the about box, the measured curve and its fit, the comparison and
// the spectrum windows. Each step checks that its window
// shows what the guide says it shows, so a stale or blank picture fails here.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPixmap>
#include <QProcess>
#include <QScrollArea>
#include <QScreen>
#include <QScrollBar>
#include <QTableWidget>
#include <QSet>
#include <QTest>
#include <QWidget>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <unistd.h>
#include <vector>

#include "app/AboutDlg.h"
#include "app/Zelvor.h"
#include "app/ZelvorDlg.h"
#include "graph/CompareDialog.h"
#include "graph/FitDialog.h"
#include "graph/Graph.h"
#include "graph/Plot.h"
#include "graph/SpectrumDialog.h"
#include "graph/AngleDialog.h"
#include "image/Draw.h"
#include "platform/QtPaintContext.h"
#include "platform/ReportArea.h"
#include "platform/Seam.h"
#include "resources/ResourceIds.h"
#include "image/testing/GifTestEncoder.h"
#include "text/Cp1251.h"
#include "tests/support/SyntheticSpectrum.h"
#include "tests/support/TempDir.h"

namespace zelvor {
namespace {

namespace fs = std::filesystem;

// Answers the program's modal runs: the windows the guide shows go to the
// step's handler, the calculation's progress dialog (if the sweep takes long
// enough to show one) runs for real and ends by itself.
class GuideSeam : public ModalSeam {
 public:
  std::function<int(CGraphDlg&)> graph;
  std::function<int(CDrawDlg&)> viewer;
  std::function<int(CAboutDlg&)> about;
  std::function<int(CFitDlg&)> fitDialog;
  std::function<int(CCompareDlg&)> compareDialog;
  std::function<int(CSpectrumDlg&)> spectrumDialog;
  std::function<int(CAnglesDlg&)> anglesDialog;
  std::optional<std::string> file;  // what every file dialog returns
  std::vector<std::string> messages;
  std::vector<std::string> unexpected;

  int ShowMessageBox(const MessageBoxRequest& request, QWidget*) override {
    messages.push_back(request.text);
    return IDOK;
  }
  std::optional<std::string> RunFileDialog(const FileDialogRequest&, QWidget*) override { return file; }
  int RunDialog(CDialog& d) override {
    if (auto* g = dynamic_cast<CGraphDlg*>(&d)) return Answer(graph, *g);
    if (auto* v = dynamic_cast<CDrawDlg*>(&d)) return Answer(viewer, *v);
    if (auto* a = dynamic_cast<CAboutDlg*>(&d)) return Answer(about, *a);
    if (auto* f = dynamic_cast<CFitDlg*>(&d)) return Answer(fitDialog, *f);
    if (auto* c = dynamic_cast<CCompareDlg*>(&d)) return Answer(compareDialog, *c);
    if (auto* s = dynamic_cast<CSpectrumDlg*>(&d)) return Answer(spectrumDialog, *s);
    if (auto* a = dynamic_cast<CAnglesDlg*>(&d)) return Answer(anglesDialog, *a);
    if (d.Template().id == IDD_ZELVOR_DIALOG) {
      unexpected.push_back(d.Template().caption);
      return IDCANCEL;
    }
    return ExecDialog(d);
  }

 private:
  template <class D>
  int Answer(const std::function<int(D&)>& handler, D& d) {
    if (!handler) {
      unexpected.push_back(d.Template().caption);
      return IDCANCEL;
    }
    return handler(d);
  }
};

const fs::path kShots = ZELVOR_GUIDE_SHOTS;

// Shows the window as its modal run would and waits until the X server has it on screen.
void ShowOnScreen(CDialog& d) {
  d.Window()->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(d.Window()));
  QApplication::processEvents();
}

QImage Grab(QWidget* w) { return w->grab().toImage().convertToFormat(QImage::Format_RGB32); }

// The window with the title bar its window manager gave it, as on the screen;
// without a window manager, the window alone.
QImage GrabWithFrame(QWidget* w) {
  if (!std::getenv("ZELVOR_WINDOW_MANAGER")) return Grab(w);
  QElapsedTimer waited;
  waited.start();
  while (w->frameGeometry() == w->geometry() && waited.elapsed() < 5000) QTest::qWait(20);
  QTest::qWait(100);  // the title bar drawn
  const QRect frame = w->frameGeometry();
  return w->screen()
      ->grabWindow(0, frame.x(), frame.y(), frame.width(), frame.height())
      .toImage()
      .convertToFormat(QImage::Format_RGB32);
}

// The 8-connected areas of exactly `colour`: a solid line or cross is one,
// a dotted one many.
int Pieces(const QImage& image, QRgb colour) {
  const int w = image.width(), h = image.height();
  std::vector<char> seen(static_cast<size_t>(w) * h, 0);
  const auto at = [&](int x, int y) { return x >= 0 && y >= 0 && x < w && y < h && !seen[y * w + x] && image.pixel(x, y) == colour; };
  int pieces = 0;
  std::vector<QPoint> stack;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      if (!at(x, y)) continue;
      ++pieces;
      seen[y * w + x] = 1;
      stack.assign(1, QPoint(x, y));
      while (!stack.empty()) {
        const QPoint p = stack.back();
        stack.pop_back();
        for (int dy = -1; dy <= 1; ++dy)
          for (int dx = -1; dx <= 1; ++dx)
            if (at(p.x() + dx, p.y() + dy)) {
              seen[(p.y() + dy) * w + p.x() + dx] = 1;
              stack.emplace_back(p.x() + dx, p.y() + dy);
            }
      }
    }
  return pieces;
}

// The longest run of `colour` along any row: a solid axis is one.
int LongestRow(const QImage& image, QRgb colour) {
  int longest = 0;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0, run = 0; x < image.width(); ++x) {
      run = image.pixel(x, y) == colour ? run + 1 : 0;
      longest = std::max(longest, run);
    }
  return longest;
}

void Save(const QImage& shot, const char* name) {
  fs::create_directories(kShots);
  ASSERT_TRUE(shot.save(QString::fromStdString((kShots / name).string()), "PNG")) << name;
}

// The window manager's view of a window, as xprop prints it, once it has
// taken the window (its allowed actions are set); empty when none has within
// twenty seconds (a loaded machine) or when run-under-xvfb.sh started none.
std::string WindowManagerProperties(const QWidget* w) {
  if (!std::getenv("ZELVOR_WINDOW_MANAGER")) return {};
  QElapsedTimer waited;
  waited.start();
  while (waited.elapsed() < 20000) {
    QProcess xprop;
    xprop.start(QStringLiteral("xprop"), {QStringLiteral("-id"), QString::number(w->winId()),
                                          QStringLiteral("_NET_WM_ALLOWED_ACTIONS"), QStringLiteral("_MOTIF_WM_HINTS")});
    if (!xprop.waitForFinished(5000)) break;
    const std::string out = xprop.readAllStandardOutput().toStdString();
    if (out.find("_NET_WM_ACTION_MOVE") != std::string::npos) return out;
    QTest::qWait(50);
  }
  return {};
}

// A fixed window: the window manager offers no maximise and no resize (nor
// minimise, except openbox, which keeps its iconify button on every window
// with a title bar by design), and the Motif hints ask for neither a
// minimise nor a maximise function, nor, when they give decorations (a title
// bar without buttons gives none), for their buttons.
void ExpectNoMinimiseOrMaximise(const QWidget* w) {
  const char* manager = std::getenv("ZELVOR_WINDOW_MANAGER");
  if (!manager) return;
  const std::string props = WindowManagerProperties(w);
  ASSERT_FALSE(props.empty()) << "the window manager did not take the window";
  EXPECT_EQ(props.find("MAXIMIZE"), std::string::npos) << props;
  if (std::string(manager) != "openbox") {
    EXPECT_EQ(props.find("MINIMIZE"), std::string::npos) << props;
  }
  EXPECT_EQ(props.find("_NET_WM_ACTION_RESIZE"), std::string::npos) << props;
  const size_t motif = props.find("_MOTIF_WM_HINTS(_MOTIF_WM_HINTS) = ");
  ASSERT_NE(motif, std::string::npos) << props;
  unsigned flags = 0, functions = 0, decorations = 0;
  ASSERT_EQ(std::sscanf(props.c_str() + motif + 35, "%x, %x, %x", &flags, &functions, &decorations), 3) << props;
  EXPECT_EQ(flags & 1u, 1u) << props;                   // functions given
  EXPECT_EQ(functions & (1u | 8u | 16u), 0u) << props;  // all, minimise, maximise
  if (flags & 2u) {
    EXPECT_EQ(decorations & (1u | 32u | 64u), 0u) << props;
  }
}

// Makes the dialog taller until the scrolled box around control `id` shows all of it.
void GrowUntilWhole(CDialog& d, int id) {
  QWidget* content = d.GetDlgItem(id);
  ASSERT_NE(content, nullptr);
  auto* scroll = qobject_cast<QScrollArea*>(content->parentWidget()->parentWidget());
  ASSERT_NE(scroll, nullptr);
  for (int i = 0; i < 40 && scroll->verticalScrollBar()->maximum() > 0; ++i) {
    d.Window()->resize(d.Window()->width(), d.Window()->height() + 20);
    QApplication::processEvents();
  }
  EXPECT_EQ(scroll->verticalScrollBar()->maximum(), 0);
}

int Colours(const QImage& image) {
  QSet<QRgb> seen;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) seen.insert(image.pixel(x, y));
  return static_cast<int>(seen.size());
}

int CountPixels(const QImage& image, QRgb colour) {
  int n = 0;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) n += image.pixel(x, y) == colour;
  return n;
}

// The picture of a plot, as someone would have saved it as GIF: the painter's
// plot with each channel rounded to the 6 x 6 x 6 colour cube.
struct Picture {
  testing::GifImage gif;
  QImage expected;  // what the viewer must show
};

Picture PlotPicture(const std::vector<ResultPoint>& points, int width, int height) {
  QImage plot(width, height, QImage::Format_RGB32);
  plot.fill(Qt::white);
  QPainter painter(&plot);
  {
    QtPaintContext dc(painter);
    PaintPlot(dc, points, width, height, kPlotFontHeight, true, true);
  }
  painter.end();

  Picture p;
  p.gif.width = width;
  p.gif.height = height;
  p.gif.colorBits = 8;
  for (int r = 0; r < 6; ++r)
    for (int g = 0; g < 6; ++g)
      for (int b = 0; b < 6; ++b) p.gif.palette.insert(p.gif.palette.end(), {uint8_t(51 * r), uint8_t(51 * g), uint8_t(51 * b)});
  p.expected = QImage(width, height, QImage::Format_RGB32);
  const auto level = [](int v) { return (v + 25) / 51; };
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      const QRgb c = plot.pixel(x, y);
      const int r = level(qRed(c)), g = level(qGreen(c)), b = level(qBlue(c));
      p.gif.indices.push_back(static_cast<uint8_t>(36 * r + 6 * g + b));
      p.expected.setPixel(x, y, qRgb(51 * r, 51 * g, 51 * b));
    }
  return p;
}

class Guide : public ::testing::Test {
 protected:
  CZelvorApp app;  // the application object, as the program has one
  GuideSeam seam;
  ScopedSeam use{seam};
  CZelvorDlg form;
  // A plain name: the pictures may show the path.
  testing_support::TempDir dir{"zelvor-guide-"};

  void SetUp() override {
    ASSERT_EQ(QGuiApplication::platformName(), "xcb") << "run through run-under-xvfb.sh";
    app.Enable3dControlsStatic();
    app.m_pMainWnd = &form;
    form.Create();
    ShowOnScreen(form);
  }
  void TearDown() override {
    form.DestroyWindow();
    app.m_pMainWnd = nullptr;
    EXPECT_TRUE(seam.messages.empty()) << seam.messages.front();
    EXPECT_TRUE(seam.unexpected.empty()) << seam.unexpected.front();
  }
};

TEST_F(Guide, OneCalculationFromTheFormToThePicture) {
  // The form with its defaults: "Вычислить".
  QTest::mouseClick(form.GetDlgItem(IDC_CALC), Qt::LeftButton);
  QApplication::processEvents();
  ASSERT_EQ(form.m_points.size(), 20u);
  auto* report = dynamic_cast<ReportArea*>(form.GetDlgItem(IDC_REPORT));
  ASSERT_NE(report, nullptr);
  const QString shown = report->Text();
  EXPECT_TRUE(shown.startsWith(QStringLiteral("***"))) << shown.left(80).toStdString();
  EXPECT_EQ(shown, QString::fromStdString(Cp1251ToUtf8(form.m_screenReport)).replace(QStringLiteral("\r\n"), "\n"));
  ExpectNoMinimiseOrMaximise(form.Window());
  const QImage formShot = Grab(form.Window());
  EXPECT_EQ(formShot.size(), form.Window()->size());
  EXPECT_GT(Colours(formShot), 8);  // the face, the text, the edit boxes
  Save(formShot, "form.png");

  // A GIF of the same plot, to be shown from the graph window.
  const Picture picture = PlotPicture(form.m_points, 380, 250);
  const testing::Bytes gifBytes = testing::MakeGif(picture.gif);
  const fs::path gif = dir / "emission.gif";
  std::ofstream(gif, std::ios::binary).write(reinterpret_cast<const char*>(gifBytes.data()),
                                             static_cast<std::streamsize>(gifBytes.size()));

  // "График": the plot, then "Загрузить график" with the file chosen in the window.
  bool graphShown = false, viewerShown = false;
  seam.viewer = [&](CDrawDlg& v) {
    ShowOnScreen(v);
    const QImage shot = Grab(v.Window());
    const QImage client = Grab(v.ClientWidget());
    EXPECT_EQ(QSize(v.m_width, v.m_height), picture.expected.size());
    EXPECT_EQ(client.copy(kPictureInset, kPictureInset, v.m_width, v.m_height), picture.expected);
    EXPECT_GE(client.width(), kPictureInset + v.m_width);
    EXPECT_GE(client.height(), kPictureInset + v.m_height);
    Save(shot, "viewer.png");
    viewerShown = true;
    return IDCANCEL;
  };
  seam.graph = [&](CGraphDlg& g) {
    ShowOnScreen(g);
    EXPECT_EQ(g.m_plotCount, 20);
    const QImage shot = Grab(g.Window());
    // The client area holds exactly what the painter draws, on white.
    const QRect client(g.ClientWidget()->mapTo(g.Window(), QPoint(0, 0)), g.ClientWidget()->size());
    EXPECT_EQ(shot.copy(client), g.PlotImage());
    EXPECT_GT(CountPixels(shot, qRgb(255, 0, 0)), 100);  // the polyline
    EXPECT_GE(CountPixels(shot, qRgb(0, 0, 255)), 20 * 4);  // a 2 x 2 dot at every point, the ticks
    Save(shot, "graph.png");
    graphShown = true;

    seam.file = gif.string();
    g.SendCommand(ID_LOAD_GRAPH);
    return IDCANCEL;
  };
  QTest::mouseClick(form.GetDlgItem(IDC_GRAPH), Qt::LeftButton);
  EXPECT_TRUE(graphShown);
  EXPECT_TRUE(viewerShown);
  EXPECT_EQ(form.m_picturePath, gif.string());  // handed back to the form
}

TEST_F(Guide, AboutBox) {
  bool shown = false;
  seam.about = [&](CAboutDlg& a) {
    ShowOnScreen(a);
    EXPECT_EQ(a.Window()->windowTitle(), QStringLiteral("О программе Zelvor"));
    ExpectNoMinimiseOrMaximise(a.Window());
    const QImage shot = GrabWithFrame(a.Window());  // with its caption
    EXPECT_GT(Colours(shot), 16);  // the picture of an emission plot and the texts
    Save(shot, "about.png");
    shown = true;
    return IDOK;
  };
  QTest::mouseClick(form.GetDlgItem(IDC_ABOUT), Qt::LeftButton);
  EXPECT_TRUE(shown);
}

// The copper curve over the computed one, then the fit of W, Ef, phase and
// Eo over 250-1000 eV drawn with it.
TEST_F(Guide, MeasuredCurveAndItsFit) {
  const char* shared = std::getenv("ZELVOR_SHARED_DIR");
  const fs::path sharedDir = shared ? fs::path(shared) : fs::path(__FILE__).parent_path() / "../../../shared";
  const fs::path copper = sharedDir / "testdata" / "sey" / "cu_1_eroded.csv";
  if (!fs::exists(copper)) GTEST_SKIP() << "copper curves not found (ZELVOR_SHARED_DIR)";

  QTest::mouseClick(form.GetDlgItem(IDC_CALC), Qt::LeftButton);
  QApplication::processEvents();
  ASSERT_EQ(form.m_points.size(), 20u);

  const auto plotPixels = [](CGraphDlg& g, QRgb colour) {
    const QImage client = Grab(g.ClientWidget());
    EXPECT_EQ(client, g.PlotImage());
    return CountPixels(client, colour);
  };
  bool measuredShown = false, fitShown = false;
  seam.fitDialog = [&](CFitDlg& f) {
    ShowOnScreen(f);
    qobject_cast<QLineEdit*>(f.GetDlgItem(IDC_FIT_FROM))->setText("250");
    qobject_cast<QLineEdit*>(f.GetDlgItem(IDC_FIT_TO))->setText("1000");
    f.SendCommand(IDC_FIT_RUN);  // the progress dialog, if it shows, runs for real
    QApplication::processEvents();
    EXPECT_TRUE(f.m_result);
    if (f.m_result) {
      EXPECT_LE(f.m_result->rms, 0.03);
    }
    // Tall enough that the result needs no scrolling: every warning in the picture.
    f.Window()->resize(560, f.Window()->height());
    QApplication::processEvents();
    GrowUntilWhole(f, IDC_FIT_RESULT);
    const std::string result = qobject_cast<QLabel*>(f.GetDlgItem(IDC_FIT_RESULT))->text().toStdString();
    EXPECT_NE(result.find("Работа выхода W − Ef"), std::string::npos) << result;
    // The degeneracy said once, as the flat direction, not as pairs.
    EXPECT_NE(result.find("Определимость: данные определяют 3 из 4 комбинаций"), std::string::npos) << result;
    EXPECT_EQ(result.find("связаны"), std::string::npos) << result;
    Save(Grab(f.Window()), "fit-dialog.png");
    return IDCANCEL;
  };
  seam.graph = [&](CGraphDlg& g) {
    ShowOnScreen(g);
    g.Window()->resize(640, 460);  // room for the two curves and the legend
    QApplication::processEvents();
    seam.file = copper.string();
    g.SendCommand(ID_LOAD_MEASURED);
    QApplication::processEvents();
    EXPECT_TRUE(g.m_measured);
    EXPECT_GT(plotPixels(g, qRgb(0, 128, 0)), 50 * 4);  // a green cross at every measured point
    Save(Grab(g.Window()), "measured.png");
    measuredShown = true;

    g.SendCommand(ID_FIT);
    QApplication::processEvents();
    EXPECT_TRUE(g.m_fit);
    EXPECT_GT(plotPixels(g, qRgb(150, 0, 190)), 100);  // the fitted curve, partly under the crosses
    Save(Grab(g.Window()), "fit.png");
    fitShown = true;

    // The same plot as a screen of device pixel ratio 2 shows it: twice the
    // pixels, every line solid (the crosses, the residual stems, the axes).
    const QImage plain = g.PlotImage();
    const QImage fine = g.PlotImage(2).convertToFormat(QImage::Format_RGB32);
    EXPECT_EQ(fine.size(), plain.size() * 2);
    const QRgb green = qRgb(0, 128, 0), black = qRgb(0, 0, 0);
    EXPECT_GT(CountPixels(fine, green), 3 * CountPixels(plain, green));
    EXPECT_LE(Pieces(fine, green), Pieces(plain, green) + 4);
    EXPECT_GE(LongestRow(fine, black), 2 * LongestRow(plain, black) - 2);
    Save(fine, "plot-dpr2.png");
    return IDCANCEL;
  };
  QTest::mouseClick(form.GetDlgItem(IDC_GRAPH), Qt::LeftButton);
  EXPECT_TRUE(measuredShown);
  EXPECT_TRUE(fitShown);
}

// "Спектр вторичных…" on a Chung-Everhart spectrum of copper's work function:
// the points, the three fits, the best one's residuals and the table.
TEST_F(Guide, SpectrumWindow) {
  const fs::path spectrum = dir / "spectrum.csv";
  std::ofstream(spectrum) << testing_support::SpectrumText(testing_support::MakeSpectrum({}));
  QTest::mouseClick(form.GetDlgItem(IDC_CALC), Qt::LeftButton);
  QApplication::processEvents();
  bool shown = false;
  seam.spectrumDialog = [&](CSpectrumDlg& s) {
    ShowOnScreen(s);
    EXPECT_EQ(s.Window()->windowTitle(), QStringLiteral("Спектр вторичных электронов: spectrum.csv"));
    const std::string table = qobject_cast<QLabel*>(s.GetDlgItem(IDC_SPEC_TABLE))->text().toStdString();
    EXPECT_NE(table.find("1. Чанг–Эверхарт (наименьший AIC): φ = 4.6"), std::string::npos) << table;
    const QImage plot = Grab(s.GetDlgItem(IDC_SPEC_PLOT));
    for (size_t k = 0; k < 3; ++k) {
      const Color c = kPictureCurveColors[k];
      EXPECT_GT(CountPixels(plot, qRgb(c.red, c.green, c.blue)), 20) << k;  // each model's curve
    }
    EXPECT_GT(CountPixels(plot, qRgb(0, 128, 0)), 400);  // the points and the residuals
    Save(Grab(s.Window()), "spectrum.png");
    shown = true;
    return IDCANCEL;
  };
  seam.graph = [&](CGraphDlg& g) {
    ShowOnScreen(g);
    seam.file = spectrum.string();
    g.SendCommand(ID_SPECTRUM);
    return IDCANCEL;
  };
  QTest::mouseClick(form.GetDlgItem(IDC_GRAPH), Qt::LeftButton);
  EXPECT_TRUE(shown);
}

// "Все углы…" on the copper file: Vaughan fitted over its four angles at
// once, each angle's points and curve in its colour, the legend by angle.
TEST_F(Guide, AllAnglesWindow) {
  const char* shared = std::getenv("ZELVOR_SHARED_DIR");
  const fs::path sharedDir = shared ? fs::path(shared) : fs::path(__FILE__).parent_path() / "../../../shared";
  const fs::path copper = sharedDir / "testdata" / "sey" / "cu_1_eroded.csv";
  if (!fs::exists(copper)) GTEST_SKIP() << "copper curves not found (ZELVOR_SHARED_DIR)";
  QTest::mouseClick(form.GetDlgItem(IDC_CALC), Qt::LeftButton);
  QApplication::processEvents();
  bool shown = false;
  seam.anglesDialog = [&](CAnglesDlg& a) {
    ShowOnScreen(a);
    EXPECT_EQ(a.Window()->windowTitle(), QStringLiteral("Все углы падения: cu_1_eroded.csv"));
    a.SendCommand(IDC_ANG_VAUGHAN);  // the progress dialog, if it shows, runs for real
    QApplication::processEvents();
    EXPECT_TRUE(a.Result());
    if (a.Result()) {
      EXPECT_EQ(a.Result()->perAngle.size(), 4u);
    }
    const std::string table = qobject_cast<QLabel*>(a.GetDlgItem(IDC_ANG_TABLE))->text().toStdString();
    for (const char* angle : {"  0°: ", "  20°: ", "  40°: ", "  60°: "})
      EXPECT_NE(table.find(angle), std::string::npos) << angle << table;
    const QImage plot = Grab(a.GetDlgItem(IDC_ANG_PLOT));
    for (size_t k = 0; k < 4; ++k) {
      const Color c = PictureCurveColor(k);
      EXPECT_GT(CountPixels(plot, qRgb(c.red, c.green, c.blue)), 100) << k;  // each angle's points and curve
    }
    Save(Grab(a.Window()), "angles.png");
    shown = true;
    return IDCANCEL;
  };
  seam.graph = [&](CGraphDlg& g) {
    ShowOnScreen(g);
    seam.file = copper.string();
    g.SendCommand(ID_LOAD_MEASURED);
    QApplication::processEvents();
    g.SendCommand(ID_ALL_ANGLES);
    return IDCANCEL;
  };
  QTest::mouseClick(form.GetDlgItem(IDC_GRAPH), Qt::LeftButton);
  EXPECT_TRUE(shown);
}

// `compare --plot` on the copper curve, as the guide runs it: the points, the
// six curves in the colours of the window's rows, the best one's residuals.
TEST_F(Guide, ComparePlotPicture) {
  const char* shared = std::getenv("ZELVOR_SHARED_DIR");
  const fs::path sharedDir = shared ? fs::path(shared) : fs::path(__FILE__).parent_path() / "../../../shared";
  const fs::path copper = sharedDir / "testdata" / "sey" / "cu_1_eroded.csv";
  if (!fs::exists(copper)) GTEST_SKIP() << "copper curves not found (ZELVOR_SHARED_DIR)";
  fs::create_directories(kShots);
  const fs::path png = kShots / "compare-picture.png";
  QProcess cli;
  cli.setWorkingDirectory(QString::fromStdString(copper.parent_path().string()));
  cli.start(QStringLiteral(ZELVOR_CLI), {QStringLiteral("compare"), QStringLiteral("--data"),
                                         QString::fromStdString(copper.filename().string()), QStringLiteral("--from"),
                                         QStringLiteral("250"), QStringLiteral("--plot"),
                                         QString::fromStdString(png.string())});
  ASSERT_TRUE(cli.waitForFinished(120000));
  ASSERT_EQ(cli.exitCode(), 0) << cli.readAllStandardError().toStdString();
  const QImage picture = QImage(QString::fromStdString(png.string())).convertToFormat(QImage::Format_RGB32);
  ASSERT_EQ(picture.size(), QSize(800, 600));
  const int strip = 600 - 600 / kPlotResidualShare;
  for (size_t k = 0; k < 6; ++k) {
    const Color c = PictureCurveColor(k);
    EXPECT_GT(CountPixels(picture.copy(0, 0, 800, strip), qRgb(c.red, c.green, c.blue)), 20) << k;
  }
  EXPECT_GT(CountPixels(picture.copy(0, strip, 800, 600 - strip), qRgb(0, 128, 0)), 200);  // the residuals
}

// "Сравнить модели…" on the copper curve with copper's constants: the table,
// the chosen theory row in full, and the plot with one row switched off.
TEST_F(Guide, ComparisonWindow) {
  const char* shared = std::getenv("ZELVOR_SHARED_DIR");
  const fs::path sharedDir = shared ? fs::path(shared) : fs::path(__FILE__).parent_path() / "../../../shared";
  const fs::path copper = sharedDir / "testdata" / "sey" / "cu_1_eroded.csv";
  if (!fs::exists(copper)) GTEST_SKIP() << "copper curves not found (ZELVOR_SHARED_DIR)";

  QTest::mouseClick(form.GetDlgItem(IDC_CALC), Qt::LeftButton);
  QApplication::processEvents();
  bool tableShown = false, plotShown = false;
  seam.compareDialog = [&](CCompareDlg& c) {
    ShowOnScreen(c);
    qobject_cast<QLineEdit*>(c.GetDlgItem(IDC_CMP_SOLID))->setText(QString::fromUtf8("медь"));
    c.SendCommand(IDC_CMP_RUN);  // the progress dialog, if it shows, runs for real
    QApplication::processEvents();
    EXPECT_TRUE(c.m_results);
    if (!c.m_results) return IDCANCEL;
    QTableWidget* table = c.Table();
    EXPECT_EQ(table->rowCount(), static_cast<int>(c.m_results->size()));
    EXPECT_EQ(table->rowCount(), 7);  // six models, and the theory with copper's constants
    // The first theory row in full: its warnings, W − Ef and the true-secondary share.
    int theory = -1;
    for (int k = 0; k < table->rowCount() && theory < 0; ++k)
      if (!(*c.m_results)[static_cast<size_t>(k)].curve.reference) theory = k;
    EXPECT_GE(theory, 0);
    table->setCurrentCell(theory, 1);
    c.Window()->resize(std::max(c.Window()->width(), 1100), c.Window()->height());
    QApplication::processEvents();
    GrowUntilWhole(c, IDC_CMP_DETAILS);
    const std::string details = qobject_cast<QLabel*>(c.GetDlgItem(IDC_CMP_DETAILS))->text().toStdString();
    EXPECT_NE(details.find("W − Ef = "), std::string::npos) << details;
    EXPECT_NE(details.find("доля истинно вторичных при Epmax"), std::string::npos) << details;
    EXPECT_NE(details.find("Предупреждения ("), std::string::npos) << details;
    // Beside it, the picture compare --plot draws, every row in its colour.
    const QImage picture = Grab(c.PicturePane());
    EXPECT_EQ(picture, c.PictureImage().convertToFormat(QImage::Format_RGB32));
    for (int k = 0; k < table->rowCount(); ++k) {
      const Color colour = PictureCurveColor(static_cast<size_t>(k));
      EXPECT_GT(CountPixels(picture, qRgb(colour.red, colour.green, colour.blue)), 20) << k;
    }
    Save(Grab(c.Window()), "compare.png");
    tableShown = true;
    // The worst row switched off for the plot.
    c.ShowRow(table->rowCount() - 1, false);
    return IDCANCEL;
  };
  seam.graph = [&](CGraphDlg& g) {
    ShowOnScreen(g);
    g.Window()->resize(760, 520);  // room for seven curves and their legend
    QApplication::processEvents();
    seam.file = copper.string();
    g.SendCommand(ID_LOAD_MEASURED);
    QApplication::processEvents();
    g.SendCommand(ID_COMPARE);
    QApplication::processEvents();
    EXPECT_EQ(g.m_compared.size(), 6u);
    const QImage client = Grab(g.ClientWidget());
    EXPECT_EQ(client, g.PlotImage());
    for (size_t k = 0; k < g.m_compared.size(); ++k) {
      const Color c = PictureCurveColor(k);
      EXPECT_GT(CountPixels(client, qRgb(c.red, c.green, c.blue)), 20) << k;  // each shown row's curve
    }
    Save(Grab(g.Window()), "compare-plot.png");
    plotShown = true;
    return IDCANCEL;
  };
  QTest::mouseClick(form.GetDlgItem(IDC_GRAPH), Qt::LeftButton);
  EXPECT_TRUE(tableShown);
  EXPECT_TRUE(plotShown);
}

}  // namespace
}  // namespace zelvor
