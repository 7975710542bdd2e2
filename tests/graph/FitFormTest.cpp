// "Перенести в форму": a fit made in the graph window writes its values into
// the main form's fields; the reports change only with the next calculation.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <filesystem>
#include <fstream>
#include <string>

#include "app/ZelvorDlg.h"
#include "graph/FitDialog.h"
#include "graph/Graph.h"
#include "platform/testing/ScriptedSeam.h"
#include "resources/ResourceIds.h"
#include "tests/support/TempDir.h"

namespace zelvor {
namespace {

namespace fs = std::filesystem;

class FitForm : public testing::Test {
 protected:
  ScriptedSeam seam;
  ScopedSeam use{seam};
  testing_support::TempDir dir{"zelvor fit form 'q\" "};
  CZelvorDlg form;
  std::string curve;

  void SetUp() override {
    curve = dir.Write("m.csv", "100,0.4\n200,1.2\n300,0.9\n400,0.7\n500,0.6\n");
    form.Create();
  }
  void TearDown() override {
    form.DestroyWindow();
  }

  std::string Box(int id) { return qobject_cast<QLineEdit*>(form.GetDlgItem(id))->text().toStdString(); }

  static float EmissionParams::*Member(int id) {
    switch (id) {
      case IDC_W: return &EmissionParams::m_W;
      case IDC_EF: return &EmissionParams::m_Ef;
      case IDC_PHASE: return &EmissionParams::m_phase;
      default: return &EmissionParams::m_Eo;
    }
  }

  // Opens the graph window, loads the measurement, lets the fit dialog find
  // `fitted` and, with `transfer`, presses "Перенести в форму".
  void FitInGraphWindow(const fit::FitResult& fitted, bool transfer) {
    bool fitOpened = false;
    seam.AnswerDialog([&](CDialog& d) {
      auto& g = dynamic_cast<CGraphDlg&>(d);
      seam.AnswerFileDialog(curve);
      Item(g, "Загрузить измерения…")->trigger();
      seam.AnswerDialog([&](CDialog& fd) {
        auto& f = dynamic_cast<CFitDlg&>(fd);
        fitOpened = true;
        f.m_fitter = [&](const curves::MeasuredCurve&, const EmissionParams&, const fit::FitOptions&) {
          return std::optional<fit::FitResult>(fitted);
        };
        f.SendCommand(IDC_FIT_RUN);
        if (transfer) qobject_cast<QPushButton*>(f.GetDlgItem(IDC_FIT_TRANSFER))->click();
        return IDCANCEL;
      });
      Item(g, "Подобрать параметры…")->trigger();
      EXPECT_TRUE(g.m_fit);
      return IDCANCEL;
    });
    form.SendCommand(IDC_GRAPH);
    ASSERT_TRUE(fitOpened);
  }

  // A fit of all four to `values`, transferred.
  void TransferFit(const EmissionParams& values) {
    fit::FitResult fitted;
    fitted.params = values;
    fitted.free = {fit::Param::W, fit::Param::Ef, fit::Param::phase, fit::Param::Eo};
    fitted.points = 5;
    fitted.from = 100;
    fitted.to = 500;
    fitted.converged = true;
    FitInGraphWindow(fitted, true);
  }

  static QAction* Item(CGraphDlg& g, const char* text) {
    for (QAction* a : g.ContextMenu()->actions())
      if (a->text() == QString::fromUtf8(text)) return a;
    ADD_FAILURE() << "no item " << text;
    return nullptr;
  }
};

TEST_F(FitForm, TransferWritesTheFittedValuesIntoTheFieldsAndLeavesTheReports) {
  form.SendCommand(IDC_CALC);
  ASSERT_EQ(form.m_points.size(), 20u);
  // Typed into a box but never read in: the transfer shows the members, as
  // every show exchange does.
  qobject_cast<QLineEdit*>(form.GetDlgItem(IDC_N))->setText("7");
  const std::string screen = form.m_screenReport, file = form.m_fileReport;
  const std::vector<ResultPoint> points = form.m_points;

  fit::FitResult fitted;
  fitted.params = form;  // the form's record with four new values
  fitted.params.m_W = 13.5f;
  fitted.params.m_Ef = 8.2512345f;  // more digits than the field's six
  fitted.params.m_phase = 9.0f;
  fitted.params.m_Eo = 70.0f;
  fitted.free = {fit::Param::W, fit::Param::Ef, fit::Param::phase, fit::Param::Eo};
  fitted.points = 5;
  fitted.from = 100;
  fitted.to = 500;
  fitted.converged = true;

  bool graphOpened = false, fitOpened = false;
  seam.AnswerDialog([&](CDialog& d) {
    auto& g = dynamic_cast<CGraphDlg&>(d);
    graphOpened = true;
    // The window knows the parameters its points were calculated with.
    EXPECT_EQ(g.m_params.m_W, form.m_W);
    EXPECT_EQ(g.m_params.m_iterations, form.m_iterations);
    seam.AnswerFileDialog(curve);
    Item(g, "Загрузить измерения…")->trigger();
    EXPECT_TRUE(g.m_measured);

    seam.AnswerDialog([&](CDialog& fd) {
      auto& f = dynamic_cast<CFitDlg&>(fd);
      fitOpened = true;
      f.m_fitter = [&](const curves::MeasuredCurve&, const EmissionParams& start, const fit::FitOptions&) {
        EXPECT_EQ(start.m_W, form.m_W);  // the fit starts from the form's values
        return std::optional<fit::FitResult>(fitted);
      };
      EXPECT_FALSE(f.GetDlgItem(IDC_FIT_TRANSFER)->isEnabled());
      f.SendCommand(IDC_FIT_RUN);
      EXPECT_TRUE(f.GetDlgItem(IDC_FIT_TRANSFER)->isEnabled());
      qobject_cast<QPushButton*>(f.GetDlgItem(IDC_FIT_TRANSFER))->click();

      // The form shows the values at once, while the windows are still open.
      EXPECT_EQ(Box(IDC_W), "13.5");
      EXPECT_EQ(Box(IDC_EF), "8.251234");  // the shortest text of that float
      EXPECT_EQ(Box(IDC_PHASE), "9");
      EXPECT_EQ(Box(IDC_EO), "70");
      EXPECT_EQ(Box(IDC_N), "20");
      EXPECT_EQ(form.m_screenReport, screen);
      return IDCANCEL;
    });
    Item(g, "Подобрать параметры…")->trigger();
    return IDCANCEL;
  });
  form.SendCommand(IDC_GRAPH);
  ASSERT_TRUE(graphOpened);
  ASSERT_TRUE(fitOpened);

  EXPECT_EQ(form.m_W, 13.5f);
  EXPECT_EQ(form.m_Ef, 8.2512345f);
  EXPECT_EQ(form.m_phase, 9.0f);
  EXPECT_EQ(form.m_Eo, 70.0f);
  EXPECT_EQ(Box(IDC_W), "13.5");
  EXPECT_EQ(Box(IDC_EO), "70");
  EXPECT_EQ(form.m_screenReport, screen);
  EXPECT_EQ(form.m_fileReport, file);
  ASSERT_EQ(form.m_points.size(), points.size());
  for (size_t i = 0; i < points.size(); ++i) EXPECT_EQ(form.m_points[i].coeff, points[i].coeff) << i;

  // The next calculation uses them, every bit, and reports them.
  form.SendCommand(IDC_CALC);
  EXPECT_EQ(form.m_Ef, 8.2512345f);
  EXPECT_GT(form.m_screenReport.size(), screen.size());
  EXPECT_NE(form.m_points[5].coeff, points[5].coeff);

  // Its show exchange keeps the full text, so every calculation after it
  // reads the fitted float again, not its six digits.
  EXPECT_EQ(Box(IDC_EF), "8.251234");
  const std::vector<ResultPoint> first = form.m_points;
  const size_t firstScreen = form.m_screenReport.size();
  form.SendCommand(IDC_CALC);
  EXPECT_EQ(form.m_Ef, 8.2512345f);
  EXPECT_EQ(Box(IDC_EF), "8.251234");
  EXPECT_EQ(Box(IDC_W), "13.5");
  // The same calculation again: the same rows.
  EXPECT_EQ(form.m_screenReport.substr(firstScreen),
            form.m_screenReport.substr(screen.size(), firstScreen - screen.size()));
  ASSERT_EQ(form.m_points.size(), first.size());
  for (size_t i = 0; i < first.size(); ++i) EXPECT_EQ(form.m_points[i].coeff, first[i].coeff) << i;
}

// Once someone types in a transferred field, the next show exchange, read in
// first or not, gives it its usual six digits again; the others stay full.
TEST_F(FitForm, AFieldTypedInAfterTheTransferShowsSixDigitsAgain) {
  enum class Then { Calculate, Clear };
  struct Case {
    int id;
    const char* typed;
    Then then;
    const char* shown;   // that field's text afterwards
    float member;        // its member afterwards
    float recalculated;  // its member after one more calculation
  };
  const Case cases[] = {
      // Read exactly, shown with six digits as every typed value is.
      {IDC_W, "1.23456789", Then::Calculate, "1.23457", 1.23456789f, 1.23457f},
      // The fitted float in other words is still typed text.
      {IDC_EF, "8.2512345", Then::Calculate, "8.25123", 8.2512345f, 8.25123f},
      // Not read in: the show exchange writes the member's six digits over it.
      {IDC_EO, "70.5", Then::Clear, "70.1235", 70.123456f, 70.1235f},
  };
  const std::pair<int, const char*> full[] = {
      {IDC_W, "13.512345"}, {IDC_EF, "8.251234"}, {IDC_PHASE, "9.123457"}, {IDC_EO, "70.12346"}};
  const auto othersFull = [&](int typedIn) {
    for (const auto& [id, text] : full) {
      if (id != typedIn) {
        EXPECT_EQ(Box(id), text) << id;
      }
    }
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    EmissionParams values = form;
    values.m_W = 13.512345f;
    values.m_Ef = 8.2512345f;
    values.m_phase = 9.1234567f;
    values.m_Eo = 70.123456f;
    TransferFit(values);
    for (const auto& [id, text] : full) EXPECT_EQ(Box(id), text) << id;

    qobject_cast<QLineEdit*>(form.GetDlgItem(c.id))->setText(c.typed);
    form.SendCommand(c.then == Then::Calculate ? IDC_CALC : IDCANCEL);
    EXPECT_EQ(Box(c.id), c.shown);
    EXPECT_EQ(form.*Member(c.id), c.member);
    othersFull(c.id);

    form.SendCommand(IDC_CALC);
    EXPECT_EQ(form.*Member(c.id), c.recalculated);
    EXPECT_EQ(Box(c.id), c.shown);
    othersFull(c.id);
  }
}

// A measurement and its fit stay with the form when the graph window closes,
// and are shown again, fitted curve included, when it opens next.
TEST_F(FitForm, MeasurementAndFitStayWhenTheGraphWindowIsClosedAndReopened) {
  form.SendCommand(IDC_CALC);
  fit::FitResult fitted;
  fitted.params = form;
  fitted.params.m_W = 13.25f;
  fitted.free = {fit::Param::W};
  fitted.points = 5;
  fitted.from = 100;
  fitted.to = 500;
  fitted.converged = true;
  FitInGraphWindow(fitted, false);

  bool reopened = false;
  seam.AnswerDialog([&](CDialog& d) {
    auto& g = dynamic_cast<CGraphDlg&>(d);
    reopened = true;
    if (!g.m_measured || !g.m_fit) {
      ADD_FAILURE() << "the measurement or the fit was not kept";
      return IDCANCEL;
    }
    EXPECT_EQ(g.m_measured->energy.size(), 5u);
    EXPECT_EQ(g.m_measuredName, "m.csv");
    EXPECT_TRUE(g.m_measuredMarks);
    EXPECT_EQ(g.m_fit->params.m_W, 13.25f);
    EXPECT_FALSE(g.m_fitEnergy.empty());
    // Removing it there removes it for good.
    Item(g, "Убрать измерения")->trigger();
    return IDCANCEL;
  });
  form.SendCommand(IDC_GRAPH);
  ASSERT_TRUE(reopened);
  seam.AnswerDialog([&](CDialog& d) {
    auto& g = dynamic_cast<CGraphDlg&>(d);
    EXPECT_FALSE(g.m_measured);
    EXPECT_FALSE(g.m_fit);
    return IDCANCEL;
  });
  form.SendCommand(IDC_GRAPH);
}

}  // namespace
}  // namespace zelvor
