// The graph window's commands for measured curves, the converged curve and
// the fit, driven headless with every modal run answered through the seam.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QScrollArea>
#include <QTest>
#include <QWidget>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "curves/Characteristics.h"
#include "curves/MeasuredCurve.h"
#include "fit/FitText.h"
#include "graph/FitDialog.h"
#include "graph/Graph.h"
#include "graph/Plot.h"
#include "model/KiveKernel.h"
#include "platform/testing/ScriptedSeam.h"
#include "tests/graph/RecordingPaintContext.h"
#include "tests/graph/WindowSupport.h"
#include "tests/support/FitCases.h"
#include "tests/support/TempDir.h"
#include "text/Cp1251.h"
#include "text/FieldText.h"

namespace zelvor {
namespace {

namespace fs = std::filesystem;

using Kind = ScriptedSeam::Asked::Kind;
using testing_support::FitStart;
using testing_support::FitTruth;
using testing_support::SetClientSize;

// Converts every grab to one pixel format, so two of them can be compared with == and a pixel can
// be matched against an opaque qRgb value.
QImage Grab(const CDialog& d) { return d.ClientWidget()->grab().toImage().convertToFormat(QImage::Format_RGB32); }

// Counts exact matches only. A pixel blended with another colour is left out, so the tests ask for
// zero or for more than some low number of pixels, not for an exact count.
int CountColour(const QImage& image, Color c) {
  const QRgb want = qRgb(c.red, c.green, c.blue);
  int n = 0;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) n += image.pixel(x, y) == want;
  return n;
}

// The converged and fitted curves are found by these literal values, while the measured curve's
// colour comes from kPlotMeasuredColor. If the painter's colours for the two curves change, these
// must change with them.
constexpr Color kExact{230, 120, 0};
constexpr Color kFitted{150, 0, 190};

// The model's coefficient at each energy.
std::vector<float> ModelAt(const EmissionParams& p, const std::vector<float>& energy) {
  std::vector<float> K(energy.size());
  // ASSERT_TRUE cannot be used in a function that returns a value. A failed batch therefore marks
  // the test as failed and the function still returns its vector, one value for each energy.
  EXPECT_TRUE(KiveBatch(p, energy.data(), K.data(), energy.size(), {}));
  return K;
}

// A sweep from 100 to 2000 eV in 100 eV steps at `p`, as the form makes it.
std::vector<ResultPoint> SweepPoints(const EmissionParams& p) {
  std::vector<float> e;
  // Counts in whole steps instead of adding 100 repeatedly: k runs from 0 to 19, so the last
  // energy is 100 + 100 * 19 = 2000. Other tests compare the ends of the range exactly.
  for (int k = 0; k < 20; ++k) e.push_back(100.0f + 100.0f * static_cast<float>(k));
  const std::vector<float> K = ModelAt(p, e);
  std::vector<ResultPoint> points;
  for (size_t i = 0; i < e.size(); ++i) points.push_back({e[i], K[i]});
  return points;
}

// Finds a context menu item by its whole visible text. The label constants below must equal the
// menu's labels character for character, including the single "…" character.
QAction* Item(CGraphDlg& w, const char* text) {
  for (QAction* a : w.ContextMenu()->actions())
    if (a->text() == QString::fromUtf8(text)) return a;
  ADD_FAILURE() << "no item " << text;
  return nullptr;
}

constexpr const char* kLoad = "Загрузить измерения…";
constexpr const char* kRemove = "Убрать измерения";
constexpr const char* kPoints = "Характерные точки…";
constexpr const char* kExactItem = "Точная кривая";
constexpr const char* kFit = "Подобрать параметры…";

// Rises through 1 at 175 eV, peaks at 200 eV, falls through 1 at 266.67 eV.
constexpr const char* kSmallCurve = "# a small curve\nenergy,yield\n300,0.9\n100,0.4\n200,1.2\n";

// Gives each test a graph window with the default parameters and a computed sweep. The member
// order matters: the seam and its scope are built before the window and destroyed after it, so a
// modal call from the window finds the script in place for the window's whole life.
class MeasuredCurveWindow : public testing::Test {
 protected:
  ScriptedSeam seam;
  ScopedSeam use{seam};
  // The text holds a space, a single quote and a double quote, so the tests load their files
  // through paths with awkward characters.
  testing_support::TempDir dir{"zelvor measured 'q\" "};
  CGraphDlg w{nullptr};

  // The parameters and points are in place before the window is created. The fixed client size is
  // what lets images taken at different moments of a test be compared pixel by pixel.
  void SetUp() override {
    w.m_params = EmissionParams{};
    w.SetPoints(SweepPoints(w.m_params));
    w.Create();
    SetClientSize(w, QSize(500, 360));
  }
  void TearDown() override {
    w.DestroyWindow();
  }

  std::string Write(const std::string& name, const std::string& text) { return dir.Write(name, text); }
  // The answer is queued first because the file dialog runs inside trigger(). An empty optional
  // stands for a cancelled dialog. Pending events are then processed, so a following grab sees the
  // window up to date.
  void Load(const std::optional<std::string>& path) {
    seam.AnswerFileDialog(path);
    Item(w, kLoad)->trigger();
    QApplication::processEvents();
  }
  std::vector<MessageBoxRequest> Boxes() const { return seam.MessageBoxes(); }

  // Runs "Подобрать параметры…", handing the fit dialog to `inside`.
  void Fit(const std::function<void(CFitDlg&)>& inside) {
    bool opened = false;
    seam.AnswerDialog([&](CDialog& d) {
      opened = true;
      // A cast to a reference throws if some other dialog takes this answer, so `inside` cannot
      // run on the wrong one.
      auto& dlg = dynamic_cast<CFitDlg&>(d);
      dlg.Window()->show();
      QApplication::processEvents();
      inside(dlg);
      return IDCANCEL;
    });
    // If the item is disabled, nothing opens and the handler does not run; the check of `opened`
    // reports that instead of letting the caller's expectations be skipped silently.
    Item(w, kFit)->trigger();
    EXPECT_TRUE(opened);
  }
  // Returns void because ASSERT_NE needs it. A failed assertion leaves only this helper, and the
  // calling test goes on.
  static void SetField(CFitDlg& d, int id, const char* text) {
    auto* edit = qobject_cast<QLineEdit*>(d.GetDlgItem(id));
    ASSERT_NE(edit, nullptr) << id;
    edit->setText(QString::fromUtf8(text));
  }
  static std::string Field(CFitDlg& d, int id) { return qobject_cast<QLineEdit*>(d.GetDlgItem(id))->text().toStdString(); }
  static std::string ResultLabel(CFitDlg& d) {
    return qobject_cast<QLabel*>(d.GetDlgItem(IDC_FIT_RESULT))->text().toStdString();
  }
};

TEST_F(MeasuredCurveWindow, LoadOverlaysTheCurveAndRemoveRestoresThePlainPlot) {
  // Kept as the reference: after the curve is removed the window must match it pixel for pixel, so
  // a changed axis range would show up as well as a leftover cross.
  const QImage plain = Grab(w);
  EXPECT_EQ(CountColour(plain, kPlotMeasuredColor), 0);
  EXPECT_FALSE(Item(w, kRemove)->isEnabled());
  EXPECT_FALSE(Item(w, kFit)->isEnabled());

  const std::string path = Write("m.csv", kSmallCurve);
  Load(path);
  // Exactly one modal request, the file dialog. A message box would have been a second entry.
  ASSERT_EQ(seam.asked.size(), 1u);
  const FileDialogRequest& asked = seam.asked[0].file;
  EXPECT_FALSE(asked.save);
  EXPECT_TRUE(asked.fileMustExist);
  ASSERT_FALSE(asked.filters.empty());
  EXPECT_EQ(asked.filters[0].pattern, "*.csv *.txt *.dat");
  EXPECT_TRUE(Boxes().empty());

  ASSERT_TRUE(w.m_measured);
  // The file lists 300, 100, 200, so this also checks that the points come out sorted by energy.
  EXPECT_EQ(w.m_measured->energy, (std::vector<double>{100, 200, 300}));
  // The file name alone is kept, without its folder; the text of the characteristic points shows
  // it in that form.
  EXPECT_EQ(w.m_measuredName, "m.csv");
  ASSERT_TRUE(w.m_measuredMarks);
  EXPECT_EQ(w.m_measuredMarks->Epmax, 200);
  // The crossings are interpolated linearly between neighbouring points. Upwards, from 0.4 at 100
  // to 1.2 at 200: 100 + 100 * 0.6 / 0.8 = 175. Downwards, from 1.2 at 200 to 0.9 at 300: 200 +
  // 100 * 0.2 / 0.3, about 266.67.
  EXPECT_NEAR(*w.m_measuredMarks->E1, 175, 1e-9);
  EXPECT_NEAR(*w.m_measuredMarks->E2, 200 + 100.0 * 0.2 / 0.3, 1e-9);
  EXPECT_TRUE(Item(w, kRemove)->isEnabled());
  EXPECT_TRUE(Item(w, kFit)->isEnabled());

  // The window shows the painter's overlay: the crosses in green, and the
  // same picture the export makes.
  const QImage overlaid = Grab(w);
  // Three points, with more than eight pixels of pure colour for each on average.
  EXPECT_GT(CountColour(overlaid, kPlotMeasuredColor), 3 * 8);
  // The export is drawn at the widget's own pixel ratio; at another ratio the two images would
  // differ in size and could not be equal.
  EXPECT_EQ(overlaid, w.PlotImage(w.ClientWidget()->devicePixelRatioF()));

  Item(w, kRemove)->trigger();
  QApplication::processEvents();
  EXPECT_FALSE(w.m_measured);
  EXPECT_EQ(Grab(w), plain);
  EXPECT_FALSE(Item(w, kRemove)->isEnabled());
  EXPECT_FALSE(Item(w, kFit)->isEnabled());
}

TEST_F(MeasuredCurveWindow, BadFileShowsTheReadersMessageAndChangesNothing) {
  fs::create_directories(dir / "folder.csv");
  // The paths are built while the table is initialised, so the bad files exist before the first
  // load. Nothing is written for missing.csv, and folder.csv names the directory made just above.
  const struct {
    const char* name;
    std::string path;
  } cases[] = {
      {"two points at one energy", Write("dup.csv", "100,0.5\n100,0.6\n")},
      {"not a number", Write("word.csv", "100,0.5\n200,abc\n")},
      {"columns missing", Write("short.csv", "100,0.5,0.6\n200,0.7\n")},
      {"missing file", (dir / "missing.csv").string()},
      {"a folder", (dir / "folder.csv").string()},
  };
  // The round without a curve must come first, since the window keeps the curve that the second
  // round loads. The second round shows that a failed load leaves the earlier curve in place.
  for (const bool loadedBefore : {false, true}) {
    if (loadedBefore) Load(Write("m.csv", kSmallCurve));
    const QImage before = Grab(w);
    const std::optional<curves::MeasuredCurve> curveBefore = w.m_measured;
    for (const auto& c : cases) {
      SCOPED_TRACE(testing::Message() << c.name << (loadedBefore ? ", over a loaded curve" : ""));
      std::string expected;
      try {
        // The expected text is taken from the reader itself, so this test fixes only the window's
        // own first line and does not repeat the reader's wording.
        curves::ReadCurveFile(c.path);
        ADD_FAILURE() << "the reader took it";
      } catch (const curves::CurveError& e) {
        expected = e.what();
      }
      // Drops the requests of earlier loads, so the count below covers this load alone.
      seam.asked.clear();
      Load(c.path);
      const std::vector<MessageBoxRequest> boxes = Boxes();
      ASSERT_EQ(boxes.size(), 1u);
      EXPECT_EQ(boxes[0].text, "Не удалось загрузить измерения.\n" + expected);
      EXPECT_EQ(boxes[0].icon, BoxIcon::Warning);
      EXPECT_EQ(w.m_measured.has_value(), curveBefore.has_value());
      if (curveBefore) {
        EXPECT_EQ(w.m_measured->energy, curveBefore->energy);
      }
      // The picture is compared too, since a failed load could keep the curve and still disturb
      // the axes or the overlay.
      EXPECT_EQ(Grab(w), before);
    }
  }
  // A cancelled dialog says nothing and changes nothing either.
  const QImage before = Grab(w);
  seam.asked.clear();
  Load(std::nullopt);
  EXPECT_TRUE(Boxes().empty());
  // Still the curve loaded in the second round above.
  EXPECT_TRUE(w.m_measured);
  EXPECT_EQ(Grab(w), before);
}

// The environment variable wins over the directory compiled in as ZELVOR_SHARED_DIR, so the data
// can be moved without a rebuild.
fs::path SharedCopper() {
  const char* shared = std::getenv("ZELVOR_SHARED_DIR");
  return fs::path(shared ? shared : ZELVOR_SHARED_DIR) / "testdata" / "sey" / "cu_1_eroded.csv";
}

TEST_F(MeasuredCurveWindow, CopperCurveShowsAtNormalIncidence) {
  const fs::path copper = SharedCopper();
  // The data file lies in a shared directory that need not be present, so its absence skips the
  // test instead of failing it.
  if (copper.empty() || !fs::exists(copper)) GTEST_SKIP() << "copper curves not found (ZELVOR_SHARED_DIR)";
  Load(copper.string());
  EXPECT_TRUE(Boxes().empty());
  ASSERT_TRUE(w.m_measured);
  // The 0° column: a total yield peaking well above 1 and crossing it twice
  // or once within 1000 eV.
  EXPECT_GT(w.m_measured->energy.size(), 50u);
  ASSERT_TRUE(w.m_measuredMarks);
  EXPECT_GT(w.m_measuredMarks->dmax, 1.2);
  EXPECT_TRUE(w.m_measuredMarks->E1);
  const QImage shot = Grab(w);
  // The curve has more than 50 points. The demand is four pixels a point, lower than for the
  // three-point curve, since this many crosses in the same width can share pixels.
  EXPECT_GT(CountColour(shot, kPlotMeasuredColor), 50 * 4);
  EXPECT_EQ(shot, w.PlotImage(w.ClientWidget()->devicePixelRatioF()));
}

TEST_F(MeasuredCurveWindow, CharacteristicPointsOfEveryCurveShown) {
  // With the defaults the computed curve peaks at about 0.918 near 581 eV and
  // never reaches 1.
  seam.asked.clear();
  // Run before any measurement is loaded, so the text has the computed part and the note that no
  // measurements are loaded.
  Item(w, kPoints)->trigger();
  std::vector<MessageBoxRequest> boxes = Boxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].icon, BoxIcon::Information);
  const std::string alone = boxes[0].text;
  // rfind with position 0 can match only at the very start, so this is a "starts with" test. The
  // expected text stops after 0.918 and leaves the further digits open.
  EXPECT_EQ(alone.rfind("Расчёт (100.0 … 2000.0 эВ):\n  δmax = 0.918", 0), 0u) << alone;
  EXPECT_NE(alone.find("при Epmax = 58"), std::string::npos) << alone;
  EXPECT_NE(alone.find("  E1: нет (кривая не поднимается через 1)\n  E2: нет (кривая не опускается через 1)\n"),
            std::string::npos)
      << alone;
  EXPECT_NE(alone.find("Измерения: не загружены"), std::string::npos) << alone;
  EXPECT_EQ(alone.find("Точная кривая"), std::string::npos) << alone;

  Load(Write("m.csv", kSmallCurve));
  seam.asked.clear();
  Item(w, kPoints)->trigger();
  boxes = Boxes();
  ASSERT_EQ(boxes.size(), 1u);
  // The computed part of the first message, up to the heading of the measurements. Using it in the
  // next expectation shows that loading a curve changes nothing in the part about the computed
  // one.
  const std::string computedPart = alone.substr(0, alone.find("Измерения"));
  EXPECT_EQ(boxes[0].text, computedPart +
                               "Измерения (m.csv):\n"
                               "  δmax = 1.2000 при Epmax = 200.0 эВ\n"
                               "  E1 = 175.0 эВ\n"
                               "  E2 = 266.7 эВ");

  // A curve that only rises has its largest value at the end, and no E2.
  Load(Write("rising.csv", "100,0.5\n200,0.9\n300,1.3\n"));
  // Both the file dialog of the load and the previous message box are dropped, so Boxes().at(0) is
  // the answer to the next command.
  seam.asked.clear();
  Item(w, kPoints)->trigger();
  // The upward crossing lies between 0.9 at 200 and 1.3 at 300: 200 + 100 * 0.1 / 0.4 = 225. The
  // largest value is the last point, hence the remark about the edge of the range, and with
  // nothing after it there is no downward crossing.
  EXPECT_NE(Boxes().at(0).text.find("Измерения (rising.csv):\n"
                                    "  δmax = 1.3000 при Epmax = 300.0 эВ (на краю диапазона: внутреннего максимума нет)\n"
                                    "  E1 = 225.0 эВ\n"
                                    "  E2: нет (кривая не опускается через 1)"),
            std::string::npos)
      << Boxes().at(0).text;

  // The converged curve joins the list while it is shown; at the defaults it
  // agrees with the computed one to a few parts in ten thousand.
  Item(w, kExactItem)->trigger();
  seam.asked.clear();
  Item(w, kPoints)->trigger();
  const std::string withExact = Boxes().at(0).text;
  const size_t at = withExact.find("Точная кривая:\n  δmax = ");
  ASSERT_NE(at, std::string::npos) << withExact;
  // The number starts right after the heading. The heading's length is taken in bytes, which suits
  // find() and c_str() although the text holds Cyrillic and Greek letters; strtod stops at the
  // first character that is not part of a number.
  const double dmax = std::strtod(withExact.c_str() + at + std::string("Точная кривая:\n  δmax = ").size(), nullptr);
  EXPECT_NEAR(dmax, 0.918, 0.002);
}

TEST_F(MeasuredCurveWindow, ExactCurveTogglesInItsOwnColour) {
  const QImage plain = Grab(w);
  QAction* exact = Item(w, kExactItem);
  ASSERT_TRUE(exact->isCheckable());
  EXPECT_FALSE(exact->isChecked());

  // Triggering a checkable action flips its check mark, so the same call switches the curve on
  // here and off further down.
  exact->trigger();
  QApplication::processEvents();
  EXPECT_TRUE(w.m_showExact);
  EXPECT_TRUE(exact->isChecked());
  const QImage shown = Grab(w);
  EXPECT_GT(CountColour(shown, kExact), 100);
  EXPECT_EQ(shown, w.PlotImage(w.ClientWidget()->devicePixelRatioF()));
  // Over the sweep's range, and through the computed points within the
  // drift the defaults have.
  ASSERT_FALSE(w.m_exactEnergy.empty());
  // Exact comparisons: the converged curve must begin and end on the sweep's own end points, not
  // merely near them.
  EXPECT_EQ(w.m_exactEnergy.front(), 100);
  EXPECT_EQ(w.m_exactEnergy.back(), 2000);
  // Roughly the peak of the default curve, about 0.918. The tolerance is a thousandth of the peak,
  // 0.00092, and not a thousandth of the value at each end.
  const double scale = 0.92;
  EXPECT_NEAR(w.m_exactValue.front(), w.m_plotPoints.front().coeff, 1e-3 * scale);
  EXPECT_NEAR(w.m_exactValue.back(), w.m_plotPoints.back().coeff, 1e-3 * scale);

  exact->trigger();
  QApplication::processEvents();
  EXPECT_FALSE(exact->isChecked());
  EXPECT_EQ(Grab(w), plain);

  // Shown together with a measured curve, and gone with it never.
  exact->trigger();
  // The converged curve is switched on at this point. Loading and removing a measurement must
  // leave it on, and the final picture must equal the one taken before, axes included.
  Load(Write("m.csv", kSmallCurve));
  Item(w, kRemove)->trigger();
  QApplication::processEvents();
  EXPECT_EQ(Grab(w), shown);
}

// A curve the model computed itself, as a measurement file.
std::string ModelCurveText(const EmissionParams& p) {
  std::vector<float> e;
  // From 150 to 1500 in steps of 25 gives 55 points, of which the 51 from 250 on are used by the
  // fit that reads this text.
  for (int E = 150; E <= 1500; E += 25) e.push_back(static_cast<float>(E));
  const std::vector<float> K = ModelAt(p, e);
  std::string text = "# the model's own curve\n";
  for (size_t i = 0; i < e.size(); ++i) {
    char line[64];
    // Nine significant digits are enough to bring any float back unchanged, so the file adds no
    // rounding of its own to the curve. The energies are whole numbers and lose nothing without
    // decimals.
    std::snprintf(line, sizeof line, "%.0f,%.9g\n", static_cast<double>(e[i]), static_cast<double>(K[i]));
    text += line;
  }
  return text;
}

TEST_F(MeasuredCurveWindow, FitRecoversTheParametersOfAModelCurve) {
  // The form's parameters are where the fit starts and differ from those behind the file, so the
  // fit has to move to find them.
  w.m_params = FitStart();
  w.SetPoints(SweepPoints(w.m_params));
  Load(Write("model.csv", ModelCurveText(FitTruth())));
  ASSERT_TRUE(w.m_measured);
  const QImage before = Grab(w);

  Fit([&](CFitDlg& d) {
    EXPECT_EQ(d.Template().id, IDD_FIT);
    // Every parameter free within its default bounds, the range where the
    // measurements and the sweep overlap from 250 eV on, no backscatter, 16 starts.
    for (int i = 0; i < fit::kParamCount; ++i) {
      // The controls of the parameters have consecutive ids, and the offset is the parameter's
      // index: 0 is W, 1 is Ef, 2 is phase and 3 is Eo. The bound fields at IDC_FIT_LO and
      // IDC_FIT_HI follow the same order.
      auto* box = qobject_cast<QCheckBox*>(d.GetDlgItem(IDC_FIT_FREE + i));
      ASSERT_NE(box, nullptr);
      EXPECT_TRUE(box->isChecked()) << i;
    }
    EXPECT_EQ(Field(d, IDC_FIT_LO + 0), "1");
    EXPECT_EQ(Field(d, IDC_FIT_HI + 0), "50");
    // The sweep covers 100 to 2000 and the file 150 to 1500, so they overlap from 150 to 1500; the
    // lower limit of 250 then raises the start.
    EXPECT_EQ(Field(d, IDC_FIT_FROM), "250");
    EXPECT_EQ(Field(d, IDC_FIT_TO), "1500");
    EXPECT_FALSE(qobject_cast<QCheckBox*>(d.GetDlgItem(IDC_FIT_BACKSCATTER))->isChecked());
    EXPECT_EQ(Field(d, IDC_FIT_STARTS), "16");
    EXPECT_FALSE(d.GetDlgItem(IDC_FIT_TRANSFER)->isEnabled());

    // Four starts take less work than the default sixteen and must still arrive at the true
    // parameters.
    SetField(d, IDC_FIT_STARTS, "4");
    // This answer runs the progress dialog for real instead of ending it, so a slow fit is waited
    // out and not cancelled.
    seam.AnswerDialog([](CDialog& progress) { return ExecDialog(progress); });  // if the fit takes long enough
    d.SendCommand(IDC_FIT_RUN);
    // SendCommand returns only when the run is over, so the result can be read at once. A failed
    // assertion here leaves the lambda only; the check of w.m_fit after the dialog stops the test
    // itself.
    ASSERT_TRUE(d.m_result);
    const EmissionParams& got = d.m_result->params;
    const EmissionParams want = FitTruth();
    EXPECT_NEAR(got.m_W, want.m_W, 1e-3 * want.m_W);
    EXPECT_NEAR(got.m_Ef, want.m_Ef, 1e-3 * want.m_Ef);
    EXPECT_NEAR(got.m_phase, want.m_phase, 1e-3 * want.m_phase);
    EXPECT_NEAR(got.m_Eo, want.m_Eo, 1e-3 * want.m_Eo);
    EXPECT_LT(d.m_result->rms, 1e-5);
    // (1500 - 250) / 25 + 1 = 51 points, both ends included.
    EXPECT_EQ(d.m_result->points, 51);

    // Each value with the digits its interval supports.
    const std::string shown = ResultLabel(d);
    ASSERT_FALSE(d.m_result->interval.empty());
    // The expected line is built from the interval the fit really found, because the number of
    // digits shown depends on that interval and is not known beforehand.
    EXPECT_EQ(shown.rfind("W = " + fit::IntervalText(got.m_W, d.m_result->interval[0], d.m_result->sigma[0], true) +
                              " эВ\n", 0),
              0u)
        << shown;
    EXPECT_NE(shown.find(" (+"), std::string::npos) << shown;
    EXPECT_NE(shown.find("Точек: 51, от 250.0 до 1500.0 эВ"), std::string::npos) << shown;
    EXPECT_NE(shown.find("СКО = "), std::string::npos) << shown;
    // Without a form to write to there is nothing to transfer.
    EXPECT_FALSE(d.GetDlgItem(IDC_FIT_TRANSFER)->isEnabled());
  });
  // The dialog was closed with IDCANCEL and the window still has the fit: a run's result reaches
  // the window without the dialog being accepted.
  ASSERT_TRUE(w.m_fit);
  QApplication::processEvents();
  const QImage fitted = Grab(w);
  EXPECT_NE(fitted, before);
  EXPECT_GT(CountColour(fitted, kFitted), 100);
  EXPECT_EQ(fitted, w.PlotImage(w.ClientWidget()->devicePixelRatioF()));

  // The fit belongs to its curve: removing the curve removes the fit.
  Item(w, kRemove)->trigger();
  EXPECT_FALSE(w.m_fit);
}

TEST_F(MeasuredCurveWindow, CancelFromTheProgressDialogChangesNothing) {
  Load(Write("m.csv", "100,0.4\n200,1.2\n300,0.9\n400,0.7\n500,0.6\n"));
  // A first fit that ends at once; what the cancelled second leaves must be it.
  fit::FitResult first;
  // A result made by hand with only a few fields filled in. The value 13 for W is the mark by
  // which the later checks recognise it.
  first.params = w.m_params;
  first.params.m_W = 13.0f;
  first.free = {fit::Param::W};
  first.points = 3;
  first.from = 100;
  first.to = 300;
  first.rms = 0.25;
  first.converged = true;

  bool sawCancel = false;
  int progressRuns = 0;
  QImage afterFirst;
  Fit([&](CFitDlg& d) {
    // Replaces the real fit, so the run returns the prepared result immediately and depends on no
    // calculation.
    d.m_fitter = [&](const curves::MeasuredCurve&, const EmissionParams&, const fit::FitOptions&) {
      return std::optional<fit::FitResult>(first);
    };
    d.SendCommand(IDC_FIT_RUN);
    ASSERT_TRUE(d.m_result);
    QApplication::processEvents();
    // Taken while the dialog is still open, with the first fit drawn. The picture after the
    // cancelled run must equal it.
    afterFirst = Grab(w);
    const std::string label = ResultLabel(d);

    // The second runs until it is cancelled, or fails after its deadline.
    d.m_fitter = [&](const curves::MeasuredCurve&, const EmissionParams&, const fit::FitOptions& o) {
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
      // Waits for the cancel flag, which is set through the progress dialog, so the fitter and the
      // dialog must run at the same time. The deadline turns a flag that is never set into a
      // failed test instead of a hang.
      while (!o.cancel->load()) {
        if (std::chrono::steady_clock::now() > deadline) {
          ADD_FAILURE() << "the fit was never cancelled";
          return std::optional<fit::FitResult>(first);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
      // Read by the test after SendCommand returns, so the test relies on the dialog waiting for
      // the fitter to finish, not only on asking it to stop.
      sawCancel = true;
      return std::optional<fit::FitResult>();
    };
    // Queued between the two runs, so it is the second run that takes it. The progress dialog
    // appears while the fitter is still looping.
    seam.AnswerDialog([&](CDialog& progress) {
      ++progressRuns;
      // The window text comes back in code page 1251, so the expected word is converted to the
      // same encoding before comparing.
      EXPECT_EQ(progress.GetWindowText(), Cp1251Literal("Вычисление"));
      // It counts the starts and the intervals' ends, not points.
      const auto* count = qobject_cast<QLabel*>(progress.GetDlgItem(100));
      EXPECT_TRUE(count && count->text().startsWith(QString::fromUtf8("Шагов подбора (пуски, затем профили): 0 из ")))
          << (count ? count->text().toStdString() : "no label");
      return IDCANCEL;  // "Отмена"
    });
    d.SendCommand(IDC_FIT_RUN);
    EXPECT_TRUE(sawCancel);
    // An empty optional from the fitter means a cancelled run, which must neither clear the
    // earlier result nor change its label.
    ASSERT_TRUE(d.m_result);
    EXPECT_EQ(d.m_result->params.m_W, 13.0f);
    EXPECT_EQ(ResultLabel(d), label);
  });
  EXPECT_EQ(progressRuns, 1);
  EXPECT_TRUE(Boxes().empty());
  ASSERT_TRUE(w.m_fit);
  EXPECT_EQ(w.m_fit->params.m_W, 13.0f);
  QApplication::processEvents();
  EXPECT_EQ(Grab(w), afterFirst);
}

TEST_F(MeasuredCurveWindow, FitFieldsAreCheckedBeforeAnythingRuns) {
  Load(Write("m.csv", kSmallCurve));
  ASSERT_TRUE(Boxes().empty());
  // Most cases clash with a default. W's upper bound is 50, so a lower one of 60 is too high; the
  // lower bound of φ is already 0.5; Eo starts at 100, outside 5 to 90. The measurements lie at
  // 100, 200 and 300: a start of 400 is past the end, and from 250 on only the point at 300 is
  // left for four parameters.
  const struct {
    const char* name;
    int field;  // 0: none
    const char* text;
    int uncheck;  // a check box to clear, 0: none
    std::string message;
  } cases[] = {
      {"a bound that is not a number", IDC_FIT_LO + 1, "seven", 0, "Введите число."},
      {"low bound above high", IDC_FIT_LO + 0, "60", 0, "Нижняя граница W должна быть меньше верхней."},
      {"equal bounds", IDC_FIT_HI + 2, "0.5", 0, "Нижняя граница φ должна быть меньше верхней."},
      {"the form's value outside", IDC_FIT_HI + 3, "90", 0,
       "Начальное значение Eo = 100 лежит вне границ 5 … 90."},
      {"no starts", IDC_FIT_STARTS, "0", 0, "Число запусков должно быть не меньше 1."},
      {"starts not a whole number", IDC_FIT_STARTS, "2.5", 0, "Введите целое число."},
      {"range backwards", IDC_FIT_FROM, "400", 0, "Начало диапазона энергий должно быть не больше его конца."},
      {"too few points for four", IDC_FIT_FROM, "250", 0,
       "В диапазоне энергий точек измерений: 1, а подбираемых величин: 4."},
      {"nothing to fit", 0, "", -1, "Отметьте хотя бы один параметр или фон отражённых электронов."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    int runs = 0;
    seam.asked.clear();
    w.m_fitSettings.reset();  // the dialog would show the last case's fields again
    Fit([&](CFitDlg& d) {
      d.m_fitter = [&](const curves::MeasuredCurve&, const EmissionParams&, const fit::FitOptions&) {
        ++runs;
        return std::optional<fit::FitResult>();
      };
      if (c.field) SetField(d, c.field, c.text);
      // A negative value clears the boxes of all the parameters, not one. The backscatter term is
      // off by default, so nothing remains to be fitted.
      if (c.uncheck < 0)
        for (int i = 0; i < fit::kParamCount; ++i)
          qobject_cast<QCheckBox*>(d.GetDlgItem(IDC_FIT_FREE + i))->setChecked(false);
      d.SendCommand(IDC_FIT_RUN);
      EXPECT_FALSE(d.m_result);
    });
    // The fields are refused before the fitter is called. There is also exactly one message, so
    // the check ends at the first thing it finds wrong.
    EXPECT_EQ(runs, 0);
    const std::vector<MessageBoxRequest> boxes = Boxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, c.message);
    EXPECT_FALSE(w.m_fit);
  }
}

TEST_F(MeasuredCurveWindow, FitGetsWhatTheFieldsSayAndShowsWhatItGives) {
  Load(Write("m.csv", "100,0.4\n200,1.2\n300,0.9\n400,0.7\n500,0.6\n"));
  std::optional<fit::FitOptions> asked;
  fit::FitResult given;
  given.params = w.m_params;
  given.params.m_W = 14.25f;
  given.params.m_phase = 10.5f;
  given.params.m_Eo = 80.0f;
  given.free = {fit::Param::W, fit::Param::phase, fit::Param::Eo};
  // This array is indexed by parameter, so Eo is at 3. The lists further down follow the order of
  // `names`, where the locked Ef is absent and Eo is at 2.
  given.uncertainty[0] = 0.0123;
  given.uncertainty[3] = 1.5;
  given.backscatter = 0.05;
  given.backscatterUncertainty = 0.01;
  // The values with their profile intervals, as a fit gives them: phase's
  // could not be followed, eta's reaches its bound.
  given.names = {"W", "phase", "Eo", "eta"};
  given.values = {14.25, 10.5, 80, 0.05};
  // Ends of the intervals, not distances from the values. W gives 14.262 - 14.25 = +0.012 and
  // 14.24 - 14.25 = −0.010, Eo gives 1.4 on either side, and eta gives 0.07 - 0.05 = +0.020 with
  // its lower end at the bound 0. The empty entry belongs to phase.
  given.interval = {{14.24, 14.262, false, false, true}, {}, {78.6, 81.4, false, false, true},
                    {0, 0.07, true, false, true}};
  given.sigma = {0.0123, std::nullopt, 1.5, 0.01};
  given.atBound = {"eta"};
  given.rms = 0.0341;
  given.maxResidual = 0.0789;
  // Points and range deliberately differ from what the fields ask for, 110 to 550. The label and
  // the fitted curve must follow the result, not the fields.
  given.points = 2;
  given.from = 200;
  given.to = 300;
  given.converged = false;
  given.roundingShare = 3.5;  // the rounding alone crosses the intervals
  // The warnings as values; the dialog has its words from them alone.
  given.full.warnings = {{fit::WarningKind::NotConvergedIterations, {}, {}},
                         {fit::WarningKind::AtBound, {"eta"}, {0, 0}},
                         {fit::WarningKind::RoundingUntrusted, {}, {3.5}},
                         {fit::WarningKind::NoDegreesOfFreedom, {}, {}},
                         {fit::WarningKind::IntervalModelFails, {"phase"}, {}}};
  Fit([&](CFitDlg& d) {
    d.m_fitter = [&](const curves::MeasuredCurve& c, const EmissionParams& start, const fit::FitOptions& o) {
      EXPECT_EQ(c.energy.size(), 5u);
      EXPECT_EQ(start.m_W, w.m_params.m_W);
      // The options are copied out so they can be checked after the dialog has closed.
      asked = o;
      return std::optional<fit::FitResult>(given);
    };
    SetField(d, IDC_FIT_LO + 0, "8");
    SetField(d, IDC_FIT_HI + 0, "30");
    qobject_cast<QCheckBox*>(d.GetDlgItem(IDC_FIT_FREE + 1))->setChecked(false);
    SetField(d, IDC_FIT_LO + 1, "50");  // a locked parameter's bounds are not looked at
    qobject_cast<QCheckBox*>(d.GetDlgItem(IDC_FIT_BACKSCATTER))->setChecked(true);
    SetField(d, IDC_FIT_FROM, "110");
    SetField(d, IDC_FIT_TO, "550");
    SetField(d, IDC_FIT_STARTS, "5");
    // Enter in a field runs the fit; the dialog stays open for its result.
    QWidget* field = d.GetDlgItem(IDC_FIT_STARTS);
    field->setFocus();
    // Sends the key as a user would. Return must start the run without ending the dialog, which
    // the next line checks.
    QTest::keyClick(field, Qt::Key_Return);
    EXPECT_FALSE(d.HasEnded());
    ASSERT_TRUE(asked);
    // The whole label, character by character. W is rounded to the digits of its interval, hence
    // 14.250. Ef comes from the form and is marked as locked, phase has no interval and is shown
    // alone, and the warnings follow in the order in which they were given.
    EXPECT_EQ(ResultLabel(d),
              "W = 14.250 (+0.012 −0.010) эВ\n"
              "Ef = 7.04 эВ (закреплён)\n"
              "φ = 10.5°\n"
              "Eo = 80.0 (+1.4 −1.4) эВ\n"
              "η = 0.050 (+0.020, от границы 0)\n"
              "СКО = 0.034, наибольшее отклонение = 0.079\n"
              "Точек: 2, от 200.0 до 300.0 эВ\n"
              "Шагов интегрирования: 100\n"
              "Решение не сошлось.\n"
              "Подбор не сошёлся: найденные значения могут быть не лучшими.\n"
              "Параметр η упёрся в границу: данные тянут его дальше, интервал односторонний.\n"
              "Округление модели сдвигает сумму квадратов в 3.50 раза больше шага интервала: интервалам "
              "доверять нельзя, значения далеко за ними могут подходить не хуже.\n"
              "Параметров столько же, сколько точек: погрешность указать нельзя.\n"
              "Интервал параметра φ найти не удалось: модель не вычисляется вдоль профиля.");
  });
  ASSERT_TRUE(asked);
  EXPECT_EQ(asked->free, (std::vector<fit::Param>{fit::Param::W, fit::Param::phase, fit::Param::Eo}));
  ASSERT_TRUE(asked->bounds[0]);
  EXPECT_EQ(asked->bounds[0]->lo, 8);
  EXPECT_EQ(asked->bounds[0]->hi, 30);
  // Ef was unticked, so it has no bounds, and the 50 typed as its lower bound is neither refused
  // nor passed on.
  EXPECT_FALSE(asked->bounds[1]);
  ASSERT_TRUE(asked->bounds[2]);
  // These fields were not touched, so the defaults for phase arrive unchanged.
  EXPECT_EQ(asked->bounds[2]->lo, 0.5);
  EXPECT_EQ(asked->bounds[2]->hi, 179.5);
  EXPECT_TRUE(asked->backscatter);
  EXPECT_EQ(asked->from, 110);
  EXPECT_EQ(asked->to, 550);
  EXPECT_TRUE(Boxes().empty());
  EXPECT_EQ(asked->starts, 5);
  // The pointer is only compared with null and not followed, since the run it belonged to is over.
  EXPECT_NE(asked->cancel, nullptr);
  // The fitted curve is the model plus the backscatter term over the range used.
  ASSERT_TRUE(w.m_fit);
  ASSERT_FALSE(w.m_fitEnergy.empty());
  EXPECT_EQ(w.m_fitEnergy.front(), 200);
  EXPECT_EQ(w.m_fitEnergy.back(), 300);
  // Compared exactly, so the order of conversion matters: the model's float is widened to double
  // first and the backscatter of 0.05 is added afterwards.
  EXPECT_EQ(w.m_fitValue.front(), static_cast<double>(ModelAt(given.params, {200.0f})[0]) + 0.05);
}

// The fit's curves and residuals as the window paints them.
// The residuals to two significant digits, plain up to a million whatever
// their size, in scientific notation below 1e-4 and from a million on.
TEST(FitResultText, ResidualsInTwoSignificantDigits) {
  // The middle rows are where a plain two-digit "%g" would go wrong: it would write 123.4 as
  // 1.2e+02 instead of 120. The last row has a largest residual of exactly zero, shown as a bare
  // 0.
  const struct {
    double rms, largest;
    const char* line;
  } rows[] = {
      {0.0341, 0.0789, "СКО = 0.034, наибольшее отклонение = 0.079\n"},
      {123.4, 987.6, "СКО = 120, наибольшее отклонение = 990\n"},
      {12345, 2.5e6, "СКО = 12000, наибольшее отклонение = 2.5e+06\n"},
      {1.23e-5, 0, "СКО = 1.2e-05, наибольшее отклонение = 0\n"},
  };
  for (const auto& row : rows) {
    fit::FitResult r;
    r.rms = row.rms;
    r.maxResidual = row.largest;
    const std::string text = CFitDlg::ResultText(r);
    EXPECT_NE(text.find(row.line), std::string::npos) << text;
  }
}

TEST_F(MeasuredCurveWindow, FitShowsItsCurvesInTheLegendAndItsResidualsUnderThePlot) {
  Load(Write("m.csv", kSmallCurve));
  fit::FitResult r;
  r.params = w.m_params;
  r.from = 100;
  r.to = 300;
  // Each row holds the energy, the measured value, the model's value and the model minus the
  // measurement: 0.45 - 0.4 = 0.05 and 1.1 - 1.2 = -0.1. The largest in size is 0.1, so the strip
  // is labelled 0.1 and -0.1.
  r.residuals = {{100, 0.4, 0.45, 0.05}, {200, 1.2, 1.1, -0.1}, {300, 0.9, 0.92, 0.02}};
  // Paints into a recorder instead of an image and keeps the text operations, cut from the first
  // quote on so that what precedes the text is dropped.
  const auto texts = [&] {
    test::RecordingPaintContext dc;
    w.OnPaint(dc);
    std::vector<std::string> t;
    for (const std::string& op : dc.ops)
      if (op.rfind("text ", 0) == 0) t.push_back(op.substr(op.find('\'')));
    return t;
  };
  // The quotes are part of the comparison, so only a whole label matches; otherwise "подбор" would
  // also be found inside "подбор K+фон".
  const auto has = [](const std::vector<std::string>& t, const char* s) {
    return std::find(t.begin(), t.end(), "'" + std::string(s) + "'") != t.end();
  };
  const struct {
    const char* name;
    std::optional<double> eta;
    bool trueCurve;
  } cases[] = {{"with a fitted background", 0.05, true}, {"without", std::nullopt, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    r.backscatter = c.eta;
    // Hands the result to the window directly, with no dialog. The second case replaces the first
    // one's fit, so a label left over from the first would be noticed.
    w.ShowFit(r);
    const std::vector<std::string> t = texts();
    EXPECT_TRUE(has(t, "измерения"));
    EXPECT_EQ(has(t, "подбор K+фон"), c.trueCurve);
    EXPECT_EQ(has(t, "подбор"), !c.trueCurve);
    EXPECT_EQ(has(t, "истинные K"), c.trueCurve);
    EXPECT_TRUE(has(t, "остатки"));
    EXPECT_TRUE(has(t, "0.1") && has(t, "-0.1"));  // the largest |residual| sets the strip's scale
    // The true-secondary curve is the fitted one without the background.
    ASSERT_EQ(w.m_fitTrueValue.size(), w.m_fitValue.size());
    // One point inside the curve is enough, as the background is the same constant at every
    // energy. Without a background the two curves are equal.
    EXPECT_EQ(w.m_fitValue[7], w.m_fitTrueValue[7] + c.eta.value_or(0.0));
  }
  // A new measurement drops the fit, its curves and its residuals.
  Load(Write("n.csv", kSmallCurve));
  // The second file has the same points as the first. It is the act of loading that drops the fit,
  // not a difference between the curves.
  const std::vector<std::string> t = texts();
  EXPECT_FALSE(has(t, "остатки") || has(t, "подбор") || has(t, "истинные K"));
  EXPECT_TRUE(w.m_residual.empty() && w.m_fitTrueValue.empty());
}

TEST_F(MeasuredCurveWindow, FitIsOfferedOnlyWithAMeasuredCurve) {
  seam.asked.clear();
  // Triggering a disabled action does nothing, so the command is also sent directly on the next
  // line, past the menu. If either had run, the seam would have recorded a request.
  Item(w, kFit)->trigger();  // disabled: nothing runs
  w.SendCommand(ID_FIT);     // nor through the command table
  EXPECT_TRUE(seam.asked.empty());
}

// A fit with every warning the dialog knows, on a curve of five points.
fit::FitResult DegenerateFit(const EmissionParams& start) {
  fit::FitResult r;
  r.params = start;
  // W - Ef is then 0.2, below the limit of 1 eV, and it is the figure shown as 0.200 in the
  // warning about the work function.
  r.params.m_W = start.m_Ef + 0.2f;  // the unphysical work function
  r.free = {fit::Param::W, fit::Param::Ef, fit::Param::phase, fit::Param::Eo};
  r.names = {"W", "Ef", "phase", "Eo"};
  r.values = {r.params.m_W, r.params.m_Ef, r.params.m_phase, r.params.m_Eo};
  // One empty interval and one missing sigma for each of the four free parameters. The lists must
  // be as long as `names`, since they are read by the same index.
  r.interval = {{}, {}, {}, {}};
  r.sigma.assign(4, std::nullopt);
  // Four by four, one row and one column for each free parameter.
  r.covariance = std::vector<double>(16, 1.0);
  r.correlation = std::vector<double>(16, 0.99);
  r.atBound = {"Eo"};
  r.roundingShare = 0.5;
  r.points = 5;
  r.from = 100;
  r.to = 500;
  r.full.free = r.names;
  // Each warning is a kind, the names it concerns and its numbers. The dialog makes the sentence
  // from these: the 0.99 for W and Ef becomes "r = 0.9900", and 0.5 becomes "0.50".
  r.full.warnings = {{fit::WarningKind::NotConvergedNotMinimum, {}, {}},
                     {fit::WarningKind::AtBound, {"Eo"}, {900, 1}},
                     {fit::WarningKind::Correlated, {"W", "Ef"}, {0.99, 1, 1, 0.99}},
                     {fit::WarningKind::RoundingCoarse, {}, {0.5}},
                     {fit::WarningKind::IntervalModelFails, {"W"}, {}},
                     {fit::WarningKind::WorkFunctionLow, {}, {0.2, 2.1, 5.7}},
                     {fit::WarningKind::ElasticUndetermined, {"eta"}, {0, 1}}};
  // A flat direction, shown as the block of what the data determine.
  fit::FlatDirection flat;
  // The steps are in the order W, Ef, phase, Eo and are scaled so that the leading one is 1.
  // `lead` is 3, which is Eo, so `lo` and `hi` are changes of Eo and appear as −13 and +6.95.
  flat.step = {0.143, 0.151, 0.0658, 1};
  flat.lead = 3;
  flat.involves = {true, true, true, true};
  flat.lo = -13;
  flat.hi = 6.95;
  // The first two numbers appear in the label as "3 из 4"; the list in the last braces holds the
  // one direction left undetermined.
  r.full.engine.identifiability = fit::Identifiability{3, 4, {1.96, 0.395, 0.0451, 1.03e-6}, {flat}};
  return r;
}

TEST_F(MeasuredCurveWindow, FitDialogShowsEveryWarningAndComesBackAsLeft) {
  Load(Write("m.csv", "100,0.4\n200,1.2\n300,0.9\n400,0.7\n500,0.6\n"));
  std::string shown;
  Fit([&](CFitDlg& d) {
    d.m_fitter = [&](const curves::MeasuredCurve&, const EmissionParams& start, const fit::FitOptions&) {
      return std::optional<fit::FitResult>(DegenerateFit(start));
    };
    // Resizable, with the result in a box that scrolls and can be copied.
    EXPECT_NE(d.Window()->minimumSize(), d.Window()->maximumSize());
    auto* label = qobject_cast<QLabel*>(d.GetDlgItem(IDC_FIT_RESULT));
    ASSERT_NE(label, nullptr);
    // A scroll area puts its widget inside a viewport, so the area itself is two parents above the
    // label.
    EXPECT_NE(qobject_cast<QScrollArea*>(label->parentWidget()->parentWidget()), nullptr);
    EXPECT_TRUE(label->textInteractionFlags() & Qt::TextSelectableByMouse);
    EXPECT_EQ(qobject_cast<QLabel*>(d.GetDlgItem(IDC_FIT_STEPS))->text().toStdString(),
              "Шагов интегрирования: " + std::to_string(w.m_params.m_iterations) + " (как в форме)");
    SetField(d, IDC_FIT_STARTS, "3");
    // Differs from the default, as the number of starts does, so the reopened dialog can show
    // these values only if it remembered them.
    SetField(d, IDC_FIT_HI + 3, "900");
    d.SendCommand(IDC_FIT_RUN);
    shown = ResultLabel(d);
    for (const char* part : {"Решение не сошлось.", "Параметр Eo упёрся в границу", "W и Ef связаны (r = 0.9900)",
                             "Округление модели сдвигает сумму квадратов на 0.50 шага интервала",
                             "Интервал параметра W найти не удалось",
                             "Работа выхода W − Ef = 0.200 эВ меньше 1 эВ", "Параметр отражения η не определён",
                             "Определимость: данные определяют 3 из 4 комбинаций параметров",
                             "не определена комбинация вдоль dW:dEf:dφ:dEo = 0.143:0.151:0.0658:1; в пределах порога "
                             "интервала Eo от −13 до +6.95"}) {
      EXPECT_NE(shown.find(part), std::string::npos) << part << "\n" << shown;
    }
    // The whole text is there to scroll to, however small the window.
    d.Window()->resize(d.Window()->width(), d.Window()->minimumHeight());
    QApplication::processEvents();
    EXPECT_GE(label->height(), label->heightForWidth(label->width()));
  });
  // Reopened: the fields as they were left, and the result.
  Fit([&](CFitDlg& d) {
    // No fitter is set and nothing is run this time, so the fields and the result can only come
    // from what the window kept.
    EXPECT_EQ(Field(d, IDC_FIT_STARTS), "3");
    EXPECT_EQ(Field(d, IDC_FIT_HI + 3), "900");
    EXPECT_EQ(ResultLabel(d), shown);
  });
  // And so after the graph window is closed and opened again.
  const std::optional<CGraphDlg::KeptMeasurement> kept = w.Kept();
  // Kept() hands over what outlives the window, and the dialog's fields must be part of it
  // together with the measurement.
  ASSERT_TRUE(kept && kept->fitSettings);
  EXPECT_EQ(kept->fitSettings->starts, 3);
}

TEST_F(MeasuredCurveWindow, FitWithASolidHoldsItsConstants) {
  Load(Write("m.csv", "100,0.4\n200,1.2\n300,0.9\n400,0.7\n500,0.6\n"));
  // A solid may be given by its Russian name or by its symbol. W - Ef is the work function: 11.65
  // - 7.0 = 4.65 eV for copper and 9.75 - 5.49 = 4.26 eV for silver. The two refusals differ: one
  // solid is in the table without a usable Fermi energy, the other is not found at all.
  const struct {
    const char* solid;
    std::optional<float> Ef, W;  // none: refused
    const char* refusal;
  } cases[] = {
      {"медь", 7.0f, 11.65f, ""},
      {"Ag", 5.49f, 9.75f, ""},
      {"титан", std::nullopt, std::nullopt,
       "Для вещества «титан» в таблице нет надёжной энергии Ферми: уберите вещество и задайте Ef и W сами."},
      {"Xe", std::nullopt, std::nullopt, "Вещество «Xe» не найдено; известны Cu (медь), Ag (серебро)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.solid);
    seam.asked.clear();
    // Otherwise the dialog would open with the previous case's solid and its cleared boxes.
    w.m_fitSettings.reset();
    std::optional<EmissionParams> started;
    std::optional<fit::FitOptions> options;
    Fit([&](CFitDlg& d) {
      // Records what the dialog passes on and returns no result, since only the inputs matter
      // here.
      d.m_fitter = [&](const curves::MeasuredCurve&, const EmissionParams& start, const fit::FitOptions& o) {
        started = start;
        options = o;
        return std::optional<fit::FitResult>();
      };
      SetField(d, IDC_FIT_SOLID, c.solid);
      d.SendCommand(IDC_FIT_RUN);
      if (c.Ef) {
        // The solid fixes both constants, so running the fit must also clear their boxes, and the
        // dialog shows what was really held.
        EXPECT_FALSE(qobject_cast<QCheckBox*>(d.GetDlgItem(IDC_FIT_FREE + 0))->isChecked());
        EXPECT_FALSE(qobject_cast<QCheckBox*>(d.GetDlgItem(IDC_FIT_FREE + 1))->isChecked());
      }
    });
    if (!c.Ef) {
      EXPECT_FALSE(started);
      ASSERT_EQ(Boxes().size(), 1u);
      // Compared as a beginning only, because the list of known solids goes on after the two named
      // here.
      EXPECT_EQ(Boxes()[0].text.rfind(c.refusal, 0), 0u) << Boxes()[0].text;
      continue;
    }
    ASSERT_TRUE(started && options);
    EXPECT_EQ(started->m_Ef, *c.Ef);
    EXPECT_EQ(started->m_W, *c.W);
    EXPECT_EQ(options->free, (std::vector<fit::Param>{fit::Param::phase, fit::Param::Eo}));
  }
}

// A sweep that overlaps the measurement at two points only: the default
// range is then the whole measurement, which the fit can take.
TEST_F(MeasuredCurveWindow, FitDefaultRangeIsOneTheFitTakes) {
  // Of the measured energies only 200 lies between 150 and 250, too few for the four parameters
  // that are free by default. The fields therefore show the ends of the measurement, 100 and 600.
  std::vector<ResultPoint> narrow = {{150, 1.0f}, {250, 1.1f}};
  w.SetPoints(narrow);
  Load(Write("m.csv", "100,0.4\n200,1.2\n300,0.9\n400,0.7\n500,0.6\n600,0.5\n"));
  Fit([&](CFitDlg& d) {
    EXPECT_EQ(Field(d, IDC_FIT_FROM), "100");
    EXPECT_EQ(Field(d, IDC_FIT_TO), "600");
  });
}

}  // namespace
}  // namespace zelvor
