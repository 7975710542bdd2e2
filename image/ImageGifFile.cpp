#include "image/ImageGifFile.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <memory>
#include <utility>

#include <new>

namespace zelvor {

namespace {

constexpr uint32_t kMaxCodes = 4096;
constexpr uint32_t kMaxCodeWidth = 12;
// Copies may write this far past a string's end; the index buffer has room.
constexpr size_t kCopySlack = 16;
// The code reader loads 8 bytes at a time from anywhere in its chunk.
constexpr size_t kDataSlack = 8;
// The sub-blocks are joined a chunk at a time, into a buffer that stays in cache.
constexpr size_t kDataChunk = 16384;

// Everything one decode works on; made for that decode and dropped with it.
struct GifDecode {
  const uint8_t* file = nullptr;
  size_t len = 0;
  size_t pos = 0;

  uint32_t palette[256] = {};  // RGBx as the pixel buffer holds it; unused entries black
  uint32_t colorMask = 0;

  int width = 0;
  int height = 0;
  bool interlaced = false;
  uint32_t minCodeSize = 0;

  size_t dataStart = 0;  // the image's first sub-block (its length byte)

  // Colour indices in stream order, the literals in front; the picture
  // takes the block over.
  struct Block {
    uint8_t* p = nullptr;
    size_t bytes = 0;
    ~Block() {
      if (p != nullptr) FreeZeroedBlock(p, bytes);
    }
  } indices;
  size_t produced = 0;  // indices or pixels decoded

  const char* error = nullptr;

  size_t Left() const { return len - pos; }
  uint8_t Byte() { return file[pos++]; }
  uint32_t Word() {
    const uint32_t v = file[pos] | (uint32_t{file[pos + 1]} << 8);
    pos += 2;
    return v;
  }
  bool Fail(const char* text) {
    error = text;
    return false;
  }
};

uint32_t PackRgbx(const uint8_t* rgb) {
  const uint8_t bytes[4] = {rgb[0], rgb[1], rgb[2], 0};
  uint32_t v;
  std::memcpy(&v, bytes, 4);
  return v;
}

// Reads `bits` bits worth of colour table (2^bits triplets) into the palette.
bool ReadColorTable(GifDecode& d, uint32_t bits, const char* truncated) {
  const uint32_t count = 1u << bits;
  if (d.Left() < size_t{count} * 3) return d.Fail(truncated);
  std::memset(d.palette, 0, sizeof d.palette);
  for (uint32_t i = 0; i < count; ++i) d.palette[i] = PackRgbx(d.file + d.pos + i * 3);
  d.pos += size_t{count} * 3;
  return true;
}

bool ReadHeader(GifDecode& d) {
  if (d.len < 6 || (std::memcmp(d.file, "GIF87a", 6) != 0 && std::memcmp(d.file, "GIF89a", 6) != 0))
    return d.Fail(kGifNotGif);
  d.pos = 6;
  return true;
}

bool ReadLogicalScreen(GifDecode& d) {
  if (d.Left() < 7) return d.Fail(kGifBadScreen);
  d.Word();  // screen width and height: the picture is sized by the image
  d.Word();
  const uint8_t packed = d.Byte();
  d.Byte();  // background colour index
  d.Byte();  // pixel aspect ratio: any value is valid, and the pixels are shown square
  const uint32_t bits = (packed & 7u) + 1;
  d.colorMask = (1u << bits) - 1;
  // Without a global table the palette stays black unless the image brings its own.
  if (packed & 0x80) return ReadColorTable(d, bits, kGifBadScreen);
  return true;
}

// An extension cut short by the end of the file is the same fault as image
// data cut short.
bool SkipSubBlocks(GifDecode& d) {
  for (;;) {
    if (d.Left() < 1) return d.Fail(kGifUnblock);
    const uint8_t n = d.Byte();
    if (n == 0) return true;
    if (d.Left() < n) return d.Fail(kGifUnblock);
    d.pos += n;
  }
}

// An extension is a label and sub-blocks; the graphic control's block size
// byte is read first and its block skipped even when that size is 0. Labels
// this reader has no use for are skipped by their sub-blocks, as the format
// asks of a decoder.
bool SkipExtension(GifDecode& d) {
  if (d.Left() < 1) return d.Fail(kGifUnblock);
  if (d.Byte() == 0xF9) {
    if (d.Left() < 1) return d.Fail(kGifUnblock);
    const uint8_t n = d.Byte();
    if (d.Left() < n) return d.Fail(kGifUnblock);
    d.pos += n;
  }
  return SkipSubBlocks(d);
}

// Finds the first image descriptor, skipping the extensions before it.
bool FindImage(GifDecode& d) {
  for (;;) {
    if (d.Left() < 1) return d.Fail(kGifBadBlock);
    const uint8_t block = d.Byte();
    if (block == 0x2C) return true;
    if (block != 0x21) return d.Fail(kGifBadBlock);  // the trailer included: no image
    if (!SkipExtension(d)) return false;
  }
}

bool ReadImageDescriptor(GifDecode& d, CImageFile& picture) {
  if (d.Left() < 9) return d.Fail(kGifBadBlock);
  d.Word();  // left and top: the picture is the image alone
  d.Word();
  d.width = static_cast<int>(d.Word());
  d.height = static_cast<int>(d.Word());
  const uint8_t packed = d.Byte();
  d.interlaced = (packed & 0x40) != 0;
  // Sized now, as a picture too large to hold is refused before anything
  // else in the image is looked at.
  if (int64_t{d.width} * d.height > kMaxPicturePixels || d.width == 0 || d.height == 0)
    picture.SetSize(d.width, d.height);
  if (packed & 0x80) {
    const uint32_t bits = (packed & 7u) + 1;
    if (!ReadColorTable(d, bits, kGifBadBlock)) return false;
    d.colorMask = (1u << bits) - 1;
  }
  if (d.Left() < 1) return d.Fail(kGifBadBlock);
  d.minCodeSize = d.Byte();
  // Wider codes than 12 bits cannot address a 4096-entry table.
  if (d.minCodeSize > kMaxCodeWidth - 1) return d.Fail(kGifBadBlock);
  return true;
}

// Checks that the sub-blocks all lie inside the file, so that joining them
// later needs no checks.
bool ScanData(GifDecode& d) {
  d.dataStart = d.pos;
  for (;;) {
    if (d.Left() < 1) return d.Fail(kGifUnblock);
    const uint8_t n = d.Byte();
    if (n == 0) return true;
    if (d.Left() < n) return d.Fail(kGifUnblock);
    d.pos += n;
  }
}

// The image's sub-blocks joined into one run of bytes, a chunk at a time, so
// that a code is read with one load and a shift.
class CodeSource {
 public:
  CodeSource(const uint8_t* file, size_t start) : file_(file), next_(start), buf_(new uint8_t[kDataChunk + kDataSlack]) {}

  const uint8_t* Bytes() const { return buf_.get(); }
  uint64_t EndBit() const { return uint64_t{len_} * 8; }

  // Keeps the bytes from bitPos on, appends more sub-block bytes and moves
  // bitPos to match. False when nothing was added: the data are over.
  bool Refill(uint64_t& bitPos) {
    const size_t from = static_cast<size_t>(bitPos >> 3);
    const size_t keep = len_ - from;
    std::memmove(buf_.get(), buf_.get() + from, keep);
    bitPos &= 7;
    len_ = keep;
    bool added = false;
    while (len_ < kDataChunk && !done_) {
      if (blockLeft_ == 0) {
        blockLeft_ = file_[next_++];
        if (blockLeft_ == 0) {
          done_ = true;
          break;
        }
      }
      const size_t take = std::min(blockLeft_, kDataChunk - len_);
      std::memcpy(buf_.get() + len_, file_ + next_, take);
      next_ += take;
      blockLeft_ -= take;
      len_ += take;
      added = true;
    }
    std::memset(buf_.get() + len_, 0, kDataSlack);
    return added;
  }

 private:
  const uint8_t* file_;
  size_t next_;            // the next byte of the sub-block chain
  size_t blockLeft_ = 0;   // bytes left in the current sub-block
  bool done_ = false;      // the terminator was read
  std::unique_ptr<uint8_t[]> buf_;
  size_t len_ = 0;
};

uint64_t Load64(const uint8_t* p) {
  uint64_t v;
  std::memcpy(&v, p, 8);
  if constexpr (std::endian::native == std::endian::big) v = __builtin_bswap64(v);
  return v;
}

// src + len <= dst, or src is the literal area. Chunks go through a
// register, so an overshoot past the string may read what this copy just
// wrote; it lands only past the string's end, inside the slack.
template <typename T>
inline void CopyChunk(T* dst, const T* src) {
  uint8_t chunk[16];
  std::memcpy(chunk, src, 16);
  std::memcpy(dst, chunk, 16);
}

template <typename T>
inline void CopyString(T* dst, const T* src, uint32_t len) {
  constexpr uint32_t kChunk = 16 / sizeof(T);
  for (uint32_t i = 0; i < len; i += kChunk) CopyChunk(dst + i, src + i);
}

// Elements before the output that hold what each literal code stands for,
// with room for a chunk past the last.
template <typename T>
constexpr size_t kLiteralArea = 256 + 16 / sizeof(T);

// Decodes the code stream into base + kLiteralArea<T> (total elements):
// colour indices or RGBx pixels, as the literals at base[0..256) say.
//
// A table entry does not store its string: it names the string's run in
// the output, where it was written when the entry was defined (or the
// literal area). So a string is copied forward in one go, a chain of any
// depth costs nothing to follow, and no valid table can overflow anything.
// An entry is one 64-bit word, length above offset, so that the table
// stays in the first-level cache.
template <typename T>
bool DecodeLzw(GifDecode& d, T* const base, const size_t total) {
  constexpr uint32_t kChunk = 16 / sizeof(T);
  const size_t outEnd = kLiteralArea<T> + total;  // offsets from base
  const uint32_t clearCode = 1u << d.minCodeSize;
  const uint32_t endCode = clearCode + 1;
  const uint32_t firstFree = clearCode + 2;
  const uint32_t initialWidth = d.minCodeSize + 1;

  // Slot kMaxCodes takes the definitions of a full table (deferred clear:
  // no entries are added until the next clear code); nothing reads it.
  uint64_t table[kMaxCodes + 1];
  // Literal codes past the colour table (code sizes up to 11 allow 2047)
  // wrap into it, as every first index does. The clear and end codes have
  // length 0.
  for (uint32_t c = 0; c < clearCode; ++c) table[c] = uint64_t{1} << 32 | (c & d.colorMask);
  table[clearCode] = 0;
  table[endCode] = 0;

  CodeSource source(d.file, d.dataStart);
  const uint8_t* const src = source.Bytes();
  uint64_t bitEnd = 0;
  uint64_t bitPos = 0;
  uint32_t width = initialWidth;
  uint32_t readMask = 0;
  uint32_t limit = 0;
  size_t o = kLiteralArea<T>;

  auto readCode = [&](uint32_t& code) {
    if (bitPos + width > bitEnd) [[unlikely]] {
      // Data that end without an end code leave the rest of the picture black.
      if (!source.Refill(bitPos)) return false;
      bitEnd = source.EndBit();
      if (bitPos + width > bitEnd) return false;
    }
    code = static_cast<uint32_t>(Load64(src + (bitPos >> 3)) >> (bitPos & 7)) & readMask;
    bitPos += width;
    return true;
  };
  // Copies what fits of a string that overruns the picture.
  auto clip = [&](size_t from, size_t len) {
    std::memmove(base + o, base + from, std::min(len, outEnd - o) * sizeof(T));
    o = outEnd;
  };

  bool stop = false;
  while (!stop && o < outEnd) {
    // The start, or just after a clear code: the next code has no previous
    // string to extend, so it defines nothing.
    width = initialWidth;
    limit = 1u << width;
    readMask = limit - 1;
    uint32_t nextFree = firstFree;
    uint32_t code;
    if (!readCode(code) || code == endCode) break;
    if (code == clearCode) continue;
    if (code >= firstFree) return d.Fail(kGifBadCode);  // nothing is defined yet
    size_t prevOff = o;
    uint32_t prevLen = 1;
    base[o++] = base[static_cast<uint32_t>(table[code])];

    while (o < outEnd) {
      if (!readCode(code)) {
        stop = true;
        break;
      }
      T* const dst = base + o;
      uint32_t len;
      if (code < nextFree) [[likely]] {
        const uint64_t e = table[code];
        len = static_cast<uint32_t>(e >> 32);
        const uint32_t from = static_cast<uint32_t>(e);
        if (len == 0) [[unlikely]] {
          stop = code == endCode;
          break;  // a clear code starts the table again
        }
        if (len >= outEnd - o) [[unlikely]] {
          clip(from, len);
          break;
        }
        CopyChunk(dst, base + from);
        if (len > kChunk) [[unlikely]]
          CopyString(dst + kChunk, base + from + kChunk, len - kChunk);
      } else if (code == nextFree) {
        // The entry being defined: the previous string and its own first element.
        len = prevLen + 1;
        if (len >= outEnd - o) [[unlikely]] {
          const size_t room = outEnd - o;
          clip(prevOff, prevLen);
          if (room > prevLen) dst[prevLen] = base[prevOff];
          break;
        }
        CopyString(dst, base + prevOff, prevLen);
        dst[prevLen] = base[prevOff];
      } else {
        // A code that no table built from this stream holds.
        return d.Fail(kGifBadCode);
      }
      // The new entry is the previous string and this one's first element,
      // which lie side by side in the output.
      table[nextFree] = uint64_t{prevLen + 1} << 32 | prevOff;
      if (++nextFree >= limit) [[unlikely]] {
        if (width < kMaxCodeWidth) {
          ++width;
          limit <<= 1;
          readMask = limit - 1;
        } else {
          nextFree = kMaxCodes;
        }
      }
      prevOff = o;
      prevLen = len;
      o += len;
    }
  }
  // A copy's overshoot past the last string must not show as pixels.
  if (o < outEnd) std::memset(base + o, 0, std::min<size_t>(outEnd - o, kChunk) * sizeof(T));
  d.produced = o - kLiteralArea<T>;
  return true;
}

// Decodes the colour indices in stream order and hands them to the picture,
// which makes its pixels from them when they are asked for.
bool DecodeImage(GifDecode& d, CImageFile& picture) {
  const size_t total = size_t(d.width) * size_t(d.height);
  if (total == 0) return true;  // nothing can be stored
  d.indices.bytes = kLiteralArea<uint8_t> + total + kCopySlack;
  d.indices.p = static_cast<uint8_t*>(AllocateZeroedBlock(d.indices.bytes));
  if (d.indices.p == nullptr) throw std::bad_alloc();
  uint8_t* base = d.indices.p;
  for (uint32_t c = 0; c < 256; ++c) base[c] = static_cast<uint8_t>(c & d.colorMask);
  std::memset(base + 256, 0, 16);
  if (!DecodeLzw(d, base, total)) return false;
  picture.SetIndexedPixels(d.width, d.height, std::exchange(d.indices.p, nullptr), d.indices.bytes,
                           kLiteralArea<uint8_t>, d.produced, d.palette, d.interlaced);
  return true;
}

}  // namespace

namespace {

ImageFault DecodeGif(const char* buf, size_t len, CImageFile& picture) {
  GifDecode d;
  d.file = reinterpret_cast<const uint8_t*>(buf);
  d.len = len;
  if (ReadHeader(d) && ReadLogicalScreen(d) && FindImage(d) && ReadImageDescriptor(d, picture) &&
      ScanData(d) && DecodeImage(d, picture))
    return {};
  // Further images, extensions and the trailer are not read.
  return {kImageBadFormat, d.error};
}

}  // namespace

CImageGifFile::CImageGifFile(const char* buf, size_t len) {
  const ImageFault fault = DecodeGif(buf, len, *this);
  if (fault) SetImageError(fault.code, fault.detail.c_str());
}

CImageGifFile::CImageGifFile(const char* buf, size_t len, ImageFault& fault)
    : CImageFile(KeepImageError{}) {
  fault = DecodeGif(buf, len, *this);
}

bool MayBeGif(const char* buf, size_t len) {
  return len < 6 || std::memcmp(buf, "GIF87a", 6) == 0 || std::memcmp(buf, "GIF89a", 6) == 0;
}

CImageGifFile::~CImageGifFile() = default;

}  // namespace zelvor
