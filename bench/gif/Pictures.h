/*
 * Generates two index planes, a dithered photo and uniform noise, and encodes each as a plain and
 * an interlaced GIF. Samples() drives it all on its first call and hands out the same vector
 * afterwards. PhotoIndices numbers colours in the order CubePalette lays them out, so the two must
 * change together.
 */
#pragma once
// The large pictures the GIF benchmarks decode: 4000 x 3000, 256-entry
// colour tables, a dithered photo and uniform noise, plain and interlaced.
#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "image/testing/GifTestEncoder.h"

namespace zelvor::bench {

using zelvor::testing::Bytes;
using zelvor::testing::GifImage;

constexpr int kWidth = 4000;
constexpr int kHeight = 3000;

// 6 x 7 x 6 colour cube, the way a quantiser lays out a photo's palette.
inline Bytes CubePalette() {
  Bytes p;
  // Blue runs fastest, so level (r, g, b) sits at entry (r * 7 + g) * 6 + b: (1, 2, 3) is entry
  // 57, and the last of the 252 is 251.
  for (int r = 0; r < 6; ++r)
    for (int g = 0; g < 7; ++g)
      for (int b = 0; b < 6; ++b) p.insert(p.end(), {uint8_t(r * 51), uint8_t(g * 42), uint8_t(b * 51)});
  return p;
}

// Smooth shapes with a little sensor noise, ordered-dithered to the cube.
inline Bytes PhotoIndices() {
  static const int kBayer[4][4] = {{0, 8, 2, 10}, {12, 4, 14, 6}, {3, 11, 1, 9}, {15, 7, 13, 5}};
  std::mt19937 rng(1);
  std::normal_distribution<double> noise(0.0, 0.02);
  Bytes idx(size_t(kWidth) * kHeight);
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      const double u = x / double(kWidth), v = y / double(kHeight);
      double c[3] = {0.5 + 0.4 * std::sin(6.0 * u + 2.0 * v) * std::cos(3.0 * v),
                     0.45 + 0.35 * std::sin(9.0 * v - 4.0 * u * v) + 0.1 * u,
                     0.5 + 0.45 * std::cos(5.0 * (u - 0.5) * (v - 0.3) * 8.0)};
      // The offset runs from -0.46875 to 0.46875 of a level, so rounding picks a neighbouring
      // level by position: a noiseless red of 0.5 scales to 2.5 and becomes 2 in half of the 16
      // cells, 3 in the others.
      const double d = (kBayer[y & 3][x & 3] + 0.5) / 16.0 - 0.5;
      int q[3];
      const int levels[3] = {6, 7, 6};
      for (int k = 0; k < 3; ++k) {
        const double t = std::fmin(std::fmax(c[k] + noise(rng), 0.0), 1.0) * (levels[k] - 1) + d;
        q[k] = std::min(levels[k] - 1, std::max(0, int(std::lround(t))));
      }
      idx[size_t(y) * kWidth + x] = uint8_t((q[0] * 7 + q[1]) * 6 + q[2]);
    }
  }
  return idx;
}

inline Bytes NoiseIndices() {
  std::mt19937 rng(2);
  Bytes idx(size_t(kWidth) * kHeight);
  // Keeps the low eight bits, so indices span 0 to 255 and need a full 256-entry palette.
  for (auto& i : idx) i = uint8_t(rng());
  return idx;
}

struct Sample {
  std::string name;
  Bytes file;
};

inline std::vector<Sample>& Samples() {
  static std::vector<Sample> samples = [] {
    std::vector<Sample> s;
    const Bytes photo = PhotoIndices(), noise = NoiseIndices();
    Bytes grey;
    // Red equals the index, which keeps the entries distinct; blue wraps modulo 256, so entry 100
    // is (100, 155, 188).
    for (int i = 0; i < 256; ++i) grey.insert(grey.end(), {uint8_t(i), uint8_t(255 - i), uint8_t(i * 7)});
    for (bool interlaced : {false, true}) {
      GifImage img;
      img.width = kWidth;
      img.height = kHeight;
      img.colorBits = 8;
      img.interlaced = interlaced;
      img.palette = CubePalette();
      img.indices = photo;
      s.push_back({interlaced ? "photo_interlaced" : "photo", zelvor::testing::MakeGif(img)});
      img.palette = grey;
      img.indices = noise;
      s.push_back({interlaced ? "noise_interlaced" : "noise", zelvor::testing::MakeGif(img)});
    }
    return s;
  }();
  return samples;
}

}  // namespace zelvor::bench
