// Every template's texts fit the boxes they were laid out for, in the fonts
// that stand in for the template fonts on this system.
#include <gtest/gtest.h>

#include <QFontInfo>
#include <QFontMetrics>
#include <QString>
#include <string>
#include <vector>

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
  for (const DialogTemplate* t : AllDialogResources()) EXPECT_EQ(TextsThatDoNotFit(*t), std::vector<std::string>{});
  // A label one letter too narrow is found: its last letter would be lost.
  const QFontMetrics fm(DialogFont("MS Sans Serif", 8));
  const int du = fm.horizontalAdvance(QStringLiteral("Вещество:")) * 4 / 6;  // base x 6: just too few units
  const DialogTemplate narrow{1, "", 0, 0, 100, 20, "MS Sans Serif", 8, 0, nullptr,
                              {{ControlKind::Static, IDC_STATIC, 0, 0, du - 1, 8, "Вещество:"},
                               {ControlKind::Static, IDC_STATIC, 0, 10, du + 2, 8, "Вещество:"},
                               {ControlKind::Static, IDC_STATIC, 0, 20, 90, 8, "две\nстроки"}}};
  const std::vector<std::string> faults = TextsThatDoNotFit(narrow);
  ASSERT_EQ(faults.size(), 2u) << testing::PrintToString(faults);
  EXPECT_EQ(faults[0].rfind("template 1: \"Вещество:\" ", 0), 0u) << faults[0];
  EXPECT_NE(faults[1].find("2 lines"), std::string::npos) << faults[1];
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
