// Painting a large picture in the viewer: a full repaint and a small exposed
// rectangle of a 4000 x 3000 picture, against the point-by-point drawing the
// viewer would do with one set-pixel call per picture pixel.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDialog>
#include <QImage>
#include <QPainter>
#include <QWidget>
#include <cstdint>
#include <vector>

#include "image/Draw.h"
#include "platform/QtPaintContext.h"

namespace {

using namespace zelvor;

std::vector<uint8_t> Picture(int w, int h) {
  std::vector<uint8_t> pixels(static_cast<size_t>(w) * h * 4);
  uint32_t seed = 12345;
  for (size_t i = 0; i < pixels.size(); ++i) {
    seed = seed * 1664525u + 1013904223u;
    pixels[i] = static_cast<uint8_t>(seed >> 24);
  }
  return pixels;
}

const std::vector<uint8_t>& Large() {
  static const std::vector<uint8_t> pixels = Picture(4000, 3000);
  return pixels;
}

// The viewer window, shown with a client area of w x h, repainted synchronously.
void BM_ViewerRepaint(benchmark::State& state) {
  CDrawDlg viewer(nullptr);
  viewer.m_pixels = Large().data();
  viewer.m_width = 4000;
  viewer.m_height = 3000;
  viewer.Create();
  const QSize client(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
  viewer.Window()->resize(viewer.Window()->size() + client - viewer.ClientWidget()->size());
  QApplication::processEvents();
  QWidget* area = viewer.ClientWidget();
  const QRect exposed = state.range(2) ? QRect(200, 150, 64, 64) : area->rect();
  for (auto _ : state) area->repaint(exposed);
  state.SetItemsProcessed(state.iterations() * exposed.width() * exposed.height());
  state.SetLabel(std::to_string(area->width()) + "x" + std::to_string(area->height()) +
                 (state.range(2) ? " client, 64x64 exposed" : " client, all exposed"));
  viewer.DestroyWindow();
}
BENCHMARK(BM_ViewerRepaint)
    ->Args({1600, 1000, 0})
    ->Args({3840, 2160, 0})
    ->Args({1600, 1000, 1})
    ->Unit(benchmark::kMillisecond);

// One set-pixel call per pixel onto an image, for 400 x 300 pixels.
void BM_PointByPoint(benchmark::State& state) {
  const int w = 400, h = 300;
  const std::vector<uint8_t> pixels = Picture(w, h);
  QImage target(w + 20, h + 20, QImage::Format_RGB32);
  for (auto _ : state) {
    QPainter painter(&target);
    QtPaintContext dc(painter);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        const uint8_t* p = &pixels[(static_cast<size_t>(y) * w + x) * 4];
        dc.SetPixel(x + 10, y + 10, Color{p[0], p[1], p[2]});
      }
  }
  state.SetItemsProcessed(state.iterations() * w * h);
}
BENCHMARK(BM_PointByPoint)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
