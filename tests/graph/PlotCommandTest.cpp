// zelvor-cli plot, run as the user runs it, and the picture it writes.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QBuffer>
#include <QByteArray>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "graph/Plot.h"
#include "model/Sweep.h"
#include "platform/QtPaintContext.h"
#include "tests/support/RunCli.h"
#include "tests/support/TempDir.h"

namespace {

namespace fs = std::filesystem;
using zelvor::testing_support::RunOptions;
using zelvor::testing_support::RunResult;
using zelvor::testing_support::TempDir;
using Words = std::vector<std::string>;

// Picture() converts to RGB32, whose pixels read back with an alpha of 0xff, so each constant
// carries ff in its top byte; without it no comparison could match.
constexpr QRgb kWhite = 0xffffffff, kBlack = 0xff000000, kRed = 0xffff0000, kBlue = 0xff0000ff;

// gtest builds a fresh fixture for each test, so the files one test writes in dir are not there
// for the next.
class PlotCommand : public testing::Test {
 protected:
  // The prefix puts spaces and both kinds of quote into the paths built from dir, so runs with
  // such paths also check that these characters survive the command line and the messages.
  TempDir dir{"zelvor plot 'q\" "};

  std::string Write(const std::string& name, const std::string& content) { return dir.Write(name, content); }

  // Runs the command without QT_QPA_PLATFORM: it must pick a display-free platform itself.
  static RunResult Plot(Words args, RunOptions options = {}) {
    // The subcommand has to come before its options, so callers pass only what follows the word
    // plot. Both parameters are taken by value because they are changed here.
    args.insert(args.begin(), "plot");
    // PlainPng may set this variable in the test process itself, so it is dropped for each run and
    // not just assumed to be absent.
    options.unsetEnv.push_back("QT_QPA_PLATFORM");
    return zelvor::testing_support::RunCli(args, options);
  }

  std::string Png() const { return dir.In("plot.png"); }
  // A file that is missing or cannot be decoded gives a null image, so tests check the size before
  // they trust pixel positions.
  QImage Picture() const { return QImage(QString::fromStdString(Png())).convertToFormat(QImage::Format_RGB32); }
};

// 0.800000012 is the float nearest to 0.8 written with nine digits, so reading it back gives the
// same value as the literal 0.800000012f used for comparison further down.
const char kWorkedCsv[] = "energy,coefficient\n100,0.5\n200,1\n300,0.800000012\n";

// The PNG the painter's plain drawing gives, encoded as the command encodes it.
std::string PlainPng(std::span<const zelvor::ResultPoint> points, int cx, int cy, bool coordinates, bool numbers) {
  // The platform is read when the application object is constructed, so this must run before the
  // static app below. A platform already chosen in the environment is kept.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  // QGuiApplication keeps a reference to argc and uses argv for as long as it lives, so these are
  // static like the application itself.
  static int argc = 1;
  static char name[] = "plot-command-test";
  static char* argv[] = {name, nullptr};
  // A process may hold only one application object. Being static, it is made on the first call and
  // shared by later ones.
  static QGuiApplication app(argc, argv);  // fonts need one
  QImage image(cx, cy, QImage::Format_RGB32);
  image.fill(Qt::white);
  {
    // The inner block ends the painter before the image is encoded; saving while a painter is
    // still active on the image could miss drawing.
    QPainter painter(&image);
    zelvor::QtPaintContext dc(painter);
    zelvor::PaintPlot(dc, points, cx, cy, zelvor::kPlotFontHeight, coordinates, numbers);
  }
  QByteArray png;
  QBuffer buffer(&png);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  // PNG data contains zero bytes, so the length is passed explicitly; a string built from the
  // pointer alone would stop at the first one.
  return std::string(png.constData(), static_cast<size_t>(png.size()));
}

// Counts exact matches only, so blended edge pixels are left out. The rectangle must lie inside
// the image.
int Count(const QImage& im, QRect r, QRgb colour) {
  int n = 0;
  // QRect's bottom() and right() are the last row and column inside it, hence <=. QRect(125, 150,
  // 2, 2) covers columns 125 to 126 and rows 150 to 151, four pixels.
  for (int y = r.top(); y <= r.bottom(); ++y)
    for (int x = r.left(); x <= r.right(); ++x) n += im.pixel(x, y) == colour;
  return n;
}

TEST_F(PlotCommand, WorkedExamplePicture) {
  const RunResult run = Plot({"--points", Write("p.csv", kWorkedCsv), "--output", Png()});
  ASSERT_EQ(run.status, 0) << run.err;
  // A successful run is silent on both streams, so an unexpected warning from the graphics
  // platform would fail here as well.
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err, "");
  const QImage im = Picture();
  ASSERT_EQ(im.size(), QSize(400, 300));
  EXPECT_EQ(im.pixel(0, 0), kWhite);
  // Axes at column 10 and row 278, their end pixels left out.
  EXPECT_EQ(im.pixel(10, 200), kBlack);
  // The vertical axis runs to row 290 without painting it, so 289 is the last black row. In the
  // same way the horizontal one stops at column 389, short of 390.
  EXPECT_EQ(im.pixel(10, 289), kBlack);
  EXPECT_EQ(im.pixel(10, 290), kWhite);
  EXPECT_EQ(im.pixel(200, 278), kBlack);
  EXPECT_EQ(im.pixel(389, 278), kBlack);
  // The three dots and the polyline from the first.
  const int dots[][2] = {{125, 150}, {240, 23}, {355, 74}};
  // Energy 100 to 200 takes 115 columns (125 to 240), and 0.5 to 1 takes 127 rows (150 up to 23).
  // So 0.8 lies 0.3 * 254 = 76 rows above 150, at row 74.
  for (const auto& d : dots) EXPECT_EQ(Count(im, QRect(d[0], d[1], 2, 2), kBlue), 4) << d[0];
  EXPECT_EQ(im.pixel(127, 148), kRed);
  // Ticks: energy at columns 125 + 23k, coefficient at rows 150 - 12k.
  for (int k = 0; k <= 10; ++k) {
    // The tick covers rows 276 to 279 and so crosses the axis at 278. Four blue pixels out of four
    // mean that ticks are painted over the black axis.
    EXPECT_EQ(Count(im, QRect(125 + 23 * k, 276, 1, 4), kBlue), 4) << "energy tick " << k;
    // Columns 8 to 11 cross the axis at column 10 in the same way. Ten steps of 12 rows cover 120
    // of the 127 rows between the lowest and highest dot, so the last tick is at row 30, below the
    // top dot at 23.
    EXPECT_EQ(Count(im, QRect(8, 150 - 12 * k, 4, 1), kBlue), 4) << "coefficient tick " << k;
  }
  EXPECT_EQ(Count(im, QRect(125, 130, 20, 18), kBlue), 0);  // no indices by default
}

TEST_F(PlotCommand, FlagsAndSize) {
  const std::string csv = Write("p.csv", kWorkedCsv);
  RunResult run = Plot({"--points", csv, "--no-coordinates", "--numbers", "--output", Png()});
  ASSERT_EQ(run.status, 0) << run.err;
  QImage im = Picture();
  // Column 148 is the energy tick for k = 1 (125 + 23). Row 276 is above the axis and shows only
  // the tick, while row 278 stays black because no tick covers the axis there.
  EXPECT_EQ(im.pixel(148, 276), kWhite);  // no ticks
  EXPECT_EQ(im.pixel(148, 278), kBlack);
  // Index 0 in blue ink above the first dot (text edges are blended).
  int ink = 0;
  // White paper fails the test on red and the red polyline fails the one on blue, so neither
  // counts as ink even where the line crosses this box.
  for (int y = 138; y < 150; ++y)
    for (int x = 125; x < 137; ++x) ink += qBlue(im.pixel(x, y)) > 150 && qRed(im.pixel(x, y)) < 100;
  EXPECT_GT(ink, 3);

  run = Plot({"--points", csv, "--size", "640x480", "--output", Png()});
  ASSERT_EQ(run.status, 0) << run.err;
  im = Picture();
  ASSERT_EQ(im.size(), QSize(640, 480));
  // The bottom margin does not scale: the axis is 22 rows above the lower edge in both sizes, 300
  // - 22 = 278 and 480 - 22 = 458. The dot keeps its size of two by two pixels.
  EXPECT_EQ(Count(im, QRect(197, 248, 2, 2), kBlue), 4);
  EXPECT_EQ(im.pixel(300, 458), kBlack);
}

TEST_F(PlotCommand, PlotsACalculationWithoutPoints) {
  const RunResult run = Plot({"--N", "5", "--output", Png()});
  ASSERT_EQ(run.status, 0) << run.err;
  const QImage im = Picture();
  ASSERT_EQ(im.size(), QSize(400, 300));
  EXPECT_GT(Count(im, im.rect(), kRed), 20);
  // Five points with four pixels each. Ticks are blue too, so this is a lower bound and not an
  // exact count.
  EXPECT_GE(Count(im, im.rect(), kBlue), 5 * 4);
}

TEST_F(PlotCommand, ThreadCountAndOptionSpellingDoNotChangeAByte) {
  const RunResult one = Plot({"--N", "40", "--EpN", "4000", "--threads", "1", "--output", Png()});
  ASSERT_EQ(one.status, 0) << one.err;
  const std::string bytes = dir.Read("plot.png");
  // The eight bytes are the PNG signature. Checking them first keeps the comparison below from
  // passing on two files that are equal but not pictures.
  ASSERT_EQ(bytes.substr(0, 8), "\x89PNG\r\n\x1a\n");
  const RunResult many = Plot({"--N=40", "--EpN=4000", "--threads=8", "--output=" + dir.In("many.png")});
  ASSERT_EQ(many.status, 0) << many.err;
  EXPECT_EQ(dir.Read("many.png"), bytes);
}

TEST_F(PlotCommand, AcceptedPointFiles) {
  // No usable curve is still a success: a file with only a header, or with nothing in it, gives a
  // picture. 1e-45 is below the smallest positive float but rounds to it, so it is accepted,
  // unlike 1e50 in the refused cases.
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
    const RunResult run = Plot({"--points", Write("p.csv", c.csv), "--output", Png()});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(fs::exists(Png()));
    // Without this, a case that wrote nothing would pass the check above on the picture of the
    // case before.
    fs::remove(Png());
  }
}

TEST_F(PlotCommand, ExitStatusesAndMessagesOfRefusedRuns) {
  const std::string good = Write("good.csv", kWorkedCsv);
  const std::string see = " (see zelvor-cli plot --help)\n";
  const struct {
    const char* name;
    const char* csv;  // written to bad.csv and given as --points when not null
    Words args;
    int status;
    std::string message;  // a part of stderr, or all of it when it ends with a line feed
  } cases[] = {
      {"not a number", "100,abc\n", {}, 2, "bad.csv:1:"},
      {"one value", "energy,coefficient\n100,0.5\n200\n", {}, 2, "bad.csv:3:"},
      {"three values", "100,0.5,7\n", {}, 2, "bad.csv:1:"},
      {"beyond float", "1e50,0.5\n", {}, 2, "bad.csv:1:"},
      {"header not first", "100,0.5\nenergy,coefficient\n", {}, 2, "bad.csv:2:"},
      {"a control byte", "100,0.5\x1b[2J\n", {}, 2, "bad.csv:1: the coefficient is not a float: '100,0.5\\E[2J'"},
      {"missing file", nullptr, {"--points", dir.In("missing.csv")}, 1, "missing.csv"},
      {"a folder as points", nullptr, {"--points", dir.path().string()}, 1, dir.path().string()},
      {"impossible sweep", nullptr, {"--N", "-1"}, 2,
       "zelvor-cli plot: --N: Please enter an integer from 0 to 16 777 216.\n"},
      {"size without height", nullptr, {"--points", good, "--size", "400"}, 2,
       "zelvor-cli plot: --size: expected WxH, each from 1 to 8192, not '400'" + see},
      {"size zero", nullptr, {"--points", good, "--size", "0x300"}, 2, "--size"},
      {"size too large", nullptr, {"--points", good, "--size=100000x300"}, 2, "--size"},
      {"size trailing text", nullptr, {"--points", good, "--size", "400x300x"}, 2, "--size"},
      {"unknown option", nullptr, {"--points", good, "--frobnicate"}, 2,
       "zelvor-cli plot: unknown option '--frobnicate'" + see},
      {"points and calculation", nullptr, {"--points", good, "--N", "5"}, 2,
       "zelvor-cli plot: --points plots a file instead of a calculation; drop the calculation options" + see},
      {"bad calculation value", nullptr, {"--Ef", "7,04"}, 2, "zelvor-cli plot: --Ef: Please enter a number.\n"},
      {"bad thread count", nullptr, {"--threads", "0"}, 2,
       "zelvor-cli plot: --threads: Please enter a positive integer.\n"},
      {"empty points path", nullptr, {"--points="}, 2, "zelvor-cli plot: option '--points' needs a path" + see},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Words args = c.args;
    // A case with csv text replaces its args, which are empty in those rows. bad.csv is
    // overwritten each time, so the message can name the same file throughout.
    if (c.csv) args = {"--points", Write("bad.csv", c.csv)};
    args.insert(args.end(), {"--output", Png()});
    const RunResult run = Plot(args);
    EXPECT_EQ(run.status, c.status) << run.err;
    EXPECT_EQ(run.out, "");
    // back() needs a message that is not empty, so each row must give one. The trailing line feed
    // selects the exact comparison, which also proves that nothing else was printed.
    if (c.message.back() == '\n')
      EXPECT_EQ(run.err, c.message);
    else
      EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
    EXPECT_FALSE(fs::exists(Png()));
  }
  // Leaving --output out and giving it an empty value are both refused, and the message must name
  // the option.
  for (const Words& args : {Words{"--points", good}, Words{"--points", good, "--output="}}) {
    const RunResult run = Plot(args);
    EXPECT_EQ(run.status, 2);
    EXPECT_NE(run.err.find("--output"), std::string::npos) << run.err;
  }
}

TEST_F(PlotCommand, OutputGoesThroughTheAtomicWriter) {
  const std::string csv = Write("p.csv", kWorkedCsv);
  // Through a symbolic link the target is replaced and the link kept.
  Write("target.png", "old");
  // The link's target is relative and resolves against the folder of the link, so it names the
  // target.png written above.
  fs::create_symlink("target.png", dir / "link.png");
  RunResult run = Plot({"--points", csv, "--output=" + dir.In("link.png")});
  ASSERT_EQ(run.status, 0) << run.err;
  // is_symlink looks at the link itself and not at what it points to, so a picture renamed over
  // the link would be caught.
  EXPECT_TRUE(fs::is_symlink(dir / "link.png"));
  EXPECT_EQ(dir.Read("target.png").substr(0, 8), "\x89PNG\r\n\x1a\n");
  // A device is written, never replaced.
  run = Plot({"--points", csv, "--output", "/dev/null"});
  EXPECT_EQ(run.status, 0) << run.err;
  struct stat st {};
  ASSERT_EQ(::stat("/dev/null", &st), 0);
  // stat would report a regular file here if the device had been replaced by a finished picture.
  EXPECT_TRUE(S_ISCHR(st.st_mode));
}

TEST_F(PlotCommand, FailedWritesExitWithOneAndKeepTheOldPicture) {
  const std::string csv = Write("p.csv", kWorkedCsv);
  const std::string out = dir.In("no-such-folder/plot.png");
  RunResult run = Plot({"--points", csv, "--output", out});
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.err.find("no-such-folder"), std::string::npos) << run.err;
  EXPECT_FALSE(fs::exists(out));

  // A full device reports the failure and stays the device it was.
  run = Plot({"--points", csv, "--output", "/dev/full"});
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.err.find("/dev/full"), std::string::npos) << run.err;
  struct stat st {};
  ASSERT_EQ(::stat("/dev/full", &st), 0);
  EXPECT_TRUE(S_ISCHR(st.st_mode));

  // A disk that fills up half way: the old picture stays, whole, and nothing else is left.
  Write("plot.png", "old");
  RunOptions small;
  // The limit is in bytes and must stay below the size of the finished PNG, or the write would
  // succeed and the case would test nothing.
  small.fileSizeLimit = 200;
  run = Plot({"--points", csv, "--output", Png()}, small);
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.err.find("plot.png"), std::string::npos) << run.err;
  EXPECT_EQ(dir.Read("plot.png"), "old");
  // The list is compared in full and in order, so a temporary file left behind by the failed write
  // would show up as an extra name.
  EXPECT_EQ(dir.Names(), (Words{"p.csv", "plot.png"}));

  // A run refused before drawing leaves it too.
  run = Plot({"--points", Write("bad.csv", "x,y\n"), "--output", Png()});
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(dir.Read("plot.png"), "old");
  EXPECT_EQ(dir.Names(), (Words{"bad.csv", "p.csv", "plot.png"}));
}

TEST_F(PlotCommand, WithoutMeasuredCurveThePictureIsThePlainPainting) {
  const std::vector<zelvor::ResultPoint> worked = {{100, 0.5f}, {200, 1}, {300, 0.800000012f}};
  zelvor::EmissionParams p;
  // These two values must equal the --N and --EpN of the "calculation" case below. The other
  // parameters stay at their defaults on both sides, so a default changed on one side only would
  // make the pictures differ.
  p.m_N = 12;
  p.m_EpN = 2400;
  const std::vector<zelvor::ResultPoint> swept = zelvor::RunSweep(p, zelvor::SweepState{})->points;
  const std::string csv = Write("p.csv", kWorkedCsv);
  const struct {
    const char* name;
    Words args;
    // A span owns nothing: it views worked or swept, which therefore have to outlive this table.
    std::span<const zelvor::ResultPoint> points;
    int cx, cy;
    bool coordinates, numbers;
  } cases[] = {
      {"points", {"--points", csv}, worked, 400, 300, true, false},
      {"points, flags, size", {"--points", csv, "--numbers", "--no-coordinates", "--size", "333x222"}, worked, 333,
       222, false, true},
      {"calculation", {"--N", "12", "--EpN", "2400"}, swept, 400, 300, true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Words args = c.args;
    args.insert(args.end(), {"--output", Png()});
    const RunResult run = Plot(args);
    ASSERT_EQ(run.status, 0) << run.err;
    // EXPECT_TRUE with == keeps a failure readable, since EXPECT_EQ would print both PNGs as text.
    EXPECT_TRUE(dir.Read("plot.png") == PlainPng(c.points, c.cx, c.cy, c.coordinates, c.numbers))
        << "the PNG is not the plain painting's";
  }
}

// A measured curve that rises through 1 and falls back, above the computed one.
const char kMeasuredCsv[] = "# energy, yield\n100,0.8\n300,1.6\n500,1.9\n800,1.5\n1200,0.9\n";

// The measured yield passes 1 twice: rising between 100 and 300 (0.8 to 1.6) and falling between
// 800 and 1200 (1.5 to 0.9).
TEST_F(PlotCommand, MeasuredCurveIsOverlaidInGreen) {
  constexpr QRgb kGreen = 0xff008000, kGrey = 0xffa0a0a0;
  const std::string measured = Write("m.csv", kMeasuredCsv);
  RunResult run = Plot({"--N", "12", "--EpN", "2400", "--output", Png()});
  ASSERT_EQ(run.status, 0) << run.err;
  const std::string plain = dir.Read("plot.png");
  QImage im = Picture();
  EXPECT_EQ(Count(im, im.rect(), kGreen), 0);
  // Blended label edges can have exactly this grey, so the count without a measured curve serves
  // as the baseline that the dashed line must exceed.
  const int greyText = Count(im, im.rect(), kGrey);  // the edges of the labels

  for (const Words& source : {Words{"--N", "12", "--EpN", "2400"}, Words{"--points", Write("p.csv", kWorkedCsv)}}) {
    SCOPED_TRACE(testing::PrintToString(source));
    Words args = source;
    args.insert(args.end(), {"--measured", measured, "--output", Png()});
    run = Plot(args);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    im = Picture();
    // Five crosses and a legend mark, and the dashed line of yield 1 the curve passes.
    EXPECT_GT(Count(im, im.rect(), kGreen), 5 * 5);
    // The margin of 50 pixels is there because the labels, and with them the grey edges, can
    // differ between the two sources.
    EXPECT_GT(Count(im, im.rect(), kGrey), greyText + 50);
  }
  EXPECT_NE(dir.Read("plot.png"), plain);

  // The column of a wider file, chosen by number or by angle.
  const std::string wide = Write("w.csv", "0,0,40\n100,0.8,0.9\n300,1.6,1.7\n500,1.9,2.1\n800,1.5,1.6\n");
  run = Plot({"--measured", wide, "--column", "2", "--output", Png()});
  ASSERT_EQ(run.status, 0) << run.err;
  const std::string byColumn = dir.Read("plot.png");
  run = Plot({"--measured", wide, "--angle", "40", "--output", Png()});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(dir.Read("plot.png"), byColumn);
  // With neither option the run still succeeds, but it does not draw column 2. The calculation is
  // the same in all three runs, so only the curve can make the bytes differ.
  run = Plot({"--measured", wide, "--output", Png()});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_NE(dir.Read("plot.png"), byColumn);
}

TEST_F(PlotCommand, RefusedMeasuredCurves) {
  const std::string measured = Write("m.csv", kMeasuredCsv);
  const std::string see = " (see zelvor-cli plot --help)\n";
  // No row gives --points, so each run would plot a calculation if the measured options were
  // accepted. m.csv has one yield column, which puts --column 2 beyond it. The Write call in a row
  // runs while the table is built, before the first command.
  const struct {
    const char* name;
    Words args;
    int status;
    std::string message;  // a part of stderr, or all of it when it ends with a line feed
  } cases[] = {
      {"column without a file", {"--column", "2"}, 2,
       "zelvor-cli plot: --column and --angle choose a column of the --measured file; give --measured FILE" + see},
      {"column and angle", {"--measured", measured, "--column", "1", "--angle", "0"}, 2,
       "zelvor-cli plot: --column and --angle both choose the column; give one" + see},
      {"a bad line", {"--measured", Write("bad.csv", "100,0.5\n200,x\n")}, 2,
       "zelvor-cli plot: " + dir.In("bad.csv") + ":2:"},
      {"a column beyond the file", {"--measured", measured, "--column", "2"}, 2, "m.csv:"},
      {"a folder", {"--measured", dir.path().string()}, 1,
       "zelvor-cli plot: " + dir.path().string() + ": is a folder, not a file\n"},
      {"a missing file", {"--measured", dir.In("missing.csv")}, 1, "missing.csv: cannot open: "},
      {"empty path", {"--measured="}, 2, "zelvor-cli plot: option '--measured' needs a path" + see},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Words args = c.args;
    args.insert(args.end(), {"--output", Png()});
    const RunResult run = Plot(args);
    EXPECT_EQ(run.status, c.status) << run.err;
    if (c.message.back() == '\n')
      EXPECT_EQ(run.err, c.message);
    else
      EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
    EXPECT_FALSE(fs::exists(Png()));
  }
}

// The points reader takes a regular file by its length and anything else up to
// a bound, and says what it refuses.
TEST_F(PlotCommand, PointInputIsBounded) {
  const std::string huge = dir.In("huge.csv");
  // 2 << 30 is 2 GiB, twice the 1024 MiB bound. The 64-bit type is needed because the shift would
  // overflow an int.
  fs::resize_file(Write("huge.csv", ""), std::uintmax_t{2} << 30);  // sparse: nothing is stored
  const struct {
    const char* name;
    std::string points;
    int status;
    std::string message;
  } cases[] = {
      {"a regular file past the bound", huge, 1, "zelvor-cli plot: " + huge + ": too large (more than 1024 MiB)\n"},
      {"an endless device without lines", "/dev/zero", 2,
       "zelvor-cli plot: /dev/zero:1: line longer than 4096 bytes\n"},
      {"a folder", dir.path().string(), 1, "zelvor-cli plot: " + dir.path().string() + ": is a folder, not a file\n"},
      {"an empty device", "/dev/null", 0, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const RunResult run = Plot({"--points", c.points, "--output", Png()});
    EXPECT_EQ(run.status, c.status) << run.err;
    // Compared in full even when empty, so the accepted device must also leave stderr blank.
    EXPECT_EQ(run.err, c.message);
    EXPECT_EQ(fs::exists(Png()), c.status == 0);
    // Clears the picture for the next case; after a refused run there is none, and remove then
    // just returns false.
    fs::remove(Png());
  }
}

}  // namespace
