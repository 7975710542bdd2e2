// zelvor-cli curve: a measured curve's points, range and characteristic
// points, and how the reader's errors end the command.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/cli/CopperData.h"
#include "tests/support/RunCli.h"
#include "tests/support/TempDir.h"

namespace zelvor {
namespace {

namespace fs = std::filesystem;

using testing_support::RunCli;
using testing_support::RunResult;
using testing_support::TempDir;
using Words = std::vector<std::string>;

// Puts "curve" before the given words and runs the program. The list is taken by value, so the
// caller's own stays unchanged and can be used again.
RunResult Curve(Words args) {
  args.insert(args.begin(), "curve");
  return RunCli(args);
}

// Each test gets a new folder, so the file names used again below do not clash between tests.
class CurveCommandTest : public ::testing::Test {
 protected:
  TempDir dir_{"zelvor curve 'q\" "};
};

TEST_F(CurveCommandTest, LayoutsAndColumnsGiveTheirCharacteristicPoints) {
  // Crossings of 1 are found on the straight line between two points. In the second case the yield
  // falls from 1.5 at 200 to 0.7 at 300, so E2 = 200 + 100 * 0.5 / 0.8 = 262.5. --column counts
  // the yields and not the energy, so 2 picks d2. In the last case --angle 45 picks the yields
  // under 45 in the first line; they still stand at 1.2 at the end, so E2 is null.
  const struct {
    const char* name;
    const char* text;
    Words options;
    std::string json;
  } cases[] = {
      // Up through 1 at 150 and down at 450, each interpolated between the two points around it.
      {"plain, unsorted", "# a hill\n300,2\n100,0.5\n200,1.5\n500,0.5\n400,1.5\n", {},
       "{\"points\": 5, \"range\": [100, 500], \"characteristics\": {\"dmax\": 2, \"Epmax\": 300, \"E1\": 150, "
       "\"E2\": 450, \"max_at_end\": false}}\n"},
      {"count first, blanks", "3\n100 0.5\n200 1.5\n300 0.7\n", {},
       "{\"points\": 3, \"range\": [100, 300], \"characteristics\": {\"dmax\": 1.5, \"Epmax\": 200, \"E1\": 150, "
       "\"E2\": 262.5, \"max_at_end\": false}}\n"},
      // Still rising at the last point: the largest value, flagged, and no crossing.
      {"header, semicolons, second column", "E;d1;d2\n100;0.5;0.1\n200;1.5;0.2\n300;0.7;0.3\n", {"--column", "2"},
       "{\"points\": 3, \"range\": [100, 300], \"characteristics\": {\"dmax\": 0.3, \"Epmax\": 300, \"E1\": null, "
       "\"E2\": null, \"max_at_end\": true}}\n"},
      {"angles", "0,0,45\n100,0.5,0.9\n200,1.5,1.9\n300,0.9,2.5\n400,0.8,1.2\n", {"--angle", "45"},
       "{\"points\": 4, \"range\": [100, 400], \"characteristics\": {\"dmax\": 2.5, \"Epmax\": 300, \"E1\": 110, "
       "\"E2\": null, \"max_at_end\": false}}\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Words args = {dir_.Write("c.csv", c.text), "--format", "json"};
    // The case's own options follow the format, so one list serves the cases with and without
    // them.
    args.insert(args.end(), c.options.begin(), c.options.end());
    const RunResult run = Curve(args);
    // A failed run ends the whole test here, and the cases after it are not tried.
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    // The text is compared exactly, so the order of the keys and the way numbers are written are
    // fixed too: 0.3 must not appear with extra digits.
    EXPECT_EQ(run.out, c.json);
  }
}

TEST_F(CurveCommandTest, TextNamesTheFileAndEveryPoint) {
  const std::string path = dir_.Write("c.csv", "100,0.5\n200,1.5\n300,0.7\n");
  const RunResult run = Curve({path});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, path + ": 3 points, 100 to 300 eV\n"
                            "dmax   1.5\n"
                            "Epmax  200 eV\n"
                            "E1     150 eV\n"
                            "E2     262.5 eV\n");
  // This curve ends while still rising and stays below 1, so the text has to flag the maximum as
  // not an interior one and say that there is no E1.
  const RunResult atEnd = Curve({dir_.Write("r.csv", "100,0.5\n200,0.7\n")});
  ASSERT_EQ(atEnd.status, 0) << atEnd.err;
  EXPECT_NE(atEnd.out.find("Epmax  200 eV (no interior maximum"), std::string::npos) << atEnd.out;
  EXPECT_NE(atEnd.out.find("E1     none in range\n"), std::string::npos) << atEnd.out;

  // With --output the result goes to the file alone. The file must hold the same bytes that a run
  // without the option prints.
  const RunResult saved = Curve({path, "--format", "json", "--output", dir_.In("out.json")});
  ASSERT_EQ(saved.status, 0) << saved.err;
  EXPECT_EQ(saved.out, "");
  EXPECT_EQ(dir_.Read("out.json"), Curve({path, "--format=json"}).out);
}

// The reader's message, whole, after the command's name: 2 for what the file
// says, 1 for a file that could not be read at all.
TEST_F(CurveCommandTest, ReaderErrorsNameTheFileAndTheLine) {
  // A folder can exist and still not be readable as a curve, so it needs its own message, apart
  // from that of the missing file.
  const std::string folder = dir_.In("folder");
  fs::create_directory(folder);
  const std::string missing = dir_.In("missing.csv");
  const std::string see = " (see zelvor-cli curve --help)\n";
  // The repeated energy is reported on the later line and names the earlier one. /dev/zero never
  // ends, so the reader has to give up at its size limit instead of reading on. Columns count from
  // 1, which makes 0 a bad value, while 3 is a valid number that this file cannot meet.
  const struct {
    const char* name;
    const char* text;  // written to bad.csv and read when not null
    Words args;
    int status;
    std::string err;  // a part of stderr, or all of it when it ends with a line feed
  } cases[] = {
      {"two points at one energy", "100,0.5\n100,0.7\n", {}, 2, "bad.csv:2: energy 100 is also on line 1\n"},
      {"a column beyond the file", "100,0.5\n", {"--column", "3"}, 2, "bad.csv:1:"},
      {"an angle without the angle line", "100,0.5\n", {"--angle", "20"}, 2, "bad.csv: no line of incidence angles"},
      {"no points", "energy,yield\n", {}, 2, "bad.csv: no data points\n"},
      {"a missing file", nullptr, {missing}, 1, "zelvor-cli curve: " + missing + ": cannot open: "},
      {"a folder", nullptr, {folder}, 1, "zelvor-cli curve: " + folder + ": is a folder, not a file\n"},
      {"an endless device", nullptr, {"/dev/zero"}, 1, "zelvor-cli curve: /dev/zero: too large (more than 64 MiB)\n"},
      {"no file", nullptr, {}, 2, "zelvor-cli curve: FILE, the measured curve, is required" + see},
      {"column and angle", "100,0.5\n", {"--column", "1", "--angle", "0"}, 2,
       "zelvor-cli curve: --column and --angle both choose the column; give one" + see},
      {"column zero", "100,0.5\n", {"--column", "0"}, 2, "--column: Please enter a positive integer.\n"},
      {"angle past 90", "100,0.5\n", {"--angle", "91"}, 2, "--angle: Please enter whole degrees from 0 to 90.\n"},
      {"unknown format", "100,0.5\n", {"--format", "xml"}, 2, "unknown format 'xml'; use text or json"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Words args = c.args;
    // The file goes before the options. A case without text brings its own path in args or, for
    // "no file", none at all.
    if (c.text) args.insert(args.begin(), dir_.Write("bad.csv", c.text));
    const RunResult run = Curve(args);
    EXPECT_EQ(run.status, c.status) << run.err;
    EXPECT_EQ(run.out, "");
    // An expected text that ends with a line feed must be the end of standard error; another may
    // stand anywhere in it. Each case needs a text that is not empty, since back() reads its last
    // character. The min lets a shorter standard error fail the comparison instead of making
    // substr throw.
    if (c.err.back() == '\n')
      EXPECT_EQ(run.err.substr(run.err.size() - std::min(run.err.size(), c.err.size())), c.err);
    else
      EXPECT_NE(run.err.find(c.err), std::string::npos) << run.err;
  }
}

// The five copper curves of the shared test data, at normal incidence unless asked.
TEST(CurveCommandCopper, FiveMeasuredCurves) {
  const fs::path sey = testing_support::CopperDir();
  // CopperDir() gives an empty path when the variable is unset or the first curve is absent. The
  // test is then skipped, so a machine without the shared data does not report a failure.
  if (sey.empty()) GTEST_SKIP() << "copper curves not found (ZELVOR_SHARED_DIR)";
  // For the first curve E1 = 90 + 10 * (1 - 0.98) / (1.019 - 0.98), about 95.128. E2 is null
  // throughout, as no fall back through 1 is found within the measured range.
  const struct {
    const char* file;
    Words options;
    std::string json;
  } cases[] = {
      // E1 between (90, 0.98) and (100, 1.019).
      {"cu_1_eroded.csv", {},
       "{\"points\": 101, \"range\": [0, 1000], \"characteristics\": {\"dmax\": 1.526, \"Epmax\": 550, "
       "\"E1\": 95.12820512820514, \"E2\": null, \"max_at_end\": false}}\n"},
      {"cu_1_eroded.csv", {"--angle", "60"},
       "{\"points\": 101, \"range\": [0, 1000], \"characteristics\": {\"dmax\": 2.035, \"Epmax\": 670, "
       "\"E1\": 50.75757575757576, \"E2\": null, \"max_at_end\": false}}\n"},
      {"cu_1_heated.csv", {},
       "{\"points\": 100, \"range\": [10, 1000], \"characteristics\": {\"dmax\": 1.661, \"Epmax\": 300, "
       "\"E1\": 35.319148936170215, \"E2\": null, \"max_at_end\": false}}\n"},
      {"cu_2_as-received.csv", {},
       "{\"points\": 50, \"range\": [10, 990], \"characteristics\": {\"dmax\": 2.237, \"Epmax\": 250, "
       "\"E1\": 25.04950495049505, \"E2\": null, \"max_at_end\": false}}\n"},
      {"cu_2_eroded.csv", {},
       "{\"points\": 50, \"range\": [10, 990], \"characteristics\": {\"dmax\": 1.117, \"Epmax\": 390, "
       "\"E1\": 190, \"E2\": null, \"max_at_end\": false}}\n"},
      {"cu_2_heated.csv", {},
       "{\"points\": 50, \"range\": [10, 990], \"characteristics\": {\"dmax\": 1.696, \"Epmax\": 390, "
       "\"E1\": 45.35714285714286, \"E2\": null, \"max_at_end\": false}}\n"},
  };
  for (const auto& c : cases) {
    // The same file appears with and without --angle, so the trace shows the options as well as
    // the name.
    SCOPED_TRACE(std::string(c.file) + " " + testing::PrintToString(c.options));
    Words args = {(sey / c.file).string(), "--format", "json"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    const RunResult run = Curve(args);
    ASSERT_EQ(run.status, 0) << run.err;
    // E1 is compared to its last printed digit, so a change in the order of the interpolation's
    // arithmetic can fail this test even when the result is equally good.
    EXPECT_EQ(run.out, c.json);
  }
}

}  // namespace
}  // namespace zelvor
