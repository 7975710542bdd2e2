// The QPainter-backed context on a surface of device pixel ratio 2: lines
// and outlines are solid, over the same span as at ratio 1.
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <algorithm>
#include <vector>

#include "platform/QtPaintContext.h"

namespace zelvor {
namespace {

// Draws lines and an ellipse through QtPaintContext onto a small ratio-2 image, then judges the
// result from the raw device pixels. Drawing uses logical coordinates from 0 to 39, while the
// checks read device pixels from 0 to 79. Each drawing sits in its own scope, so the painter has
// finished before the image is read.
constexpr QRgb kWhite = 0xffffffff;

// An image of 40 × 40 pixels, each 2 × 2 device pixels.
QImage DenseImage() {
  // Format_RGB32 pixels read back with alpha 0xff, so an untouched pixel compares equal to kWhite
  // and any other value counts as ink.
  QImage image(80, 80, QImage::Format_RGB32);
  image.setDevicePixelRatio(2);
  image.fill(kWhite);
  return image;
}

// The painted device pixels, counted; and whether they are one 8-connected piece.
struct Ink {
  int count = 0;
  bool onePiece = false;
};
Ink InkOf(const QImage& image) {
  const int w = image.width(), h = image.height();
  std::vector<char> seen(static_cast<size_t>(w * h), 0);
  std::vector<QPoint> stack;
  Ink ink;
  int pieces = 0;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      if (image.pixel(x, y) == kWhite || seen[static_cast<size_t>(y * w + x)]) continue;
      ++pieces;
      stack.push_back({x, y});
      seen[static_cast<size_t>(y * w + x)] = 1;
      while (!stack.empty()) {
        const QPoint p = stack.back();
        stack.pop_back();
        ++ink.count;
        for (int dy = -1; dy <= 1; ++dy)
          for (int dx = -1; dx <= 1; ++dx) {
            const int nx = p.x() + dx, ny = p.y() + dy;
            if (nx < 0 || ny < 0 || nx >= w || ny >= h || seen[static_cast<size_t>(ny * w + nx)]) continue;
            if (image.pixel(nx, ny) == kWhite) continue;
            // Marked when pushed, not when popped, so a pixel reached from several neighbours is
            // stacked and counted once.
            seen[static_cast<size_t>(ny * w + nx)] = 1;
            stack.push_back({nx, ny});
          }
      }
    }
  // A blank image has zero pieces, so it fails this too.
  ink.onePiece = pieces == 1;
  return ink;
}

// Whether any device pixel of pixel (x, y) is painted.
bool Inked(const QImage& image, int x, int y) {
  // Logical pixel (39, 39) covers device pixels 78 and 79 on both axes.
  for (int dy = 0; dy < 2; ++dy)
    for (int dx = 0; dx < 2; ++dx)
      if (image.pixel(2 * x + dx, 2 * y + dy) != kWhite) return true;
  return false;
}

TEST(PaintContextAtRatio2, LinesAreSolidFromTheirStartToBeforeTheirEnd) {
  const struct {
    int x1, y1, x2, y2;
  } lines[] = {{5, 20, 30, 20}, {30, 20, 5, 20}, {20, 5, 20, 30}, {20, 30, 20, 5}, {5, 5, 30, 30},
               {30, 30, 5, 5},  {5, 30, 30, 25}, {30, 25, 5, 30}, {12, 3, 15, 35}, {15, 35, 12, 3}};
  for (const auto& l : lines) {
    SCOPED_TRACE(testing::Message() << l.x1 << "," << l.y1 << " -> " << l.x2 << "," << l.y2);
    QImage image = DenseImage();
    {
      QPainter painter(&image);
      QtPaintContext dc(painter);
      dc.MoveTo(l.x1, l.y1);
      dc.LineTo(l.x2, l.y2);
    }
    const Ink ink = InkOf(image);
    EXPECT_TRUE(ink.onePiece) << "a dotted line";
    const int length = std::max(std::abs(l.x2 - l.x1), std::abs(l.y2 - l.y1));
    // A logical pixel is four device pixels, and the bound gives one of them away: for (5, 20) to
    // (30, 20), length is 25 and at least 96 of 100 are required.
    EXPECT_GE(ink.count, 2 * 2 * length - 4) << "thinner than a pixel";
    EXPECT_TRUE(Inked(image, l.x1, l.y1));
    EXPECT_FALSE(Inked(image, l.x2, l.y2));
  }
}

TEST(PaintContextAtRatio2, AxisLinesCoverExactlyTheirPixels) {
  QImage image = DenseImage();
  {
    QPainter painter(&image);
    QtPaintContext dc(painter);
    dc.MoveTo(4, 10);
    dc.LineTo(20, 10);
    // Starts where the previous line ended: that line leaves (20, 10) blank and this one paints
    // it, so the expected rectangles meet without overlapping.
    dc.LineTo(20, 30);
  }
  QImage expected = DenseImage();
  {
    QPainter painter(&expected);
    painter.fillRect(QRect(4, 10, 16, 1), Qt::black);
    painter.fillRect(QRect(20, 10, 1, 20), Qt::black);
  }
  EXPECT_EQ(image, expected);
}

TEST(PaintContextAtRatio2, EllipseOutlineIsClosedAndInsideItsBox) {
  QImage image = DenseImage();
  const QRect box(6, 8, 21, 15);
  {
    QPainter painter(&image);
    QtPaintContext dc(painter);
    dc.SelectPen(Pen{0, Color{0, 0, 255}});
    // The right and bottom arguments are exclusive: 27 and 23 here, while box.right() and
    // box.bottom() are 26 and 22, the last pixels that must carry ink.
    dc.Ellipse(box.left(), box.top(), box.left() + box.width(), box.top() + box.height());
  }
  EXPECT_TRUE(InkOf(image).onePiece);
  for (int y = 0; y < 40; ++y)
    for (int x = 0; x < 40; ++x) {
      if (!box.contains(x, y)) EXPECT_FALSE(Inked(image, x, y)) << x << "," << y;
    }
  EXPECT_TRUE(Inked(image, box.left(), box.center().y()));
  EXPECT_TRUE(Inked(image, box.right(), box.center().y()));
  EXPECT_TRUE(Inked(image, box.center().x(), box.top()));
  EXPECT_TRUE(Inked(image, box.center().x(), box.bottom()));
}

}  // namespace
}  // namespace zelvor
