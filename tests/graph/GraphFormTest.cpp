// The picture path between the main form and the graph window: "График",
// "Обзор" and the window's "Загрузить график", with every dialog answered
// through the modal seam.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QLineEdit>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <string_view>

#include "tests/support/SmallGif.h"
#include "tests/support/TempDir.h"
#include "app/ZelvorDlg.h"
#include "graph/Graph.h"
#include "image/Draw.h"
#include "platform/testing/ScriptedSeam.h"
#include "resources/ResourceIds.h"

namespace zelvor {
namespace {

namespace fs = std::filesystem;

using testing_support::kSmallGif;

using Kind = ScriptedSeam::Asked::Kind;

class GraphForm : public testing::Test {
 protected:
  ScriptedSeam seam;
  ScopedSeam use{seam};
  testing_support::TempDir dir{"zelvor graph form 'q\" "};
  CZelvorDlg form;
  std::string gif;

  void SetUp() override {
    gif = dir.Write("график.gif", std::string_view(reinterpret_cast<const char*>(kSmallGif), sizeof kSmallGif));
    form.Create();
  }

  QLineEdit* Box(int id) { return qobject_cast<QLineEdit*>(form.GetDlgItem(id)); }
  std::string BoxText(int id) { return Box(id)->text().toStdString(); }

  // What one graph window saw and did while it was open.
  struct GraphRun {
    bool opened = false;
    std::string pathOnOpen;
    int plotCount = -1;
    int32_t showCoordinates = -1, showNumbers = -1;
    int viewerWidth = -1;
  };

  // "График": the window opens, optionally chooses "Загрузить график" (and
  // then records the viewer, if one opens), and closes.
  void Graphi(GraphRun& run, bool load) {
    seam.AnswerDialog([this, &run, load](CDialog& d) {
      auto& graph = dynamic_cast<CGraphDlg&>(d);
      run.opened = true;
      run.pathOnOpen = graph.m_picturePath;
      run.plotCount = graph.m_plotCount;
      run.showCoordinates = graph.m_showCoordinates;
      run.showNumbers = graph.m_showNumbers;
      if (load) graph.MenuCommand(ID_LOAD_GRAPH)->trigger();
      graph.MenuCommand(ID_COORDINATES)->trigger();  // a later window starts afresh all the same
      return IDCANCEL;
    });
    if (load)
      seam.AnswerDialog([&run](CDialog& d) {
        run.viewerWidth = dynamic_cast<CDrawDlg&>(d).m_width;
        return IDCANCEL;
      });
    form.SendCommand(IDC_GRAPH);
  }
  size_t Count(Kind kind) const {
    size_t n = 0;
    for (const auto& a : seam.asked) n += a.kind == kind;
    return n;
  }
};

TEST_F(GraphForm, PathChosenInTheWindowComesBackToTheForm) {
  GraphRun run;
  seam.AnswerFileDialog(gif);
  Graphi(run, true);
  EXPECT_TRUE(run.opened);
  EXPECT_EQ(run.pathOnOpen, "");
  EXPECT_EQ(run.viewerWidth, 3);
  EXPECT_EQ(Count(Kind::FileDialog), 1u);
  EXPECT_EQ(form.m_picturePath, gif);
  EXPECT_EQ(BoxText(IDC_PICTURE_PATH), gif);
}

TEST_F(GraphForm, FormPathIsUsedWithoutAskingAndNeverReplaced) {
  seam.AnswerFileDialog(gif);
  form.SendCommand(IDC_BROWSE);  // "Обзор"
  ASSERT_EQ(form.m_picturePath, gif);
  seam.asked.clear();
  GraphRun run;
  Graphi(run, true);
  EXPECT_EQ(run.pathOnOpen, gif);
  EXPECT_EQ(run.viewerWidth, 3);
  EXPECT_EQ(Count(Kind::FileDialog), 0u);
  EXPECT_EQ(form.m_picturePath, gif);
  EXPECT_EQ(BoxText(IDC_PICTURE_PATH), gif);
}

TEST_F(GraphForm, CancelledChoiceLeavesBothPathsEmpty) {
  GraphRun run;
  seam.AnswerFileDialog(std::nullopt);
  Graphi(run, true);
  EXPECT_EQ(Count(Kind::FileDialog), 1u);
  EXPECT_EQ(Count(Kind::Dialog), 1u);  // the graph window only, no viewer
  EXPECT_EQ(Count(Kind::MessageBox), 0u);
  EXPECT_EQ(form.m_picturePath, "");
  EXPECT_EQ(BoxText(IDC_PICTURE_PATH), "");
}

TEST_F(GraphForm, TypedPathReachesTheWindowOnlyAfterAReadExchange) {
  Box(IDC_PICTURE_PATH)->setText(QString::fromStdString(gif));
  Box(IDC_N)->setText("7");
  GraphRun before;
  Graphi(before, false);
  EXPECT_EQ(before.pathOnOpen, "");
  // Closing the window writes the members back: the typed texts are replaced.
  EXPECT_EQ(BoxText(IDC_PICTURE_PATH), "");
  EXPECT_EQ(BoxText(IDC_N), "20");

  Box(IDC_PICTURE_PATH)->setText(QString::fromStdString(gif));
  form.SendCommand(IDC_CALC);  // "Вычислить" reads every box
  ASSERT_EQ(form.m_picturePath, gif);
  GraphRun after;
  Graphi(after, false);
  EXPECT_EQ(after.pathOnOpen, gif);
  EXPECT_EQ(after.plotCount, 20);
}

TEST_F(GraphForm, BrowseCancelledKeepsThePathForTheNextWindow) {
  seam.AnswerFileDialog(gif);
  form.SendCommand(IDC_BROWSE);
  seam.AnswerFileDialog(std::nullopt);
  form.SendCommand(IDC_BROWSE);
  EXPECT_EQ(form.m_picturePath, gif);
  GraphRun run;
  Graphi(run, false);
  EXPECT_EQ(run.pathOnOpen, gif);
}

TEST_F(GraphForm, EveryWindowStartsAfreshWithItsOwnPoints) {
  GraphRun first;
  Graphi(first, false);  // before the first calculation
  EXPECT_TRUE(first.opened);
  EXPECT_EQ(first.plotCount, 0);
  EXPECT_EQ(first.showCoordinates, 1);
  EXPECT_EQ(first.showNumbers, 0);

  form.SendCommand(IDC_CALC);
  Box(IDC_N)->setText("5");
  form.SendCommand(IDC_CALC);
  GraphRun second;
  Graphi(second, false);
  EXPECT_EQ(second.plotCount, 5);  // the last calculation's points
  EXPECT_EQ(second.showCoordinates, 1);  // the first window's toggle is gone with it
  EXPECT_EQ(second.showNumbers, 0);
}

TEST_F(GraphForm, FailedLoadKeepsTheChosenPathForTheForm) {
  const std::string broken = (dir / "broken.gif").string();
  std::ofstream(broken) << "not a picture";
  GraphRun run;
  seam.AnswerFileDialog(broken);
  Graphi(run, true);
  ASSERT_EQ(seam.MessageBoxes().size(), 1u);
  EXPECT_EQ(seam.MessageBoxes()[0].text, "Не удалось показать рисунок.");
  EXPECT_EQ(seam.MessageBoxes()[0].detail, "'" + broken + "': Bad format (not a GIF file)!\n");
  EXPECT_EQ(form.m_picturePath, broken);
  EXPECT_EQ(BoxText(IDC_PICTURE_PATH), broken);
}

}  // namespace
}  // namespace zelvor
