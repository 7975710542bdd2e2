// The fit and comparison dialogs' texts fit their boxes in the font that
// stands in for the template's, and no two controls overlap.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QFontMetrics>
#include <QRect>
#include <QStyle>
#include <QStyleOptionButton>

#include "graph/CompareDialog.h"
#include "graph/FitDialog.h"
#include "platform/DialogUnits.h"

namespace zelvor {
namespace {

TEST(FitDialogLayout, EveryTextFitsAndNoControlsOverlap) {
  for (const DialogTemplate* each : {&FitDialogTemplate(), &CompareDialogTemplate()}) {
    const DialogTemplate& t = *each;
    SCOPED_TRACE(t.caption);
    const QFontMetrics fm(DialogFont(t));
    const DialogBaseUnits b = TemplateBaseUnits(t);
    QCheckBox probe;
    QStyleOptionButton option;
    option.initFrom(&probe);
    const int indicator = probe.style()->pixelMetric(QStyle::PM_IndicatorWidth, &option, &probe) +
                          probe.style()->pixelMetric(QStyle::PM_CheckBoxLabelSpacing, &option, &probe);
    const QRect client = DuToPixels(b, 0, 0, t.cx, t.cy);
    for (size_t i = 0; i < t.controls.size(); ++i) {
      const ControlTemplate& c = t.controls[i];
      const QRect box = DuToPixels(b, c.x, c.y, c.cx, c.cy);
      SCOPED_TRACE(testing::Message() << "control " << c.id << " \"" << c.text << "\"");
      EXPECT_TRUE(client.contains(box));
      int room = box.width();
      if (c.kind == ControlKind::PushButton || c.kind == ControlKind::DefPushButton) room -= 6;
      if (c.kind == ControlKind::CheckBox) room -= indicator;
      EXPECT_LE(fm.horizontalAdvance(QString::fromUtf8(c.text)), room);
      EXPECT_LE(fm.height(), box.height() + 2);
      for (size_t j = i + 1; j < t.controls.size(); ++j) {
        const ControlTemplate& d = t.controls[j];
        EXPECT_FALSE(box.intersects(DuToPixels(b, d.x, d.y, d.cx, d.cy))) << "and control " << d.id;
      }
    }
    // The result has room for a line per parameter, the backscatter, the RMS,
    // the points and the convergence.
    for (const ControlTemplate& c : t.controls)
      if (c.id == IDC_FIT_RESULT) {
        EXPECT_GE(DuToPixels(b, c.x, c.y, c.cx, c.cy).height(), 8 * fm.height());
      }
  }
}

}  // namespace
}  // namespace zelvor
