// zelvor-cli export of curves a simulation code must be able to trust: the
// copper theory beyond the range it was fitted on, fit JSON that is not a
// fit's, parameters beyond a float, and a file that cannot be completed.
#include <gtest/gtest.h>
#include <matio.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/RunCli.h"
#include "tests/support/TempDir.h"

namespace zelvor {
namespace {

using testing_support::RunCli;
using testing_support::RunOptions;
using testing_support::TempDir;

// The theory as zelvor-cli fit gives it for cu_1_eroded over 250-1000 eV:
// W - Ef is 0.12 eV, and below about 26 eV the four terms' sum turns negative.
std::string CopperFitJson(const char* model) {
  // The model name is pasted between the quotes as it stands, so it must need no JSON escaping.
  // The "range" of 250 to 1000 is what the later extrapolation warning quotes.
  return std::string("{\"parameters\": {\"Eo\": 57.442093, \"Ef\": 14.5595455, \"W\": 14.679342, "
                     "\"phase\": 8.518153, \"iterations\": 100}, \"sweep\": {\"Ep0\": 100, \"EpN\": 2000, \"N\": 20}, "
                     "\"backscatter\": null, \"range\": [250, 1000], \"fit_model\": \"") +
         model + "\"}";
}

// Every yield of a written export: the table's second column, or the MAT-file's two parts.
std::vector<double> WrittenYields(const TempDir& dir, const std::string& name, const std::string& format) {
  // A failure in here is recorded with EXPECT, since ASSERT needs a function returning void; the
  // caller then goes on with an empty or shorter list. For pyecloud the two parts follow one
  // another and are not added, so each energy gives two values and each part is held to the same
  // checks.
  std::vector<double> out;
  if (format == "pyecloud") {
    mat_t* mat = Mat_Open(dir.In(name).c_str(), MAT_ACC_RDONLY);
    EXPECT_NE(mat, nullptr);
    if (mat == nullptr) return out;
    for (const char* v : {"sey_true", "sey_elast"}) {
      matvar_t* m = Mat_VarRead(mat, v);
      EXPECT_NE(m, nullptr) << v;
      if (m == nullptr) continue;
      const double* d = static_cast<const double*>(m->data);
      // The values are copied out before Mat_VarFree releases the array they lie in. The element
      // count comes from the byte size, which holds only for variables stored as doubles.
      out.insert(out.end(), d, d + m->nbytes / sizeof(double));
      Mat_VarFree(m);
    }
    Mat_Close(mat);
    return out;
  }
  std::istringstream in(dir.Read(name));
  std::string line;
  if (format == "vsim") std::getline(in, line);  // the count
  while (std::getline(in, line)) {
    // Only curve points may reach the list: blank lines, # headers and the literal 0,0 line are
    // passed over.
    if (line.empty() || line[0] == '#' || line == "0,0") continue;
    // With commas turned into spaces, one pair of extractions reads both separators: "300,1.2" and
    // "300 1.2" both give y = "1.2".
    std::replace(line.begin(), line.end(), ',', ' ');
    std::istringstream fields(line);
    std::string E, y;
    fields >> E >> y;
    out.push_back(std::strtod(y.c_str(), nullptr));  // reads "nan" and "-nan" too
  }
  return out;
}

// Each model and format goes through two exports: a sweep from 0 to 2000 eV that must be refused,
// then one from the start energy the refusal itself names, which must succeed. The second command
// is built from the text of the first one's message, so a change to that wording breaks this test.
TEST(ExportDomain, TheCopperTheoryIsHandedOnOnlyWhereItIsFiniteAndNonNegative) {
  for (const char* model : {"specified", "converged"}) {
    for (const std::string format : {"vsim", "cst-table", "eemilib", "pyecloud"}) {
      SCOPED_TRACE(std::string(model) + ", " + format);
      // A folder for each combination keeps the listing below exact: after the refusal it may hold
      // the fit and no trace of "out".
      TempDir dir;
      const std::string fit = dir.Write("fit.json", CopperFitJson(model));
      const auto wide = RunCli({"export", "--fit-json", fit, "--from", "0", "--to", "2000", "--step", "1", "--format",
                                format, "--output", dir.In("out")});
      EXPECT_EQ(wide.status, 2) << wide.err;
      EXPECT_EQ(std::count(wide.err.begin(), wide.err.end(), '\n'), 1) << wide.err;
      EXPECT_NE(wide.err.find("at 0 eV (the theory is undefined at Ep = 0) and 1 to "), std::string::npos) << wide.err;
      EXPECT_NE(wide.err.find("(negative, down to "), std::string::npos) << wide.err;
      EXPECT_EQ(dir.Names(), std::vector<std::string>{"fit.json"});
      // The range the refusal offers is written, and says where the fit never looked.
      const size_t offered = wide.err.find("; ") + 2;
      // The offered start is the word after "; ". If the message ended in "; 27 to 2000 eV can be
      // exported instead", from would be "27" and the next check would compare the rest, starting
      // at the space.
      const std::string from = wide.err.substr(offered, wide.err.find(' ', offered) - offered);
      EXPECT_EQ(wide.err.substr(offered + from.size()), " to 2000 eV can be exported instead\n") << wide.err;
      const auto narrow = RunCli({"export", "--fit-json", fit, "--from", from, "--to", "2000", "--step", "1",
                                  "--format", format, "--output", dir.In("out")});
      ASSERT_EQ(narrow.status, 0) << narrow.err;
      EXPECT_EQ(narrow.err,
                "zelvor-cli export: warning: extrapolated below 250 eV / above 1000 eV, beyond the range it was "
                "fitted on: there the curve is no prediction\n");
      const std::vector<double> yields = WrittenYields(dir, "out", format);
      // A lower bound that suits every format: from 27 to 2000 eV in steps of 1 there are 1974
      // points, and the check asks for at least 1973. It also keeps the loop below from passing on
      // an empty list.
      EXPECT_GE(yields.size(), 2000 - std::stoul(from));
      for (const double y : yields) ASSERT_TRUE(std::isfinite(y) && y >= 0) << y;
    }
  }
}

TEST(ExportDomain, AReferenceModelInsideItsFittedRangeSaysNothing) {
  TempDir dir;
  // Here the fit sits inside a "models" list, unlike the copper fit, whose fields are at the top
  // level.
  const std::string fit = dir.Write(
      "compare.json", "{\"models\": [{\"model\": \"vaughan\", \"parameters\": {\"sigma_max\": 2.1, \"Emax\": 310, "
                      "\"E0\": 12, \"ks\": 1}, \"range\": [100, 1500]}]}");
  // The sweep ends exactly on both limits of the fitted range, so the limits themselves count as
  // inside.
  const auto inside = RunCli({"export", "--fit-json", fit, "--from", "100", "--to", "1500", "--step", "10",
                              "--format", "vsim", "--output", dir.In("v.txt")});
  ASSERT_EQ(inside.status, 0) << inside.err;
  EXPECT_EQ(inside.err, "");
  // Only the upper limit is passed, so the warning must name that side alone, where the copper
  // export names both.
  const auto above = RunCli({"export", "--fit-json", fit, "--from", "100", "--to", "3000", "--step", "10",
                             "--format", "vsim", "--output", dir.In("v.txt")});
  ASSERT_EQ(above.status, 0) << above.err;
  EXPECT_NE(above.err.find("warning: extrapolated above 1500 eV, beyond"), std::string::npos) << above.err;
}

TEST(ExportDomain, FitJsonThatIsNoFitIsOneLineAndExitTwo) {
  struct Case {
    std::string json;
    const char* message;
  };
  // Each case pairs a text with the part of the message that tells its fault from the others. In
  // the cut-off object the text is 10 bytes long, so byte 11 is the place just past its end.
  const std::vector<Case> cases = {
      {"{\"model\": 1}", "\"model\" is not a text"},
      {"{\"fit_model\": [], \"parameters\": {}}", "\"fit_model\" is not a text"},
      {"{\"models\": [1]}", "an entry of \"models\" is not an object"},
      {"{\"models\": {}}", "\"models\" holds no fit"},
      {"{\"model\": \"vaughan\", \"parameters\": {\"Emax\": \"300\"}}", "parameter 'Emax' is not a number"},
      {"{\"model\": \"vaughan\", \"parameters\": {\"Emax\": null}}", "parameter 'Emax' is not a number"},
      {"{\"model\": \"vaughan\", \"parameters\": []}", "no \"parameters\" object"},
      {"{\"model\": \"specified\", \"backscatter\": {}, \"parameters\": {}}", "\"backscatter\" is neither"},
      {"{\"model\": \"vaughan\", \"parameters\": {}, \"range\": [1]}", "\"range\" is not [from, to]"},
      {"{\"model\": \"vaughan\", \"parameters\": {}, \"range\": [900, 100]}", "\"range\" is not [from, to]"},
      {"[1, 2]", "not a JSON object"},
      {"{\"model\": ", "not valid JSON (at byte 11)"},
      {"{\"model\": \"vaughan\", \"parameters\": {\"Emax\": 1e400}}", "not valid JSON: number overflow parsing '1e400'"},
      // Refused before it is parsed, so it costs no more memory than its bytes.
      {std::string(size_t{16} << 20, '['), "nested deeper than 32 levels"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    TempDir dir;
    // The line break in the file name is deliberate: printed raw it would split the message, so
    // the checks below want it shown as a backslash and an n, and just one newline in all.
    const std::string fit = dir.Write("fit\njson", c.json);
    const auto r = RunCli({"export", "--fit-json", fit, "--from", "1", "--to", "10", "--step", "1", "--format",
                           "vsim", "--output", dir.In("out.txt")});
    EXPECT_EQ(r.status, 2) << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("fit\\njson"), std::string::npos) << "the path as calc shows it: " << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    EXPECT_FALSE(std::filesystem::exists(dir.In("out.txt")));
  }
}

TEST(ExportDomain, ParametersAreCheckedAsTheFloatsTheyBecome) {
  TempDir dir;
  // The largest float is about 3.4028e38, so 3.5e38 lies just beyond it although a double holds it
  // easily; the negative value shows that the magnitude counts, not the sign.
  for (const char* param : {"Eo=1e39", "Ef=-1e39", "W=3.5e38", "phase=1e40"}) {
    const auto r = RunCli({"export", "--model", "specified", "--param", param, "--from", "1", "--to", "10", "--step",
                           "1", "--format", "vsim", "--output", dir.In("out.txt")});
    EXPECT_EQ(r.status, 2) << param << ": " << r.err;
    EXPECT_NE(r.err.find("beyond the range of a float"), std::string::npos) << r.err;
  }
  // The folder is shared by the four runs, so this one check covers them all.
  EXPECT_TRUE(dir.Names().empty());
}

// The help offers "workfunction (W - Ef) in place of W"; the export takes it.
TEST(ExportDomain, WorkFunctionInPlaceOfW) {
  TempDir dir;
  const auto curve = [&dir](const std::string& params, const std::string& name) {
    return RunCli({"export", "--model", "specified", "--param", params, "--from", "200", "--to", "500", "--step", "50",
                   "--format", "cst-table", "--output", dir.In(name)});
  };
  // Ef + workfunction = 7 + 5 = 12, the W of the next call, so the two files must agree byte for
  // byte.
  ASSERT_EQ(curve("Ef=7,workfunction=5", "wf.txt").status, 0);
  ASSERT_EQ(curve("Ef=7,W=12", "w.txt").status, 0);
  EXPECT_EQ(dir.Read("wf.txt"), dir.Read("w.txt"));
  const auto both = curve("W=11,workfunction=4", "both.txt");
  EXPECT_EQ(both.status, 2);
  EXPECT_NE(both.err.find("not both"), std::string::npos) << both.err;
}

// A write that cannot complete (a full folder; here the file size limit,
// which binds root too) fails with exit 1 and costs the old file nothing.
TEST(ExportDomain, AFileThatCannotBeCompletedKeepsTheOldOne) {
  for (const char* format : {"pyecloud", "vsim"}) {
    SCOPED_TRACE(format);
    TempDir dir;
    dir.Write("old.out", "old file");
    RunOptions small;
    // The limit is 1,048,576 bytes, so 100,000 points pass it once they take more than about 10.5
    // bytes each. Fewer points or a higher limit could let the export finish and leave nothing to
    // test.
    small.fileSizeLimit = 1 << 20;
    const auto r = RunCli({"export", "--model", "vaughan", "--format", format, "--from", "1", "--to", "100000",
                           "--step", "1", "--output", dir.In("old.out")},
                          small);
    // Exit 1 marks a failed write, as against exit 2 for refused input. The message is the
    // system's text for EFBIG, which a program gets to report only if SIGXFSZ does not end it
    // first.
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_NE(r.err.find("File too large"), std::string::npos) << r.err;
    EXPECT_EQ(dir.Read("old.out"), "old file");
    // The listing also catches a partial file left under another name.
    EXPECT_EQ(dir.Names(), std::vector<std::string>{"old.out"});
  }
}

}  // namespace
}  // namespace zelvor
