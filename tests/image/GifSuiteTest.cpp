// The shared GIF conformance suite: frame 0 of every case against its
// reference pixels. The suite renders frames onto the logical screen with
// alpha; this reader gives the first image alone, sized by its own
// descriptor, with no alpha. So pixels are compared where the reference is
// opaque (transparent and uncovered pixels are 00000000 there), and the cases
// where a rule of this reader gives another result are listed with the rule.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <new>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/Files.h"
#include "image/ImageFile.h"
#include "image/ImageGifFile.h"

namespace zelvor {
namespace {

namespace fs = std::filesystem;

enum class Expect {
  kMatch,    // same size as the reference, equal where the reference is opaque
  kPlaced,   // the image is a part of the reference frame, at (left, top)
  kDecodes,  // decodes to width x height; the suite has no frame to compare
  kRefused,  // error code 3 with the detail text
};

struct Rule {
  Expect expect;
  const char* detail = nullptr;
  int left = 0, top = 0;              // kPlaced: where the image lies in the frame
  int width = 0, height = 0;          // kDecodes
  int skipX = 0, skipY = 0, skipW = 0, skipH = 0;  // kPlaced: frame pixels that a later image drew
  const char* why = "";
};

// Every case whose result is not the plain pixel match.
const std::map<std::string, Rule>& Rules() {
  static const std::map<std::string, Rule> rules = [] {
    std::map<std::string, Rule> r = {
        {"no-data", {.expect = Expect::kRefused, .detail = kGifBadBlock, .why = "a file without an image is refused"}},
        {"max-size", {.expect = Expect::kRefused, .detail = kGifBadBlock, .why = "a 65535x65535 screen but no image block: refused"}},
        {"overflow-codes", {.expect = Expect::kRefused, .detail = kGifBadBlock, .why = "LZW minimum code size 12 is refused"}},
        {"overflow-codes-max", {.expect = Expect::kRefused, .detail = kGifBadBlock, .why = "LZW minimum code size 255 is refused"}},
        {"invalid-code", {.expect = Expect::kRefused, .detail = kGifBadCode, .why = "a code past the defined entries"}},
        {"invalid-colors",
         {.expect = Expect::kDecodes, .width = 1, .height = 1,
          .why = "indices past the colour table are masked into it, not refused"}},
        {"plain-text",
         {.expect = Expect::kDecodes, .width = 40, .height = 8,
          .why = "a plain text extension is skipped and the image after it decoded"}},
        {"image-inside-bg", {.expect = Expect::kPlaced, .why = "the picture is the image, not the logical screen"}},
        {"missing-pixels", {.expect = Expect::kPlaced, .why = "the picture is the image, not the logical screen"}},
        {"dispose-restore-background", {.expect = Expect::kPlaced, .why = "the picture is the image, not the logical screen"}},
        {"image-overlap-bg",
         {.expect = Expect::kPlaced, .left = 1, .top = 1, .why = "the image's position on the screen is not used"}},
        {"image-outside-bg",
         {.expect = Expect::kPlaced, .left = 2, .top = 2, .why = "the image's position on the screen is not used"}},
        {"high-color",
         {.expect = Expect::kPlaced,
          .why = "first image only: the frame is 64 images of 16x16 with local tables, the first at (0,0)"}},
        {"images-combine",
         {.expect = Expect::kPlaced, .why = "first image only: the frame combines four 1x1 images"}},
        {"images-overlap",
         {.expect = Expect::kPlaced, .skipW = 1, .skipH = 1,
          .why = "first image only: a second image of the same frame covers it"}},
        {"dispose-restore-previous",
         {.expect = Expect::kPlaced, .skipW = 1, .skipH = 1,
          .why = "first image only: frame 0 also shows the second image at (0,0)"}},
        {"transparent",
         {.expect = Expect::kMatch, .why = "no alpha: the transparent pixel shows its index's colour"}},
    };
    // The zero-sized screens and images, one rule each way.
    for (const char* name : {"zero-width", "zero-height", "zero-size"}) {
      r[name] = {.expect = Expect::kRefused, .detail = kGifBadBlock, .why = "a zero-sized screen and no image block: refused"};
      r[std::string("image-") + name] = {
          .expect = Expect::kRefused, .detail = kGifBadBlock,
          .why = "the file ends after a zero-sized image's descriptor: the trailer is read as code size 59"};
    }
    return r;
  }();
  return rules;
}

using testing_support::ReadAll;

// frames= and [frame0] pixels= of a case description.
struct CaseConf {
  bool hasFrames = false;
  std::string pixels;
  int width = 0, height = 0;
};

CaseConf ReadConf(const fs::path& p) {
  CaseConf c;
  std::istringstream in(ReadAll(p));
  std::string line, section;
  while (std::getline(in, line)) {
    if (!line.empty() && line[0] == '[') section = line;
    const auto eq = line.find(" = ");
    if (eq == std::string::npos) continue;
    const std::string key = line.substr(0, eq), value = line.substr(eq + 3);
    if (section == "[config]" && key == "frames") c.hasFrames = !value.empty();
    if (section == "[config]" && key == "width") c.width = std::stoi(value);
    if (section == "[config]" && key == "height") c.height = std::stoi(value);
    if (section == "[frame0]" && key == "pixels") c.pixels = value;
  }
  return c;
}

fs::path SuiteDir() {
  const char* shared = std::getenv("ZELVOR_SHARED_DIR");
  if (shared == nullptr) return {};
  return fs::path(shared) / "testdata" / "gif-suite";
}

TEST(GifSuite, EveryCaseAsExpected) {
  const fs::path dir = SuiteDir();
  if (dir.empty() || !fs::exists(dir / "TESTS")) GTEST_SKIP() << "GIF suite not found (ZELVOR_SHARED_DIR)";
  std::istringstream names(ReadAll(dir / "TESTS"));
  std::string name;
  int cases = 0, compared = 0;
  while (names >> name) {
    ++cases;
    SCOPED_TRACE(name);
    const CaseConf conf = ReadConf(dir / (name + ".conf"));
    const auto it = Rules().find(name);
    const Rule rule = it != Rules().end() ? it->second : Rule{Expect::kMatch};
    const std::string gif = ReadAll(dir / (name + ".gif"));
    SetImageError(0, nullptr);
    std::unique_ptr<CImageFile> pic;
    ASSERT_NO_THROW(pic = CreateImage(gif.data(), gif.size()));

    if (rule.expect == Expect::kRefused) {
      EXPECT_EQ(pic, nullptr);
      EXPECT_EQ(GetImageError(), 3);
      EXPECT_STREQ(GetImageErrorDetail(), rule.detail) << rule.why;
      continue;
    }
    ASSERT_NE(pic, nullptr) << GetImageErrorDetail();
    if (rule.expect == Expect::kDecodes) {
      EXPECT_FALSE(conf.hasFrames) << "listed as a case without reference frame";
      EXPECT_EQ(pic->GetWidth(), rule.width);
      EXPECT_EQ(pic->GetHeight(), rule.height);
      continue;
    }
    ASSERT_TRUE(conf.hasFrames);
    const std::string ref = ReadAll(dir / conf.pixels);
    ASSERT_EQ(ref.size(), size_t(conf.width) * conf.height * 4);
    if (rule.expect == Expect::kMatch) {
      EXPECT_EQ(pic->GetWidth(), conf.width);
      EXPECT_EQ(pic->GetHeight(), conf.height);
    }
    const uint8_t* px = pic->GetPixels();
    for (int y = 0; y < pic->GetHeight(); ++y) {
      for (int x = 0; x < pic->GetWidth(); ++x) {
        const int fx = x + rule.left, fy = y + rule.top;
        if (fx >= conf.width || fy >= conf.height) continue;  // off the screen
        if (fx >= rule.skipX && fx < rule.skipX + rule.skipW && fy >= rule.skipY &&
            fy < rule.skipY + rule.skipH)
          continue;
        const auto* r = reinterpret_cast<const uint8_t*>(ref.data()) + (size_t(fy) * conf.width + fx) * 4;
        if (r[3] != 255) continue;
        const uint8_t* p = px + (size_t(y) * pic->GetWidth() + x) * 4;
        ASSERT_TRUE(p[0] == r[0] && p[1] == r[1] && p[2] == r[2])
            << "pixel " << x << "," << y << ": " << int(p[0]) << " " << int(p[1]) << " " << int(p[2])
            << " vs " << int(r[0]) << " " << int(r[1]) << " " << int(r[2]) << "; " << rule.why;
        ++compared;
      }
    }
  }
  EXPECT_EQ(cases, 84);
  EXPECT_GT(compared, 100000);  // the large cases really were compared
}

}  // namespace
}  // namespace zelvor
