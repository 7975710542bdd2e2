// zelvor-cli fit: its results hold against calc at the fitted values, its
// options are kept, and every refusal says why.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "tests/cli/CopperData.h"
#include "tests/cli/JsonFields.h"
#include "tests/support/RunCli.h"
#include "tests/support/TempDir.h"

namespace zelvor {
namespace {

namespace fs = std::filesystem;

using testing_support::JsonValue;
using testing_support::ParseDouble;
using testing_support::RunCli;
using testing_support::RunResult;
using testing_support::TempDir;
using Words = std::vector<std::string>;

RunResult Fit(Words args) {
  args.insert(args.begin(), "fit");
  return RunCli(args);
}

// A measured curve on an even grid, so that one calc sweep meets every energy.
struct Grid {
  double first;  // eV
  double step;
  int count;
  std::vector<std::string> yields;  // as written in the file

  double Energy(int k) const { return first + step * k; }
  std::string File() const {
    std::string text = "# energy, yield\n";
    for (int k = 0; k < count; ++k) text += std::to_string(static_cast<int>(Energy(k))) + "," + yields[k] + "\n";
    return text;
  }
};

// A smooth made-up total yield: no parameter set of the model gives it exactly.
Grid MadeUpCurve(double first, double step, int count) {
  Grid g{first, step, count, {}};
  for (int k = 0; k < count; ++k) {
    const double x = g.Energy(k) / 500;
    std::ostringstream text;
    text.precision(4);
    text << 1.45 * x * std::exp(1 - x) + 0.02 * std::sin(k);
    g.yields.push_back(text.str());
  }
  return g;
}

struct Residuals {
  double rms = 0, largest = 0;
};

// calc at the fitted parameters over the points from index `from` to `to`,
// against the measured yields: its coefficient, or its converged value.
Residuals CalcResiduals(const std::string& json, const Grid& g, int from, int to, double eta,
                        bool converged = false) {
  const int n = to - from + 1;
  Words args = {"calc", "--format", "csv", "--header", "none", "--N", std::to_string(n)};
  if (converged) args.push_back("--converged");
  args.insert(args.end(), {"--Ep0", std::to_string(g.Energy(from)), "--EpN", std::to_string(g.step * n)});
  for (const char* name : {"W", "Ef", "phase", "Eo", "iterations"})
    args.insert(args.end(), {std::string("--") + name, JsonValue(json, name)});
  const RunResult calc = RunCli(args);
  EXPECT_EQ(calc.status, 0) << calc.err;
  std::istringstream lines(calc.out);
  Residuals r;
  double sum = 0;
  int k = from;
  for (std::string line; std::getline(lines, line); ++k) {
    const size_t comma = line.find(',');
    EXPECT_EQ(ParseDouble(line.substr(0, comma)), g.Energy(k));
    // Nine digits bring back the float, not its exact value as a double;
    // the converged value is written to the double's last digit.
    const size_t second = line.find(',', comma + 1);
    const auto K = static_cast<float>(ParseDouble(line.substr(comma + 1, second - comma - 1)));
    const double model = converged ? ParseDouble(line.substr(second + 1, line.find(',', second + 1) - second - 1))
                                   : static_cast<double>(K);
    const double d = model + eta - ParseDouble(g.yields[k]);
    sum += d * d;
    r.largest = std::max(r.largest, std::abs(d));
  }
  EXPECT_EQ(k, to + 1);
  r.rms = std::sqrt(sum / n);
  return r;
}

// Standard error holds the JSON's warnings, one line each, and nothing else.
void ExpectWarningsOnStderr(const RunResult& run) {
  const size_t at = run.out.find("\"warnings\": [");
  ASSERT_NE(at, std::string::npos);
  const std::string list = run.out.substr(at, run.out.find(']', at) - at);
  std::string expected;
  for (size_t q = list.find('"', 13); q != std::string::npos; q = list.find('"', q + 1)) {
    const size_t end = list.find('"', q + 1);
    expected += "zelvor-cli fit: warning: " + list.substr(q + 1, end - q - 1) + "\n";
    q = end;
  }
  EXPECT_EQ(run.err, expected);
}

class FitCommandTest : public ::testing::Test {
 protected:
  TempDir dir_{"zelvor fit 'q\" "};
  const Grid grid_ = MadeUpCurve(200, 25, 33);  // 200 to 1000 eV
  const std::string data_ = dir_.Write("cu.csv", grid_.File());
};

// The RMS and the largest residual reported are those of the coefficient calc
// computes at the reported parameters, on the points used, with eta added.
TEST_F(FitCommandTest, ReportedResidualsAreThoseOfCalcAtTheFittedValues) {
  const struct {
    const char* name;
    Words options;
    int from, to;  // indices of the points used
    bool converged = false;
  } cases[] = {
      {"all four, every point", {}, 0, 32},
      {"backscatter, a range", {"--backscatter", "--from", "300", "--to", "900"}, 4, 28},
      {"two free, more steps", {"--free", "W,phase", "--iterations", "250", "--from", "260"}, 3, 32},
      {"the converged model", {"--free", "W,phase", "--model", "converged"}, 0, 32, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Words args = {"--data", data_, "--starts", "4", "--format", "json"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    const RunResult run = Fit(args);
    ASSERT_EQ(run.status, 0) << run.err;
    ExpectWarningsOnStderr(run);
    EXPECT_EQ(JsonValue(run.out, "points"), std::to_string(c.to - c.from + 1));
    EXPECT_EQ(ParseDouble(JsonValue(run.out, "range").substr(1)), grid_.Energy(c.from));
    const std::string eta = JsonValue(run.out, "eta");
    const Residuals r = CalcResiduals(run.out, grid_, c.from, c.to, eta.empty() ? 0 : ParseDouble(eta), c.converged);
    const double rms = ParseDouble(JsonValue(run.out, "rms"));
    EXPECT_NEAR(rms, r.rms, 1e-12 * r.rms);
    EXPECT_NEAR(ParseDouble(JsonValue(run.out, "max_residual")), r.largest, 1e-12 * r.largest);
    EXPECT_LT(rms, 0.1);  // a fit, not the start
  }
}

TEST_F(FitCommandTest, LockedValuesBoundsAndThreadsAreKept) {
  const Words args = {"--data", data_, "--free", "W,phase", "--Ef", "6", "--Eo", "90", "--bounds", "W=8:20,phase=2:30",
                      "--starts", "6", "--format", "json"};
  Words one = args, many = args;
  one.insert(one.end(), {"--threads", "1"});
  many.insert(many.end(), {"--threads", "5"});
  const RunResult a = Fit(one), b = Fit(many);
  ASSERT_EQ(a.status, 0) << a.err;
  EXPECT_EQ(a.out, b.out);  // the same bits whatever the thread count
  EXPECT_EQ(JsonValue(a.out, "Ef"), "6");
  EXPECT_EQ(JsonValue(a.out, "Eo"), "90");
  const double W = ParseDouble(JsonValue(a.out, "W")), phase = ParseDouble(JsonValue(a.out, "phase"));
  EXPECT_TRUE(W >= 8 && W <= 20) << W;
  EXPECT_TRUE(phase >= 2 && phase <= 30) << phase;
  EXPECT_NE(a.out.find("\"free\": [\"W\", \"phase\"], \"held\": [\"Ef\", \"Eo\", \"iterations\"], "
                       "\"derived\": [\"workfunction\"]"),
            std::string::npos)
      << a.out;
  EXPECT_EQ(JsonValue(a.out, "backscatter"), "\"none\"");
  for (const char* key : {"converged", "evaluations", "E1_error_percent", "residual_sd_E1_to_Epmax", "uncertainty"})
    EXPECT_FALSE(JsonValue(a.out, key).empty()) << key;
  EXPECT_NE(a.out.find("\"characteristics\": {\"model\": {\"dmax\": "), std::string::npos);
  EXPECT_NE(a.out.find("\"data\": {\"dmax\": "), std::string::npos);

  // Text names the same values; --output holds what standard output shows.
  Words text = args;
  text[std::find(text.begin(), text.end(), "json") - text.begin()] = "text";
  const RunResult shown = Fit(text);
  ASSERT_EQ(shown.status, 0) << shown.err;
  // Four significant digits of the RMS; held values as given.
  const size_t rms = shown.out.find("\n  rms ");
  ASSERT_NE(rms, std::string::npos) << shown.out;
  const std::string rmsText = shown.out.substr(rms + 7, shown.out.find(',', rms) - rms - 7);
  EXPECT_LE(rmsText.size(), 7u) << rmsText;
  EXPECT_NEAR(ParseDouble(rmsText), ParseDouble(JsonValue(a.out, "rms")), 5e-4 * ParseDouble(rmsText));
  EXPECT_NE(shown.out.find("\n  Ef            6 eV (held)\n"), std::string::npos) << shown.out;
  EXPECT_NE(shown.out.find("\n  Eo            90 eV (held)\n"), std::string::npos) << shown.out;
  text.insert(text.end(), {"--output", dir_.In("fit.txt")});
  const RunResult saved = Fit(text);
  ASSERT_EQ(saved.status, 0) << saved.err;
  EXPECT_EQ(saved.out, "");
  EXPECT_EQ(dir_.Read("fit.txt"), shown.out);
}

// With the data's crossing of 1 in range, the two figures multipactor work
// relies on: the error on E1 and the spread of the residuals up to the peak.
TEST_F(FitCommandTest, FirstCrossoverInRangeGivesItsError) {
  const Grid g = MadeUpCurve(100, 25, 37);  // 100 to 1000 eV, through 1 near 185 eV
  const RunResult run = Fit({"--data", dir_.Write("low.csv", g.File()), "--starts", "4", "--format", "json"});
  ASSERT_EQ(run.status, 0) << run.err;
  // The curves' own points, not the derived intervals' "E1" before them.
  const size_t points = run.out.find("\"characteristics\": ");
  ASSERT_NE(points, std::string::npos);
  const size_t model = run.out.find("\"model\": ", points), data = run.out.find("\"data\": ", points);
  ASSERT_NE(model, std::string::npos);
  ASSERT_NE(data, std::string::npos);
  // The data's E1 between the two points around it.
  int k = 0;
  while (ParseDouble(g.yields[k + 1]) < 1) ++k;
  const double y0 = ParseDouble(g.yields[k]), y1 = ParseDouble(g.yields[k + 1]);
  const double dataE1 = ParseDouble(JsonValue(run.out, "E1", data));
  EXPECT_NEAR(dataE1, g.Energy(k) + g.step * (1 - y0) / (y1 - y0), 1e-9);
  const double modelE1 = ParseDouble(JsonValue(run.out, "E1", model));
  // The model's E1 comes with how far its rounding lets it move.
  const double resolution = ParseDouble(JsonValue(run.out, "E1_resolution", model));
  EXPECT_TRUE(resolution > 0 && resolution < 0.01) << resolution;
  EXPECT_NEAR(ParseDouble(JsonValue(run.out, "E1_error_percent")), 100 * (modelE1 - dataE1) / dataE1, 1e-9);
  EXPECT_GT(ParseDouble(JsonValue(run.out, "residual_sd_E1_to_Epmax")), 0);
}

TEST_F(FitCommandTest, RefusalsSayWhy) {
  const std::string see = " (see zelvor-cli fit --help)\n";
  const std::string bad = dir_.Write("bad.csv", "100,0.5\n200,x\n");
  const struct {
    const char* name;
    Words args;
    int status;
    std::string message;  // a part of stderr
  } cases[] = {
      {"no data", {}, 2, "zelvor-cli fit: --data FILE, the measured curve, is required" + see},
      {"empty range", {"--data", data_, "--from", "500", "--to", "400"}, 2, "empty energy range"},
      {"no point in range", {"--data", data_, "--from", "2000"}, 2, "empty energy range"},
      {"fewer points than free parameters", {"--data", data_, "--to", "250"}, 2,
       "3 points in range, fewer than the "},
      {"low bound not below high", {"--data", data_, "--bounds", "W=30:8"}, 2,
       "the low end 30 must be below the high end 8"},
      {"unknown bound", {"--data", data_, "--bounds", "Q=1:2"}, 2, "unknown parameter"},
      {"bound without a range", {"--data", data_, "--bounds", "W"}, 2, "not of the form NAME=LO:HI"},
      {"start outside its bounds", {"--data", data_, "--W", "60"}, 2, "the start value W = 60 lies outside"},
      {"free twice", {"--data", data_, "--free", "W,Ef,W"}, 2, "parameter W is named twice in the free list"},
      {"free unknown", {"--data", data_, "--free", "W,Eg"}, 2, "unknown parameter"},
      {"not an energy", {"--data", data_, "--from", "3e"}, 2, "--from: expected an energy in eV, not '3e'"},
      {"no starts", {"--data", data_, "--starts", "0"}, 2, "--starts: Please enter an integer from 1 to 4 096.\n"},
      {"bad value", {"--data", data_, "--Ef", "7,04"}, 2, "--Ef: Please enter a number.\n"},
      {"column and angle", {"--data", data_, "--column", "1", "--angle", "0"}, 2, "give one" + see},
      {"a bad data line", {"--data", bad}, 2, "zelvor-cli fit: " + bad + ":2:"},
      {"a missing data file", {"--data", dir_.In("none.csv")}, 1, "none.csv: cannot open: "},
      {"a folder without yield files",
       {"--data", [this] { std::filesystem::create_directory(dir_ / "empty"); return dir_.In("empty"); }()}, 2,
       "no yield files (*.csv, *.txt, *.dat) in " + dir_.In("empty") + see},
      {"unknown format", {"--data", data_, "--format", "xml"}, 2, "unknown format 'xml'"},
      {"unknown model", {"--data", data_, "--model", "exact"}, 2, "unknown model 'exact'; use specified, converged, vaughan, spark3d-vaughan, furman-pivi, ecloud"},
      {"output nowhere", {"--data", data_, "--starts", "1", "--output", dir_.In("no/fit.json")}, 1, "no/fit.json"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const RunResult run = Fit(c.args);
    EXPECT_EQ(run.status, c.status) << run.err;
    EXPECT_EQ(run.out, "");
    EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
  }
}

// One request, one fit: options that say the default, or say it another
// way, give the same bits.
TEST_F(FitCommandTest, OptionsThatMeanTheSameGiveTheSameBits) {
  const std::vector<std::vector<Words>> same = {
      {{}, {"--backscatter", "none"}, {"--free", "W,Ef,phase,Eo", "--backscatter", "none"}, {"--model", "specified"}},
      {{"--backscatter"}, {"--backscatter", "constant"}, {"--backscatter=constant"},
       {"--free", "W,Ef,phase,Eo,eta", "--backscatter", "constant"}},
      // A bare --backscatter never takes the next option for its kind.
      {{"--backscatter", "--Ef", "6", "--free", "W,phase,eta"}, {"--Ef", "6", "--free", "W,phase,eta", "--backscatter"}},
  };
  for (const auto& group : same) {
    std::string first;
    for (const Words& options : group) {
      Words args = {"--data", data_, "--starts", "3", "--format", "json"};
      args.insert(args.end(), options.begin(), options.end());
      const RunResult run = Fit(args);
      ASSERT_EQ(run.status, 0) << run.err;
      if (first.empty()) first = run.out;
      EXPECT_EQ(run.out, first) << options.size();
    }
  }
}

// export --fit-json takes the theory's fit as it is written: the curve it
// writes is the fit's model at the fitted energies.
TEST_F(FitCommandTest, ExportTakesTheFitsJson) {
  const RunResult fit = Fit({"--data", data_, "--starts", "2", "--backscatter", "--format", "json"});
  ASSERT_EQ(fit.status, 0) << fit.err;
  dir_.Write("fit.json", fit.out);
  const RunResult e = RunCli({"export", "--fit-json", dir_.In("fit.json"), "--from", "200", "--to", "1000", "--step",
                              "25", "--format", "cst-table", "--output", dir_.In("back.txt")});
  ASSERT_EQ(e.status, 0) << e.err;
  const std::string back = dir_.Read("back.txt");
  size_t at = fit.out.find("\"residuals\": [");
  ASSERT_NE(at, std::string::npos);
  std::istringstream lines(back);
  int k = 0;
  for (std::string line; std::getline(lines, line) && k < grid_.count; ++k) {
    at = fit.out.find("\"model\": ", at + 1);
    ASSERT_NE(at, std::string::npos);
    const double model = ParseDouble(JsonValue(fit.out, "model", at));
    EXPECT_NEAR(ParseDouble(line.substr(line.find(' ') + 1)), model, 1e-12) << line;
  }
  EXPECT_EQ(k, grid_.count);
}

// The constant term takes --free and --bounds by its name, and a solid
// without a sourced Fermi energy needs --Ef.
TEST_F(FitCommandTest, BackscatterAndSolidsByName) {
  const RunResult eta = Fit({"--data", data_, "--starts", "3", "--backscatter", "--free", "W,eta", "--bounds",
                             "eta=0:0.05", "--format", "json"});
  ASSERT_EQ(eta.status, 0) << eta.err;
  EXPECT_NE(eta.out.find("\"free\": [\"W\", \"eta\"]"), std::string::npos) << eta.out;
  const double value = ParseDouble(JsonValue(eta.out, "eta"));
  EXPECT_TRUE(value >= 0 && value <= 0.05) << value;

  const RunResult ti = Fit({"--data", data_, "--solid", "Ti", "--starts", "1"});
  EXPECT_EQ(ti.status, 2);
  EXPECT_NE(ti.err.find("Ti has no sourced free-electron Fermi energy"), std::string::npos) << ti.err;
  const RunResult given = Fit({"--data", data_, "--solid", "Ti", "--Ef", "6", "--starts", "1", "--format", "json"});
  ASSERT_EQ(given.status, 0) << given.err;
  EXPECT_EQ(JsonValue(given.out, "Ef"), "6");
  EXPECT_NEAR(ParseDouble(JsonValue(given.out, "workfunction")), 4.33, 1e-6);  // of the floats W and Ef

  const RunResult unknown = Fit({"--data", data_, "--model", "nosuch"});
  EXPECT_EQ(unknown.status, 2);
  for (const char* model : {"specified", "converged", "vaughan", "spark3d-vaughan", "furman-pivi", "ecloud"})
    EXPECT_NE(unknown.err.find(model), std::string::npos) << model;
}

TEST_F(FitCommandTest, HelpStatesTheDefaultBounds) {
  const RunResult help = Fit({"--help"});
  ASSERT_EQ(help.status, 0) << help.err;
  EXPECT_NE(help.out.find("Default bounds: W 1:50, Ef 0.5:30, phase 0.5:179.5, Eo 5:1000"), std::string::npos)
      << help.out;
  // Every model with its parameters and bounds, the solids, the backscatter kinds.
  for (const char* word : {"vaughan:", "spark3d-vaughan:", "furman-pivi:", "ecloud:", "sigma_max", "E1* 30 [10:1000]",
                           "workfunction [1:8]", "Ti, Ni, Mo, W have no", "backscatter constant: eta* 0 [0:1]", "backscatter furman-pivi:",
                           "backscatter ecloud-elastic: R0", "--solid", "Cu, Ag", "ecloud-elastic"}) {
    EXPECT_NE(help.out.find(word), std::string::npos) << word;
  }
}

// Copper at normal incidence over 250-1000 eV: the fit the benchmark times.
TEST(FitCommandCopper, ErodedCopperFitsWithinTwoHundredths) {
  const fs::path sey = testing_support::CopperDir();
  if (sey.empty()) GTEST_SKIP() << "copper curves not found (ZELVOR_SHARED_DIR)";
  const RunResult run = Fit({"--data", (sey / "cu_1_eroded.csv").string(), "--from", "250", "--to", "1000",
                             "--iterations", "400", "--format", "json"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_LE(ParseDouble(JsonValue(run.out, "rms")), 0.02);
  EXPECT_EQ(JsonValue(run.out, "points"), "76");
  EXPECT_NE(run.out.find("\"range\": [250, 1000]"), std::string::npos);
  EXPECT_EQ(JsonValue(run.out, "converged"), "true");
  // The data's own points: its largest yield, 1.526 at 550 eV.
  const size_t data = run.out.find("\"data\": ");
  EXPECT_EQ(JsonValue(run.out, "dmax", data), "1.526");
  EXPECT_EQ(JsonValue(run.out, "Epmax", data), "550");
}

}  // namespace
}  // namespace zelvor
