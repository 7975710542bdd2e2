// zelvor-cli picture, run as a program: what it prints, writes and returns.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "image/testing/GifTestEncoder.h"
#include "tests/support/RunCli.h"
#include "tests/support/TempDir.h"

namespace {

namespace fs = std::filesystem;
using zelvor::testing::Bytes;
using zelvor::testing::GifImage;
using zelvor::testing_support::ReadAll;
using zelvor::testing_support::RunResult;
using zelvor::testing_support::TempDir;
using Words = std::vector<std::string>;

class PictureCommand : public ::testing::Test {
 protected:
  // Passes the bytes on as a view with an explicit length, since a GIF holds zero bytes that would
  // end a C string early. Returns the path to give to Run.
  fs::path Put(const std::string& name, const Bytes& bytes) {
    return dir_.Write(name, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
  }

  // Takes the words by value, so putting "picture" in front leaves the caller's list as it was;
  // the tests below pass const lists.
  static RunResult Run(Words args) {
    args.insert(args.begin(), "picture");
    return zelvor::testing_support::RunCli(args);
  }

  // Blanks and both kinds of quote: a path that carries this text reaches the program whole only
  // if nothing on the way splits or unquotes it.
  TempDir dir_{"zelvor picture 'q\" "};
};

// 4x3: 6 pixels of colour 0, 4 of colour 1, 2 of colour 2; colour 3 unused.
GifImage SmallPicture() {
  GifImage img;
  img.width = 4;
  img.height = 3;
  img.colorBits = 2;
  // Flat red, green, blue triples: 2 bits allow 4 colours, so 12 bytes. Colour 1 is bytes 3 to 5,
  // AB CD EF.
  img.palette = {0x10, 0x20, 0x30, 0xAB, 0xCD, 0xEF, 0xFF, 0x00, 0x01, 9, 9, 9};
  // One index per pixel, row after row: the second row is 0, 1, 1, 0.
  img.indices = {0, 0, 1, 2, 0, 1, 1, 0, 2, 0, 1, 0};
  return img;
}

TEST_F(PictureCommand, InfoListsSizeAndColoursByFrequency) {
  const fs::path gif = Put("small.gif", zelvor::testing::MakeGif(SmallPicture()));
  // Without --output the info is printed whether or not --info is given, and the option may stand
  // before or after the name.
  for (const Words& args : {Words{gif.string(), "--info"}, Words{gif.string()}, Words{"--info", gif.string()}}) {
    const RunResult r = Run(args);
    EXPECT_EQ(r.status, 0) << r.err;
    // Counts the colours in use, not the palette entries: 090909 is in the palette but on no
    // pixel, so the answer is 3 and not 4.
    EXPECT_EQ(r.out, "width 4\nheight 3\ncolors 3\n#102030 6\n#ABCDEF 4\n#FF0001 2\n");
    EXPECT_EQ(r.err, "");
  }
}

TEST_F(PictureCommand, InfoShowsTheTenMostFrequentColours) {
  GifImage img;
  img.width = 16;
  img.height = 16;
  img.colorBits = 4;
  // Colour i is pure red of strength 16 * i, so its number can be read off the first hex digit:
  // colour 15 is F00000.
  for (int i = 0; i < 16; ++i) img.palette.insert(img.palette.end(), {uint8_t(i * 16), 0, 0});
  // Rows 0-3 colour 0, then one row each of colours 4 to 15: 13 colours.
  for (int y = 0; y < 16; ++y) img.indices.insert(img.indices.end(), 16, uint8_t(y < 4 ? 0 : y));
  const RunResult r = Run({Put("many.gif", zelvor::testing::MakeGif(img)).string()});
  ASSERT_EQ(r.status, 0) << r.err;
  std::istringstream lines(r.out);
  std::string line;
  std::vector<std::string> all;
  while (std::getline(lines, line)) all.push_back(line);
  // Width, height and the number of colours, then ten colour lines although 13 colours are in use.
  ASSERT_EQ(all.size(), 3u + 10u);
  EXPECT_EQ(all[2], "colors 13");
  EXPECT_EQ(all[3], "#000000 64");
  // Equal counts: the higher colour value first, down to the tenth.
  EXPECT_EQ(all[4], "#F00000 16");
  EXPECT_EQ(all[5], "#E00000 16");
  // all[4] is colour 15 and each entry after it is one colour lower, so all[12] is colour 15 - 8 =
  // 7. Colours 6, 5 and 4 no longer fit.
  EXPECT_EQ(all[12], "#700000 16");
}

TEST_F(PictureCommand, WritesBinaryPpm) {
  const fs::path gif = Put("small.gif", zelvor::testing::MakeGif(SmallPicture()));
  const fs::path ppm = dir_ / "small.ppm";
  // No --format here, so the ending .ppm alone has to choose the format.
  const RunResult r = Run({gif.string(), "--output", ppm.string()});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "");
  std::string want = "P6\n4 3\n255\n";
  const Bytes px = zelvor::testing::ExpectedPixels(SmallPicture());
  // The expected pixels take four bytes each and a PPM pixel three, so the fourth is dropped: 12
  // pixels give 36 bytes after the head.
  for (size_t i = 0; i < px.size(); i += 4) want.append(reinterpret_cast<const char*>(&px[i]), 3);
  EXPECT_EQ(ReadAll(ppm), want);
}

// --format says what to write where the name cannot: a device, a name of another ending.
TEST_F(PictureCommand, FormatChoosesWhatTheNameDoesNot) {
  const fs::path gif = Put("small.gif", zelvor::testing::MakeGif(SmallPicture()));
  // The name ends in .png, yet --format must win over it.
  const RunResult ppm = Run({gif.string(), "--output", dir_.In("small.png"), "--format", "ppm"});
  ASSERT_EQ(ppm.status, 0) << ppm.err;
  EXPECT_EQ(dir_.Read("small.png").substr(0, 11), "P6\n4 3\n255\n");
  // The device has no ending to go by; this also covers the spelling with "=" in one word.
  const RunResult device = Run({gif.string(), "--output", "/dev/null", "--format=ppm"});
  EXPECT_EQ(device.status, 0) << device.err;
  EXPECT_EQ(device.err, "");
#if ZELVOR_CLI_PNG
  const RunResult png = Run({gif.string(), "--output", dir_.In("small.img"), "--format", "png"});
  ASSERT_EQ(png.status, 0) << png.err;
  EXPECT_EQ(dir_.Read("small.img").substr(0, 8), "\x89PNG\r\n\x1a\n");
  // Standard output as a pipe, through its link.
  const RunResult piped = Run({gif.string(), "--output", "/dev/stdout", "--format", "png"});
  ASSERT_EQ(piped.status, 0) << piped.err;
  EXPECT_EQ(piped.out.substr(0, 8), "\x89PNG\r\n\x1a\n");
#endif
}

#if ZELVOR_CLI_PNG
TEST_F(PictureCommand, WritesPng) {
  const fs::path gif = Put("small.gif", zelvor::testing::MakeGif(SmallPicture()));
  const fs::path png = dir_ / "small.PNG";
  // With both options the info goes to standard output and the picture to the file. The ending is
  // in capitals, so its case must not matter.
  const RunResult r = Run({gif.string(), "--info", "--output=" + png.string()});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("width 4"), std::string::npos);
  const std::string bytes = ReadAll(png);
  // The 8-byte signature, the chunk's length and type of 4 bytes each, then width and height:
  // bytes 16 to 23, which the last check reads.
  ASSERT_GT(bytes.size(), 24u);
  EXPECT_EQ(bytes.substr(0, 8), "\x89PNG\r\n\x1a\n");
  // The length 8 is given because the text starts with a zero byte. Both numbers are big-endian.
  EXPECT_EQ(bytes.substr(16, 8), std::string("\0\0\0\x04\0\0\0\x03", 8));  // IHDR width, height
}
#endif

TEST_F(PictureCommand, FailedWriteKeepsTheOldPicture) {
  const fs::path gif = Put("small.gif", zelvor::testing::MakeGif(SmallPicture()));
  dir_.Write("old.ppm", "old");
  zelvor::testing_support::RunOptions small;
  small.fileSizeLimit = 20;  // less than the PPM's 11-byte head and 36 bytes of pixels
  const RunResult r = zelvor::testing_support::RunCli({"picture", gif.string(), "--output", dir_.In("old.ppm")}, small);
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("old.ppm"), std::string::npos) << r.err;
  EXPECT_EQ(dir_.Read("old.ppm"), "old");
  // The whole folder is compared, so a leftover temporary file fails the test as well.
  EXPECT_EQ(dir_.Names(), (Words{"old.ppm", "small.gif"}));
}

TEST_F(PictureCommand, Failures) {
  const fs::path text = Put("notes.gif", Bytes{'h', 'e', 'l', 'l', 'o'});
  Bytes broken = zelvor::testing::MakeGif(SmallPicture());
  broken.resize(broken.size() - 2);  // the last data sub-block and the trailer cut off
  const fs::path bad = Put("bad.gif", broken);
  const fs::path gif = Put("small.gif", zelvor::testing::MakeGif(SmallPicture()));
  // Ends the messages about a wrong command line; those about a file's content or access go
  // without it.
  const std::string see = " (see zelvor-cli picture --help)\n";
  const struct {
    Words args;
    int status;
    std::string err;  // the start of stderr
  } cases[] = {
      // Bad content exits 2, as a curve that is no curve; a file that cannot be read, 1.
      {{text.string()}, 2, "zelvor-cli picture: " + text.string() + ": not a GIF file\n"},
      {{bad.string(), "--info"}, 2, "zelvor-cli picture: " + bad.string() + ": corrupt GIF file (unblock)\n"},
      {{(dir_ / "missing.gif").string()}, 1,
       "zelvor-cli picture: " + (dir_ / "missing.gif").string() + ": cannot open: No such file or directory\n"},
      {{dir_.path().string()}, 1, "zelvor-cli picture: " + dir_.path().string() + ": is a folder, not a file\n"},
      {{gif.string(), "--output", (dir_ / "no-such-folder" / "x.ppm").string()}, 1, "zelvor-cli picture: "},
      {{}, 2, "zelvor-cli picture: no picture given" + see},
      {{"--info"}, 2, "zelvor-cli picture: no picture given" + see},
      {{gif.string(), "--output", "x.bmp"}, 2,
       "zelvor-cli picture: --output must name a .png or .ppm file, or --format say which to write" + see},
      {{gif.string(), "--format", "ppm"}, 2, "zelvor-cli picture: --format goes only with --output" + see},
      {{gif.string(), "--output", "x.bmp", "--format", "bmp"}, 2,
       "zelvor-cli picture: unknown format 'bmp'; use ppm or png" + see},
      {{gif.string(), "--output"}, 2, "zelvor-cli picture: option '--output' needs a value" + see},
      {{gif.string(), "--colours"}, 2, "zelvor-cli picture: unknown option '--colours'" + see},
      {{gif.string(), gif.string()}, 2, "zelvor-cli picture: unexpected argument '" + gif.string() + "'" + see},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    const RunResult r = Run(c.args);
    EXPECT_EQ(r.status, c.status);
    // Only the start is compared, so the missing folder's case can leave the system's own wording
    // open. If stderr is shorter, substr returns what there is and the comparison fails.
    EXPECT_EQ(r.err.substr(0, c.err.size()), c.err);
    EXPECT_EQ(r.out, "");
  }
}

}  // namespace
