// The GIF reader: hand-written files with every field spelled out, generated
// files for the LZW paths, and malformed files that must fail cleanly.
#include <gtest/gtest.h>

#include <cstring>
#include <new>
#include <random>
#include <string>
#include <vector>

#include "image/ImageFile.h"
#include "image/ImageGifFile.h"
#include "image/testing/GifTestEncoder.h"

namespace zelvor {
namespace {

using testing::Bytes;
using testing::GifImage;

struct Decoded {
  std::unique_ptr<CImageFile> pic;
  int error = 0;
  std::string detail;
};

Decoded Decode(const Bytes& file) {
  SetImageError(0, nullptr);
  Decoded d;
  static const char kNothing = 0;  // the loader never passes a null buffer
  d.pic = CreateImage(file.empty() ? &kNothing : reinterpret_cast<const char*>(file.data()), file.size());
  d.error = GetImageError();
  d.detail = GetImageErrorDetail();
  return d;
}

Bytes PixelsOf(const CImageFile& pic) {
  const uint8_t* p = pic.GetPixels();
  return Bytes(p, p + size_t(pic.GetWidth()) * pic.GetHeight() * 4);
}

// RGB of pixel (x, y) as 0xRRGGBB.
uint32_t Rgb(const CImageFile& pic, int x, int y) {
  const uint8_t* p = pic.GetPixels() + (size_t(y) * pic.GetWidth() + x) * 4;
  return uint32_t{p[0]} << 16 | uint32_t{p[1]} << 8 | p[2];
}

// --- Hand-written files ----------------------------------------------------

// 3x1 pixels red, green, green; 1-bit colour, LZW minimum code size 2.
const Bytes kThreePixels = {
    'G', 'I', 'F', '8', '7', 'a',  // signature
    3, 0,                          // logical screen width 3
    1, 0,                          // logical screen height 1
    0x80,                          // global table, colour bits 1 (2 colours)
    0,                             // background index
    0,                             // aspect ratio
    0xFF, 0x00, 0x00,              // colour 0: red
    0x00, 0xFF, 0x00,              // colour 1: green
    0x2C,                          // image separator
    0, 0, 0, 0,                    // left, top
    3, 0, 1, 0,                    // width 3, height 1
    0x00,                          // no local table, not interlaced
    2,                             // LZW minimum code size: clear 4, end 5, first free 6
    2,                             // sub-block of 2 bytes:
    0x44, 0x52,                    //   codes 4,0,1,1 in 3 bits, then 5 in 4 bits (entry 7 widened)
    0,                             // block terminator
    0x3B,                          // trailer
};

TEST(GifHandWritten, ThreePixels) {
  auto d = Decode(kThreePixels);
  ASSERT_NE(d.pic, nullptr) << d.detail;
  EXPECT_EQ(d.pic->GetWidth(), 3);
  EXPECT_EQ(d.pic->GetHeight(), 1);
  EXPECT_EQ(PixelsOf(*d.pic), (Bytes{255, 0, 0, 0, 0, 255, 0, 0, 0, 255, 0, 0}));
}

// The same image with graphic control, comment, application and plain text
// extensions in front must decode to the same pixels.
TEST(GifHandWritten, KnownExtensionsAreSkipped) {
  Bytes f(kThreePixels.begin(), kThreePixels.begin() + 19);  // header, screen, table
  f[4] = '9';                                                // GIF89a
  const Bytes extensions = {
      0x21, 0xF9, 4, 0x05, 10, 0, 1, 0,     // graphic control: 4 bytes, terminator
      0x21, 0xFE, 3, 'a', 'b', 'c', 0,      // comment
      0x21, 0xFF, 11, 'N', 'E', 'T', 'S', 'C', 'A', 'P', 'E', '2', '.', '0',
      3, 1, 0, 0, 0,                        // application: loop sub-block
      0x21, 0x01, 2, 0, 0, 1, 'x', 0,       // plain text
  };
  f.insert(f.end(), extensions.begin(), extensions.end());
  f.insert(f.end(), kThreePixels.begin() + 19, kThreePixels.end());
  auto plain = Decode(kThreePixels);
  auto withExt = Decode(f);
  ASSERT_NE(withExt.pic, nullptr) << withExt.detail;
  EXPECT_EQ(PixelsOf(*withExt.pic), PixelsOf(*plain.pic));
}

// Files the format allows that differ from kThreePixels only in what a
// decoder passes over: each decodes to the same pixels.
TEST(GifHandWritten, WhatTheFormatAllowsIsPassedOver) {
  auto withScreenByte = [](uint8_t aspect) {
    Bytes f = kThreePixels;
    f[4] = '9';
    f[12] = aspect;
    return f;
  };
  auto withExtension = [](const Bytes& ext) {
    Bytes f(kThreePixels.begin(), kThreePixels.begin() + 19);
    f[4] = '9';
    f.insert(f.end(), ext.begin(), ext.end());
    f.insert(f.end(), kThreePixels.begin() + 19, kThreePixels.end());
    return f;
  };
  // An unknown extension, then one whose 255-byte sub-block is all 0x21.
  Bytes twoExtensions = {0x21, 0x02, 1, 'a', 0, 0x21, 0xF0, 255};
  twoExtensions.insert(twoExtensions.end(), 255, 0x21);
  twoExtensions.push_back(0);
  const struct {
    const char* what;
    Bytes file;
  } cases[] = {
      {"pixel aspect ratio 49", withScreenByte(49)},
      {"pixel aspect ratio 255", withScreenByte(255)},
      {"unknown label with two sub-blocks", withExtension({0x21, 0x2A, 5, 'H', 'e', 'l', 'l', 'o', 2, 'G', 'o', 0})},
      {"unknown label with no sub-block", withExtension({0x21, 0x99, 0})},
      // Inside an extension these bytes are labels, not an image or the end.
      {"label 0x2C", withExtension({0x21, 0x2C, 1, 0x2C, 0})},
      {"label 0x3B", withExtension({0x21, 0x3B, 1, 0x3B, 0})},
      {"application extension with an empty body", withExtension({0x21, 0xFF, 0})},
      {"graphic control of size 0", withExtension({0x21, 0xF9, 0, 0})},
      {"two unknown extensions, one of a full sub-block", withExtension(twoExtensions)},
  };
  auto plain = Decode(kThreePixels);
  for (const auto& c : cases) {
    auto d = Decode(c.file);
    ASSERT_NE(d.pic, nullptr) << c.what << ": " << d.detail;
    EXPECT_EQ(PixelsOf(*d.pic), PixelsOf(*plain.pic)) << c.what;
  }
}

// Screen 10x10 holding a 2x1 image at (5, 5), then a second image: the
// picture is the first image alone, sized by its descriptor.
TEST(GifHandWritten, FirstImageOnlySizedByItsDescriptor) {
  const Bytes f = {
      'G', 'I', 'F', '8', '9', 'a', 10, 0, 10, 0,  // screen 10x10
      0x80, 0, 0,                                  // 2 colours
      0x10, 0x20, 0x30, 0x40, 0x50, 0x60,          // colours 0 and 1
      0x2C, 5, 0, 5, 0, 2, 0, 1, 0, 0,             // image at (5,5), 2x1
      2, 2, 0x4C, 0x0A, 0,                         // clear, 1, 1, end (3-bit codes)
      0x2C, 0, 0, 0, 0, 1, 0, 1, 0, 0,             // a second image, not read
      2, 2, 0x44, 0x01, 0, 0x3B,
  };
  auto d = Decode(f);
  ASSERT_NE(d.pic, nullptr) << d.detail;
  EXPECT_EQ(d.pic->GetWidth(), 2);
  EXPECT_EQ(d.pic->GetHeight(), 1);
  EXPECT_EQ(Rgb(*d.pic, 0, 0), 0x405060u);
  EXPECT_EQ(Rgb(*d.pic, 1, 0), 0x405060u);
}

// Local colour table: read and used; the file has no global table.
TEST(GifHandWritten, LocalColourTableColoursTheImage) {
  const Bytes f = {
      'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0,
      0x00, 0, 0,                          // no global table
      0x2C, 0, 0, 0, 0, 1, 0, 1, 0,        // image 1x1
      0x80,                                // local table, 2 colours
      0xAA, 0xBB, 0xCC, 0x11, 0x22, 0x33,  // its colours
      2, 2, 0x44, 0x01, 0, 0x3B,           // clear, 0, end
  };
  auto d = Decode(f);
  ASSERT_NE(d.pic, nullptr) << d.detail;
  EXPECT_EQ(Rgb(*d.pic, 0, 0), 0xAABBCCu);
}

TEST(GifHandWritten, NoColourTableGivesBlack) {
  const Bytes f = {
      'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0, 0x00, 0, 0,  // no global table
      0x2C, 0, 0, 0, 0, 1, 0, 1, 0, 0,                     // no local table either
      2, 2, 0x4C, 0x01, 0, 0x3B,                           // clear, 1, end
  };
  auto d = Decode(f);
  ASSERT_NE(d.pic, nullptr) << d.detail;
  EXPECT_EQ(Rgb(*d.pic, 0, 0), 0u);
}

// Malformed and unusual files: each has one defined outcome. "" = decodes.
struct MalformedCase {
  const char* what;
  Bytes file;
  const char* detail;
};

const Bytes kHead1x1 = {'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0, 0x80, 0, 0,
                        0xFF, 0xFF, 0xFF, 0x20, 0x30, 0x40};  // colours 0 and 1

Bytes With1x1(const Bytes& tail) {
  Bytes f = kHead1x1;
  f.insert(f.end(), tail.begin(), tail.end());
  return f;
}

const std::vector<MalformedCase>& MalformedCases() {
  static const std::vector<MalformedCase> cases = {
      {"GIF88a signature", {'G', 'I', 'F', '8', '8', 'a', 1, 0, 1, 0, 0, 0, 0}, kGifNotGif},
      {"shorter than a signature", {'G', 'I', 'F'}, kGifNotGif},
      {"screen descriptor cut short", {'G', 'I', 'F', '8', '9', 'a', 1, 0, 1}, kGifBadScreen},
      {"global table cut short", {'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0, 0x81, 0, 0, 1, 2, 3},
       kGifBadScreen},
      {"only extensions and the trailer", With1x1({0x21, 0xFE, 1, 'x', 0, 0x3B}), kGifBadBlock},
      {"file ends where a block should start", kHead1x1, kGifBadBlock},
      {"unknown block byte", With1x1({0x00}), kGifBadBlock},
      {"an unknown extension and no image", With1x1({0x21, 0x02, 0}), kGifBadBlock},
      {"file ends after the extension introducer", With1x1({0x21}), kGifUnblock},
      {"file ends after the label", With1x1({0x21, 0xFE}), kGifUnblock},
      {"extension runs past the file", With1x1({0x21, 0xFE, 9, 'x'}), kGifUnblock},
      {"unknown extension runs past the file", With1x1({0x21, 0x99, 2, 'a', 'b', 5, 'c'}), kGifUnblock},
      {"extension without its terminator", With1x1({0x21, 0xFF, 1, 'a'}), kGifUnblock},
      {"graphic control runs past the file", With1x1({0x21, 0xF9, 4, 0}), kGifUnblock},
      {"image descriptor cut short", With1x1({0x2C, 0, 0, 0, 0, 1, 0}), kGifBadBlock},
      {"no minimum code size", With1x1({0x2C, 0, 0, 0, 0, 1, 0, 1, 0, 0}), kGifBadBlock},
      {"local table cut short", With1x1({0x2C, 0, 0, 0, 0, 1, 0, 1, 0, 0x81, 1, 2, 3}), kGifBadBlock},
      {"code size 12", With1x1({0x2C, 0, 0, 0, 0, 1, 0, 1, 0, 0, 12, 1, 0, 0, 0x3B}), kGifBadBlock},
      {"code size 255", With1x1({0x2C, 0, 0, 0, 0, 1, 0, 1, 0, 0, 255, 1, 0, 0, 0x3B}), kGifBadBlock},
      {"sub-block longer than the file", With1x1({0x2C, 0, 0, 0, 0, 1, 0, 1, 0, 0, 2, 10, 0x44}),
       kGifUnblock},
      {"no block terminator", With1x1({0x2C, 0, 0, 0, 0, 1, 0, 1, 0, 0, 2, 2, 0x44, 0x01}), kGifUnblock},
      // clear (4), then 7 while 6 is the next free entry
      {"code past the table", With1x1({0x2C, 0, 0, 0, 0, 1, 0, 1, 0, 0, 2, 1, 0x3C, 0, 0x3B}), kGifBadCode},
      // clear (4), then 6: the next free entry, but no previous string to build it from
      {"next free code right after a clear",
       With1x1({0x2C, 0, 0, 0, 0, 1, 0, 1, 0, 0, 2, 1, 0x34, 0, 0x3B}), kGifBadCode},
      // clear, end: nothing is stored, the pixel stays black
      {"clear then end", With1x1({0x2C, 0, 0, 0, 0, 1, 0, 1, 0, 0, 2, 1, 0x2C, 0, 0x3B}), ""},
      // no codes at all: a clean, black picture
      {"empty code stream", With1x1({0x2C, 0, 0, 0, 0, 1, 0, 1, 0, 0, 2, 0, 0x3B}), ""},
      // clear and 0 (from the byte's padding), then the data stop without an end code
      {"no end code", With1x1({0x2C, 0, 0, 0, 0, 1, 0, 1, 0, 0, 2, 1, 0x04, 0, 0x3B}), ""},
      // 0, end with no clear in front
      {"no initial clear", With1x1({0x2C, 0, 0, 0, 0, 1, 0, 1, 0, 0, 2, 1, 0x28, 0, 0x3B}), ""},
      // garbage after the image data, where the trailer should be: never read
      {"garbage after the end code", With1x1({0x2C, 0, 0, 0, 0, 1, 0, 1, 0, 0, 2, 2, 0x44, 0x01, 0, 0xEE}),
       ""},
  };
  return cases;
}

TEST(GifMalformed, EachHasItsOutcome) {
  for (const auto& c : MalformedCases()) {
    auto d = Decode(c.file);
    if (c.detail[0] == '\0') {
      EXPECT_NE(d.pic, nullptr) << c.what << ": " << d.detail;
      EXPECT_EQ(d.error, 0) << c.what;
    } else {
      EXPECT_EQ(d.pic, nullptr) << c.what;
      EXPECT_EQ(d.error, 3) << c.what;
      EXPECT_EQ(d.detail, c.detail) << c.what;
    }
  }
}

TEST(GifMalformed, EveryPrefixOfAGoodFileFailsOrDecodesCleanly) {
  GifImage img;
  img.width = 13;
  img.height = 7;
  img.colorBits = 3;
  img.interlaced = true;
  for (int i = 0; i < 13 * 7; ++i) img.indices.push_back(uint8_t((i * 5) % 8));
  const Bytes full = testing::MakeGif(img);
  for (size_t n = 0; n < full.size(); ++n) {
    const Bytes part(full.begin(), full.begin() + n);
    auto d = Decode(part);  // under the sanitizers this is the real check
    EXPECT_EQ(d.pic == nullptr, d.error != 0) << n;
  }
}

TEST(GifMalformed, HugeImageIsOutOfMemory) {
  // A 65535 x 65535 image declared in a few bytes.
  const Bytes f = With1x1({0x2C, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0, 2, 2, 0x44, 0x01, 0, 0x3B});
  SetImageError(0, nullptr);
  EXPECT_THROW(CreateImage(reinterpret_cast<const char*>(f.data()), f.size()), std::bad_alloc);
}

TEST(GifMalformed, ZeroSizedImagesAreEmptyPictures) {
  const struct {
    int width, height;
    bool interlaced;
  } cases[] = {{0, 5, false}, {5, 0, false}, {0, 0, false}, {0, 3, true}, {7, 0, true}, {1, 0, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) + (c.interlaced ? " interlaced" : ""));
    // Codes clear, 0, end: data for a picture that has no room for them.
    const Bytes f = With1x1({0x2C, 0, 0, 0, 0, uint8_t(c.width), 0, uint8_t(c.height), 0,
                             uint8_t(c.interlaced ? 0x40 : 0), 2, 2, 0x44, 0x01, 0, 0x3B});
    auto d = Decode(f);
    ASSERT_NE(d.pic, nullptr) << d.detail;
    EXPECT_EQ(d.error, 0);
    EXPECT_EQ(d.pic->GetWidth(), c.width);
    EXPECT_EQ(d.pic->GetHeight(), c.height);
    EXPECT_EQ(d.pic->GetColorCount(), 0);
    EXPECT_NE(d.pic->GetRGBPalEntries(), nullptr);
  }
}

TEST(GifMalformed, IndicesBeyondTheColourTableWrap) {
  // Two colours but code size 2: the literal codes 2 and 3 lie past the table
  // and are masked into it (2 -> 0, 3 -> 1). Codes: clear, 2, 3, end.
  const Bytes f = With1x1({0x2C, 0, 0, 0, 0, 2, 0, 1, 0, 0, 2, 2, 0xD4, 0x0A, 0, 0x3B});
  auto d = Decode(f);
  ASSERT_NE(d.pic, nullptr) << d.detail;
  EXPECT_EQ(Rgb(*d.pic, 0, 0), 0xFFFFFFu);
  EXPECT_EQ(Rgb(*d.pic, 1, 0), 0x203040u);
}

TEST(GifMalformed, LiteralCodesPastTheColourTableWrap) {
  // Code size 9 (clear 512) with a 2-colour table: the literal codes 300,
  // 301 and 511 stand for indices 0, 1 and 1. A regression: literals at 256
  // and above were looked up past the literal table.
  testing::CodeWriter w;
  for (uint32_t code : {512u, 300u, 301u, 511u, 513u}) w.Put(code, 10);
  const Bytes blocks = testing::SubBlocks(w.Finish());
  Bytes f = With1x1({0x2C, 0, 0, 0, 0, 3, 0, 1, 0, 0, 9});
  f.insert(f.end(), blocks.begin(), blocks.end());
  f.push_back(0x3B);
  for (bool interlaced : {false, true}) {
    f[13 + 6 + 9] = interlaced ? 0x40 : 0x00;
    auto d = Decode(f);
    ASSERT_NE(d.pic, nullptr) << d.detail;
    EXPECT_EQ(Rgb(*d.pic, 0, 0), 0xFFFFFFu);
    EXPECT_EQ(Rgb(*d.pic, 1, 0), 0x203040u);
    EXPECT_EQ(Rgb(*d.pic, 2, 0), 0x203040u);
  }
}

// --- Generated files -------------------------------------------------------

Bytes RandomIndices(size_t n, uint32_t colours, uint32_t seed) {
  std::mt19937 rng(seed);
  Bytes v(n);
  for (auto& x : v) x = uint8_t(rng() % colours);
  return v;
}

Bytes GreyPalette(uint32_t bits) {
  Bytes p;
  for (uint32_t i = 0; i < (1u << bits); ++i) {
    const uint8_t g = uint8_t(i * 255 / ((1u << bits) - 1));
    p.insert(p.end(), {g, uint8_t(255 - g), uint8_t(i * 37)});
  }
  return p;
}

struct RoundTripCase {
  const char* what;
  int width, height;
  uint32_t colorBits;
  bool interlaced;
  enum { kNoise, kStripes, kFlat } content;
  testing::LzwOptions lzw;
  uint32_t minCodeSize;
};

TEST(GifRoundTrip, DecodesWhatTheEncoderWrote) {
  const RoundTripCase cases[] = {
      {"1-bit noise", 64, 64, 1, false, RoundTripCase::kNoise, {}, 0},
      {"8-bit noise: tables fill and clear", 300, 200, 8, false, RoundTripCase::kNoise, {}, 0},
      {"8-bit noise interlaced", 300, 203, 8, true, RoundTripCase::kNoise, {}, 0},
      {"4-bit stripes: long strings", 500, 300, 4, false, RoundTripCase::kStripes, {}, 0},
      {"full table kept (deferred clear)", 300, 300, 8, false, RoundTripCase::kNoise, {true, false, true}, 0},
      {"deferred clear, long strings", 400, 400, 2, false, RoundTripCase::kStripes, {true, false, true}, 0},
      {"no initial clear", 50, 50, 3, false, RoundTripCase::kNoise, {false, true, true}, 0},
      {"no end code", 50, 50, 3, false, RoundTripCase::kNoise, {true, true, false}, 0},
      {"code size 11 for 2 colours", 100, 100, 1, false, RoundTripCase::kNoise, {}, 11},
      {"code size 8 for 4 colours", 100, 30, 2, true, RoundTripCase::kStripes, {}, 8},
      {"one column", 1, 500, 8, true, RoundTripCase::kNoise, {}, 0},
      {"one row", 4000, 1, 8, false, RoundTripCase::kFlat, {}, 0},
  };
  for (const auto& c : cases) {
    GifImage img;
    img.width = c.width;
    img.height = c.height;
    img.colorBits = c.colorBits;
    img.palette = GreyPalette(c.colorBits);
    img.interlaced = c.interlaced;
    img.lzw = c.lzw;
    img.minCodeSize = c.minCodeSize;
    const size_t n = size_t(c.width) * c.height;
    const uint32_t colours = 1u << c.colorBits;
    if (c.content == RoundTripCase::kNoise) img.indices = RandomIndices(n, colours, 7);
    if (c.content == RoundTripCase::kStripes)
      for (size_t i = 0; i < n; ++i) img.indices.push_back(uint8_t((i / 97) % colours));
    if (c.content == RoundTripCase::kFlat) img.indices.assign(n, uint8_t(colours - 1));
    auto d = Decode(testing::MakeGif(img));
    ASSERT_NE(d.pic, nullptr) << c.what << ": " << d.detail;
    EXPECT_EQ(PixelsOf(*d.pic), testing::ExpectedPixels(img)) << c.what;
  }
}

TEST(GifRoundTrip, StringsOfThousandsOfIndices) {
  // One colour over 1500 x 1500: the longest strings run past 2000 indices.
  GifImage img;
  img.width = 1500;
  img.height = 1500;
  img.colorBits = 1;
  img.palette = {0x12, 0x34, 0x56, 0, 0, 0};
  img.indices.assign(1500 * 1500, 0);
  auto d = Decode(testing::MakeGif(img));
  ASSERT_NE(d.pic, nullptr) << d.detail;
  EXPECT_EQ(d.pic->GetColorCount(), 1);
  EXPECT_EQ(d.pic->GetRGBPalEntries()[0].count, 1500 * 1500 - 1);
  EXPECT_EQ(Rgb(*d.pic, 1499, 1499), 0x123456u);
}

TEST(GifRoundTrip, InterlacedRowOrder) {
  // Row r gets colour r; the decoder must put the rows back in place.
  for (int h : {1, 2, 3, 5, 8, 9, 17}) {
    GifImage img;
    img.width = 3;
    img.height = h;
    img.colorBits = 5;
    img.palette = GreyPalette(5);
    img.interlaced = true;
    for (int r = 0; r < h; ++r) img.indices.insert(img.indices.end(), 3, uint8_t(r));
    auto d = Decode(testing::MakeGif(img));
    ASSERT_NE(d.pic, nullptr) << h;
    EXPECT_EQ(PixelsOf(*d.pic), testing::ExpectedPixels(img)) << h;
  }
  EXPECT_EQ(testing::InterlacedRowOrder(3), (std::vector<int>{0, 2, 1}));
  EXPECT_EQ(testing::InterlacedRowOrder(8), (std::vector<int>{0, 4, 2, 6, 1, 3, 5, 7}));
}

TEST(GifRoundTrip, CodeWidthGrowsAfterEntryTwoToTheWidthMinusOne) {
  // 2 colours, code size 2: clear 4, end 5, first free 6, first code width 3.
  // Codes 4,0,1,0 define 6 and 7; the next code is read with 4 bits.
  // Bits: 100 000 001 000 | 0001 (index 1) | 0101 (end)
  const Bytes f = With1x1({0x2C, 0, 0, 0, 0, 5, 0, 1, 0, 0, 2, 3, 0x44, 0x10, 0x05, 0, 0x3B});
  auto d = Decode(f);
  ASSERT_NE(d.pic, nullptr) << d.detail;
  EXPECT_EQ(Rgb(*d.pic, 0, 0), 0xFFFFFFu);
  EXPECT_EQ(Rgb(*d.pic, 1, 0), 0x203040u);
  EXPECT_EQ(Rgb(*d.pic, 2, 0), 0xFFFFFFu);
  EXPECT_EQ(Rgb(*d.pic, 3, 0), 0x203040u);
  EXPECT_EQ(Rgb(*d.pic, 4, 0), 0x000000u);  // never written: black
}

TEST(GifRoundTrip, CodeEqualToTheNextFreeEntry) {
  // Codes clear, 1, 6, end: 6 is being defined and means 1,1.
  // Bits: 100 001 110 101 -> indices 1,1,1.
  const Bytes f = With1x1({0x2C, 0, 0, 0, 0, 3, 0, 1, 0, 0, 2, 2, 0x8C, 0x0B, 0, 0x3B});
  auto d = Decode(f);
  ASSERT_NE(d.pic, nullptr) << d.detail;
  for (int x = 0; x < 3; ++x) EXPECT_EQ(Rgb(*d.pic, x, 0), 0x203040u) << x;
  EXPECT_EQ(d.pic->GetColorCount(), 1);
}

TEST(GifRoundTrip, StringsRunningPastThePictureAreCut) {
  // 2x2 declared, 1000 indices encoded: the picture takes the first four.
  for (bool interlaced : {false, true}) {
    GifImage img;
    img.width = 1000;
    img.height = 1;
    img.colorBits = 2;
    img.palette = GreyPalette(2);
    for (int i = 0; i < 1000; ++i) img.indices.push_back(uint8_t(i < 3 ? i : 3));
    Bytes f = testing::MakeGif(img);
    // Patch the image descriptor's size (after header, screen, 12-byte table, separator, left, top).
    const size_t desc = 13 + 12 + 1 + 4;
    f[desc] = 2;
    f[desc + 1] = 0;
    f[desc + 2] = 2;
    f[desc + 3] = 0;
    if (interlaced) f[desc + 4] |= 0x40;
    auto d = Decode(f);
    ASSERT_NE(d.pic, nullptr) << d.detail;
    const Bytes expectedTable = GreyPalette(2);
    auto rgbOf = [&](int i) {
      return uint32_t{expectedTable[i * 3]} << 16 | uint32_t{expectedTable[i * 3 + 1]} << 8 |
             expectedTable[i * 3 + 2];
    };
    // Stream order 0,1,2,3: rows 0 then 1 (two rows have the same order either way).
    EXPECT_EQ(Rgb(*d.pic, 0, 0), rgbOf(0));
    EXPECT_EQ(Rgb(*d.pic, 1, 0), rgbOf(1));
    EXPECT_EQ(Rgb(*d.pic, 0, 1), rgbOf(2));
    EXPECT_EQ(Rgb(*d.pic, 1, 1), rgbOf(3));
  }
}

TEST(GifRoundTrip, MissingDataLeavesTheRestBlack) {
  GifImage img;
  img.width = 100;
  img.height = 100;
  img.colorBits = 8;
  img.palette = GreyPalette(8);
  img.indices = RandomIndices(100 * 100, 255, 3);
  for (auto& i : img.indices) ++i;  // no index 0, so black marks unwritten pixels
  img.palette[0] = img.palette[1] = img.palette[2] = 0;
  img.lzw.endCode = false;
  Bytes stream = testing::EncodeLzw(img.indices, 8, img.lzw);
  stream.resize(stream.size() / 2);
  Bytes f = testing::MakeGif(GifImage{1, 1, 8, img.palette, {0}, false, false, 0, {}, {}});
  // Replace the 1x1 image by the 100x100 descriptor and the cut stream.
  const size_t desc = 13 + 768;
  f.resize(desc);
  f.insert(f.end(), {0x2C, 0, 0, 0, 0, 100, 0, 100, 0, 0, 8});
  const Bytes blocks = testing::SubBlocks(stream);
  f.insert(f.end(), blocks.begin(), blocks.end());
  f.push_back(0x3B);
  auto d = Decode(f);
  ASSERT_NE(d.pic, nullptr) << d.detail;
  const Bytes want = testing::ExpectedPixels(img);
  const Bytes got = PixelsOf(*d.pic);
  size_t firstBlack = 0;
  while (firstBlack < 10000 && (got[firstBlack * 4] | got[firstBlack * 4 + 1] | got[firstBlack * 4 + 2]))
    ++firstBlack;
  EXPECT_GT(firstBlack, 3000u);
  EXPECT_LT(firstBlack, 10000u);
  EXPECT_TRUE(std::equal(got.begin(), got.begin() + firstBlack * 4, want.begin()));
  for (size_t i = firstBlack * 4; i < got.size(); ++i) ASSERT_EQ(got[i], 0) << i;
}

}  // namespace
}  // namespace zelvor
