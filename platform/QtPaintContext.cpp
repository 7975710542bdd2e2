#include "platform/QtPaintContext.h"

#include <QFontMetrics>
#include <QImage>
#include <QPainter>
#include <QPen>
#include <QString>
#include <cstdlib>
#include <new>
#include <vector>

#include "platform/WidgetText.h"

namespace zelvor {
namespace {

QColor ToQColor(Color c) { return QColor(c.red, c.green, c.blue); }

// On a surface of one device pixel per pixel a thin pen is cosmetic (its
// pixels are chosen by LineTo); on a denser one it is a pixel wide, as the
// rest of the window is drawn.
QPen ToQPen(const Pen& pen, bool devicePixels) {
  QPen q(ToQColor(pen.color));
  q.setWidth(pen.width > 1 ? pen.width : devicePixels ? 0 : 1);
  q.setCapStyle(Qt::FlatCap);
  q.setJoinStyle(Qt::MiterJoin);
  return q;
}

constexpr Color kBackground{255, 255, 255};

}  // namespace

QString SubstituteFace(const std::string& faceName) {
  // Metric-compatible stand-ins, so text keeps the widths it was laid out for.
  static const struct {
    const char* from;
    const char* to;
  } kFaces[] = {
      {"Times New Roman", "Liberation Serif"},
      {"MS Sans Serif", "Liberation Sans"},
      {"MS Shell Dlg", "Liberation Sans"},
      {"Arial", "Liberation Sans"},
      {"Courier New", "Liberation Mono"},
  };
  for (const auto& f : kFaces)
    if (faceName == f.from) return QString::fromLatin1(f.to);
  return QString::fromStdString(faceName);
}

QFont ToQFont(const LogFont& font) {
  QFont q(SubstituteFace(font.faceName));
  q.setWeight(static_cast<QFont::Weight>(font.weight <= 0 ? 400 : std::clamp(font.weight, 100, 900)));
  q.setItalic(font.italic);
  q.setUnderline(font.underline);
  q.setStrikeOut(font.strikeOut);
  if (font.height < 0) {
    q.setPixelSize(-font.height);
    return q;
  }
  // A positive height is the whole cell; Qt sizes fonts by the em, which is
  // smaller, so take the largest em whose cell still fits.
  const int cell = font.height == 0 ? 13 : font.height;
  int size = std::max(1, cell * 9 / 10);
  q.setPixelSize(size);
  while (size > 1 && QFontMetrics(q).height() > cell) q.setPixelSize(--size);
  while (true) {
    QFont bigger = q;
    bigger.setPixelSize(size + 1);
    if (QFontMetrics(bigger).height() > cell) break;
    q = bigger;
    ++size;
  }
  return q;
}

LogFont QtPaintContext::InitialFont() {
  LogFont f;
  f.height = 13;
  f.faceName = "MS Sans Serif";
  return f;
}

QtPaintContext::QtPaintContext(QPainter& painter, QRect exposed)
    : m_painter(painter), m_exposed(exposed), m_font(InitialFont()), m_qfont(ToQFont(m_font)) {
  m_painter.save();
  m_painter.setRenderHint(QPainter::Antialiasing, false);
  const QPaintDevice* device = m_painter.device();
  m_devicePixels = !device || device->devicePixelRatio() == 1;
  m_painter.setPen(ToQPen(m_pen, m_devicePixels));
  m_painter.setBrush(ToQColor(kBackground));
  m_painter.setFont(m_qfont);
}

QtPaintContext::~QtPaintContext() { m_painter.restore(); }

LogFont QtPaintContext::SelectFont(const LogFont& font) {
  LogFont old = m_font;
  m_font = font;
  m_qfont = ToQFont(font);
  m_painter.setFont(m_qfont);
  return old;
}

Pen QtPaintContext::SelectPen(const Pen& pen) {
  Pen old = m_pen;
  m_pen = pen;
  m_painter.setPen(ToQPen(pen, m_devicePixels));
  return old;
}

BkMode QtPaintContext::SetBkMode(BkMode mode) {
  BkMode old = m_bkMode;
  m_bkMode = mode;
  return old;
}

Color QtPaintContext::SetTextColor(Color color) {
  Color old = m_textColor;
  m_textColor = color;
  return old;
}

void QtPaintContext::MoveTo(int x, int y) { m_position = QPoint(x, y); }

void QtPaintContext::LineTo(int x, int y) {
  const QPoint from = m_position;
  m_position = QPoint(x, y);
  if (m_pen.width > 1) {
    m_painter.drawLine(from, m_position);
    return;
  }
  if (!m_devicePixels) {
    // Pixels plotted one by one would be dots of one device pixel. A line a
    // pixel wide through the pixels' centres, moved back half a step, covers
    // the start's pixel and stops where the end's begins.
    const int steps = std::max(std::abs(x - from.x()), std::abs(y - from.y()));
    if (steps == 0) return;
    const QPointF back(0.5 * (x - from.x()) / steps, 0.5 * (y - from.y()) / steps);
    const QPointF centre(0.5, 0.5);
    m_painter.drawLine(QPointF(from) + centre - back, QPointF(m_position) + centre - back);
    return;
  }
  // Qt's own thin lines drop the end pixel only when drawn left to right, so
  // the pixels are chosen here: every step from the start, the end left out.
  const QRect area = PaintArea();
  int px = from.x(), py = from.y();
  const int dx = std::abs(x - px), dy = -std::abs(y - py);
  const int sx = px < x ? 1 : -1, sy = py < y ? 1 : -1;
  int err = dx + dy;
  std::vector<QPoint> pixels;
  while (px != x || py != y) {
    if (area.contains(px, py)) pixels.emplace_back(px, py);
    const int e2 = 2 * err;
    if (e2 >= dy) {
      err += dy;
      px += sx;
    }
    if (e2 <= dx) {
      err += dx;
      py += sy;
    }
  }
  if (!pixels.empty()) m_painter.drawPoints(pixels.data(), static_cast<int>(pixels.size()));
}

void QtPaintContext::Ellipse(int left, int top, int right, int bottom) {
  if (left > right) std::swap(left, right);
  if (top > bottom) std::swap(top, bottom);
  const int w = right - left, h = bottom - top;
  if (w <= 0 || h <= 0) return;
  if (w <= 2 || h <= 2) {  // the outline covers the whole box
    m_painter.fillRect(QRect(left, top, w, h), ToQColor(m_pen.color));
    return;
  }
  // An aliased Qt ellipse covers one pixel more than its rectangle's size;
  // a pen a pixel wide, half a pixel either side of its path.
  if (m_devicePixels) {
    m_painter.drawEllipse(QRect(left, top, w - 1, h - 1));
  } else {
    m_painter.drawEllipse(QRectF(left + 0.5, top + 0.5, w - 1, h - 1));
  }
}

void QtPaintContext::TextOut(int x, int y, std::string_view text) {
  const QString s = ToWidgetText(text);
  const QFontMetrics fm = m_painter.fontMetrics();
  if (m_bkMode == BkMode::Opaque)
    m_painter.fillRect(QRect(x, y, fm.horizontalAdvance(s), fm.height()), ToQColor(kBackground));
  const QPen pen = m_painter.pen();
  m_painter.setPen(ToQColor(m_textColor));
  m_painter.drawText(QPoint(x, y + fm.ascent()), s);
  m_painter.setPen(pen);
}

void QtPaintContext::SetPixel(int x, int y, Color color) {
  m_painter.fillRect(QRect(x, y, 1, 1), ToQColor(color));
}

void QtPaintContext::DrawRgbx(int x, int y, const uint8_t* pixels, int width, int height) {
  if (!pixels || width <= 0 || height <= 0) return;
  const QRect visible = QRect(x, y, width, height) & PaintArea();
  if (visible.isEmpty()) return;
  // Only the visible part is converted and sent. Byte 3 of a picture carries
  // nothing, so the pixels cannot be wrapped as RGBX8888, which Qt would
  // read as alpha; they are copied into an opaque image instead.
  QImage part(visible.size(), QImage::Format_RGB32);
  if (part.isNull()) throw std::bad_alloc();
  const size_t stride = static_cast<size_t>(width) * 4;
  const uint8_t* row = pixels + static_cast<size_t>(visible.top() - y) * stride +
                       static_cast<size_t>(visible.left() - x) * 4;
  for (int r = 0; r < visible.height(); ++r, row += stride) {
    auto* out = reinterpret_cast<QRgb*>(part.scanLine(r));
    const uint8_t* in = row;
    for (int c = 0; c < visible.width(); ++c, in += 4)
      out[c] = 0xff000000u | (uint32_t{in[0]} << 16) | (uint32_t{in[1]} << 8) | in[2];
  }
  m_painter.drawImage(visible.topLeft(), part);
}

QRect QtPaintContext::PaintArea() const {
  QRect area = m_exposed;
  if (area.isEmpty()) {
    const QPaintDevice* device = m_painter.device();
    area = device ? QRect(0, 0, device->width(), device->height()) : QRect(-(1 << 24), -(1 << 24), 1 << 25, 1 << 25);
  }
  if (m_painter.hasClipping()) area &= m_painter.clipBoundingRect().toAlignedRect();
  return area;
}

}  // namespace zelvor
