// A decoded GIF is held as colour indices until its pixels are asked for:
// its census counted by index must be the census of its pixels, chain for
// chain; a census is not taken twice for the same pixels; the PPM packed
// from either form is the same.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "image/ImageFile.h"
#include "image/testing/GifTestEncoder.h"

namespace zelvor {
namespace {

using testing::Bytes;
using testing::GifImage;

// Reads a picture's census table (a protected member) for the comparison.
struct Census : CImageFile {
  static ColorCensusEntry** Table(CImageFile& p) { return p.*(&Census::m_colorTable); }
};

// The same pixels in a picture that holds no indices.
struct Copy : CImageFile {
  explicit Copy(const CImageFile& from) {
    SetSize(from.GetWidth(), from.GetHeight());
    std::memcpy(GetPixels(), from.GetPixels(), size_t(from.GetWidth()) * from.GetHeight() * 4);
  }
};

std::unique_ptr<CImageFile> Decode(const Bytes& f) {
  auto load = DecodeImage(reinterpret_cast<const char*>(f.data()), f.size());
  EXPECT_FALSE(load.fault) << load.fault.detail;
  return std::move(load.picture);
}

// Both censuses entry by entry, bucket by bucket, and their sorted tables
// byte for byte.
void ExpectSameCensus(CImageFile& indexed, CImageFile& pixels) {
  ASSERT_EQ(indexed.GetColorCount(), pixels.GetColorCount());
  ColorCensusEntry** a = Census::Table(indexed);
  ColorCensusEntry** b = Census::Table(pixels);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  for (int i = 0; i < kCensusBuckets; ++i) {
    const ColorCensusEntry *x = a[i], *y = b[i];
    for (int depth = 0; x != nullptr || y != nullptr; ++depth, x = x->next, y = y->next) {
      ASSERT_TRUE(x != nullptr && y != nullptr) << "bucket " << i << " depth " << depth;
      ASSERT_TRUE(x->red == y->red && x->green == y->green && x->blue == y->blue && x->count == y->count)
          << "bucket " << i << " depth " << depth << ": " << int(x->red) << "," << int(x->green) << ","
          << int(x->blue) << " x" << x->count << " vs " << int(y->red) << "," << int(y->green) << ","
          << int(y->blue) << " x" << y->count;
    }
  }
  const auto ta = indexed.GetRGBPalEntries(), tb = pixels.GetRGBPalEntries();
  EXPECT_EQ(std::memcmp(ta.get(), tb.get(), sizeof(RGBPalEntry) * size_t(indexed.GetColorCount())), 0);
}

struct CensusCase {
  const char* what;
  int width, height;
  bool interlaced;
  Bytes palette;
  Bytes indices;
};

Bytes Palette(std::initializer_list<uint8_t> rgb) { return Bytes(rgb); }

std::vector<CensusCase> CensusCases() {
  std::vector<CensusCase> cases;
  std::mt19937 rng(5);
  auto random = [&](size_t n, uint32_t colours) {
    Bytes v(n);
    for (auto& x : v) x = uint8_t(rng() % colours);
    return v;
  };
  // Indices 0, 2 and 5 are one colour; (1,2,3) and (33,34,35) share a bucket,
  // as do (0,0,0) and (32,32,32).
  const Bytes tricky = Palette({9, 9, 9, 1, 2, 3, 9, 9, 9, 33, 34, 35, 0, 0, 0, 9, 9, 9, 32, 32, 32, 200, 1, 1});
  cases.push_back({"merged indices and shared buckets", 37, 23, false, tricky, random(37 * 23, 8)});
  cases.push_back({"the same, interlaced", 37, 23, true, tricky, random(37 * 23, 8)});
  // A colour of a shared bucket met only in the last pixel; interlaced, the
  // last stream row is not the last picture row.
  for (bool interlaced : {false, true}) {
    Bytes late(40 * 17, 1);
    late.back() = 3;
    late[40 * 9] = 4;
    cases.push_back({interlaced ? "bucket partner met late, interlaced" : "bucket partner met late", 40, 17,
                     interlaced, tricky, late});
  }
  Bytes grey;
  for (int i = 0; i < 256; ++i) grey.insert(grey.end(), {uint8_t(i), uint8_t(i / 2), uint8_t(255 - i)});
  cases.push_back({"256 colours", 300, 200, false, grey, random(300 * 200, 256)});
  cases.push_back({"unused entries of the table", 50, 50, true, grey, random(50 * 50, 7)});
  cases.push_back({"one colour", 64, 3, false, Palette({5, 6, 7, 8, 9, 10}), Bytes(64 * 3, 0)});
  cases.push_back({"one pixel", 1, 1, true, Palette({5, 6, 7, 8, 9, 10}), Bytes{1}});
  return cases;
}

TEST(IndexedCensus, IsTheCensusOfThePixels) {
  for (const auto& c : CensusCases()) {
    SCOPED_TRACE(c.what);
    GifImage img;
    img.width = c.width;
    img.height = c.height;
    img.colorBits = 8;
    img.palette = c.palette;
    img.indices = c.indices;
    img.interlaced = c.interlaced;
    auto pic = Decode(testing::MakeGif(img));
    ASSERT_NE(pic, nullptr);
    ASSERT_NE(pic->GetIndexedRows(), nullptr);
    const CImageFile& constPic = *pic;
    EXPECT_EQ(Bytes(constPic.GetPixels(), constPic.GetPixels() + c.indices.size() * 4),
              testing::ExpectedPixels(img));
    Copy plain(*pic);
    EXPECT_EQ(plain.GetIndexedRows(), nullptr);
    ExpectSameCensus(*pic, plain);
    EXPECT_NE(pic->GetIndexedRows(), nullptr) << "reading the pixels keeps the indices";
  }
}

TEST(IndexedCensus, TheFourthByteOfAColourPlaysNoPart) {
  // Entries 0 and 1 differ only in the byte that carries nothing.
  uint32_t palette[256] = {};
  const uint8_t a[4] = {4, 5, 6, 0}, b[4] = {4, 5, 6, 0xEE}, c[4] = {7, 8, 9, 0};
  std::memcpy(&palette[0], a, 4);
  std::memcpy(&palette[1], b, 4);
  std::memcpy(&palette[2], c, 4);
  const uint8_t indices[] = {2, 1, 0, 1, 2, 0};
  const size_t bytes = sizeof indices;
  auto* block = static_cast<uint8_t*>(AllocateZeroedBlock(bytes));
  ASSERT_NE(block, nullptr);
  std::memcpy(block, indices, bytes);
  CImageFile pic;
  pic.SetIndexedPixels(3, 2, block, bytes, 0, bytes, palette, false);
  Copy plain(pic);
  ExpectSameCensus(pic, plain);
  EXPECT_EQ(pic.GetColorCount(), 2);
  EXPECT_EQ(pic.GetRGBPalEntries()[0].count, 3);
}

TEST(IndexedCensus, APictureCutShortIsCountedByItsPixels) {
  // The data stop half way: the rest is black, which is no palette colour.
  GifImage img;
  img.width = 20;
  img.height = 20;
  img.colorBits = 2;
  img.palette = Palette({10, 10, 10, 20, 20, 20, 30, 30, 30, 40, 40, 40});
  for (int i = 0; i < 400; ++i) img.indices.push_back(uint8_t(i % 4));
  img.lzw.endCode = false;
  Bytes f = testing::MakeGif(img);
  const Bytes head(f.begin(), f.begin() + 13 + 12 + 10 + 1);
  const Bytes stream = testing::EncodeLzw(img.indices, 2, img.lzw);
  Bytes cut = head;
  const Bytes blocks = testing::SubBlocks(Bytes(stream.begin(), stream.begin() + long(stream.size() / 2)));
  cut.insert(cut.end(), blocks.begin(), blocks.end());
  cut.push_back(0x3B);
  auto pic = Decode(cut);
  ASSERT_NE(pic, nullptr);
  EXPECT_EQ(pic->GetIndexedRows(), nullptr);
  Copy plain(*pic);
  ExpectSameCensus(*pic, plain);
  const auto table = pic->GetRGBPalEntries();
  bool black = false;
  for (int i = 0; i < pic->GetColorCount(); ++i) black = black || (table[i].red | table[i].green | table[i].blue) == 0;
  EXPECT_TRUE(black);
}

TEST(IndexedCensus, IsTakenOnceForTheSamePixels) {
  GifImage img;
  img.width = 8;
  img.height = 8;
  img.colorBits = 1;
  img.palette = Palette({1, 1, 1, 2, 2, 2});
  for (int i = 0; i < 64; ++i) img.indices.push_back(uint8_t(i % 2));
  auto pic = Decode(testing::MakeGif(img));
  ASSERT_NE(pic, nullptr);
  EXPECT_EQ(pic->GetColorCount(), 2);
  ColorCensusEntry** table = Census::Table(*pic);
  pic->GetRGBPalEntries();
  pic->CountColors();
  EXPECT_EQ(Census::Table(*pic), table) << "the census was taken again";

  // A writable pointer may change the pixels: the next census counts them.
  uint8_t* px = pic->GetPixels();
  EXPECT_EQ(pic->GetIndexedRows(), nullptr);
  px[0] = px[1] = px[2] = 7;
  const auto sorted = pic->GetRGBPalEntries();
  EXPECT_EQ(pic->GetColorCount(), 3);
  EXPECT_EQ(sorted[2].red, 7);
  EXPECT_EQ(sorted[2].count, 0);

  // So do a new size and a freed table.
  pic->FreeColorTable();
  EXPECT_EQ(pic->GetColorCount(), 3) << "freeing keeps the count";
  EXPECT_EQ(pic->GetRGBPalEntries()[2].red, 7);
  pic->SetSize(2, 1);
  EXPECT_EQ(pic->GetRGBPalEntries()[0].count, 1);
  EXPECT_EQ(pic->GetColorCount(), 1);
}

// The PPM a person would write: the header, then red, green, blue a pixel.
std::string NaivePpm(const CImageFile& pic) {
  std::string out = "P6\n" + std::to_string(pic.GetWidth()) + " " + std::to_string(pic.GetHeight()) + "\n255\n";
  const size_t n = size_t(pic.GetWidth()) * size_t(pic.GetHeight());
  for (size_t i = 0; i < n; ++i) out.append(reinterpret_cast<const char*>(pic.GetPixels() + i * 4), 3);
  return out;
}

TEST(PackPpm, GivesThePixelsFromIndicesOrFromPixels) {
  for (const auto& c : CensusCases()) {
    SCOPED_TRACE(c.what);
    GifImage img;
    img.width = c.width;
    img.height = c.height;
    img.palette = c.palette;
    img.indices = c.indices;
    img.interlaced = c.interlaced;
    auto pic = Decode(testing::MakeGif(img));
    ASSERT_NE(pic, nullptr);
    const std::string want = NaivePpm(*pic);
    EXPECT_EQ(PackPpm(*pic).view(), want) << "from the indices";
    pic->GetPixels();  // writable: the indices are gone
    ASSERT_EQ(pic->GetIndexedRows(), nullptr);
    EXPECT_EQ(PackPpm(*pic).view(), want) << "from the pixels";
  }
}

TEST(PackPpm, EmptyPicturesAreTheHeaderAlone) {
  for (auto [w, h] : {std::pair{0, 5}, std::pair{7, 0}, std::pair{0, 0}}) {
    CImageFile pic;
    pic.SetSize(w, h);
    const PpmBuffer ppm = PackPpm(pic);
    EXPECT_EQ(ppm.view(), "P6\n" + std::to_string(w) + " " + std::to_string(h) + "\n255\n");
  }
}

TEST(PackPpm, ABufferMovesWithItsBytes) {
  CImageFile pic;
  pic.SetSize(2, 1);
  pic.GetPixels()[0] = 'A';
  PpmBuffer a = PackPpm(pic);
  const std::string want(a.view());
  PpmBuffer b = std::move(a);
  EXPECT_EQ(a.size(), 0u);
  EXPECT_EQ(b.view(), want);
  a = std::move(b);
  EXPECT_EQ(a.view(), want);
}

}  // namespace
}  // namespace zelvor
