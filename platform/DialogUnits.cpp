#include "platform/DialogUnits.h"

#include <QApplication>
#include <QFontMetrics>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStringList>
#include <QString>
#include <algorithm>
#include <string>
#include <string_view>

#include "platform/QtPaintContext.h"

namespace zelvor {
namespace {

// Rounded a * b / c, as the platform's MulDiv.
int MulDiv(int a, int b, int c) {
  const long long p = static_cast<long long>(a) * b;
  const long long half = c / 2;
  return static_cast<int>(p >= 0 ? (p + half) / c : (p - half) / c);
}

}  // namespace

QFont DialogFont(const char* face, int points) {
  LogFont lf;
  lf.faceName = face;
  lf.height = -MulDiv(points, 96, 72);  // a fixed 96 dpi keeps layouts the same on every screen
  return ToQFont(lf);
}

QFont DialogFont(const DialogTemplate& t) { return DialogFont(t.fontFace, t.fontPoints); }

DialogBaseUnits BaseUnitsOf(const QFont& font) {
  const QFontMetrics fm(font);
  const int width52 = fm.horizontalAdvance(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
  // Average of 52 letters, rounded: (sum / 26 + 1) / 2.
  return {(width52 / 26 + 1) / 2, fm.height()};
}

int NominalCellHeight(const char* face, int points) {
  // MS Sans Serif is a bitmap face: its 8 pt has an 11 px em in a 13 px cell.
  // Liberation Sans of that em matches its widths but has a 12 px cell.
  if (std::string_view(face) == "MS Sans Serif" && points == 8) return 13;
  return 0;
}

DialogBaseUnits TemplateBaseUnits(const DialogTemplate& t) {
  DialogBaseUnits b = BaseUnitsOf(DialogFont(t));
  b.y = std::max(b.y, NominalCellHeight(t.fontFace, t.fontPoints));
  return b;
}

int DuToPixelsX(const DialogBaseUnits& b, int du) { return MulDiv(du, b.x, 4); }
int DuToPixelsY(const DialogBaseUnits& b, int du) { return MulDiv(du, b.y, 8); }

QRect DuToPixels(const DialogBaseUnits& b, int x, int y, int cx, int cy) {
  return QRect(DuToPixelsX(b, x), DuToPixelsY(b, y), DuToPixelsX(b, cx), DuToPixelsY(b, cy));
}

std::vector<std::string> TextsThatDoNotFit(const DialogTemplate& t) {
  const QFontMetrics fm(DialogFont(t));
  const DialogBaseUnits b = TemplateBaseUnits(t);
  QStyleOptionButton option;
  const QStyle* style = QApplication::style();
  const int indicator = style->pixelMetric(QStyle::PM_IndicatorWidth, &option) +
                        style->pixelMetric(QStyle::PM_CheckBoxLabelSpacing, &option);
  std::vector<std::string> faults;
  const auto say = [&](const ControlTemplate& c, const std::string& what) {
    faults.push_back("template " + std::to_string(t.id) + ": \"" + c.text + "\" " + what);
  };
  for (const ControlTemplate& c : t.controls) {
    int room;
    switch (c.kind) {
      case ControlKind::Static: room = 0; break;
      // Buttons keep a few pixels for their bevel and focus frame.
      case ControlKind::PushButton:
      case ControlKind::DefPushButton: room = 6; break;
      case ControlKind::CheckBox: room = indicator; break;
      default: continue;
    }
    const QRect box = DuToPixels(b, c.x, c.y, c.cx, c.cy);
    const QStringList lines = QString::fromUtf8(c.text).split(u'\n');
    for (const QString& line : lines) {
      const int width = fm.horizontalAdvance(line);
      if (width > box.width() - room)
        say(c, std::to_string(width) + " px in " + std::to_string(box.width() - room) + " px");
    }
    const int height = static_cast<int>(lines.size()) * fm.height();
    if (height > box.height() + (c.kind == ControlKind::Static ? 0 : 2))
      say(c, std::to_string(lines.size()) + " lines in " + std::to_string(box.height()) + " px");
  }
  return faults;
}

}  // namespace zelvor
