// "Все углы…" in the graph window, driven headless: a file of three angles
// made from Vaughan's law with CST's angle factor is fitted as one, the
// picture holds each angle's points and fitted curve in the angle's colour
// with a legend by angle, and the command is off or refused where a file
// gives no angles to fit.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QMenu>
#include <algorithm>
#include <cmath>
#include <filesystem>
#include <string>

#include "graph/AngleDialog.h"
#include "graph/Graph.h"
#include "graph/Plot.h"
#include "models/AngleLaw.h"
#include "models/ModelSet.h"
#include "models/Yield.h"
#include "platform/testing/ScriptedSeam.h"
#include "tests/graph/RecordingPaintContext.h"
#include "tests/graph/WindowSupport.h"
#include "tests/support/TempDir.h"

namespace zelvor {
namespace {

constexpr const char* kAllAngles = "Все углы…";
constexpr int kAngles[] = {0, 30, 60};
constexpr double kKs = 2.5;

// Vaughan's curve (delta_max 2.2 at 350 eV) at 0°, 30° and 60°, with a
// small deterministic wiggle, in the angle layout.
std::string ThreeAngleFile() {
  const std::vector<double> values{2.2, 350.0, 14.0, kKs};
  std::string t = "0";
  for (int a : kAngles) t += "," + std::to_string(a);
  t += "\n";
  for (int i = 1; i <= 40; ++i) {
    const double E = 25.0 * i;
    t += std::to_string(E);
    for (int a : kAngles) {
      const std::vector<double> v =
          models::ValuesAtAngle(models::ModelKind::Vaughan, values, {}, models::DegreesToRadians(a));
      t += "," + std::to_string(models::Evaluate(models::ModelKind::Vaughan, v, E).total + 1e-3 * std::sin(1.7 * i + a));
    }
    t += "\n";
  }
  return t;
}

QAction* Item(CGraphDlg& w, const char* text) {
  for (QAction* a : w.ContextMenu()->actions())
    if (a->text() == QString::fromUtf8(text)) return a;
  ADD_FAILURE() << "no item " << text;
  return nullptr;
}

int CountColour(const QImage& image, Color c) {
  const QRgb want = qRgb(c.red, c.green, c.blue);
  int n = 0;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) n += image.pixel(x, y) == want;
  return n;
}

// The fit of the three angles, its table and its picture.
void CheckFit(const CAnglesDlg& dlg) {
  ASSERT_TRUE(dlg.Result());
  const fit::ModelFitResult& r = *dlg.Result();
  ASSERT_EQ(r.perAngle.size(), 3u);
  double ks = NAN;
  for (const auto& [name, v] : r.parameters)
    if (name == "ks") ks = v;
  EXPECT_NEAR(ks, kKs, 0.05);

  const std::string table = qobject_cast<QLabel*>(dlg.GetDlgItem(IDC_ANG_TABLE))->text().toStdString();
  EXPECT_EQ(table.rfind("модель Вогана по всем углам: точек 120", 0), 0u) << table;
  for (int a : kAngles) EXPECT_NE(table.find("  " + std::to_string(a) + "°: точек 40, СКО "), std::string::npos) << table;

  // Each angle: its 40 points as crosses and its fitted curve, both in the angle's colour.
  const FitsPicture& p = dlg.Picture();
  EXPECT_TRUE(p.measuredEnergy.empty());
  ASSERT_EQ(p.curves.size(), 6u);
  for (size_t k = 0; k < 3; ++k) {
    const PictureCurve& points = p.curves[2 * k];
    const PictureCurve& fitted = p.curves[2 * k + 1];
    const std::string angle = std::to_string(kAngles[k]) + "°";
    EXPECT_TRUE(points.marks);
    EXPECT_FALSE(fitted.marks);
    EXPECT_EQ(points.legend, angle);
    EXPECT_EQ(fitted.legend, angle + ", модель Вогана");
    EXPECT_EQ(points.colour, PictureCurveColor(k));
    EXPECT_EQ(fitted.colour, PictureCurveColor(k));
    ASSERT_EQ(points.energy.size(), 40u);
    ASSERT_EQ(fitted.energy.size(), 40u);
    for (size_t i = 0; i < 40; ++i) EXPECT_NEAR(fitted.value[i], points.value[i], 5e-3) << angle << " " << i;
  }
  EXPECT_EQ(p.residual.size(), 120u);

  // The painter draws every legend row, a cross for the points and a stroke for the curve.
  test::RecordingPaintContext dc;
  PaintFitsPicture(dc, p, 640, 480);
  for (int a : kAngles) {
    const std::string angle = std::to_string(a) + "°";
    EXPECT_EQ(std::count_if(dc.ops.begin(), dc.ops.end(),
                            [&](const std::string& op) {
                              return op.find("'" + angle + "'") != std::string::npos ||
                                     op.find("'" + angle + ", модель Вогана'") != std::string::npos;
                            }),
              2)
        << angle;
  }
  const QImage plot = dlg.PlotImage(640, 480);
  for (size_t k = 0; k < 3; ++k) EXPECT_GT(CountColour(plot, PictureCurveColor(k)), 300) << k;
}

class AngleWindow : public testing::Test {
 protected:
  ScriptedSeam seam;
  ScopedSeam use{seam};
  testing_support::TempDir dir{"zelvor angles "};
  CGraphDlg w{nullptr};

  void SetUp() override { w.Create(); }
  void TearDown() override { w.DestroyWindow(); }

  void Load(const std::string& path) {
    seam.AnswerFileDialog(path);
    w.SendCommand(ID_LOAD_MEASURED);
  }
};

TEST_F(AngleWindow, FitsEveryAngleAndDrawsEachWithItsCurve) {
  Load(dir.Write("cu3.csv", ThreeAngleFile()));
  ASSERT_TRUE(Item(w, kAllAngles)->isEnabled());
  bool opened = false;
  seam.AnswerDialog([&](CDialog& d) -> int {
    opened = true;
    auto& dlg = dynamic_cast<CAnglesDlg&>(d);
    dlg.Window()->show();
    QApplication::processEvents();
    EXPECT_EQ(dlg.Window()->windowTitle().toStdString(), "Все углы падения: cu3.csv");
    EXPECT_EQ(dlg.Curves().size(), 3u);
    dlg.RunFit("vaughan");  // as its button does: on the worker, with the progress dialog
    CheckFit(dlg);
    return IDCANCEL;
  });
  w.SendCommand(ID_ALL_ANGLES);
  EXPECT_TRUE(opened);
  EXPECT_TRUE(seam.MessageBoxes().empty());
}

// Each button fits its model; a refused fit is told in a box and the picture keeps the points alone.
TEST_F(AngleWindow, EachButtonFitsItsModelAndARefusalIsTold) {
  Load(dir.Write("cu3.csv", ThreeAngleFile()));
  seam.AnswerDialog([&](CDialog& d) -> int {
    auto& dlg = dynamic_cast<CAnglesDlg&>(d);
    std::vector<std::string> asked;
    dlg.m_fitter = [&](const std::vector<fit::AngleCurve>& curves, const fit::ModelFitRequest& r)
        -> std::optional<fit::ModelFitResult> {
      EXPECT_EQ(curves.size(), 3u);
      asked.push_back(r.model);
      throw fit::ModelFitError("no start");
    };
    for (const int id : {IDC_ANG_VAUGHAN, IDC_ANG_FURMAN, IDC_ANG_ECLOUD}) dlg.SendCommand(id);
    EXPECT_EQ(asked, (std::vector<std::string>{"vaughan", "furman-pivi", "ecloud"}));
    EXPECT_FALSE(dlg.Result());
    EXPECT_EQ(dlg.Picture().curves.size(), 3u);  // each angle's points, no curve
    return IDCANCEL;
  });
  w.SendCommand(ID_ALL_ANGLES);
  ASSERT_EQ(seam.MessageBoxes().size(), 3u);
  EXPECT_EQ(seam.MessageBoxes()[0].text, "Подбор по всем углам невозможен: no start");
}

// Where the file gives nothing to fit over angles, nothing opens.
TEST_F(AngleWindow, OffOrRefusedWithoutAnglesToFit) {
  seam.AnswerDialog([](CDialog&) -> int {
    ADD_FAILURE() << "a dialog opened";
    return IDCANCEL;
  });
  Load(dir.Write("one.csv", "E,y\n100,1.2\n200,1.5\n300,1.4\n"));
  EXPECT_FALSE(Item(w, kAllAngles)->isEnabled());
  Load(dir.Write("single.csv", "0,20\n100,1.2\n200,1.5\n300,1.4\n"));
  EXPECT_FALSE(Item(w, kAllAngles)->isEnabled());  // one angle: the plain fit does it

  // The file gone since it was loaded, in the window opened again: told in a box.
  const std::string path = dir.Write("gone.csv", ThreeAngleFile());
  Load(path);
  CGraphDlg again{nullptr};
  again.m_kept = w.Kept();
  again.Create();
  ASSERT_TRUE(Item(again, kAllAngles)->isEnabled());
  std::filesystem::remove(path);
  again.SendCommand(ID_ALL_ANGLES);
  again.DestroyWindow();
  ASSERT_EQ(seam.MessageBoxes().size(), 1u);
  EXPECT_EQ(seam.MessageBoxes()[0].text.rfind("Не удалось прочесть углы файла.\n", 0), 0u)
      << seam.MessageBoxes()[0].text;
}

}  // namespace
}  // namespace zelvor
