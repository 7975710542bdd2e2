// The icon and the about box's picture, drawn at start rather than kept as
// opaque binaries: the picture is the default sweep's emission curve, drawn
// from its points written down here.
#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>
#include "resources/Resources.h"

namespace zelvor {
namespace {

// Drawn in a 32-unit square and scaled, so every size is the same picture.
QImage DrawIcon(int size) {
  QImage img(size, size, QImage::Format_ARGB32);
  img.fill(Qt::transparent);
  QPainter p(&img);
  p.setRenderHint(QPainter::Antialiasing);
  p.scale(size / 32.0, size / 32.0);
  p.setPen(QPen(QColor(20, 40, 110), 1));
  p.setBrush(QColor(40, 90, 200));
  p.drawRoundedRect(QRectF(1.5, 1.5, 29, 29), 5, 5);
  // An emission curve: a quick rise and a long fall.
  QPainterPath curve;
  curve.moveTo(5, 26);
  curve.cubicTo(9, 4, 13, 6, 27, 18);
  p.setBrush(Qt::NoBrush);
  p.setPen(QPen(QColor(255, 220, 60), 2.5));
  p.drawPath(curve);
  p.setPen(QPen(Qt::white, 1.5));
  p.drawLine(QPointF(5, 27), QPointF(28, 27));
  p.drawLine(QPointF(5, 27), QPointF(5, 5));
  return img;
}

// The default sweep's curve (Ep0 = 100, EpN = 2000, N = 20, as the
// calculation gives it, to three digits): the picture only shows its shape.
struct CurvePoint {
  float energy, coeff;
};
constexpr CurvePoint kDefaultCurve[] = {
    {100, -0.117f}, {200, 0.136f},  {300, 0.640f},  {400, 0.839f},  {500, 0.907f},
    {600, 0.918f},  {700, 0.904f},  {800, 0.879f},  {900, 0.848f},  {1000, 0.817f},
    {1100, 0.786f}, {1200, 0.755f}, {1300, 0.727f}, {1400, 0.700f}, {1500, 0.674f},
    {1600, 0.650f}, {1700, 0.628f}, {1800, 0.607f}, {1900, 0.587f}, {2000, 0.568f},
};
constexpr float kEnergyMin = 100, kEnergyMax = 2000, kCoeffMin = -0.117f, kCoeffMax = 0.918f;

QImage DrawEmissionPlot() {
  constexpr int kW = 260, kH = 194;
  QImage img(kW, kH, QImage::Format_RGB888);
  img.fill(Qt::white);
  QPainter p(&img);
  p.setRenderHint(QPainter::Antialiasing);
  const QRectF plot(34, 14, kW - 50, kH - 44);
  p.setPen(QPen(Qt::black, 1));
  p.drawLine(plot.bottomLeft(), plot.bottomRight() + QPointF(8, 0));
  p.drawLine(plot.bottomLeft(), plot.topLeft() - QPointF(0, 8));
  p.drawLine(plot.bottomRight() + QPointF(8, 0), plot.bottomRight() + QPointF(2, -3));
  p.drawLine(plot.bottomRight() + QPointF(8, 0), plot.bottomRight() + QPointF(2, 3));
  p.drawLine(plot.topLeft() - QPointF(0, 8), plot.topLeft() - QPointF(3, 2));
  p.drawLine(plot.topLeft() - QPointF(0, 8), plot.topLeft() - QPointF(-3, 2));
  QFont f(QStringLiteral("Liberation Sans"));
  f.setPixelSize(11);
  p.setFont(f);
  p.drawText(QPointF(plot.left() - 26, plot.top() + 4), QStringLiteral("K"));
  p.drawText(QPointF(plot.right() - 10, plot.bottom() + 22), QStringLiteral("Ep"));
  QPolygonF line;
  for (const CurvePoint& pt : kDefaultCurve)
    line << QPointF(plot.left() + (pt.energy - kEnergyMin) / (kEnergyMax - kEnergyMin) * plot.width(),
                    plot.bottom() - (pt.coeff - kCoeffMin) / (kCoeffMax - kCoeffMin) * plot.height() * 0.95);
  p.setPen(QPen(QColor(0, 0, 160), 1.5));
  p.drawPolyline(line);
  p.setBrush(Qt::white);
  p.setPen(QPen(QColor(160, 0, 0), 1));
  for (const QPointF& q : line) p.drawEllipse(q, 2.5, 2.5);
  return img;
}

}  // namespace

QImage IconImage(int id) {
  if (id != IDR_MAINFRAME) return {};
  static const QImage icon = DrawIcon(32);
  return icon;
}

QImage IconImageAt(int id, int size) {
  if (id != IDR_MAINFRAME || size <= 0) return {};
  return DrawIcon(size);
}

QIcon IconResource(int id) {
  const QImage img = IconImage(id);
  return img.isNull() ? QIcon() : QIcon(QPixmap::fromImage(img));
}

QImage BitmapResource(int id) {
  if (id != IDB_EMISSION) return {};
  static const QImage bitmap = DrawEmissionPlot();
  return bitmap;
}

}  // namespace zelvor
