// Writes the fuzzer's seed files: small GIFs that reach every path of the
// reader, valid and broken. Usage: zelvor_gif_seeds DIR
#include <cstdio>
#include <random>
#include <string>

#include "image/testing/GifTestEncoder.h"

namespace {

using zelvor::testing::Bytes;
using zelvor::testing::GifImage;

// The folder must already exist, since fopen does not create it. A file that cannot be opened ends
// the program with status 1.
void Write(const std::string& dir, const char* name, const Bytes& b) {
  const std::string path = dir + "/" + name;
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) {
    std::perror(path.c_str());
    std::exit(1);
  }
  std::fwrite(b.data(), 1, b.size(), f);
  std::fclose(f);
}

// The generator is seeded by the caller and mt19937 is fully specified, so each run builds the
// same image. Indices are taken modulo the palette size; bits must stay at 8 or below for them to
// fit a byte.
GifImage Noise(int w, int h, uint32_t bits, uint32_t seed) {
  std::mt19937 rng(seed);
  GifImage img;
  img.width = w;
  img.height = h;
  img.colorBits = bits;
  for (uint32_t i = 0; i < (1u << bits); ++i)
    img.palette.insert(img.palette.end(), {uint8_t(rng()), uint8_t(rng()), uint8_t(rng())});
  for (int i = 0; i < w * h; ++i) img.indices.push_back(uint8_t(rng() % (1u << bits)));
  return img;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fputs("usage: zelvor_gif_seeds DIR\n", stderr);
    return 2;
  }
  const std::string dir = argv[1];
  using zelvor::testing::MakeGif;
  for (uint32_t bits : {1u, 2u, 4u, 8u}) {
    Write(dir, ("noise-" + std::to_string(bits) + "bit.gif").c_str(), MakeGif(Noise(16, 12, bits, bits)));
  }
  // With 17 rows, not a multiple of 8, the four interlace passes are uneven: 3, 2, 4 and 8 rows.
  GifImage img = Noise(24, 17, 3, 10);
  img.interlaced = true;
  Write(dir, "interlaced.gif", MakeGif(img));
  img = Noise(9, 9, 5, 11);
  img.localTable = true;
  Write(dir, "local-table.gif", MakeGif(img));
  // Noise in 256 colours repeats few strings, so 4096 pixels yield about one new table entry each,
  // enough to reach GIF's limit of 4096 codes.
  img = Noise(64, 64, 8, 12);
  img.lzw.clearWhenFull = false;
  Write(dir, "deferred-clear.gif", MakeGif(img));
  img = Noise(10, 10, 2, 13);
  img.lzw.clearAtStart = false;
  Write(dir, "no-initial-clear.gif", MakeGif(img));
  img = Noise(10, 10, 2, 14);
  img.lzw.endCode = false;
  Write(dir, "no-end-code.gif", MakeGif(img));
  img = Noise(20, 20, 1, 15);
  img.minCodeSize = 11;
  Write(dir, "code-size-11.gif", MakeGif(img));
  img = Noise(300, 300, 1, 16);
  // In a single colour each LZW string can be one pixel longer than the last: 1 + 2 + ... + 423 =
  // 89,676 of the 90,000 pixels, so strings grow past 400 pixels.
  img.indices.assign(300 * 300, 1);
  Write(dir, "one-colour-long-strings.gif", MakeGif(img));
  img = Noise(8, 8, 2, 17);
  // Graphic control, comment, application and plain text extensions, each ended by a zero-length
  // sub-block.
  img.extensions = {0x21, 0xF9, 4, 0x05, 10, 0, 1, 0,  0x21, 0xFE, 3, 'a', 'b', 'c', 0,
                    0x21, 0xFF, 11, 'N', 'E', 'T', 'S', 'C', 'A', 'P', 'E', '2', '.', '0', 3, 1, 0, 0, 0,
                    0x21, 0x01, 2, 0, 0, 1, 'x', 0};
  Write(dir, "extensions.gif", MakeGif(img));
  // Labels the reader has no use for, and a screen with a pixel aspect ratio.
  img = Noise(7, 5, 3, 21);
  // The second extension uses 0x3B as its label, the same byte as the trailer, so a reader must
  // not stop there.
  img.extensions = {0x21, 0x2A, 5, 'H', 'e', 'l', 'l', 'o', 2, 'G', 'o', 0, 0x21, 0x3B, 0};
  Bytes odd = MakeGif(img);
  // Byte 12 is the last of the 13 header bytes, the aspect ratio; 49 means (49 + 15) / 64 = 1, set
  // yet square.
  odd[12] = 49;
  Write(dir, "unknown-extensions-aspect.gif", odd);
  Bytes cut = MakeGif(Noise(30, 30, 4, 18));
  // The cut falls within the pixel data, well past the 13 header and 48 palette bytes.
  cut.resize(cut.size() * 2 / 3);
  Write(dir, "truncated.gif", cut);
  Bytes twice = MakeGif(Noise(5, 5, 2, 19));
  twice.pop_back();  // the trailer; a second image follows
  const Bytes second = MakeGif(Noise(5, 5, 2, 20));
  // Skips the second file's 13 header bytes and its palette of 4 x 3 = 12 bytes, so its image
  // relies on the first file's colours.
  twice.insert(twice.end(), second.begin() + 13 + 12, second.end());
  Write(dir, "two-images.gif", twice);
  // 2 colours, code size 2: clear, 2, 3, 7 (undefined), end.
  Write(dir, "bad-codes.gif", {'G', 'I', 'F', '8', '7', 'a', 4, 0, 1, 0, 0x80, 0, 0, 255, 0, 0, 0, 0, 255,
                               0x2C, 0, 0, 0, 0, 4, 0, 1, 0, 0, 2, 2, 0xD4, 0x5B, 0, 0x3B});
  // The screen is 1 x 1 but the image claims 65535 x 65535, about 4.29 billion pixels, too many
  // for a signed 32-bit product. Its data holds just clear, 0, end: one pixel.
  Write(dir, "huge-declared.gif", {'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0, 0x80, 0, 0, 255, 0, 0, 0, 0, 0,
                                   0x2C, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0x40, 2, 2, 0x44, 0x01, 0, 0x3B});
  // The same one-pixel data in an image 0 wide and 3 high, which has no place for it.
  Write(dir, "zero-width.gif", {'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0, 0x80, 0, 0, 255, 0, 0, 0, 0, 0,
                                0x2C, 0, 0, 0, 0, 0, 0, 3, 0, 0, 2, 2, 0x44, 0x01, 0, 0x3B});
  // Code size 9 with 2 colours: literal codes past 256 (clear, 300, 301, 511, end).
  zelvor::testing::CodeWriter w;
  // Code size 9 puts clear at 512 and end at 513, so codes start out 10 bits wide.
  for (uint32_t code : {512u, 300u, 301u, 511u, 513u}) w.Put(code, 10);
  Bytes wide = {'G', 'I', 'F', '8', '9', 'a', 3, 0, 1, 0, 0x80, 0, 0, 255, 0, 0, 0, 0, 0,
                0x2C, 0, 0, 0, 0, 3, 0, 1, 0, 0, 9};
  const Bytes blocks = zelvor::testing::SubBlocks(w.Finish());
  wide.insert(wide.end(), blocks.begin(), blocks.end());
  wide.push_back(0x3B);
  Write(dir, "literals-past-the-table.gif", wide);
  return 0;
}
