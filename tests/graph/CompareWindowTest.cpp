// "Сравнить модели…" in the graph window, driven headless: the comparison's
// table, every fitted curve on the plot in its own colour and switched by its
// row, and "Экспорт кривой…" writing the chosen row's curve.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QWidget>
#include <string>
#include <vector>

#include "curves/MeasuredCurve.h"
#include "graph/CompareDialog.h"
#include "graph/Graph.h"
#include "graph/Plot.h"
#include "models/Solids.h"
#include "models/Yield.h"
#include "platform/testing/ScriptedSeam.h"
#include "tests/graph/WindowSupport.h"
#include "tests/support/TempDir.h"

namespace zelvor {
namespace {

constexpr const char* kCompare = "Сравнить модели…";
// The first two rows' colours on the plot.
constexpr Color kRow1{0, 0, 200}, kRow2{200, 100, 0};

// Matches the item's whole visible text, so the ellipsis has to be the single character the menu
// uses, not three dots. A miss is recorded as a test failure and gives null.
QAction* Item(CGraphDlg& w, const char* text) {
  for (QAction* a : w.ContextMenu()->actions())
    if (a->text() == QString::fromUtf8(text)) return a;
  ADD_FAILURE() << "no item " << text;
  return nullptr;
}

// Counts the pixels of the window's client area that have exactly this colour. Blended edge pixels
// don't count, so the tests ask only for more than zero or for none. The image is brought to RGB32
// first so that its opaque pixels compare equal to qRgb values.
int CountColour(const CDialog& d, Color c) {
  const QImage image = d.ClientWidget()->grab().toImage().convertToFormat(QImage::Format_RGB32);
  const QRgb want = qRgb(c.red, c.green, c.blue);
  int n = 0;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) n += image.pixel(x, y) == want;
  return n;
}

// Two fits, as a comparison ranks them, without running the fits.
fit::ModelFitResult Canned(models::ModelKind kind, std::vector<double> values, const char* label, double aic) {
  // The range 250 to 1000 matters later: exporting a row writes one point per eV across it, which
  // gives the 751 points the export test expects.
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
  // These two numbers reappear in the table as "δmax 1.500 при 500 эВ". Both canned rows carry
  // them, whatever their model's own values are.
  r.characteristics = curves::Characteristics{1.5, 500, false, std::nullopt, std::nullopt, 0, std::nullopt, std::nullopt};
  return r;
}

// Members are destroyed in reverse order, so the window goes first, while the seam that answers
// its dialogs and the directory with its files still exist.
class CompareWindow : public testing::Test {
 protected:
  ScriptedSeam seam;
  ScopedSeam use{seam};
  testing_support::TempDir dir{"zelvor compare 'q\" "};
  CGraphDlg w{nullptr};
  const models::Solid* solidAsked = nullptr;

  void SetUp() override {
    w.Create();
    testing_support::SetClientSize(w, QSize(500, 360));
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

  // Runs the comparison dialog through the seam and calls `inside` while it is open. The checks in
  // `inside` can therefore see the dialog and the graph window react to each other.
  void Compare(const std::function<void(CCompareDlg&)>& inside) {
    bool opened = false;
    seam.AnswerDialog([&](CDialog& d) {
      opened = true;
      auto& dlg = dynamic_cast<CCompareDlg&>(d);
      // Replaces the real fitting with two canned rows, ECLOUD first. The request must say 250 to
      // 1000 even though the loaded measurement starts at 100.
      dlg.m_comparer = [this](const curves::MeasuredCurve&, const fit::CompareRequest& r) {
        EXPECT_EQ(r.from, 250.0);
        EXPECT_EQ(r.to, 1000.0);
        solidAsked = r.solid;
        return std::optional<std::vector<fit::ModelFitResult>>(
            std::vector<fit::ModelFitResult>{Canned(models::ModelKind::Ecloud, {1.5, 500, 0.5}, "ECLOUD", -700),
                                             Canned(models::ModelKind::Vaughan, {1.6, 450, 12.5, 1}, "Vaughan", -650)});
      };
      dlg.Window()->show();
      QApplication::processEvents();
      inside(dlg);
      return IDCANCEL;
    });
    Item(w, kCompare)->trigger();
    EXPECT_TRUE(opened);
  }
};

TEST_F(CompareWindow, OnlyWithAMeasurement) {
  EXPECT_FALSE(Item(w, kCompare)->isEnabled());
  Load();
  EXPECT_TRUE(Item(w, kCompare)->isEnabled());
}

TEST_F(CompareWindow, TableCurvesAndSwitches) {
  Load();
  Compare([&](CCompareDlg& d) {
    EXPECT_EQ(qobject_cast<QLineEdit*>(d.GetDlgItem(IDC_CMP_FROM))->text().toStdString(), "250");
    EXPECT_FALSE(d.GetDlgItem(IDC_CMP_EXPORT)->isEnabled());
    d.SendCommand(IDC_CMP_RUN);
    ASSERT_TRUE(d.m_results);
    const std::string table = qobject_cast<QLabel*>(d.GetDlgItem(IDC_CMP_TABLE))->text().toStdString();
    // rfind with position 0 can only match at the very start, so this is a "starts with" check;
    // the rest of the second row is left open.
    EXPECT_EQ(table.rfind("1. ECLOUD: параметров 3, СКО 0.01, AIC -700.0, δmax 1.500 при 500 эВ\n2. Vaughan", 0), 0u)
        << table;
    EXPECT_TRUE(d.GetDlgItem(IDC_CMP_EXPORT)->isEnabled());
    // Lets the pending repaint happen before the pixels are counted.
    QApplication::processEvents();
    ASSERT_EQ(w.m_compared.size(), 2u);
    EXPECT_EQ(w.m_compared[0].legend, "1. ECLOUD");
    EXPECT_GT(CountColour(w, kRow1), 0);
    EXPECT_GT(CountColour(w, kRow2), 0);
    // The first row switched off: its curve goes, the second stays.
    qobject_cast<QCheckBox*>(d.GetDlgItem(IDC_CMP_SHOW))->click();
    QApplication::processEvents();
    // The remaining curve moves to index 0 but keeps the number of its table row in the legend,
    // "2.", so it still points at the right line.
    ASSERT_EQ(w.m_compared.size(), 1u);
    EXPECT_EQ(w.m_compared[0].legend, "2. Vaughan");
    EXPECT_EQ(CountColour(w, kRow1), 0);
  });
  // Removing the measurement removes the compared curves with it.
  Item(w, "Убрать измерения")->trigger();
  EXPECT_TRUE(w.m_compared.empty());
}

TEST_F(CompareWindow, SolidAddsItsConstantsOrIsRefused) {
  Load();
  Compare([&](CCompareDlg& d) {
    qobject_cast<QLineEdit*>(d.GetDlgItem(IDC_CMP_SOLID))->setText("Xe");
    d.SendCommand(IDC_CMP_RUN);
    EXPECT_FALSE(d.m_results);
    ASSERT_EQ(seam.MessageBoxes().size(), 1u);
    EXPECT_EQ(seam.MessageBoxes()[0].text.rfind("Вещество «Xe» не найдено; известны Cu, Ag", 0), 0u);
    qobject_cast<QLineEdit*>(d.GetDlgItem(IDC_CMP_SOLID))->setText("copper");
    d.SendCommand(IDC_CMP_RUN);
    // Compares addresses, not contents: "copper" has to lead to the same record that "Cu" does.
    EXPECT_EQ(solidAsked, models::FindSolid("Cu"));
  });
}

// Row numbers are counted from 1, so with two results 3 is refused with a message. The second
// attempt then names row 2.
TEST_F(CompareWindow, ExportWritesTheChosenRow) {
  Load();
  const std::string out = dir.In("vaughan.csv");
  Compare([&](CCompareDlg& d) {
    d.SendCommand(IDC_CMP_RUN);
    qobject_cast<QLineEdit*>(d.GetDlgItem(IDC_CMP_ROW))->setText("3");
    d.SendCommand(IDC_CMP_EXPORT);
    ASSERT_EQ(seam.MessageBoxes().size(), 1u);
    EXPECT_EQ(seam.MessageBoxes()[0].text, "Номер строки должен быть от 1 до 2.");
    qobject_cast<QLineEdit*>(d.GetDlgItem(IDC_CMP_ROW))->setText("2");
    seam.AnswerFileDialog(out);
    d.SendCommand(IDC_CMP_EXPORT);
  });
  const curves::MeasuredCurve c = curves::ReadCurveFile(out);
  ASSERT_EQ(c.energy.size(), 751u);  // 250..1000 eV in 1 eV steps
  // Index 250 is 250 + 250 = 500 eV. The expected value uses the second row's parameters, so
  // exporting the first row would fail here. Exact equality also requires the file to keep enough
  // digits to read the same number back.
  EXPECT_EQ(c.yield[250], models::VaughanYield({1.6, 450, 12.5, 1}, 500));
  // The upper-case extension shows that case is ignored when the format is chosen.
  EXPECT_EQ(CCompareDlg::FormatForPath("a.MAT"), models::ExportFormat::Pyecloud);
  EXPECT_EQ(CCompareDlg::FormatForPath("a.vsim"), models::ExportFormat::Vsim);
  EXPECT_EQ(CCompareDlg::FormatForPath("a.txt"), models::ExportFormat::CstTable);
}

}  // namespace
}  // namespace zelvor
