// "Сравнить модели…" in the graph window, driven headless: the comparison's
// table, every fitted curve on the plot in its own colour and switched by its
// row, the legends after every switch (on screen and in the saved picture),
// the chosen row in full, and "Экспорт кривой…" writing the chosen row's
// curve in the format of the filter chosen.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QFileDialog>
#include <QTimer>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QTableWidget>
#include <QWidget>
#include <fstream>
#include <iterator>
#include <matio.h>
#include <string>
#include <vector>

#include "curves/MeasuredCurve.h"
#include "graph/CompareDialog.h"
#include "graph/ComparePicture.h"
#include "graph/Graph.h"
#include "graph/Plot.h"
#include "models/Solids.h"
#include "models/Yield.h"
#include "platform/FileDialog.h"
#include "platform/QtPaintContext.h"
#include "platform/testing/ScriptedSeam.h"
#include "tests/graph/RecordingPaintContext.h"
#include "tests/graph/WindowSupport.h"
#include "tests/support/TempDir.h"
#include "text/Cp1251.h"

namespace zelvor {
namespace {

constexpr const char* kCompare = "Сравнить модели…";

// Matches the item's whole visible text, so the ellipsis has to be the single character the menu
// uses, not three dots. A miss is recorded as a test failure and gives null.
QAction* Item(CGraphDlg& w, const char* text) {
  for (QAction* a : w.ContextMenu()->actions())
    if (a->text() == QString::fromUtf8(text)) return a;
  ADD_FAILURE() << "no item " << text;
  return nullptr;
}

// Pixels of colour `c` in rows [top, bottom) of `image` (to its end for -1).
int CountColour(const QImage& image, Color c, int top = 0, int bottom = -1) {
  const QRgb want = qRgb(c.red, c.green, c.blue);
  int n = 0;
  for (int y = top; y < (bottom < 0 ? image.height() : bottom); ++y)
    for (int x = 0; x < image.width(); ++x) n += image.pixel(x, y) == want;
  return n;
}

int CountColour(const CDialog& d, Color c) {
  return CountColour(d.ClientWidget()->grab().toImage().convertToFormat(QImage::Format_RGB32), c);
}

// A fit as a comparison ranks it, without running the fit.
fit::ModelFitResult Canned(models::ModelKind kind, std::vector<double> values, const char* label, double aic) {
  fit::ModelFitResult r;
  r.model = std::string(models::Spec(kind).name);
  r.label = label;
  r.curve.reference = kind;
  r.curve.values = std::move(values);
  r.from = 250;
  r.to = 1000;
  r.engine.rms = 0.01;
  r.engine.aic = aic;
  r.engine.freeCount = 3;
  r.engine.points = 16;
  r.engine.converged = true;
  r.characteristics = curves::Characteristics{1.5, 500, false, std::nullopt, std::nullopt, 0, std::nullopt, std::nullopt};
  return r;
}

// The theory with a constant background, W pressed against Ef.
fit::ModelFitResult CannedTheory(double aic) {
  fit::ModelFitResult r;
  r.model = "specified";
  r.label = "theory + constant";
  r.curve.backscatter = models::Backscatter::Constant;
  r.curve.theory.m_Eo = 300;
  r.curve.theory.m_Ef = 7;
  r.curve.theory.m_W = 7.25f;
  r.curve.theory.m_phase = 45;
  r.curve.theory.m_iterations = 100;
  r.curve.backscatterValues = {0.1};
  r.parameters = {{"Eo", 300}, {"Ef", 7}, {"W", 7.25}, {"phase", 45}, {"workfunction", 0.25}, {"iterations", 100},
                  {"eta", 0.1}};
  r.free = {"Eo", "phase", "workfunction", "eta"};
  r.from = 250;
  r.to = 1000;
  r.engine.rms = 0.02;
  r.engine.aic = aic;
  r.engine.freeCount = 4;
  r.engine.points = 16;
  r.engine.converged = false;
  r.engine.atBound = {"workfunction"};
  r.engine.interval.assign(4, fit::Interval{0, 1, false, false, true});
  r.engine.sigma.assign(4, std::nullopt);
  r.engine.covariance.assign(16, 0.0);
  r.engine.correlation.assign(16, 0.0);
  r.characteristics = curves::Characteristics{1.5, 500, false, std::nullopt, std::nullopt, 0, std::nullopt, std::nullopt};
  r.trueShareAtEpmax = 0.873;
  r.warnings = {{fit::WarningKind::NotConvergedIterations, {}, {}},
                {fit::WarningKind::AtBound, {"workfunction"}, {1, 0}},
                {fit::WarningKind::WorkFunctionLow, {}, {0.25, 2.1, 5.7}}};
  fit::FlatDirection flat;
  flat.step = {1, 0.3, 0, 0};
  flat.lead = 0;
  flat.involves = {true, true, false, false};
  r.engine.identifiability = fit::Identifiability{2, 3, {1.5, 0.6, 1e-7}, {flat}};
  return r;
}

std::vector<fit::ModelFitResult> Ranked() {
  return {Canned(models::ModelKind::Ecloud, {1.5, 500, 0.5}, "ECLOUD", -700),
          Canned(models::ModelKind::Vaughan, {1.6, 450, 12.5, 1}, "Vaughan", -650), CannedTheory(-600)};
}

class CompareWindow : public testing::Test {
 protected:
  ScriptedSeam seam;
  ScopedSeam use{seam};
  testing_support::TempDir dir{"zelvor compare 'q\" "};
  CGraphDlg w{nullptr};
  const models::Solid* solidAsked = nullptr;

  void SetUp() override {
    w.Create();
    testing_support::SetClientSize(w, QSize(640, 400));
  }
  void TearDown() override { w.DestroyWindow(); }

  // The measurement is an exact ECLOUD curve of 19 points, from 100 to 1000 eV in steps of 50.
  void Load() {
    std::string text;
    for (int E = 100; E <= 1000; E += 50) {
      text += std::to_string(E) + "," + std::to_string(models::EcloudYield({1.5, 500, 0.5}, E).total()) + "\n";
    }
    // The answer has to be queued before the item is triggered, because the file dialog asks for
    // it while trigger() is still running.
    seam.AnswerFileDialog(dir.Write("m.csv", text));
    Item(w, "Загрузить измерения…")->trigger();
    QApplication::processEvents();
  }

  void Compare(const std::function<void(CCompareDlg&)>& inside) {
    bool opened = false;
    seam.AnswerDialog([&](CDialog& d) {
      opened = true;
      auto& dlg = dynamic_cast<CCompareDlg&>(d);
      dlg.m_comparer = [this](const curves::MeasuredCurve&, const fit::CompareRequest& r) {
        EXPECT_EQ(r.from, 250.0);
        EXPECT_EQ(r.to, 1000.0);
        solidAsked = r.solid;
        return std::optional<std::vector<fit::ModelFitResult>>(Ranked());
      };
      dlg.Window()->show();
      QApplication::processEvents();
      inside(dlg);
      return IDCANCEL;
    });
    Item(w, kCompare)->trigger();
    EXPECT_TRUE(opened);
  }

  // The legends drawn beyond the computed and the measured curve's, in order.
  std::vector<std::string> LegendsOnScreen() {
    test::RecordingPaintContext dc;
    w.OnPaint(dc);
    std::vector<std::string> out;
    bool past = false;
    for (const std::string& op : dc.ops) {
      if (op.rfind("text ", 0) != 0) continue;
      const std::string text = op.substr(op.find('\'') + 1, op.size() - op.find('\'') - 2);
      if (past && text != kPlotMeasuredLegend && !text.empty() && text[0] >= '1' && text[0] <= '9') out.push_back(text);
      if (text == kPlotComputedLegend) past = true;
    }
    return out;
  }

  // The picture "Сохранить рисунок…" writes.
  QImage SavedPicture(const std::string& name) {
    const std::string path = dir.In(name);
    seam.AnswerFileDialog(path);
    w.SendCommand(ID_SAVE_PICTURE);
    QImage saved;
    EXPECT_TRUE(saved.load(QString::fromStdString(path), "PNG")) << path;
    return saved.convertToFormat(QImage::Format_RGB32);
  }

  // The plot painted afresh with `legends` given to the compared curves, on a
  // screen of device pixel ratio `ratio`.
  QImage PlotWithLegends(const std::vector<std::string>& legends, double ratio = 1) {
    std::vector<PlotLine> lines;
    PlotOverlay o = w.Overlay(lines);
    EXPECT_EQ(lines.size(), legends.size());
    for (size_t k = 0; k < lines.size() && k < legends.size(); ++k) lines[k].legend = legends[k].c_str();
    o.lines = lines;
    QImage image(static_cast<int>(w.m_cx * ratio), static_cast<int>(w.m_cy * ratio), QImage::Format_RGB32);
    image.setDevicePixelRatio(ratio);
    image.fill(Qt::white);
    QPainter painter(&image);
    {
      QtPaintContext dc(painter);
      PaintPlot(dc, w.m_plotPoints, w.m_cx, w.m_cy, w.m_fontHeight, w.m_showCoordinates != 0, w.m_showNumbers != 0, o);
    }
    painter.end();
    return image;
  }
};

TEST_F(CompareWindow, OnlyWithAMeasurement) {
  EXPECT_FALSE(Item(w, kCompare)->isEnabled());
  Load();
  EXPECT_TRUE(Item(w, kCompare)->isEnabled());
}

TEST_F(CompareWindow, OneTableRowPerModelWithItsCheckBox) {
  Load();
  Compare([&](CCompareDlg& d) {
    EXPECT_EQ(qobject_cast<QLineEdit*>(d.GetDlgItem(IDC_CMP_FROM))->text().toStdString(), "250");
    EXPECT_FALSE(d.GetDlgItem(IDC_CMP_EXPORT)->isEnabled());
    ASSERT_NE(d.Table(), nullptr);
    EXPECT_EQ(d.Table()->rowCount(), 0);
    d.SendCommand(IDC_CMP_RUN);
    ASSERT_TRUE(d.m_results);
    QTableWidget& t = *d.Table();
    ASSERT_EQ(t.rowCount(), 3);  // no row without a model
    ASSERT_EQ(t.columnCount(), kCompareColumns);
    const auto cell = [&](int row, CompareColumn c) { return t.item(row, static_cast<int>(c))->text().toStdString(); };
    const std::vector<std::vector<std::string>> want = {
        {"1", "ECLOUD", "3", "0.01", "—", "-700.0", "0", "500", "1.500", "—", "—", "—", "0"},
        {"2", "модель Вогана", "3", "0.01", "—", "-650.0", "50.0", "500", "1.500", "—", "—", "—", "0"},
        {"3", "теория + постоянный фон", "4", "0.02", "—", "-600.0", "100.0", "500", "1.500", "—", "—", "—", "3"},
    };
    for (int row = 0; row < 3; ++row) {
      for (int c = 0; c < kCompareColumns; ++c)
        EXPECT_EQ(cell(row, static_cast<CompareColumn>(c)), want[row][c]) << row << "," << c;
      // The check box shares the rank's cell: one line per model, no number twice.
      EXPECT_TRUE(t.item(row, 0)->flags() & Qt::ItemIsUserCheckable);
      EXPECT_EQ(t.item(row, 0)->checkState(), Qt::Checked);
    }
    EXPECT_TRUE(d.GetDlgItem(IDC_CMP_EXPORT)->isEnabled());
    QApplication::processEvents();
    ASSERT_EQ(w.m_compared.size(), 3u);
    EXPECT_GT(CountColour(w, PictureCurveColor(0)), 0);
    EXPECT_GT(CountColour(w, PictureCurveColor(1)), 0);
    // The first row switched off by its box: its curve goes, the others stay.
    t.item(0, 0)->setCheckState(Qt::Unchecked);
    QApplication::processEvents();
    ASSERT_EQ(w.m_compared.size(), 2u);
    EXPECT_EQ(CountColour(w, PictureCurveColor(0)), 0);
    EXPECT_GT(CountColour(w, PictureCurveColor(1)), 0);
  });
  // Removing the measurement removes the compared curves with it.
  Item(w, "Убрать измерения")->trigger();
  EXPECT_TRUE(w.m_compared.empty());
  EXPECT_FALSE(w.m_comparison);
}

// The fault: legends built at run time were converted through a cache of
// literals keyed by address, so a switched row drew another row's name.
TEST_F(CompareWindow, EveryLegendStaysRightThroughRowSwitches) {
  Load();
  const std::vector<std::string> names = {"1. ECLOUD", "2. модель Вогана", "3. теория + постоянный фон"};
  const std::vector<std::vector<int>> steps = {{1, 1, 1}, {0, 1, 1}, {0, 0, 1}, {1, 0, 1}, {1, 1, 0}, {0, 1, 0}, {1, 1, 1}};
  Compare([&](CCompareDlg& d) {
    d.SendCommand(IDC_CMP_RUN);
    for (size_t s = 0; s < steps.size(); ++s) {
      SCOPED_TRACE(testing::Message() << "step " << s);
      for (int k = 0; k < 3; ++k) d.ShowRow(k, steps[s][k] != 0);
      QApplication::processEvents();
      std::vector<std::string> want;
      for (int k = 0; k < 3; ++k)
        if (steps[s][k]) want.push_back(names[k]);
      EXPECT_EQ(LegendsOnScreen(), want);
      EXPECT_EQ(w.ClientWidget()->grab().toImage().convertToFormat(QImage::Format_RGB32),
                PlotWithLegends(want, w.ClientWidget()->devicePixelRatioF()));
      EXPECT_EQ(SavedPicture("plot" + std::to_string(s) + ".png"), PlotWithLegends(want));
    }
  });
}

// The comparison's own picture, as compare --plot draws it: the points, the
// rows switched on in the colours the graph window gives them, the chosen
// row's residuals in the strip; "Сохранить рисунок…" writes what is shown.
TEST_F(CompareWindow, ThePictureHoldsTheRowsSwitchedOnAndIsSavedAsShown) {
  Load();
  const curves::MeasuredCurve measured = *w.m_measured;
  Compare([&](CCompareDlg& d) {
    EXPECT_FALSE(d.GetDlgItem(IDC_CMP_SAVE_PICTURE)->isEnabled());
    d.SendCommand(IDC_CMP_RUN);
    EXPECT_TRUE(d.GetDlgItem(IDC_CMP_SAVE_PICTURE)->isEnabled());
    d.ShowRow(1, false);
    d.ChooseRow(2);
    QApplication::processEvents();
    const FitsPicture& p = d.Picture();
    std::vector<std::string> legends;
    for (const PictureCurve& c : p.curves) legends.push_back(c.legend);
    EXPECT_EQ(legends, (std::vector<std::string>{"1. ECLOUD", "3. теория + постоянный фон"}));
    // The chosen row's residuals at the 16 points from 250 to 1000 eV.
    const fit::ModelFitResult& theory = (*d.m_results)[2];
    ASSERT_EQ(p.residualEnergy.size(), 16u);
    models::YieldValue y{};
    theory.curve.Many(&p.residualEnergy[5], &y, 1);
    EXPECT_EQ(p.residualEnergy[5], measured.energy[8]);
    EXPECT_EQ(p.residual[5], y.total - measured.yield[8]);

    const std::string path = dir.In("comparison.png");
    seam.AnswerFileDialog(path);
    d.SendCommand(IDC_CMP_SAVE_PICTURE);
    ASSERT_EQ(seam.asked.back().kind, ScriptedSeam::Asked::Kind::FileDialog);
    EXPECT_TRUE(seam.asked.back().file.overwritePrompt);
    QImage saved;
    ASSERT_TRUE(saved.load(QString::fromStdString(path), "PNG")) << path;
    saved = saved.convertToFormat(QImage::Format_RGB32);
    QWidget* pane = d.PicturePane();
    ASSERT_NE(pane, nullptr);
    EXPECT_EQ(saved.size(), pane->size() * pane->devicePixelRatio());
    EXPECT_EQ(saved, pane->grab().toImage().convertToFormat(QImage::Format_RGB32));
    const int strip = saved.height() - saved.height() / kPlotResidualShare;
    EXPECT_GT(CountColour(saved, kPlotMeasuredColor, 0, strip), 30);  // the crosses, partly under the curves
    EXPECT_GT(CountColour(saved, PictureCurveColor(0), 0, strip), 50);
    EXPECT_EQ(CountColour(saved, PictureCurveColor(1)), 0);  // switched off: no curve, no legend
    EXPECT_GT(CountColour(saved, PictureCurveColor(2), 0, strip), 50);
    EXPECT_GT(CountColour(saved, kPlotMeasuredColor, strip), 16 * 3);  // the residuals' stems and crosses
    // The same colour for the same row on the graph window's plot.
    EXPECT_GT(CountColour(w, PictureCurveColor(2)), 50);
    EXPECT_EQ(CountColour(w, PictureCurveColor(1)), 0);

    // The chosen row switched off: the strip shows the best row switched on.
    d.ShowRow(2, false);
    EXPECT_EQ(d.Picture().curves.size(), 1u);
    ASSERT_EQ(d.Picture().residualEnergy.size(), 16u);
    (*d.m_results)[0].curve.Many(&d.Picture().residualEnergy[5], &y, 1);
    EXPECT_EQ(d.Picture().residual[5], y.total - measured.yield[8]);

    // A file that cannot be written is told in Russian, and nothing else is asked.
    seam.AnswerFileDialog(dir.In("no such folder/comparison.png"));
    d.SendCommand(IDC_CMP_SAVE_PICTURE);
    ASSERT_EQ(seam.MessageBoxes().size(), 1u);
    EXPECT_EQ(seam.MessageBoxes()[0].text.rfind("Невозможно записать файл ", 0), 0u) << seam.MessageBoxes()[0].text;
  });
}

TEST_F(CompareWindow, TheChosenRowInFull) {
  Load();
  Compare([&](CCompareDlg& d) {
    d.SendCommand(IDC_CMP_RUN);
    auto* details = qobject_cast<QLabel*>(d.GetDlgItem(IDC_CMP_DETAILS));
    ASSERT_NE(details, nullptr);
    EXPECT_EQ(details->text().toStdString().rfind("1. ECLOUD: точек 16", 0), 0u) << details->text().toStdString();
    d.Table()->setCurrentCell(2, 3);  // a click on the theory's row
    QApplication::processEvents();
    EXPECT_EQ(d.m_row, 2);
    const std::string text = details->text().toStdString();
    for (const char* part : {"3. теория + постоянный фон", "W − Ef = 0.25", "— на границе",
                             "доля истинно вторичных при Epmax: 87.3 %", "шагов интегрирования: 100",
                             "Предупреждения (3):", "Параметр W − Ef упёрся в границу",
                             "Определимость: данные определяют 2 из 3 комбинаций параметров (параметров на границе, которые здесь не "
                             "учтены: 1; сингулярные числа 1.5, 0.6, 1e-07)",
                             "не определена комбинация вдоль dEo:dφ = 1:0.3\n",
                             "Работа выхода W − Ef = 0.250 эВ меньше 1 эВ", "Подбор не сошёлся"}) {
      EXPECT_NE(text.find(part), std::string::npos) << part << "\n" << text;
    }
    EXPECT_TRUE(details->textInteractionFlags() & Qt::TextSelectableByMouse);
  });
}

// Every warning a fit carries is in the row's list, each in the window's
// words: one of every kind, rendered from its own figures.
TEST(CompareWarnings, NoneIsDroppedOrLeftInEnglish) {
  fit::ModelFitResult r = Canned(models::ModelKind::Vaughan, {1.6, 450, 12.5, 1}, "Vaughan", -650);
  r.warnings.clear();
  for (int k = 0; k <= static_cast<int>(fit::WarningKind::PeakFloor); ++k) {
    fit::Warning w{static_cast<fit::WarningKind>(k), {"E0", "dmax"}, {0.5, 1, 2, 3, 4, 5, 6}};
    if (w.kind == fit::WarningKind::Drift) w.names = {"the coefficients deviate", "Коэффициенты отклоняются"};
    r.warnings.push_back(w);
  }
  const std::vector<std::string> shown = CCompareDlg::WarningsRu(r);
  ASSERT_EQ(shown.size(), r.warnings.size());
  for (size_t k = 0; k < shown.size(); ++k) {
    SCOPED_TRACE(fit::English(r.warnings[k]));
    EXPECT_EQ(shown[k], fit::Russian(r.warnings[k]));
    // Cyrillic from its first letter: no sentence in the command's words.
    const size_t letter = shown[k].find_first_not_of("EWdmax0123456789 ");
    ASSERT_NE(letter, std::string::npos);
    EXPECT_TRUE(static_cast<unsigned char>(shown[k][letter]) == 0xD0 || static_cast<unsigned char>(shown[k][letter]) == 0xD1)
        << shown[k];
  }
}

// RMS, reduced chi2 and Fil's deviation to three significant digits, in
// plain digits up to a million: a large RMS reads 1230, not 1.23e+03.
TEST(CompareCells, FiguresInThreeSignificantDigits) {
  const struct {
    double value;
    const char* text;
  } rows[] = {{0.01, "0.01"}, {0.0123456, "0.0123"}, {1234.5, "1230"}, {98765, "98800"}, {3.6e-6, "3.6e-06"}, {2.5e6, "2.5e+06"}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.text);
    std::vector<fit::ModelFitResult> results = {Canned(models::ModelKind::Vaughan, {1.6, 450, 12.5, 1}, "Vaughan", -650)};
    fit::ModelFitResult& r = results[0];
    r.engine.rms = row.value;
    r.engine.reducedChi2 = row.value;
    r.residualStdE1ToEpmax = row.value;
    for (CompareColumn c : {CompareColumn::Rms, CompareColumn::ReducedChi2, CompareColumn::FilDeviation})
      EXPECT_EQ(CCompareDlg::CellText(results, 0, c), row.text);
    const std::string details = CCompareDlg::DetailsText(results, 0);
    EXPECT_NE(details.find("СКО " + std::string(row.text) + ", AIC -650.0, χ²/ст. св. " + row.text), std::string::npos)
        << details;
  }
}

TEST_F(CompareWindow, TheComparisonComesBackWithTheWindow) {
  Load();
  Compare([&](CCompareDlg& d) {
    d.SendCommand(IDC_CMP_RUN);
    d.ShowRow(1, false);
  });
  const std::optional<CGraphDlg::KeptMeasurement> kept = w.Kept();
  ASSERT_TRUE(kept && kept->comparison);
  w.DestroyWindow();

  CGraphDlg again(nullptr);
  again.m_kept = kept;
  again.Create();
  ASSERT_EQ(again.m_compared.size(), 2u);
  EXPECT_EQ(again.m_compared[1].legend, "3. теория + постоянный фон");
  // And the dialog shows the same table, its second row still off.
  bool opened = false;
  seam.AnswerDialog([&](CDialog& d) {
    auto& dlg = dynamic_cast<CCompareDlg&>(d);
    opened = true;
    EXPECT_EQ(dlg.Table()->rowCount(), 3);
    EXPECT_EQ(dlg.Table()->item(1, 0)->checkState(), Qt::Unchecked);
    EXPECT_TRUE(dlg.GetDlgItem(IDC_CMP_EXPORT)->isEnabled());
    return IDCANCEL;
  });
  again.SendCommand(ID_COMPARE);
  EXPECT_TRUE(opened);
  again.DestroyWindow();
  w.Create();
}

TEST_F(CompareWindow, SolidByEveryNameOrRefused) {
  Load();
  Compare([&](CCompareDlg& d) {
    auto* solid = qobject_cast<QLineEdit*>(d.GetDlgItem(IDC_CMP_SOLID));
    solid->setText("Xe");
    d.SendCommand(IDC_CMP_RUN);
    EXPECT_FALSE(d.m_results);
    ASSERT_EQ(seam.MessageBoxes().size(), 1u);
    EXPECT_EQ(seam.MessageBoxes()[0].text.rfind("Вещество «Xe» не найдено; известны Cu (медь), Ag (серебро)", 0), 0u)
        << seam.MessageBoxes()[0].text;
    for (const char* name : {"copper", "медь", "Медь", "CU"}) {
      solidAsked = nullptr;
      solid->setText(QString::fromUtf8(name));
      d.SendCommand(IDC_CMP_RUN);
      EXPECT_EQ(solidAsked, models::FindSolid("Cu")) << name;
    }
    solid->setText(QString::fromUtf8("серебро"));
    d.SendCommand(IDC_CMP_RUN);
    EXPECT_EQ(solidAsked, models::FindSolid("Ag"));
  });
}

std::vector<double> MatVector(mat_t* mat, const char* name) {
  matvar_t* v = Mat_VarRead(mat, name);
  EXPECT_NE(v, nullptr) << name;
  if (v == nullptr) return {};
  const double* d = static_cast<const double*>(v->data);
  std::vector<double> out(d, d + v->nbytes / sizeof(double));
  Mat_VarFree(v);
  return out;
}

// The filter chosen decides the format, whatever the name ends in.
TEST_F(CompareWindow, ExportWritesTheChosenFormatOverTheEnergiesAsked) {
  Load();
  const models::VaughanParams vaughan{1.6, 450, 12.5, 1};
  const std::string pyecloud = dir.In("vaughan.txt"), cst = dir.In("vaughan table"), vsim = dir.In("v.vsim");
  Compare([&](CCompareDlg& d) {
    EXPECT_EQ(qobject_cast<QLineEdit*>(d.GetDlgItem(IDC_CMP_EXPORT_FROM))->text().toStdString(), "0");
    EXPECT_EQ(qobject_cast<QLineEdit*>(d.GetDlgItem(IDC_CMP_EXPORT_TO))->text().toStdString(), "2000");
    EXPECT_EQ(qobject_cast<QLineEdit*>(d.GetDlgItem(IDC_CMP_EXPORT_STEP))->text().toStdString(), "1");
    d.SendCommand(IDC_CMP_RUN);
    d.ChooseRow(1);
    seam.AnswerFileDialog(pyecloud, 2);  // "PyECLOUD (*.mat)"
    d.SendCommand(IDC_CMP_EXPORT);
    seam.AnswerFileDialog(cst, 0);  // "Таблица CST (*.txt)"
    qobject_cast<QLineEdit*>(d.GetDlgItem(IDC_CMP_EXPORT_FROM))->setText("100");
    qobject_cast<QLineEdit*>(d.GetDlgItem(IDC_CMP_EXPORT_TO))->setText("300");
    qobject_cast<QLineEdit*>(d.GetDlgItem(IDC_CMP_EXPORT_STEP))->setText("0.5");
    d.SendCommand(IDC_CMP_EXPORT);
    seam.AnswerFileDialog(vsim);  // no filter known: the suffix decides
    d.SendCommand(IDC_CMP_EXPORT);
    // A grid the writers cannot take is refused before any file is asked for.
    qobject_cast<QLineEdit*>(d.GetDlgItem(IDC_CMP_EXPORT_STEP))->setText("0");
    const size_t asked = seam.asked.size();
    d.SendCommand(IDC_CMP_EXPORT);
    ASSERT_EQ(seam.MessageBoxes().size(), 1u);
    EXPECT_EQ(seam.MessageBoxes()[0].text.rfind("Энергии экспорта не годятся: ", 0), 0u);
    EXPECT_EQ(seam.asked.size(), asked + 1);  // the box only
    // The theory has no value at 0 eV: its row is refused from there.
    qobject_cast<QLineEdit*>(d.GetDlgItem(IDC_CMP_EXPORT_FROM))->setText("0");
    qobject_cast<QLineEdit*>(d.GetDlgItem(IDC_CMP_EXPORT_STEP))->setText("1");
    d.ChooseRow(2);
    d.SendCommand(IDC_CMP_EXPORT);
    ASSERT_EQ(seam.MessageBoxes().size(), 2u);
    EXPECT_EQ(seam.MessageBoxes()[1].text, "У теории нет значения при 0 эВ: начните экспорт выше нуля, например с 1 эВ.");
    EXPECT_EQ(seam.asked.size(), asked + 2);
  });

  mat_t* mat = Mat_Open(pyecloud.c_str(), MAT_ACC_RDONLY);
  ASSERT_NE(mat, nullptr) << "libmatio cannot read " << pyecloud;
  const std::vector<double> E = MatVector(mat, "energy_eV"), t = MatVector(mat, "sey_true");
  Mat_Close(mat);
  ASSERT_EQ(E.size(), 2001u);  // 0..2000 eV in 1 eV steps
  EXPECT_EQ(E[500], 500.0);
  EXPECT_EQ(t[500], models::VaughanYield(vaughan, 500));

  const curves::MeasuredCurve c = curves::ReadCurveFile(cst);
  ASSERT_EQ(c.energy.size(), 401u);  // 100..300 eV in 0.5 eV steps
  EXPECT_EQ(c.energy[1], 100.5);
  EXPECT_EQ(c.yield[200], models::VaughanYield(vaughan, 200));

  std::ifstream in(vsim);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_FALSE(text.empty());
  EXPECT_EQ(CCompareDlg::FormatForPath("a.MAT"), models::ExportFormat::Pyecloud);
  EXPECT_EQ(CCompareDlg::FormatForPath("a.vsim"), models::ExportFormat::Vsim);
  EXPECT_EQ(CCompareDlg::FormatForPath("a.txt"), models::ExportFormat::CstTable);
}

// Qt's own file dialog: the filter chosen gives a name typed without a
// suffix its suffix, and is reported.
TEST(CompareExportDialog, TheChosenFilterGivesItsSuffixAndIsReported) {
  testing_support::TempDir dir{"zelvor filter "};
  CFileDialog fd(false, "txt", "*.txt", OFN_OVERWRITEPROMPT,
                 Cp1251Literal("Таблица CST (*.txt)|*.txt|VSim (*.vsim)|*.vsim|PyECLOUD (*.mat)|*.mat|"
                               "EEmiLib (*.csv)|*.csv||"));
  bool driven = false;
  QTimer::singleShot(0, [&] {
    auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
    ASSERT_NE(dialog, nullptr);
    const QStringList filters = dialog->nameFilters();
    ASSERT_EQ(filters.size(), 4);
    dialog->selectNameFilter(filters[2]);
    Q_EMIT dialog->filterSelected(filters[2]);  // as the user's pick in the list does
    dialog->setDirectory(QString::fromStdString(dir.In("")));
    dialog->selectFile(QStringLiteral("curve"));
    driven = true;
    QMetaObject::invokeMethod(dialog, "accept");
  });
  ASSERT_EQ(fd.DoModal(), IDOK);
  EXPECT_TRUE(driven);
  EXPECT_EQ(fd.GetFilterIndex(), 2);
  EXPECT_EQ(fd.GetPathName(), dir.In("curve.mat"));
}

}  // namespace
}  // namespace zelvor
