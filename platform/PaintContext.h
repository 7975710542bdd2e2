#pragma once
// A GDI-like drawing surface. The plot painter and the viewer draw through
// it; a window hands it a QPainter-backed context, tests a recording or an
// image-backed one. Plain C++ on purpose: painters need no Qt.
#include <cstdint>
#include <string>
#include <string_view>

namespace zelvor {

// RGB; as in the platform's colour value, red is the low byte of Value().
struct Color {
  uint8_t red = 0, green = 0, blue = 0;
  constexpr uint32_t Value() const { return red | (green << 8) | (uint32_t{blue} << 16); }
  friend constexpr bool operator==(const Color&, const Color&) = default;
};

// The logical description of a font, as the platform's font call takes it.
struct LogFont {
  int height = 0;       // > 0: character cell height in pixels
  int width = 0;        // 0: the face's own proportions
  int escapement = 0;
  int orientation = 0;
  int weight = 400;
  bool italic = false;
  bool underline = false;
  bool strikeOut = false;
  uint8_t charSet = 204;  // Cyrillic (code page 1251)
  std::string faceName;
  friend bool operator==(const LogFont&, const LogFont&) = default;
};

inline constexpr uint8_t kCyrillicCharSet = 204;

// A solid pen; width 0 and 1 both draw one pixel.
struct Pen {
  int width = 1;
  Color color;
  friend bool operator==(const Pen&, const Pen&) = default;
};

enum class BkMode { Opaque, Transparent };

class PaintContext {
 public:
  virtual ~PaintContext() = default;

  // Selecting returns what was selected before, so a painter can put it back.
  virtual LogFont SelectFont(const LogFont& font) = 0;
  virtual Pen SelectPen(const Pen& pen) = 0;
  virtual BkMode SetBkMode(BkMode mode) = 0;
  virtual Color SetTextColor(Color color) = 0;

  virtual void MoveTo(int x, int y) = 0;
  // Draws from the current position to (x, y) without its end pixel, then
  // makes (x, y) the current position.
  virtual void LineTo(int x, int y) = 0;
  // Outline with the pen, interior with the (white) brush, inside the box
  // [left, right) × [top, bottom).
  virtual void Ellipse(int left, int top, int right, int bottom) = 0;
  // `text` is CP1251; (x, y) is the top-left corner of the text.
  virtual void TextOut(int x, int y, std::string_view text) = 0;
  virtual void SetPixel(int x, int y, Color color) = 0;
  // One block transfer of a picture whose pixels are 4 bytes (red, green,
  // blue, unused), `width` × `height`, row by row; its top-left lands at (x, y).
  virtual void DrawRgbx(int x, int y, const uint8_t* pixels, int width, int height) = 0;
};

}  // namespace zelvor
