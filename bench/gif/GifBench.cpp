// Decoding speed against giflib and stb_image on large generated pictures.
// Every decoder ends with the same RGBx buffer (giflib's indices expanded
// through a 256-entry palette); the setup checks that the pixels agree
// before anything is timed. After the runs the ratios are printed; run with
// --benchmark_repetitions=N to base them on the fastest of N.
#include <benchmark/benchmark.h>
#include <gif_lib.h>
#include <stb/stb_image.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "bench/gif/Fastest.h"
#include "bench/gif/GiflibImage.h"
#include "bench/gif/Pictures.h"
#include "image/ImageFile.h"

namespace {

using zelvor::bench::Bytes;
using zelvor::bench::Fastest;
using zelvor::bench::kHeight;
using zelvor::bench::kWidth;
using zelvor::bench::RatioReporter;
using zelvor::bench::Sample;
using zelvor::bench::Samples;

// --- The three decoders, each giving a w x h RGBx buffer -------------------

struct Rgbx {
  int width = 0, height = 0;
  std::vector<uint8_t> px;
};

Rgbx DecodeZelvor(const Bytes& f) {
  auto pic = zelvor::CreateImage(reinterpret_cast<const char*>(f.data()), f.size());
  Rgbx out;
  if (!pic) return out;
  out.width = pic->GetWidth();
  out.height = pic->GetHeight();
  out.px.assign(pic->GetPixels(), pic->GetPixels() + size_t(out.width) * out.height * 4);
  return out;
}

struct MemoryFile {
  const Bytes* data;
  size_t pos;
};

int ReadMemory(GifFileType* gif, GifByteType* buf, int n) {
  auto* m = static_cast<MemoryFile*>(gif->UserData);
  const size_t left = m->data->size() - m->pos;
  const size_t k = size_t(n) < left ? size_t(n) : left;
  std::memcpy(buf, m->data->data() + m->pos, k);
  m->pos += k;
  return int(k);
}

// giflib's own first-image decode: rows of indices (interlaced rows in pass
// order), each expanded through a 32-bit palette into its place. Writes into
// `pixels` (w x h x 4) and returns false on any error.
bool GiflibInto(const Bytes& f, uint8_t* pixels, int* w, int* h) {
  MemoryFile m{&f, 0};
  int err = 0;
  GifFileType* gif = DGifOpen(&m, ReadMemory, &err);
  if (gif == nullptr) return false;
  uint32_t pal[256] = {};
  const bool ok = zelvor::bench::GiflibFirstImage(
      gif,
      [&](int width, int height, const GifColorType* colours, int count) {
        *w = width;
        *h = height;
        for (int i = 0; i < count && i < 256; ++i) {
          const uint8_t b[4] = {colours[i].Red, colours[i].Green, colours[i].Blue, 0};
          std::memcpy(&pal[i], b, 4);
        }
        return pixels != nullptr;
      },
      [&](int y, const GifPixelType* line) {
        uint8_t* dst = pixels + size_t(y) * *w * 4;
        for (int x = 0; x < *w; ++x) std::memcpy(dst + x * 4, &pal[line[x]], 4);
      });
  DGifCloseFile(gif, &err);
  return ok;
}

Rgbx DecodeGiflib(const Bytes& f) {
  Rgbx out;
  if (!GiflibInto(f, nullptr, &out.width, &out.height)) return {};
  out.px.assign(size_t(out.width) * out.height * 4, 0);
  if (!GiflibInto(f, out.px.data(), &out.width, &out.height)) return {};
  return out;
}

Rgbx DecodeStb(const Bytes& f) {
  Rgbx out;
  int comp = 0;
  stbi_uc* p = stbi_load_from_memory(f.data(), int(f.size()), &out.width, &out.height, &comp, 4);
  if (p == nullptr) return {};
  out.px.assign(p, p + size_t(out.width) * out.height * 4);
  stbi_image_free(p);
  for (size_t i = 3; i < out.px.size(); i += 4) out.px[i] = 0;  // alpha is the spare byte here
  return out;
}

// --- Timed runs ------------------------------------------------------------

void BM_Zelvor(benchmark::State& state, const Sample* s) {
  for (auto _ : state) {
    auto pic = zelvor::CreateImage(reinterpret_cast<const char*>(s->file.data()), s->file.size());
    benchmark::DoNotOptimize(pic->GetPixels());
  }
  state.SetItemsProcessed(state.iterations() * kWidth * kHeight);
}

void BM_Giflib(benchmark::State& state, const Sample* s) {
  for (auto _ : state) {
    // Allocated per run as the other two do, calloc as the picture buffer is.
    auto* px = static_cast<uint8_t*>(std::calloc(size_t(kWidth) * kHeight, 4));
    int w, h;
    if (!GiflibInto(s->file, px, &w, &h)) state.SkipWithError("giflib failed");
    benchmark::DoNotOptimize(px);
    std::free(px);
  }
  state.SetItemsProcessed(state.iterations() * kWidth * kHeight);
}

void BM_Stb(benchmark::State& state, const Sample* s) {
  for (auto _ : state) {
    int w, h, comp;
    stbi_uc* p = stbi_load_from_memory(s->file.data(), int(s->file.size()), &w, &h, &comp, 4);
    benchmark::DoNotOptimize(p);
    stbi_image_free(p);
  }
  state.SetItemsProcessed(state.iterations() * kWidth * kHeight);
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  std::printf("Generating %dx%d pictures and checking that the decoders agree...\n", kWidth, kHeight);
  for (const auto& s : Samples()) {
    const Rgbx a = DecodeZelvor(s.file), b = DecodeGiflib(s.file), c = DecodeStb(s.file);
    if (a.px.empty() || a.width != b.width || a.height != b.height || a.px != b.px || a.width != c.width ||
        a.height != c.height || a.px != c.px) {
      std::fprintf(stderr, "%s: the decoders disagree\n", s.name.c_str());
      return 1;
    }
    std::printf("  %-18s %8zu bytes, pixels identical\n", s.name.c_str(), s.file.size());
  }
  for (const auto& s : Samples()) {
    benchmark::RegisterBenchmark(("zelvor/" + s.name).c_str(), BM_Zelvor, &s)
        ->Unit(benchmark::kMillisecond)
        ->ComputeStatistics("min", Fastest);
    benchmark::RegisterBenchmark(("giflib/" + s.name).c_str(), BM_Giflib, &s)
        ->Unit(benchmark::kMillisecond)
        ->ComputeStatistics("min", Fastest);
    benchmark::RegisterBenchmark(("stb_image/" + s.name).c_str(), BM_Stb, &s)
        ->Unit(benchmark::kMillisecond)
        ->ComputeStatistics("min", Fastest);
  }
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  std::printf("\n%-18s %14s %14s\n", "picture", "giflib/zelvor", "stb/zelvor");
  for (const auto& s : Samples()) {
    const auto z = reporter.times.find("zelvor/" + s.name);
    const auto g = reporter.times.find("giflib/" + s.name);
    const auto t = reporter.times.find("stb_image/" + s.name);
    if (z == reporter.times.end() || g == reporter.times.end() || t == reporter.times.end()) continue;
    std::printf("%-18s %13.2fx %13.2fx\n", s.name.c_str(), g->second / z->second, t->second / z->second);
  }
  benchmark::Shutdown();
  return 0;
}
