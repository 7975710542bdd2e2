#pragma once
// A small GIF writer for tests, seeds and benchmarks: an LZW encoder whose
// code widths follow the decoder's rule, and a file builder around it.
#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace zelvor::testing {

using Bytes = std::vector<uint8_t>;

struct LzwOptions {
  bool clearAtStart = true;
  bool clearWhenFull = true;  // false: keep the full table (the decoder's deferred clear)
  bool endCode = true;
};

// Packs codes least significant bit first.
class CodeWriter {
 public:
  void Put(uint32_t code, uint32_t width) {
    acc_ |= uint64_t{code} << bits_;
    bits_ += width;
    while (bits_ >= 8) {
      out_.push_back(static_cast<uint8_t>(acc_));
      acc_ >>= 8;
      bits_ -= 8;
    }
  }
  Bytes Finish() {
    if (bits_ > 0) out_.push_back(static_cast<uint8_t>(acc_));
    bits_ = 0;
    acc_ = 0;
    return std::move(out_);
  }

 private:
  Bytes out_;
  uint64_t acc_ = 0;
  uint32_t bits_ = 0;
};

// The LZW code stream (not yet cut into sub-blocks) for the indices.
inline Bytes EncodeLzw(const Bytes& indices, uint32_t minCodeSize, LzwOptions opt = {}) {
  const uint32_t clear = 1u << minCodeSize, end = clear + 1, firstFree = clear + 2;
  // child[code * 256 + index]: generation << 16 | the code of that string
  // extended by index; entries of older generations are empty, so a clear
  // costs one increment.
  std::unique_ptr<uint32_t[]> child(new uint32_t[4096 * 256]());
  uint32_t generation = 1;
  CodeWriter w;
  uint32_t width = minCodeSize + 1;
  uint32_t decoderNext = firstFree;  // the entry the decoder defines next
  bool afterClear = true;
  uint32_t next = firstFree;

  auto emit = [&](uint32_t code) {
    w.Put(code, width);
    if (code == clear) {
      width = minCodeSize + 1;
      decoderNext = firstFree;
      afterClear = true;
      return;
    }
    // Mirror the decoder: it defines an entry for every code but the first
    // after a clear, and widens once the next entry reaches 2^width.
    if (!afterClear && decoderNext < 4096) {
      ++decoderNext;
      if (decoderNext >= (1u << width) && width < 12) ++width;
    }
    afterClear = false;
  };
  auto resetTable = [&] {
    if (++generation == 0x10000) {
      std::fill(child.get(), child.get() + 4096 * 256, 0u);
      generation = 1;
    }
    next = firstFree;
  };

  if (opt.clearAtStart) emit(clear);
  if (!indices.empty()) {
    uint32_t prefix = indices[0];
    for (size_t i = 1; i < indices.size(); ++i) {
      const uint8_t c = indices[i];
      const uint32_t found = child[prefix * 256 + c];
      if (found >> 16 == generation) {
        prefix = found & 0xFFFF;
        continue;
      }
      emit(prefix);
      if (next < 4096) child[prefix * 256 + c] = generation << 16 | next++;
      if (next == 4096 && opt.clearWhenFull) {
        emit(clear);
        resetTable();
      }
      prefix = c;
    }
    emit(prefix);
  }
  if (opt.endCode) emit(end);
  return w.Finish();
}

// Cuts data into sub-blocks of at most `size` bytes and the 0 terminator.
inline Bytes SubBlocks(const Bytes& data, size_t size = 255) {
  Bytes out;
  for (size_t i = 0; i < data.size(); i += size) {
    const size_t n = std::min(size, data.size() - i);
    out.push_back(static_cast<uint8_t>(n));
    out.insert(out.end(), data.begin() + i, data.begin() + i + n);
  }
  out.push_back(0);
  return out;
}

// Rows in the order an interlaced file stores them.
inline std::vector<int> InterlacedRowOrder(int height) {
  std::vector<int> rows;
  const int first[4] = {0, 4, 2, 1}, step[4] = {8, 8, 4, 2};
  for (int p = 0; p < 4; ++p)
    for (int r = first[p]; r < height; r += step[p]) rows.push_back(r);
  return rows;
}

struct GifImage {
  int width = 0;
  int height = 0;
  uint32_t colorBits = 8;  // table of 2^colorBits entries
  Bytes palette;           // RGB triplets; padded with black to the table size
  Bytes indices;           // width * height, row-major, top row first
  bool interlaced = false;
  bool localTable = false;  // the table goes with the image, none in the screen descriptor
  uint32_t minCodeSize = 0;  // 0: max(2, colorBits)
  LzwOptions lzw;
  Bytes extensions;  // raw bytes placed between the screen descriptor and the image
};

inline void PutWord(Bytes& b, uint32_t v) {
  b.push_back(static_cast<uint8_t>(v));
  b.push_back(static_cast<uint8_t>(v >> 8));
}

inline Bytes ColorTable(const GifImage& img) {
  Bytes t = img.palette;
  t.resize(size_t{3} << img.colorBits, 0);
  return t;
}

// A whole GIF89a file holding the one image.
inline Bytes MakeGif(const GifImage& img) {
  Bytes f = {'G', 'I', 'F', '8', '9', 'a'};
  PutWord(f, img.width);
  PutWord(f, img.height);
  const uint8_t size = static_cast<uint8_t>(img.colorBits - 1);
  f.push_back(img.localTable ? size : static_cast<uint8_t>(0x80 | 0x70 | size));
  f.push_back(0);  // background
  f.push_back(0);  // aspect ratio
  if (!img.localTable) {
    const Bytes t = ColorTable(img);
    f.insert(f.end(), t.begin(), t.end());
  }
  f.insert(f.end(), img.extensions.begin(), img.extensions.end());
  f.push_back(0x2C);
  PutWord(f, 0);
  PutWord(f, 0);
  PutWord(f, img.width);
  PutWord(f, img.height);
  f.push_back(static_cast<uint8_t>((img.interlaced ? 0x40 : 0) | (img.localTable ? 0x80 | size : 0)));
  if (img.localTable) {
    const Bytes t = ColorTable(img);
    f.insert(f.end(), t.begin(), t.end());
  }
  const uint32_t m = img.minCodeSize != 0 ? img.minCodeSize : std::max<uint32_t>(2, img.colorBits);
  f.push_back(static_cast<uint8_t>(m));
  Bytes stream = img.indices;
  if (img.interlaced) {
    stream.clear();
    for (int r : InterlacedRowOrder(img.height))
      stream.insert(stream.end(), img.indices.begin() + size_t(r) * img.width,
                    img.indices.begin() + size_t(r + 1) * img.width);
  }
  const Bytes blocks = SubBlocks(EncodeLzw(stream, m, img.lzw));
  f.insert(f.end(), blocks.begin(), blocks.end());
  f.push_back(0x3B);
  return f;
}

// The RGBx pixels a decoder must produce for the image.
inline Bytes ExpectedPixels(const GifImage& img) {
  const Bytes t = ColorTable(img);
  Bytes px;
  px.reserve(img.indices.size() * 4);
  for (uint8_t i : img.indices) {
    px.insert(px.end(), {t[i * 3], t[i * 3 + 1], t[i * 3 + 2], 0});
  }
  return px;
}

}  // namespace zelvor::testing
