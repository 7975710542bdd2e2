/*
 * Turns paint calls into text and paints no pixels. Calls that change the font, pen, background
 * mode or text colour add a line to a shared list, store the new value and return the previous
 * one, so a painter can put it back. Drawing calls add a line but leave that state alone, so which
 * pen or colour applied shows only from the order of the lines.
 */
#pragma once
// A PaintContext that writes down every call as one readable line, so a test
// can compare what a painter drew with the list it expects.
#include <cstdio>
#include <string>
#include <vector>

#include "platform/PaintContext.h"
#include "text/Cp1251.h"

namespace zelvor::test {

class RecordingPaintContext : public PaintContext {
 public:
  // Grows in call order and is not emptied here, so a second painting on the same object appends
  // to the first.
  std::vector<std::string> ops;

  // What the context holds before a painter touches it.
  LogFont font{13, 0, 0, 0, 400, false, false, false, kCyrillicCharSet, "MS Sans Serif"};
  Pen pen{1, Color{0, 0, 0}};
  BkMode bkMode = BkMode::Opaque;
  Color textColor{0, 0, 0};

  // Style letters and "shaped" appear only when set; "shaped" does not tell which of width,
  // escapement or orientation is non-zero.
  static std::string Describe(const LogFont& f) {
    return "font " + f.faceName + " " + std::to_string(f.height) + " w" + std::to_string(f.weight) +
           " cs" + std::to_string(f.charSet) + (f.italic ? " i" : "") + (f.underline ? " u" : "") +
           (f.strikeOut ? " s" : "") +
           (f.width || f.escapement || f.orientation ? " shaped" : "");
  }
  // Two hex digits a channel: {0, 0, 255} gives "#0000ff".
  static std::string Describe(Color c) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "#%02x%02x%02x", c.red, c.green, c.blue);
    return buf;
  }
  static std::string Describe(const Pen& p) { return "pen " + std::to_string(p.width) + " " + Describe(p.color); }

  // Putting the old font back is recorded too, as one more "font" line.
  LogFont SelectFont(const LogFont& f) override {
    ops.push_back(Describe(f));
    LogFont old = font;
    font = f;
    return old;
  }
  Pen SelectPen(const Pen& p) override {
    ops.push_back(Describe(p));
    Pen old = pen;
    pen = p;
    return old;
  }
  BkMode SetBkMode(BkMode mode) override {
    ops.push_back(mode == BkMode::Transparent ? "bk transparent" : "bk opaque");
    BkMode old = bkMode;
    bkMode = mode;
    return old;
  }
  Color SetTextColor(Color c) override {
    ops.push_back("color " + Describe(c));
    Color old = textColor;
    textColor = c;
    return old;
  }
  void MoveTo(int x, int y) override { ops.push_back("move " + Xy(x, y)); }
  void LineTo(int x, int y) override { ops.push_back("line " + Xy(x, y)); }
  void Ellipse(int l, int t, int r, int b) override {
    ops.push_back("ellipse " + Xy(l, t) + " " + Xy(r, b));
  }
  // Text is shown in UTF-8 so a failing comparison reads plainly.
  void TextOut(int x, int y, std::string_view text) override {
    ops.push_back("text " + Xy(x, y) + " '" + Cp1251ToUtf8(text) + "'");
  }
  void SetPixel(int x, int y, Color c) override { ops.push_back("pixel " + Xy(x, y) + " " + Describe(c)); }
  // The second pair is width and height, not a corner as for the ellipse. The pixels are ignored,
  // so pictures differing only in content give equal lines.
  void DrawRgbx(int x, int y, const uint8_t*, int w, int h) override {
    ops.push_back("rgbx " + Xy(x, y) + " " + Xy(w, h));
  }

 private:
  static std::string Xy(int x, int y) { return std::to_string(x) + "," + std::to_string(y); }
};

}  // namespace zelvor::test
