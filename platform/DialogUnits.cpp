#include "platform/DialogUnits.h"

#include <QFontMetrics>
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

}  // namespace zelvor
