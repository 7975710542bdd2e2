#pragma once
// The PaintContext on a QPainter: a widget's paint event, or a QImage for
// the batch command and the pixel tests. It keeps the platform's drawing
// rules: lines leave out their end pixel, ellipse boxes exclude their right
// and bottom edges, text is placed by its top-left corner. At a device pixel
// ratio of 1 a thin line is exactly the platform's pixels; at any other it
// is drawn as a line a pixel wide over the same span.
#include <QFont>
#include <QPoint>
#include <QRect>

#include "platform/PaintContext.h"

class QPainter;

namespace zelvor {

// The face the platform's font names stand for on this system.
QString SubstituteFace(const std::string& faceName);

// A font whose cell height (ascent + descent) is as close to a positive
// `height` as the face allows without exceeding it; a negative height asks for
// that character (em) height instead.
QFont ToQFont(const LogFont& font);

class QtPaintContext : public PaintContext {
 public:
  // `painter` stays the caller's and must outlive the context; its state is
  // restored when the context ends. `exposed`, when not empty, is the part of
  // the surface that needs painting (a paint event's rectangle): picture
  // transfers touch only that part.
  explicit QtPaintContext(QPainter& painter, QRect exposed = {});
  ~QtPaintContext() override;

  QtPaintContext(const QtPaintContext&) = delete;
  QtPaintContext& operator=(const QtPaintContext&) = delete;

  LogFont SelectFont(const LogFont& font) override;
  Pen SelectPen(const Pen& pen) override;
  BkMode SetBkMode(BkMode mode) override;
  Color SetTextColor(Color color) override;
  void MoveTo(int x, int y) override;
  void LineTo(int x, int y) override;
  void Ellipse(int left, int top, int right, int bottom) override;
  void TextOut(int x, int y, std::string_view text) override;
  void SetPixel(int x, int y, Color color) override;
  void DrawRgbx(int x, int y, const uint8_t* pixels, int width, int height) override;

  // What a context holds before anything is selected: the dialog font, a
  // black one-pixel pen, opaque background, black text.
  static LogFont InitialFont();

 private:
  QRect PaintArea() const;

  QPainter& m_painter;
  QRect m_exposed;
  LogFont m_font;
  QFont m_qfont;
  Pen m_pen;
  BkMode m_bkMode = BkMode::Opaque;
  Color m_textColor;
  QPoint m_position;
  bool m_devicePixels = true;  // one device pixel per pixel
};

}  // namespace zelvor
