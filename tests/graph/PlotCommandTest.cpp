// zelvor-cli plot, run as the user runs it, and the picture it writes.
#include <gtest/gtest.h>

#include <QImage>
#include <algorithm>
#include <cstdio>
#include <iterator>
#include <sys/wait.h>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

constexpr QRgb kWhite = 0xffffffff, kBlack = 0xff000000, kRed = 0xffff0000, kBlue = 0xff0000ff;

struct CommandResult {
  int status;
  std::string output;  // stdout and stderr together
};

class PlotCommand : public testing::Test {
 protected:
  fs::path dir;

  void SetUp() override {
    char name[] = "/tmp/zelvor-plot-XXXXXX";
    ASSERT_NE(mkdtemp(name), nullptr);
    dir = name;
  }
  void TearDown() override { fs::remove_all(dir); }

  std::string Write(const std::string& name, const std::string& content) {
    const fs::path p = dir / name;
    std::ofstream(p, std::ios::binary) << content;
    return p.string();
  }

  // Runs the command without QT_QPA_PLATFORM: it must pick a display-free platform itself.
  static CommandResult Plot(const std::string& args) {
    const std::string command = "env -u QT_QPA_PLATFORM '" ZELVOR_CLI "' plot " + args + " 2>&1";
    CommandResult run{-1, {}};
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return run;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, pipe)) > 0) run.output.append(buf, n);
    const int raw = pclose(pipe);
    run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    return run;
  }

  std::string Png() const { return (dir / "plot.png").string(); }
};

const char kWorkedCsv[] = "energy,coefficient\n100,0.5\n200,1\n300,0.800000012\n";

int Count(const QImage& im, QRect r, QRgb colour) {
  int n = 0;
  for (int y = r.top(); y <= r.bottom(); ++y)
    for (int x = r.left(); x <= r.right(); ++x) n += im.pixel(x, y) == colour;
  return n;
}

TEST_F(PlotCommand, WorkedExamplePicture) {
  const CommandResult run = Plot("--points " + Write("p.csv", kWorkedCsv) + " --output " + Png());
  ASSERT_EQ(run.status, 0) << run.output;
  EXPECT_EQ(run.output, "");
  const QImage im = QImage(QString::fromStdString(Png())).convertToFormat(QImage::Format_RGB32);
  ASSERT_EQ(im.size(), QSize(400, 300));
  EXPECT_EQ(im.pixel(0, 0), kWhite);
  // Axes at column 10 and row 278, their end pixels left out.
  EXPECT_EQ(im.pixel(10, 200), kBlack);
  EXPECT_EQ(im.pixel(10, 289), kBlack);
  EXPECT_EQ(im.pixel(10, 290), kWhite);
  EXPECT_EQ(im.pixel(200, 278), kBlack);
  EXPECT_EQ(im.pixel(389, 278), kBlack);
  // The three dots and the polyline from the first.
  const int dots[][2] = {{125, 150}, {240, 23}, {355, 74}};
  for (const auto& d : dots) EXPECT_EQ(Count(im, QRect(d[0], d[1], 2, 2), kBlue), 4) << d[0];
  EXPECT_EQ(im.pixel(127, 148), kRed);
  // Ticks: energy at columns 125 + 23k, coefficient at rows 150 - 12k.
  for (int k = 0; k <= 10; ++k) {
    EXPECT_EQ(Count(im, QRect(125 + 23 * k, 276, 1, 4), kBlue), 4) << "energy tick " << k;
    EXPECT_EQ(Count(im, QRect(8, 150 - 12 * k, 4, 1), kBlue), 4) << "coefficient tick " << k;
  }
  EXPECT_EQ(Count(im, QRect(125, 130, 20, 18), kBlue), 0);  // no indices by default
}

TEST_F(PlotCommand, FlagsAndSize) {
  const std::string csv = Write("p.csv", kWorkedCsv);
  CommandResult run = Plot("--points " + csv + " --no-coordinates --numbers --output " + Png());
  ASSERT_EQ(run.status, 0) << run.output;
  QImage im = QImage(QString::fromStdString(Png())).convertToFormat(QImage::Format_RGB32);
  EXPECT_EQ(im.pixel(148, 276), kWhite);  // no ticks
  EXPECT_EQ(im.pixel(148, 278), kBlack);
  // Index 0 in blue ink above the first dot (text edges are blended).
  int ink = 0;
  for (int y = 138; y < 150; ++y)
    for (int x = 125; x < 137; ++x) ink += qBlue(im.pixel(x, y)) > 150 && qRed(im.pixel(x, y)) < 100;
  EXPECT_GT(ink, 3);

  run = Plot("--points " + csv + " --size 640x480 --output " + Png());
  ASSERT_EQ(run.status, 0) << run.output;
  im = QImage(QString::fromStdString(Png())).convertToFormat(QImage::Format_RGB32);
  ASSERT_EQ(im.size(), QSize(640, 480));
  EXPECT_EQ(Count(im, QRect(197, 248, 2, 2), kBlue), 4);
  EXPECT_EQ(im.pixel(300, 458), kBlack);
}

TEST_F(PlotCommand, PlotsACalculationWithoutPoints) {
  const CommandResult run = Plot("--N 5 --output " + Png());
  ASSERT_EQ(run.status, 0) << run.output;
  const QImage im = QImage(QString::fromStdString(Png())).convertToFormat(QImage::Format_RGB32);
  ASSERT_EQ(im.size(), QSize(400, 300));
  EXPECT_GT(Count(im, im.rect(), kRed), 20);
  EXPECT_GE(Count(im, im.rect(), kBlue), 5 * 4);
}

TEST_F(PlotCommand, AcceptedPointFiles) {
  const struct {
    const char* name;
    const char* csv;
  } cases[] = {
      {"no header", "100,0.5\n200,1\n"},
      {"CR LF line ends and blanks", "energy,coefficient\r\n100 , 0.5\r\n\r\n200,\t1\r\n"},
      {"no final line end", "100,0.5\n200,1"},
      {"values the calculation can give", "100,inf\n200,nan\n300,-inf\n400,1e-45\n"},
      {"header only", "energy,coefficient\n"},
      {"empty", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const CommandResult run = Plot("--points " + Write("p.csv", c.csv) + " --output " + Png());
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_TRUE(fs::exists(Png()));
    fs::remove(Png());
  }
}

TEST_F(PlotCommand, RefusedInputNamesTheProblemAndWritesNothing) {
  const std::string good = Write("good.csv", kWorkedCsv);
  const struct {
    const char* name;
    const char* csv;  // written to bad.csv when not null
    std::string args;
    int status;
    std::string message;
  } cases[] = {
      {"not a number", "100,abc\n", "--points BAD", 2, "bad.csv:1:"},
      {"one value", "energy,coefficient\n100,0.5\n200\n", "--points BAD", 2, "bad.csv:3:"},
      {"three values", "100,0.5,7\n", "--points BAD", 2, "bad.csv:1:"},
      {"beyond float", "1e50,0.5\n", "--points BAD", 2, "bad.csv:1:"},
      {"header not first", "100,0.5\nenergy,coefficient\n", "--points BAD", 2, "bad.csv:2:"},
      {"missing file", nullptr, "--points " + (dir / "missing.csv").string(), 1, "missing.csv"},
      {"size without height", nullptr, "--points " + good + " --size 400", 2, "--size"},
      {"size zero", nullptr, "--points " + good + " --size 0x300", 2, "--size"},
      {"size too large", nullptr, "--points " + good + " --size 100000x300", 2, "--size"},
      {"size trailing text", nullptr, "--points " + good + " --size 400x300x", 2, "--size"},
      {"unknown option", nullptr, "--points " + good + " --frobnicate", 2, "--frobnicate"},
      {"points and calculation", nullptr, "--points " + good + " --N 5", 2, "--points"},
      {"bad calculation value", nullptr, "--Ef x", 2, "--Ef"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string args = c.args;
    if (c.csv) args.replace(args.find("BAD"), 3, Write("bad.csv", c.csv));
    const CommandResult run = Plot(args + " --output " + Png());
    EXPECT_EQ(run.status, c.status) << run.output;
    EXPECT_NE(run.output.find(c.message), std::string::npos) << run.output;
    EXPECT_FALSE(fs::exists(Png()));
  }
  const CommandResult run = Plot("--points " + good);
  EXPECT_EQ(run.status, 2);
  EXPECT_NE(run.output.find("--output"), std::string::npos) << run.output;
}

TEST_F(PlotCommand, UnwritableOutputFailsAndLeavesNoFile) {
  const std::string out = (dir / "no-such-folder" / "plot.png").string();
  CommandResult run = Plot("--points " + Write("p.csv", kWorkedCsv) + " --output " + out);
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.output.find("no-such-folder"), std::string::npos) << run.output;
  EXPECT_FALSE(fs::exists(out));
  // A picture already in place survives a failed run.
  Write("plot.png", "old");
  run = Plot("--points " + Write("bad.csv", "x,y\n") + " --output " + Png());
  EXPECT_EQ(run.status, 2);
  std::ifstream in(Png());
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "old");
  // No temporary is left behind either.
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"bad.csv", "p.csv", "plot.png"}));
}

}  // namespace
