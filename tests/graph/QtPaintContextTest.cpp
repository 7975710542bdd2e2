// The QPainter-backed context on real pixels: the platform's drawing rules,
// and the plot as it lands on an image.
#include "platform/QtPaintContext.h"

#include <gtest/gtest.h>

#include <QFontInfo>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <memory>
#include <string>

#include "graph/Plot.h"

namespace zelvor {
namespace {

constexpr QRgb kWhite = 0xffffffff, kBlack = 0xff000000, kRed = 0xffff0000, kBlue = 0xff0000ff;

class QtPaint : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (QGuiApplication::instance()) return;
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    static int argc = 1;
    static char name[] = "graph_paint_tests";
    static char* argv[] = {name, nullptr};
    static QGuiApplication app(argc, argv);
  }

  QImage image{40, 40, QImage::Format_RGB32};
  void SetUp() override { image.fill(kWhite); }

  template <typename Draw>
  void Draw_(Draw draw, QRect exposed = {}) {
    QPainter painter(&image);
    QtPaintContext dc(painter, exposed);
    draw(dc);
  }
  int CountNot(QRgb colour, QRect r) const {
    int n = 0;
    for (int y = r.top(); y <= r.bottom(); ++y)
      for (int x = r.left(); x <= r.right(); ++x) n += image.pixel(x, y) != colour;
    return n;
  }
};

TEST_F(QtPaint, LinesPaintTheirStartAndLeaveOutTheirEnd) {
  const struct {
    int x1, y1, x2, y2;
  } lines[] = {{5, 20, 30, 20}, {30, 20, 5, 20}, {20, 5, 20, 30}, {20, 30, 20, 5},
               {5, 5, 30, 30},  {30, 30, 5, 5},  {5, 30, 30, 25}, {30, 25, 5, 30},
               {12, 3, 15, 35}, {15, 35, 12, 3}};
  for (const auto& l : lines) {
    SCOPED_TRACE(testing::Message() << l.x1 << "," << l.y1 << " -> " << l.x2 << "," << l.y2);
    image.fill(kWhite);
    Draw_([&](PaintContext& dc) {
      dc.MoveTo(l.x1, l.y1);
      dc.LineTo(l.x2, l.y2);
    });
    EXPECT_EQ(image.pixel(l.x1, l.y1), kBlack);
    EXPECT_EQ(image.pixel(l.x2, l.y2), kWhite);
    const int length = std::max(std::abs(l.x2 - l.x1), std::abs(l.y2 - l.y1));
    EXPECT_EQ(CountNot(kWhite, image.rect()), length);  // one pixel a step, the end left out
  }
}

TEST_F(QtPaint, LineToMovesThePositionAndUsesTheSelectedPen) {
  Draw_([](PaintContext& dc) {
    const Pen old = dc.SelectPen(Pen{0, Color{255, 0, 0}});
    EXPECT_EQ(old, (Pen{1, Color{0, 0, 0}}));
    dc.MoveTo(2, 2);
    dc.LineTo(10, 2);
    dc.LineTo(10, 10);
  });
  EXPECT_EQ(image.pixel(2, 2), kRed);
  EXPECT_EQ(image.pixel(10, 2), kRed);  // the start of the second line
  EXPECT_EQ(image.pixel(10, 9), kRed);
  EXPECT_EQ(image.pixel(10, 10), kWhite);
}

TEST_F(QtPaint, EllipseStaysInsideItsBox) {
  const QRect boxes[] = {{5, 5, 2, 2}, {5, 5, 1, 1}, {3, 4, 9, 7}, {10, 10, 20, 20}};
  for (const QRect& box : boxes) {
    SCOPED_TRACE(testing::Message() << box.x() << "," << box.y() << " " << box.width() << "x" << box.height());
    image.fill(kWhite);
    Draw_([&](PaintContext& dc) {
      dc.SelectPen(Pen{0, Color{0, 0, 255}});
      dc.Ellipse(box.left(), box.top(), box.left() + box.width(), box.top() + box.height());
    });
    EXPECT_EQ(CountNot(kWhite, image.rect()), CountNot(kWhite, box)) << "painted outside the box";
    // The outline touches all four sides of the box.
    EXPECT_GT(CountNot(kWhite, QRect(box.left(), box.top(), box.width(), 1)), 0);
    EXPECT_GT(CountNot(kWhite, QRect(box.left(), box.bottom(), box.width(), 1)), 0);
    EXPECT_GT(CountNot(kWhite, QRect(box.left(), box.top(), 1, box.height())), 0);
    EXPECT_GT(CountNot(kWhite, QRect(box.right(), box.top(), 1, box.height())), 0);
  }
  image.fill(kWhite);
  Draw_([](PaintContext& dc) {
    dc.SelectPen(Pen{0, Color{0, 0, 255}});
    dc.Ellipse(5, 5, 7, 7);
  });
  EXPECT_EQ(CountNot(kBlue, QRect(5, 5, 2, 2)), 0);  // the plot's dot is a full 2 x 2 square
}

TEST_F(QtPaint, TextHangsFromItsTopLeftCornerInTheTextColour) {
  LogFont font;
  font.height = 12;
  font.faceName = "Times New Roman";
  for (BkMode mode : {BkMode::Transparent, BkMode::Opaque}) {
    SCOPED_TRACE(mode == BkMode::Opaque ? "opaque" : "transparent");
    image.fill(QColor(200, 200, 200));
    Draw_([&](PaintContext& dc) {
      dc.SelectFont(font);
      dc.SetBkMode(mode);
      dc.SetTextColor(Color{0, 0, 255});
      dc.TextOut(10, 10, "\xc1""E");  // Cyrillic capital Be, then E
    });
    const QRgb grey = qRgb(200, 200, 200);
    EXPECT_EQ(CountNot(grey, QRect(0, 0, 40, 10)), 0) << "ink above the top";
    EXPECT_EQ(CountNot(grey, QRect(0, 0, 10, 40)), 0) << "ink left of the start";
    EXPECT_EQ(CountNot(grey, QRect(0, 22, 40, 18)), 0) << "ink below the cell";
    int blue = 0;
    for (int y = 10; y < 22; ++y)
      for (int x = 10; x < 40; ++x) blue += qBlue(image.pixel(x, y)) > 200 && qRed(image.pixel(x, y)) < 100;
    EXPECT_GT(blue, 8);
    EXPECT_EQ(image.pixel(10, 10) == kWhite, mode == BkMode::Opaque);
  }
}

TEST_F(QtPaint, PlatformFacesMapToMetricCompatibleOnes) {
  const struct {
    const char* face;
    const char* family;
  } cases[] = {{"Times New Roman", "Liberation Serif"}, {"MS Sans Serif", "Liberation Sans"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.face);
    LogFont f;
    f.faceName = c.face;
    for (int height : {12, 13, 20}) {
      f.height = height;
      const QFont q = ToQFont(f);
      EXPECT_EQ(QFontInfo(q).family(), c.family);
      const int cell = QFontMetrics(q).height();
      EXPECT_LE(cell, height);
      EXPECT_GE(cell, height - 1);
    }
  }
}

TEST_F(QtPaint, SetPixelAndPictureTransfer) {
  // A 3 x 2 picture: red, green, blue / white, black, grey; byte 3 carries nothing.
  // Decoders leave byte 3 as they like; it must not act as alpha, neither on
  // an image nor on a window's premultiplied backing store.
  const uint8_t pixels[] = {255, 0, 0, 0,     0, 255, 0, 7, 0, 0, 255, 128,
                            255, 255, 255, 0, 0, 0, 0, 0,   128, 128, 128, 255};
  for (const QImage::Format format : {QImage::Format_RGB32, QImage::Format_ARGB32_Premultiplied}) {
    SCOPED_TRACE(format);
    image = QImage(40, 40, format);
    image.fill(kWhite);
    Draw_([&](PaintContext& dc) {
      dc.DrawRgbx(10, 20, pixels, 3, 2);
      dc.SetPixel(1, 1, Color{1, 2, 3});
    });
    EXPECT_EQ(image.pixel(10, 20), kRed);
    EXPECT_EQ(image.pixel(11, 20), 0xff00ff00);
    EXPECT_EQ(image.pixel(12, 20), kBlue);
    EXPECT_EQ(image.pixel(10, 21), kWhite);
    EXPECT_EQ(image.pixel(11, 21), kBlack);
    EXPECT_EQ(image.pixel(12, 21), qRgb(128, 128, 128));
    EXPECT_EQ(image.pixel(1, 1), qRgb(1, 2, 3));
    EXPECT_EQ(CountNot(kWhite, image.rect()), 6);  // white pixel of the picture included
  }

  // Only the exposed part is transferred, and pictures may hang off any edge.
  image.fill(kWhite);
  std::vector<uint8_t> black(30 * 30 * 4, 0);
  Draw_([&](PaintContext& dc) { dc.DrawRgbx(-10, -10, black.data(), 30, 30); }, QRect(5, 5, 10, 10));
  EXPECT_EQ(CountNot(kWhite, image.rect()), 100);
  EXPECT_EQ(CountNot(kBlack, QRect(5, 5, 10, 10)), 0);
  image.fill(kWhite);
  Draw_([&](PaintContext& dc) { dc.DrawRgbx(25, 25, black.data(), 30, 30); });
  EXPECT_EQ(CountNot(kWhite, image.rect()), 15 * 15);
}

TEST_F(QtPaint, ContextRestoresThePainter) {
  QPainter painter(&image);
  const QPen pen(Qt::green);
  painter.setPen(pen);
  {
    QtPaintContext dc(painter);
    dc.SelectPen(Pen{3, Color{255, 0, 0}});
  }
  EXPECT_EQ(painter.pen().color(), QColor(Qt::green));
}

// The worked plot of three points at 400 x 300, as pixels.
TEST_F(QtPaint, WorkedPlotOnAnImage) {
  QImage plot(400, 300, QImage::Format_RGB32);
  plot.fill(kWhite);
  {
    QPainter painter(&plot);
    QtPaintContext dc(painter);
    const ResultPoint points[] = {{100, 0.5f}, {200, 1.0f}, {300, 0.8f}};
    PaintPlot(dc, points, 400, 300, kPlotFontHeight, true, false);
  }
  // Axes: column 10 from row 10 and row 278 from column 10, end pixels left out.
  for (int y = 10; y < 290; ++y)
    if (y > 150 || (150 - y) % 12 != 0) {
      EXPECT_EQ(plot.pixel(10, y), kBlack) << "axis row " << y;
    }
  EXPECT_EQ(plot.pixel(10, 290), kWhite);
  EXPECT_EQ(plot.pixel(10, 291), kWhite);
  for (int x = 11; x < 390; ++x)
    if (x < 125 || x > 355 || (x - 125) % 23 != 0) {
      EXPECT_EQ(plot.pixel(x, 278), kBlack) << "axis column " << x;
    }
  // Arrowheads meet at (390, 278) without painting it; the top one starts at (10, 10).
  EXPECT_EQ(plot.pixel(378, 276), kBlack);
  EXPECT_EQ(plot.pixel(378, 280), kBlack);
  EXPECT_EQ(plot.pixel(8, 21), kBlack);
  EXPECT_EQ(plot.pixel(12, 21), kBlack);
  EXPECT_EQ(plot.pixel(8, 22), kWhite);
  // Blue 2 x 2 dots with their top-left at each point.
  const int dots[][2] = {{125, 150}, {240, 23}, {355, 74}};
  for (const auto& d : dots) {
    for (int dy = 0; dy < 2; ++dy)
      for (int dx = 0; dx < 2; ++dx) EXPECT_EQ(plot.pixel(d[0] + dx, d[1] + dy), kBlue) << d[0] << "," << d[1];
    EXPECT_NE(plot.pixel(d[0] + 2, d[1] + 2), kBlue);
  }
  // The red polyline between the dots.
  EXPECT_EQ(plot.pixel(127, 148), kRed);
  int red = 0;
  for (int y = 24; y < 150; ++y) red += plot.pixel(182, y) == kRed;
  EXPECT_GE(red, 1);
  // Energy ticks, blue, from row 276 to 279 at columns 125, 148, ..., 355.
  for (int k = 0; k <= 10; ++k) {
    const int x = 125 + 23 * k;
    SCOPED_TRACE(testing::Message() << "energy tick " << x);
    for (int y = 276; y < 280; ++y) EXPECT_EQ(plot.pixel(x, y), kBlue);
    EXPECT_EQ(plot.pixel(x, 280), kWhite);
  }
  // No twelfth tick past the last point, between the arrowhead's two sides.
  EXPECT_EQ(plot.pixel(378, 277), kWhite);
  EXPECT_EQ(plot.pixel(378, 279), kWhite);
  // Coefficient ticks, blue, from column 8 to 11 at rows 150, 138, ..., 30.
  for (int k = 0; k <= 10; ++k) {
    const int y = 150 - 12 * k;
    SCOPED_TRACE(testing::Message() << "coefficient tick " << y);
    for (int x = 8; x < 12; ++x) EXPECT_EQ(plot.pixel(x, y), kBlue);
    EXPECT_EQ(plot.pixel(12, y), kWhite);
  }
  // Labels leave ink where they stand: "б" at (16, 10), the first energy label's digits.
  int ink = 0;
  for (int y = 10; y < 22; ++y)
    for (int x = 16; x < 26; ++x) ink += plot.pixel(x, y) != kWhite;
  EXPECT_GT(ink, 5);
  ink = 0;
  for (int y = 283; y < 295; ++y)
    for (int x = 115; x < 150; ++x) ink += qGray(plot.pixel(x, y)) < 128;
  EXPECT_GT(ink, 10);
}

}  // namespace
}  // namespace zelvor
