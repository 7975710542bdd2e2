// "Спектр вторичных…" in the graph window, driven headless: a spectrum made
// from Chung-Everhart's formula is plotted with every fit in its colour and
// its residual strip, the table gives phi back with the fits' warnings, the
// picture is saved, and a bad file is told in a box with nothing opened.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QImage>
#include <QLabel>
#include <QMenu>
#include <QPixmap>
#include <string>

#include "graph/Graph.h"
#include "graph/Plot.h"
#include "graph/SpectrumDialog.h"
#include "platform/testing/ScriptedSeam.h"
#include "tests/graph/WindowSupport.h"
#include "tests/support/SyntheticSpectrum.h"
#include "tests/support/TempDir.h"

namespace zelvor {
namespace {

constexpr const char* kSpectrum = "Спектр вторичных…";
// Chung-Everhart's, the Maxwellian's and CST gamma's colours.
const Color kModels[] = {kPictureCurveColors[0], kPictureCurveColors[1], kPictureCurveColors[2]};

QAction* Item(CGraphDlg& w, const char* text) {
  for (QAction* a : w.ContextMenu()->actions())
    if (a->text() == QString::fromUtf8(text)) return a;
  ADD_FAILURE() << "no item " << text;
  return nullptr;
}

int CountColour(const QImage& image, Color c, int top = 0, int bottom = -1) {
  const QRgb want = qRgb(c.red, c.green, c.blue);
  int n = 0;
  for (int y = top; y < (bottom < 0 ? image.height() : bottom); ++y)
    for (int x = 0; x < image.width(); ++x) n += image.pixel(x, y) == want;
  return n;
}

class SpectrumWindow : public testing::Test {
 protected:
  ScriptedSeam seam;
  ScopedSeam use{seam};
  testing_support::TempDir dir{"zelvor spectrum "};
  CGraphDlg w{nullptr};

  void SetUp() override { w.Create(); }
  void TearDown() override { w.DestroyWindow(); }
};

TEST_F(SpectrumWindow, PlotsTheFitsAndTabulatesThem) {
  const std::string file = dir.Write("ce.csv", testing_support::SpectrumText(testing_support::MakeSpectrum({})));
  seam.AnswerFileDialog(file);
  const std::string png = dir.In("spectrum.png");
  bool opened = false;
  seam.AnswerDialog([&](CDialog& d) -> int {
    opened = true;
    auto& dlg = dynamic_cast<CSpectrumDlg&>(d);
    dlg.Window()->show();
    QApplication::processEvents();
    EXPECT_EQ(dlg.Window()->windowTitle().toStdString(), "Спектр вторичных электронов: ce.csv");
    const std::string table = qobject_cast<QLabel*>(dlg.GetDlgItem(IDC_SPEC_TABLE))->text().toStdString();
    EXPECT_EQ(table.rfind("Точек: 160, от 0.25 до 40 эВ; пик данных при ", 0), 0u) << table;
    EXPECT_NE(table.find("1. Чанг–Эверхарт (наименьший AIC): φ = 4.6"), std::string::npos) << table;
    EXPECT_NE(table.find("2. Максвелл: T = "), std::string::npos) << table;
    EXPECT_NE(table.find("3. гамма CST: T = "), std::string::npos) << table;
    const fit::SpectrumFitResult& ce = dlg.Fits().fits[0];
    EXPECT_LE(ce.engine.interval[1].lo, 4.65);
    EXPECT_GE(ce.engine.interval[1].hi, 4.65);

    const QImage plot = qobject_cast<QLabel*>(dlg.GetDlgItem(IDC_SPEC_PLOT))->pixmap().toImage().convertToFormat(QImage::Format_RGB32);
    if (plot.isNull()) {
      ADD_FAILURE() << "no picture";
      return IDCANCEL;
    }
    // The strip takes the bottom quarter: the curves above it, the best fit's residuals in it.
    const int strip = plot.height() - plot.height() / kPlotResidualShare;
    for (const Color& c : kModels) EXPECT_GT(CountColour(plot, c, 0, strip), 20);
    EXPECT_GT(CountColour(plot, kPlotMeasuredColor, 0, strip), 200);
    EXPECT_GT(CountColour(plot, kPlotMeasuredColor, strip), 200);
    for (const Color& c : kModels) EXPECT_EQ(CountColour(plot, c, strip + kPlotFontHeight), 0);

    seam.AnswerFileDialog(png);
    dlg.SendCommand(IDC_SPEC_SAVE);
    return IDCANCEL;
  });
  Item(w, kSpectrum)->trigger();
  EXPECT_TRUE(opened);
  EXPECT_TRUE(seam.MessageBoxes().empty());
  QImage saved;
  ASSERT_TRUE(saved.load(QString::fromStdString(png)));
  EXPECT_GT(CountColour(saved.convertToFormat(QImage::Format_RGB32), kModels[0]), 20);
}

// A spectrum rising to its last point, one point below zero: the spectrum's
// warning under its first line, each fit's under its own, in the window's words.
TEST_F(SpectrumWindow, TablesTheWarningsInTheWindowsWords) {
  std::string rising = "energy,counts\n0.25,-0.5\n";
  for (int i = 2; i <= 40; ++i) rising += std::to_string(0.25 * i) + "," + std::to_string(0.25 * i) + "\n";
  seam.AnswerFileDialog(dir.Write("rising.csv", rising));
  std::string table;
  seam.AnswerDialog([&](CDialog& d) -> int {
    table = qobject_cast<QLabel*>(d.GetDlgItem(IDC_SPEC_TABLE))->text().toStdString();
    return IDCANCEL;
  });
  Item(w, kSpectrum)->trigger();
  EXPECT_TRUE(seam.MessageBoxes().empty());
  const size_t second = table.find('\n') + 1;
  EXPECT_EQ(table.substr(second, table.find('\n', second) + 1 - second),
            "Отрицательная интенсивность в точках: 1 (вычтенный фон?); они подобраны как есть.\n")
      << table;
  for (const char* line : {"   Параметр φ = 200 упёрся в границу 0.01 … 200: данные тянут его дальше, интервал односторонний.\n",
                           "   Пик модели при 66.667 эВ лежит вне точек 0.25 … 10 эВ: он найден экстраполяцией.\n",
                           "   Параметр T = 200 упёрся в границу 0.01 … 200: данные тянут его дальше, интервал односторонний.\n"})
    EXPECT_NE(table.find(line), std::string::npos) << line << "\n" << table;
}

TEST_F(SpectrumWindow, BadFileIsToldAndOpensNothing) {
  seam.AnswerFileDialog(dir.Write("flat.csv", "1,0\n2,0\n3,0\n"));
  bool opened = false;
  seam.AnswerDialog([&](CDialog&) {
    opened = true;
    return IDCANCEL;
  });
  Item(w, kSpectrum)->trigger();
  EXPECT_FALSE(opened);
  ASSERT_EQ(seam.MessageBoxes().size(), 1u);
  EXPECT_EQ(seam.MessageBoxes()[0].text, "Не удалось загрузить спектр.\n" + dir.In("flat.csv") + ": no positive intensity");
}

}  // namespace
}  // namespace zelvor
