// The measured-curve reader: every layout and separator, and every refusal
// with the exact message a user sees.
#include "curves/MeasuredCurve.h"

#include "curves/Characteristics.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/TempDir.h"

namespace zelvor::curves {
namespace {

namespace fs = std::filesystem;

// Checks the measured-curve reader from two sides: tables of literal texts go through ParseCurve,
// while real files, devices and pipes go through ReadCurveFile. A table row pairs a text and its
// read options with either the expected energies, yields, source lines and sigmas, or the exact
// refusal, and each row runs under its own trace so one bad row does not stop the rest. Refusals
// arrive as CurveError, whose text, line and kind are compared; a read that returns where a
// refusal is due is itself a failure. The file tests share a scratch folder, the memory test runs
// in a child process, and the copper test also feeds what was read into SampledCharacteristics.
struct Good {
  const char* what;
  std::string text;
  CurveReadOptions options;
  std::vector<double> energy, yield;
  std::vector<int> line;
  // Stays empty in rows that ask for no sigma column, and the reader must then return an empty
  // vector as well.
  std::vector<double> sigma = {};
};

// The initialisers are positional: yield column, angle, sigma column. Columns count from 1 after
// the energy, so Column(2) on "10,0.5,0.6" picks 0.6 and Column(0) is refused.
CurveReadOptions Column(int k) { return {k, std::nullopt, std::nullopt}; }
CurveReadOptions Angle(int a) { return {1, a, std::nullopt}; }
// Uses the same numbering as the yield columns: Sigma(2) on "10,0.5,0.05" takes 0.05 as the sigma,
// with the yield still from column 1.
CurveReadOptions Sigma(int k) { return {1, std::nullopt, k}; }

TEST(ParseCurve, ReadsEveryLayout) {
  // A leading line of whole numbers starting with 0 is taken as angles only if a fitting line
  // follows: "0,0,20" alone is a point at energy 0, and so is "0,0.8,0.7". Under "0,20,0,40" the
  // yield columns are 20, 0 and 40 degrees, so the default of 0 degrees reads the second one. The
  // byte order mark is a separate literal because the hex escape would otherwise swallow the
  // digits of "10".
  const Good cases[] = {
      {"commas", "10,0.5\n20,0.7\n", {}, {10, 20}, {0.5, 0.7}, {1, 2}},
      {"semicolons and a header", "energy;yield\n10;0.5\n20;0.7", {}, {10, 20}, {0.5, 0.7}, {2, 3}},
      {"tabs", "10\t0.5\n20\t0.7\n", {}, {10, 20}, {0.5, 0.7}, {1, 2}},
      {"runs of blanks", "  10   0.5 \n20 \t 0.7\n", {}, {10, 20}, {0.5, 0.7}, {1, 2}},
      {"blanks around commas", "10 , 0.5\n 20,0.7 \n", {}, {10, 20}, {0.5, 0.7}, {1, 2}},
      {"comments, blank lines, CR LF", "# sample\r\n\r\n10,0.5\r\n  # between\r\n20,0.7\r\n", {}, {10, 20},
       {0.5, 0.7}, {3, 5}},
      {"byte order mark, no final line end", "\xEF\xBB\xBF" "10,0.5\n20,0.7", {}, {10, 20}, {0.5, 0.7}, {1, 2}},
      {"sorted as read", "30,0.9\n10,0.5\n20,0.7\n", {}, {10, 20, 30}, {0.5, 0.7, 0.9}, {2, 3, 1}},
      {"second yield column", "10,0.5,0.6\n20,0.7,0.8\n", Column(2), {10, 20}, {0.6, 0.8}, {1, 2}},
      {"number forms", "1e1,+0.5\n2.5E1,-0.25\n.5,5.\n", {}, {0.5, 10, 25}, {5, 0.5, -0.25}, {3, 1, 2}},
      {"energy 0 with fractional yields is data", "0,0.8,0.7\n10,0.5,0.6\n", {}, {0, 10}, {0.8, 0.5}, {1, 2}},
      {"angles: 0 degrees by default", "0,20,0,40\n10,1,2,3\n20,4,5,6\n", {}, {10, 20}, {2, 5}, {2, 3}},
      {"angles: one asked", "0,20,0,40\n10,1,2,3\n20,4,5,6\n", Angle(40), {10, 20}, {3, 6}, {2, 3}},
      {"angles: a column asked", "0,20,0,40\n10,1,2,3\n20,4,5,6\n", Column(3), {10, 20}, {3, 6}, {2, 3}},
      {"angles: first of a repeated angle", "0;0;0\n10;1;2\n", Angle(0), {10}, {1}, {2}},
      {"angles, blank separated", "# a\n0 0 90\n10 1 2\n", Angle(90), {10}, {2}, {3}},
      {"angle-like line whose next line differs is data", "0,0,20\n", {}, {0}, {0}, {1}},
      {"count first", "2\n10 0.5\n20 0.7\n", {}, {10, 20}, {0.5, 0.7}, {2, 3}},
      {"count first after comments, commas", "# n\n\n2\n20,0.7\n10,0.5\n", {}, {10, 20}, {0.5, 0.7}, {5, 4}},
      {"sigma column", "10,0.5,0.05\n20,0.7,0.07\n", Sigma(2), {10, 20}, {0.5, 0.7}, {1, 2}, {0.05, 0.07}},
      {"sigma follows the sort", "20,0.7,0.07\n10,0.5,0.05\n", Sigma(2), {10, 20}, {0.5, 0.7}, {2, 1},
       {0.05, 0.07}},
  };
  for (const Good& c : cases) {
    SCOPED_TRACE(c.what);
    // An unexpected refusal is caught here and reported with its message, so the later rows still
    // run.
    try {
      const MeasuredCurve m = ParseCurve(c.text, "f.csv", c.options);
      // Compared without a tolerance: the parsed text must give the same double as the literal,
      // whatever its form, as "2.5E1" and 25.
      EXPECT_EQ(m.energy, c.energy);
      EXPECT_EQ(m.yield, c.yield);
      EXPECT_EQ(m.line, c.line);
      EXPECT_EQ(m.sigma, c.sigma);
    } catch (const CurveError& e) {
      ADD_FAILURE() << e.what();
    }
  }
}

struct Bad {
  std::string text;
  CurveReadOptions options;
  const char* message;
  // 0 when the refusal concerns the whole text rather than one line; the message then has no
  // number after the file name.
  int line;
};

TEST(ParseCurve, RefusesWithFileLineAndReason) {
  const Bad cases[] = {
      {"", {}, "f.csv: no data points", 0},
      {"# only a comment\n\n", {}, "f.csv: no data points", 0},
      {"energy,yield\n", {}, "f.csv: no data points", 0},
      {"0,0,20\n", Angle(20), "f.csv: no line of incidence angles, so no column for angle 20", 0},
      {"10,0.5\n20\n", {}, "f.csv:2: expected 2 columns, found 1", 2},
      {"10,0.5,0.6\n\n20,0.7\n", {}, "f.csv:3: expected 3 columns, found 2", 3},
      {"0,0,20\n10,0.5\n", {}, "f.csv:2: expected 3 columns, found 2", 2},
      {"E,Y1,Y2\n10,0.5\n", {}, "f.csv:2: expected 3 columns, found 2", 2},
      {"10;0,5\n", {}, "f.csv:1: yield '0,5' is not a number (use a decimal point)", 1},
      {"10,abc\n", {}, "f.csv:1: yield 'abc' is not a number", 1},
      {"10,0.5 # note\n", {}, "f.csv:1: yield '0.5 # note' is not a number", 1},
      {"10,0.5\nx,0.6\n", {}, "f.csv:2: energy 'x' is not a number", 2},
      {"10,0x1p3\n", {}, "f.csv:1: yield '0x1p3' is not a number", 1},
      {"10,++1\n", {}, "f.csv:1: yield '++1' is not a number", 1},
      {"-5,0.5\n", {}, "f.csv:1: energy '-5' is negative", 1},
      {"inf,0.5\n", {}, "f.csv:1: energy 'inf' is not finite", 1},
      {"10,nan\n", {}, "f.csv:1: yield 'nan' is not finite", 1},
      {"10,1e999\n", {}, "f.csv:1: yield '1e999' is out of range", 1},
      {"1e999,1\n", {}, "f.csv:1: energy '1e999' is out of range", 1},
      {"10,,0.5\n", {}, "f.csv:1: column 2 is empty", 1},
      {"10,0.5,\n", {}, "f.csv:1: column 3 is empty", 1},
      {"10,0.5\n10.0,0.6\n", {}, "f.csv:2: energy 10 is also on line 1", 2},
      {"20,1\n10,1\n30,1\n10,2\n20,2\n", {}, "f.csv:4: energy 10 is also on line 2", 4},
      {"3\n10,0.5\n20,0.6\n", {}, "f.csv:1: the first line gives 3 points, the file has 2", 1},
      {"1\n10,0.5\n20,0.6\n", {}, "f.csv:1: the first line gives 1 point, the file has 2", 1},
      {"2\n10\n", {}, "f.csv:2: expected an energy and at least one yield, found 1 column", 2},
      {"abc\n", {}, "f.csv:1: expected an energy and at least one yield, found 1 column", 1},
      {"energy\n10\n", {}, "f.csv:1: expected an energy and at least one yield, found 1 column", 1},
      {"10,0.5,0.6\n", Column(3), "f.csv:1: column 3 asked, the file has 2 yield columns", 1},
      {"# c\n10 0.5\n", Column(0), "f.csv:2: column 0 asked, the file has 1 yield column", 2},
      {"E;Y\n10;0.5\n", Column(2), "f.csv:1: column 2 asked, the file has 1 yield column", 1},
      {"0,0,20,40\n10,1,2,3\n", Angle(30), "f.csv:1: no column for angle 30 (the angles are 0, 20, 40)", 1},
      {"10,0.5\n", Angle(0), "f.csv: no line of incidence angles, so no column for angle 0", 0},
      {"10,0.5,0\n", Sigma(2), "f.csv:1: sigma '0' is not positive", 1},
      {"10,0.5,-1\n", Sigma(2), "f.csv:1: sigma '-1' is not positive", 1},
      {"10,0.5\n", Sigma(2), "f.csv:1: sigma column 2 asked, the file has 1 yield column", 1},
      {"10," + std::string(100, '7') + "x\n", {},
       "f.csv:1: yield '7777777777777777777777777777777777777777...' is not a number", 1},
  };
  for (const Bad& c : cases) {
    SCOPED_TRACE(c.text);
    try {
      ParseCurve(c.text, "f.csv", c.options);
      ADD_FAILURE() << "read without an error";
    } catch (const CurveError& e) {
      // Compares the characters; EXPECT_EQ on two C strings would compare their addresses.
      EXPECT_STREQ(e.what(), c.message);
      EXPECT_EQ(e.line(), c.line);
      EXPECT_EQ(e.kind(), CurveError::Kind::Format);
    }
  }
}

// A test's own scratch folder, named as a user's folder may be.
class CurveFileTest : public ::testing::Test {
 protected:
  fs::path Write(const std::string& name, const std::string& bytes) { return dir_.Write(name, bytes); }
  testing_support::TempDir dir_{"zelvor curves 'q\" "};
};

TEST_F(CurveFileTest, ReadsARegularFileAndNamesItInErrors) {
  const fs::path good = Write("good.csv", "# m\n10,0.5\n20,0.7\n");
  const MeasuredCurve m = ReadCurveFile(good.string());
  EXPECT_EQ(m.energy, (std::vector<double>{10, 20}));

  const fs::path bad = Write("bad.csv", "10,0.5\n20,x\n");
  try {
    ReadCurveFile(bad.string());
    ADD_FAILURE() << "read without an error";
  } catch (const CurveError& e) {
    // The prefix is the path exactly as passed in, with the blanks and quotes of the folder name
    // left unescaped.
    EXPECT_EQ(std::string(e.what()), bad.string() + ":2: yield 'x' is not a number");
  }
}

TEST_F(CurveFileTest, RefusesWhatIsNoCurveFile) {
  const struct {
    std::string path;
    // Holds only what follows the path, which is put in front when comparing.
    std::string message;
  } cases[] = {
      {(dir_ / "missing.csv").string(), ": cannot open: No such file or directory"},
      {dir_.path().string(), ": is a folder, not a file"},
      // A file that opens but cannot be read from its start.
      {"/proc/self/mem", ": cannot read: Input/output error"},
  };
  for (const auto& c : cases) {
    try {
      ReadCurveFile(c.path);
      ADD_FAILURE() << c.path << " read without an error";
    } catch (const CurveError& e) {
      EXPECT_EQ(std::string(e.what()), c.path + c.message);
      EXPECT_EQ(e.kind(), CurveError::Kind::Io);
    }
  }
}

TEST_F(CurveFileTest, RefusesARegularFileBeyondTheBoundByItsLength) {
  const fs::path big = dir_ / "big.csv";
  // resize_file needs an existing file, so an empty one is made first.
  Write("big.csv", "");
  // One byte over is the smallest length that must be refused.
  fs::resize_file(big, kMaxCurveBytes + 1);  // sparse: nothing is written
  try {
    ReadCurveFile(big.string());
    ADD_FAILURE() << "read without an error";
  } catch (const CurveError& e) {
    EXPECT_TRUE(e.tooLarge());
    EXPECT_EQ(std::string(e.what()), big.string() + ": too large (more than 64 MiB)");
  }
}

// The device has no end and no useful length, so the limit has to act on the bytes actually read;
// a check of the length alone would let the read run on.
TEST(ReadCurveFile, ReadsADeviceUpToTheBoundOnly) {
  try {
    ReadCurveFile("/dev/zero");
    ADD_FAILURE() << "read without an error";
  } catch (const CurveError& e) {
    EXPECT_TRUE(e.tooLarge()) << e.what();
    EXPECT_STREQ(e.what(), "/dev/zero: too large (more than 64 MiB)");
  }
}

TEST(ReadCurveFile, ReadsAPipe) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  const std::string text = "0,0,20\n10,0.5,0.6\n20,0.7,0.8\n";
  // The text is far smaller than a pipe's buffer, so this write completes although nobody is
  // reading yet.
  ASSERT_EQ(write(fds[1], text.data(), text.size()), static_cast<ssize_t>(text.size()));
  // The reader sees the end of the data only once no write end is open; left open, the read below
  // would wait forever.
  close(fds[1]);
  // Gives the pipe a path, since ReadCurveFile takes no descriptor. The read end must stay open
  // until the call returns, or the path would name nothing.
  const std::string path = "/proc/self/fd/" + std::to_string(fds[0]);
  const MeasuredCurve m = ReadCurveFile(path, Angle(20));
  close(fds[0]);
  EXPECT_EQ(m.energy, (std::vector<double>{10, 20}));
  EXPECT_EQ(m.yield, (std::vector<double>{0.6, 0.8}));
}

#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
// In a child: the address space is capped just above what the program holds,
// so the text of a file below the bound cannot be had.
[[noreturn]] void ReadWithLittleMemory(const std::string& path) {
  // The exit code tells the parent what happened: 0 out of memory as expected, 1 another
  // CurveError, 2 the read succeeded, 3 the size could not be had, 4 the limit could not be set.
  long pages = 0;
  std::FILE* statm = std::fopen("/proc/self/statm", "r");
  if (statm == nullptr || std::fscanf(statm, "%ld", &pages) != 1) std::_Exit(3);
  // The first field of statm is the program's total size in pages. Adding 16 MiB leaves room for
  // small allocations but not for a text of nearly 64 MiB.
  const rlim_t room = static_cast<rlim_t>(pages) * sysconf(_SC_PAGESIZE) + (rlim_t{16} << 20);
  const rlimit limit{room, room};
  if (setrlimit(RLIMIT_AS, &limit) != 0) std::_Exit(4);
  try {
    ReadCurveFile(path);
  } catch (const CurveError& e) {
    // The parent matches its pattern against the child's standard error, so the message must be
    // printed there.
    std::fprintf(stderr, "%s\n", e.what());
    std::_Exit(e.outOfMemory() ? 0 : 1);
  }
  std::_Exit(2);
}

TEST_F(CurveFileTest, SaysOutOfMemoryWhenTheTextDoesNotFit) {
  const fs::path big = dir_ / "big.csv";
  Write("big.csv", "");
  // Just inside the size bound, so the refusal can come only from memory and not from the length
  // check.
  fs::resize_file(big, kMaxCurveBytes - 1);
  // The cap is set in the forked child, so the other tests keep their full address space.
  EXPECT_EXIT(ReadWithLittleMemory(big.string()), ::testing::ExitedWithCode(0), ": out of memory");
}
#endif

// Returns an empty path when the variable is unset, which the caller takes as a reason to skip.
fs::path SeyDir() {
  const char* shared = std::getenv("ZELVOR_SHARED_DIR");
  if (shared == nullptr) return {};
  return fs::path(shared) / "testdata" / "sey";
}

TEST(ReadCurveFile, ReadsTheCopperCurvesAtEveryAngle) {
  const fs::path dir = SeyDir();
  if (dir.empty() || !fs::exists(dir / "cu_1_eroded.csv")) GTEST_SKIP() << "copper curves not found (ZELVOR_SHARED_DIR)";
  const struct {
    const char* file;
    size_t points;
    double firstEnergy, lastEnergy;
    double last[4];  // the last line's yields at 0, 20, 40 and 60 degrees
    // E1 is where the yield rises through 1, interpolated linearly between samples. In the first
    // row the yield at 90 lacks 0.02 and gains 0.039 over the next step of 10, so E1 = 90 + 0.02 /
    // 0.039 * 10, about 95.13.
    double dmax, Epmax, E1;  // at 0 degrees; every curve is still above 1 at its end
  } cases[] = {
      {"cu_1_eroded.csv", 101, 0, 1000, {1.439, 1.435, 1.616, 2.001}, 1.526, 550, 90 + 0.02 / 0.039 * 10},
      {"cu_1_heated.csv", 100, 10, 1000, {1.384, 1.443, 1.718, 2.119}, 1.661, 300, 30 + 0.05 / 0.094 * 10},
      {"cu_2_as-received.csv", 50, 10, 990, {1.838, 1.91, 2.099, 2.411}, 2.237, 250, 10 + 0.304 / 0.404 * 20},
      {"cu_2_eroded.csv", 50, 10, 990, {1.052, 1.06, 1.248, 1.31}, 1.117, 390, 190},
      {"cu_2_heated.csv", 50, 10, 990, {1.436, 1.493, 1.704, 1.842}, 1.696, 390, 30 + 0.129 / 0.168 * 20},
  };
  const int angles[] = {0, 20, 40, 60};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    const std::string path = (dir / c.file).string();
    const MeasuredCurve byDefault = ReadCurveFile(path);
    for (int k = 0; k < 4; ++k) {
      const MeasuredCurve m = ReadCurveFile(path, Angle(angles[k]));
      // Stops the test on a wrong count, since front() and back() below need a curve that is not
      // empty.
      ASSERT_EQ(m.energy.size(), c.points);
      EXPECT_EQ(m.energy.front(), c.firstEnergy);
      EXPECT_EQ(m.energy.back(), c.lastEnergy);
      // angles[k] and last[k] go together, so a column picked for the wrong angle shows up here.
      EXPECT_EQ(m.yield.back(), c.last[k]);
      EXPECT_TRUE(std::is_sorted(m.energy.begin(), m.energy.end()));
      if (k == 0) {
        // Reading without options must equal asking for 0 degrees.
        EXPECT_EQ(m.yield, byDefault.yield);
        const auto points = SampledCharacteristics(m.energy, m.yield);
        // Both levels are checked before E1 is dereferenced below.
        ASSERT_TRUE(points && points->E1);
        EXPECT_EQ(points->dmax, c.dmax);
        EXPECT_EQ(points->Epmax, c.Epmax);
        EXPECT_FALSE(points->maxAtEnd);
        // Interpolation rounds, so a few units in the last place are allowed; dmax and Epmax are
        // measured samples and must match exactly.
        EXPECT_DOUBLE_EQ(*points->E1, c.E1);
        EXPECT_FALSE(points->E2.has_value());
      }
    }
  }
}

}  // namespace
}  // namespace zelvor::curves
