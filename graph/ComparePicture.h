#pragma once
// The picture of fits against a measured curve, as the graph window draws
// them: the measured points, every fitted curve in its own colour with its
// legend, and one curve's residuals in the strip under the plot on the same
// energy axis. The plot painter does the drawing.
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "curves/MeasuredCurve.h"
#include "graph/Plot.h"
#include "models/NamedCurve.h"
#include "platform/PaintContext.h"

namespace zelvor {

struct PictureCurve {
  std::string legend;  // UTF-8
  std::vector<double> energy, value;
  std::optional<Color> colour;  // else the colour of its place
  bool marks = false;           // measured points: crosses, not a line
};

struct FitsPicture {
  std::vector<double> measuredEnergy, measuredYield;
  std::vector<PictureCurve> curves;
  std::vector<double> residualEnergy, residual;  // of the best curve
  // A yield against the primary energy, unless told otherwise (a spectrum).
  const char* energyAxis = "Ep";
  const char* valueAxis = "б";
  bool unityLine = true;
};

// The curves' colours by place: a comparison's by rank (in the graph
// window, the comparison window and compare --plot alike), the spectrum
// window's by model. Apart from each other and from the graph window's
// computed (red), measured (green), converged (orange) and fitted (purple) curves.
inline constexpr Color kPictureCurveColors[] = {{0, 90, 220},  {0, 150, 130}, {150, 90, 20}, {230, 40, 160},
                                               {120, 120, 0}, {90, 90, 90},  {0, 0, 110},   {200, 160, 0}};

// The colour of a comparison's row `row` (from 0).
constexpr Color PictureCurveColor(size_t row) { return kPictureCurveColors[row % std::size(kPictureCurveColors)]; }

// A fitted yield curve sampled over the range it was fitted on.
PictureCurve SampledFit(const models::NamedCurve& curve, double from, double to, std::string legend);

// The fit's residuals (model - measured) at the points of `measured` it used
// (above 0 eV, within [from, to]), into `picture`'s strip.
void SetResiduals(FitsPicture& picture, const curves::MeasuredCurve& measured, const models::NamedCurve& curve,
                  double from, double to);

// Draws `picture` for a client area of cx x cy pixels with the plot's font height.
void PaintFitsPicture(PaintContext& dc, const FitsPicture& picture, int cx, int cy, int fontHeight = kPlotFontHeight);

// Draws onto `inner` what a painter draws here, every coordinate, font and
// pen width times `scale` (a pen at least `scale` pixels wide): a plot laid
// out at 96 dpi, drawn at a finer resolution with solid lines.
class ScaledPaintContext : public PaintContext {
 public:
  ScaledPaintContext(PaintContext& inner, double scale) : inner_(inner), scale_(scale) {}

  LogFont SelectFont(const LogFont& font) override;
  Pen SelectPen(const Pen& pen) override;
  BkMode SetBkMode(BkMode mode) override { return inner_.SetBkMode(mode); }
  Color SetTextColor(Color color) override { return inner_.SetTextColor(color); }
  void MoveTo(int x, int y) override { inner_.MoveTo(S(x), S(y)); }
  void LineTo(int x, int y) override { inner_.LineTo(S(x), S(y)); }
  void Ellipse(int left, int top, int right, int bottom) override { inner_.Ellipse(S(left), S(top), S(right), S(bottom)); }
  void TextOut(int x, int y, std::string_view text) override { inner_.TextOut(S(x), S(y), text); }
  void SetPixel(int x, int y, Color color) override;
  void DrawRgbx(int x, int y, const uint8_t* pixels, int width, int height) override {
    inner_.DrawRgbx(S(x), S(y), pixels, width, height);
  }

 private:
  int S(int v) const;
  PaintContext& inner_;
  double scale_;
  LogFont font_;
  Pen pen_;
};

}  // namespace zelvor
