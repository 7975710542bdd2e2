// zelvor-cli picture, run as a program: what it prints, writes and returns.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "tests/support/Files.h"
#include "tests/image/GifTestEncoder.h"

namespace {

namespace fs = std::filesystem;
using zelvor::testing::Bytes;
using zelvor::testing::GifImage;

struct Result {
  int status = -1;
  std::string out, err;
};

using zelvor::testing_support::ReadAll;

class PictureCommand : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("zelvor-picture-test-" + std::to_string(::getpid()));
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  fs::path Put(const std::string& name, const Bytes& bytes) {
    const fs::path p = dir_ / name;
    std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                             static_cast<std::streamsize>(bytes.size()));
    return p;
  }

  Result Run(const std::string& args) {
    const std::string cmd = std::string(ZELVOR_CLI) + " picture " + args + " >" + (dir_ / "out").string() +
                            " 2>" + (dir_ / "err").string();
    Result r;
    const int raw = std::system(cmd.c_str());
    r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    r.out = ReadAll(dir_ / "out");
    r.err = ReadAll(dir_ / "err");
    return r;
  }

  fs::path dir_;
};

// 4x3: 6 pixels of colour 0, 4 of colour 1, 2 of colour 2; colour 3 unused.
GifImage SmallPicture() {
  GifImage img;
  img.width = 4;
  img.height = 3;
  img.colorBits = 2;
  img.palette = {0x10, 0x20, 0x30, 0xAB, 0xCD, 0xEF, 0xFF, 0x00, 0x01, 9, 9, 9};
  img.indices = {0, 0, 1, 2, 0, 1, 1, 0, 2, 0, 1, 0};
  return img;
}

TEST_F(PictureCommand, InfoListsSizeAndColoursByFrequency) {
  const fs::path gif = Put("small.gif", zelvor::testing::MakeGif(SmallPicture()));
  for (const std::string& opts : {std::string(" --info"), std::string("")}) {
    const Result r = Run(gif.string() + opts);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "width 4\nheight 3\ncolors 3\n#102030 6\n#ABCDEF 4\n#FF0001 2\n");
    EXPECT_EQ(r.err, "");
  }
}

TEST_F(PictureCommand, InfoShowsTheTenMostFrequentColours) {
  GifImage img;
  img.width = 16;
  img.height = 16;
  img.colorBits = 4;
  for (int i = 0; i < 16; ++i) img.palette.insert(img.palette.end(), {uint8_t(i * 16), 0, 0});
  // Rows 0-3 colour 0, then one row each of colours 4 to 15: 13 colours.
  for (int y = 0; y < 16; ++y) img.indices.insert(img.indices.end(), 16, uint8_t(y < 4 ? 0 : y));
  const Result r = Run(Put("many.gif", zelvor::testing::MakeGif(img)).string());
  ASSERT_EQ(r.status, 0) << r.err;
  std::istringstream lines(r.out);
  std::string line;
  std::vector<std::string> all;
  while (std::getline(lines, line)) all.push_back(line);
  ASSERT_EQ(all.size(), 3u + 10u);
  EXPECT_EQ(all[2], "colors 13");
  EXPECT_EQ(all[3], "#000000 64");
  // Equal counts: the higher colour value first, down to the tenth.
  EXPECT_EQ(all[4], "#F00000 16");
  EXPECT_EQ(all[5], "#E00000 16");
  EXPECT_EQ(all[12], "#700000 16");
}

TEST_F(PictureCommand, WritesBinaryPpm) {
  const fs::path gif = Put("small.gif", zelvor::testing::MakeGif(SmallPicture()));
  const fs::path ppm = dir_ / "small.ppm";
  const Result r = Run(gif.string() + " --output " + ppm.string());
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "");
  std::string want = "P6\n4 3\n255\n";
  const Bytes px = zelvor::testing::ExpectedPixels(SmallPicture());
  for (size_t i = 0; i < px.size(); i += 4) want.append(reinterpret_cast<const char*>(&px[i]), 3);
  EXPECT_EQ(ReadAll(ppm), want);
}

#if ZELVOR_CLI_PNG
TEST_F(PictureCommand, WritesPng) {
  const fs::path gif = Put("small.gif", zelvor::testing::MakeGif(SmallPicture()));
  const fs::path png = dir_ / "small.PNG";
  const Result r = Run(gif.string() + " --info --output " + png.string());
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("width 4"), std::string::npos);
  const std::string bytes = ReadAll(png);
  ASSERT_GT(bytes.size(), 24u);
  EXPECT_EQ(bytes.substr(0, 8), "\x89PNG\r\n\x1a\n");
  EXPECT_EQ(bytes.substr(16, 8), std::string("\0\0\0\x04\0\0\0\x03", 8));  // IHDR width, height
}
#endif

TEST_F(PictureCommand, Failures) {
  const fs::path text = Put("notes.gif", Bytes{'h', 'e', 'l', 'l', 'o'});
  Bytes broken = zelvor::testing::MakeGif(SmallPicture());
  broken[12] = 49;  // aspect ratio byte
  const fs::path bad = Put("bad.gif", broken);
  const fs::path gif = Put("small.gif", zelvor::testing::MakeGif(SmallPicture()));
  struct Case {
    std::string args;
    int status;
    std::string err;  // the start of stderr
  } cases[] = {
      {text.string(), 1, "'" + text.string() + "': Bad format (not a GIF file)!\n"},
      {bad.string() + " --info", 1, "'" + bad.string() + "': Bad format (corrupt GIF file (bad screen descriptor))!\n"},
      {(dir_ / "missing.gif").string(), 1,
       "zelvor-cli picture: " + (dir_ / "missing.gif").string() + ": No such file or directory\n"},
      {dir_.string(), 1, "'" + dir_.string() + "': IO error!\n"},
      {gif.string() + " --output " + (dir_ / "no-such-folder" / "x.ppm").string(), 1, "zelvor-cli picture: "},
      {"", 2, "zelvor-cli picture: no picture given\n"},
      {gif.string() + " --output x.bmp", 2, "zelvor-cli picture: --output must name a .png or .ppm file\n"},
      {gif.string() + " --output", 2, "zelvor-cli picture: --output needs a file name\n"},
      {gif.string() + " --colours", 2, "zelvor-cli picture: unknown option '--colours'\n"},
      {gif.string() + " " + gif.string(), 2, "zelvor-cli picture: only one picture at a time\n"},
  };
  for (const auto& c : cases) {
    const Result r = Run(c.args);
    EXPECT_EQ(r.status, c.status) << c.args;
    EXPECT_EQ(r.err.substr(0, c.err.size()), c.err) << c.args;
    EXPECT_EQ(r.out, "") << c.args;
  }
}

}  // namespace
