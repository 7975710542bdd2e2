// Every template's texts fit the boxes they were laid out for, in the fonts
// that stand in for the template fonts on this system.
#include <gtest/gtest.h>

#include <QFontInfo>
#include <QFontMetrics>
#include <QString>

#include "platform/DialogUnits.h"
#include "resources/Resources.h"

namespace zelvor {
namespace {

TEST(DialogUnits, DialogFontHasTheClassicBaseUnits) {
  // MS Sans Serif 8 pt at 96 dpi: base units 6 × 13; the stand-in must agree,
  // or every template would grow or shrink.
  const QFont font = DialogFont("MS Sans Serif", 8);
  EXPECT_EQ(QFontInfo(font).family(), QStringLiteral("Liberation Sans"));
  const DialogBaseUnits own = BaseUnitsOf(font);
  EXPECT_EQ(own.x, 6);
  EXPECT_LE(own.y, 13);
  const DialogBaseUnits b = TemplateBaseUnits(DialogResource(IDD_ZELVOR_DIALOG));
  EXPECT_EQ(b.x, 6);
  EXPECT_EQ(b.y, 13);
  EXPECT_EQ(QFontInfo(DialogFont("Times New Roman", 8)).family(), QStringLiteral("Liberation Serif"));
}

TEST(DialogUnits, ConvertWithRounding) {
  const DialogBaseUnits b{6, 13};
  const struct {
    int du, x, y;
  } cases[] = {{0, 0, 0}, {4, 6, 7}, {8, 12, 13}, {323, 485, 525}, {255, 383, 414}, {1, 2, 2}};
  for (const auto& c : cases) {
    EXPECT_EQ(DuToPixelsX(b, c.du), c.x) << c.du;
    EXPECT_EQ(DuToPixelsY(b, c.du), c.y) << c.du;
  }
}

// Each line of a label, and the number of lines, against its box in pixels.
TEST(TemplateLayout, EveryLabelFitsItsBox) {
  for (const DialogTemplate* t : AllDialogResources()) {
    const QFont font = DialogFont(*t);
    const QFontMetrics fm(font);
    const DialogBaseUnits b = TemplateBaseUnits(*t);
    for (const ControlTemplate& c : t->controls) {
      if (c.kind != ControlKind::Static && c.kind != ControlKind::PushButton && c.kind != ControlKind::DefPushButton)
        continue;
      const QRect box = DuToPixels(b, c.x, c.y, c.cx, c.cy);
      const QStringList lines = QString::fromUtf8(c.text).split(u'\n');
      // Buttons keep a few pixels for their bevel and focus frame.
      const int room = c.kind == ControlKind::Static ? box.width() : box.width() - 6;
      for (const QString& line : lines)
        EXPECT_LE(fm.horizontalAdvance(line), room)
            << "template " << t->id << ": \"" << line.toStdString() << "\" in " << box.width() << " px";
      EXPECT_LE(static_cast<int>(lines.size()) * fm.height(), box.height() + (c.kind == ControlKind::Static ? 0 : 2))
          << "template " << t->id << ": " << lines.size() << " lines of \"" << lines.front().toStdString() << "\"";
    }
  }
}

TEST(TemplateLayout, PictureHoldsItsBitmap) {
  const DialogTemplate& about = DialogResource(IDD_ABOUTBOX);
  const DialogBaseUnits b = TemplateBaseUnits(about);
  const QImage bitmap = BitmapResource(IDB_EMISSION);
  ASSERT_EQ(bitmap.size(), QSize(260, 194));
  EXPECT_EQ(bitmap.depth(), 24);
  for (const ControlTemplate& c : about.controls)
    if (c.kind == ControlKind::Picture) {
      const QRect box = DuToPixels(b, c.x, c.y, c.cx, c.cy);
      EXPECT_GE(box.width(), bitmap.width());
      EXPECT_GE(box.height(), bitmap.height());
    }
  EXPECT_EQ(IconImage(IDR_MAINFRAME).size(), QSize(32, 32));
}

}  // namespace
}  // namespace zelvor
