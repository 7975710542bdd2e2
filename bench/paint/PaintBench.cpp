// The plot painter: the arithmetic alone (a context that draws nothing) and
// on real pixels through the QPainter context.
#include <benchmark/benchmark.h>

#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <cmath>
#include <vector>

#include "graph/Plot.h"
#include "platform/QtPaintContext.h"

namespace {

using namespace zelvor;

// Stores no state: the selectors return their own argument, not an earlier selection.
// DoNotOptimize consumes the coordinates, so the compiler can't drop the work of computing them
// along with the empty drawing.
class NullPaintContext : public PaintContext {
 public:
  LogFont SelectFont(const LogFont& f) override { return f; }
  Pen SelectPen(const Pen& p) override { return p; }
  BkMode SetBkMode(BkMode m) override { return m; }
  Color SetTextColor(Color c) override { return c; }
  void MoveTo(int x, int y) override { benchmark::DoNotOptimize(x + y); }
  void LineTo(int x, int y) override { benchmark::DoNotOptimize(x + y); }
  void Ellipse(int l, int t, int r, int b) override { benchmark::DoNotOptimize(l + t + r + b); }
  void TextOut(int x, int y, std::string_view s) override { benchmark::DoNotOptimize(x + y + s.size()); }
  void SetPixel(int, int, Color) override {}
  void DrawRgbx(int, int, const uint8_t*, int, int) override {}
};

std::vector<ResultPoint> Curve(int n) {
  std::vector<ResultPoint> points;
  // Energies climb in steps of 95 from 100 while the value swings between 0.2 and 3.2; point 1 is
  // about (195, 1.715).
  for (int i = 0; i < n; ++i)
    points.push_back({100.0f + 95.0f * static_cast<float>(i), static_cast<float>(1.5 * std::sin(i * 0.01) + 1.7)});
  return points;
}

// Qt allows one application object per process and needs it for text drawing, so later calls
// return early. The platform variable must be set before construction, and a value already in the
// environment wins.
void EnsureApp() {
  if (QGuiApplication::instance()) return;
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  // QGuiApplication keeps a reference to argc and uses argv for its whole life, so both are static
  // like the application itself.
  static int argc = 1;
  static char name[] = "paint_bench";
  static char* argv[] = {name, nullptr};
  static QGuiApplication app(argc, argv);
}

void BM_PlotArithmetic(benchmark::State& state) {
  // The curve is built before the timed loop, so only painting is measured.
  const auto points = Curve(static_cast<int>(state.range(0)));
  NullPaintContext dc;
  for (auto _ : state) PaintPlot(dc, points, 1920, 1080, kPlotFontHeight, true, true);
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_PlotArithmetic)->Arg(20)->Arg(10000)->Arg(1000000);

void BM_PlotOnImage(benchmark::State& state) {
  EnsureApp();
  // Arguments are the point count and the image width; the height follows at 4:3, so 1600 gives
  // 1200.
  const int w = static_cast<int>(state.range(1)), h = w * 3 / 4;
  const auto points = Curve(static_cast<int>(state.range(0)));
  QImage image(w, h, QImage::Format_RGB32);
  for (auto _ : state) {
    // Clearing is timed too, and gives each pass the same blank background. The painter ends with
    // the loop body, before the next fill touches the image.
    image.fill(Qt::white);
    QPainter painter(&image);
    QtPaintContext dc(painter);
    PaintPlot(dc, points, w, h, kPlotFontHeight, true, true);
  }
}
BENCHMARK(BM_PlotOnImage)->Args({20, 400})->Args({20, 1600})->Args({10000, 1600})->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
