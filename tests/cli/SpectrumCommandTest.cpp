// zelvor-cli spectrum as a user runs it on spectra made from the models'
// formulas with noise, and export taking CST's T from its JSON.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <string>
#include <vector>

#include "cli/ModelOutput.h"
#include "tests/support/RunCli.h"
#include "tests/support/SyntheticSpectrum.h"
#include "tests/support/TempDir.h"

namespace zelvor {
namespace {

using testing_support::MakeSpectrum;
using testing_support::RunCli;
using testing_support::SpectrumText;
using testing_support::SyntheticSpectrum;
using testing_support::TempDir;

// Searches the models array by name, so callers don't depend on its order. The result points into
// j, which must outlive it. A missing name throws, and GoogleTest reports that as a failure of the
// running test.
const nlohmann::json& Model(const nlohmann::json& j, const std::string& name) {
  for (const nlohmann::json& m : j["models"])
    if (m["model"] == name) return m;
  throw std::runtime_error("no model " + name);
}

// Each spectrum is made from one model's formula and then fitted without --model, so all three
// models compete and the one that made the data must come out best.
TEST(SpectrumCommand, JsonGivesBackEachModelsParameterWithinItsInterval) {
  struct Case {
    models::SpectrumModel model;
    const char* name;
    const char* parameter;
    double value;
  };
  const Case cases[] = {{models::SpectrumModel::ChungEverhart, "chung-everhart", "phi", 4.65},
                        {models::SpectrumModel::Maxwellian, "maxwellian", "T", 3.0},
                        {models::SpectrumModel::CstGamma, "cst-gamma", "T", 2.0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    SyntheticSpectrum s;
    s.model = c.model;
    s.parameter = c.value;
    const std::string file = dir.Write("spectrum.csv", SpectrumText(MakeSpectrum(s)));
    const auto r = RunCli({"spectrum", file, "--format", "json"});
    // ASSERT rather than EXPECT: after a failed run the output need not be JSON, and parsing it
    // would throw and hide the error text printed here.
    ASSERT_EQ(r.status, 0) << r.err;
    const nlohmann::json j = nlohmann::json::parse(r.out);
    EXPECT_EQ(j["points"], 160);
    EXPECT_EQ(j["best"], c.name);
    ASSERT_EQ(j["models"].size(), 3u);
    const nlohmann::json& m = Model(j, c.name);
    const double value = m["parameters"][c.parameter];
    // The noise keeps the fit from being exact, so 2% is allowed: 0.093 for phi = 4.65, 0.04 for T
    // = 2.
    EXPECT_NEAR(value, c.value, 0.02 * c.value);
    // The interval is a lower and an upper end, and it must hold the value the data were made
    // from, not merely the fitted one.
    EXPECT_LE(m["interval"][c.parameter][0].get<double>(), c.value);
    EXPECT_GE(m["interval"][c.parameter][1].get<double>(), c.value);
    // The energies are checked against the fitted value, not c.value, so noise plays no part and
    // they must agree to a few units in the last place.
    EXPECT_DOUBLE_EQ(m["peak_energy"].get<double>(), models::SpectrumPeakFactor(c.model) * value);
    EXPECT_DOUBLE_EQ(m["mean_energy"].get<double>(), models::SpectrumMeanFactor(c.model) * value);
    EXPECT_TRUE(m["warnings"].empty());
  }
}

TEST(SpectrumCommand, TextNamesEveryPartAndOneModelWhenAsked) {
  TempDir dir;
  const std::string file = dir.Write("ce.csv", SpectrumText(MakeSpectrum({})));
  const auto r = RunCli({"spectrum", file, "--model", "chung-everhart", "--from", "0.5"});
  ASSERT_EQ(r.status, 0) << r.err;
  // rfind with position 0 can match at the start alone, so this tests how the output begins.
  // --from 0.5 drops one of the 160 default points, leaving 159.
  EXPECT_EQ(r.out.rfind("spectrum of " + file + ": 159 points from 0.5 to 40 eV\n", 0), 0u) << r.out;
  // The numbers are cut short so that noise in later digits doesn't matter. For phi = 4.65 the
  // peak is phi / 3 = 1.55 and the mean 2 phi = 9.3.
  for (const char* part : {"1. Chung-Everhart (chung-everhart), the lowest AIC\n", "  phi           4.6", "  peak energy   1.5",
                           "  mean energy   9.", " eV over the points' range\n", "AIC "})
    EXPECT_NE(r.out.find(part), std::string::npos) << part << "\n" << r.out;
  EXPECT_EQ(r.out.find("Maxwellian"), std::string::npos);
}

// Rising to its last point with one point below zero: phi runs to its bound
// and the peak lies beyond the points.
std::string RisingSpectrum() {
  std::string text = "0.25,-0.5\n";
  // Intensity equals energy from 0.5 to 10 eV in steps of 0.25, which with the negative first
  // point makes 40 points.
  for (int i = 2; i <= 40; ++i) text += std::to_string(0.25 * i) + "," + std::to_string(0.25 * i) + "\n";
  return text;
}

TEST(SpectrumCommand, WarningsReachTheTextTheJsonAndStandardError) {
  TempDir dir;
  const std::string file = dir.Write("rising.csv", RisingSpectrum());
  const std::string negative = "1 point has a negative intensity (a subtracted background?); they are fitted as they are";
  const std::string bound = "phi = 200 is on a bound of 0.01..200: the data pull it further, and its interval is one-sided";
  // With phi held at its bound of 200 the Chung-Everhart peak is 200 / 3 = 66.667 eV, far above
  // the last point at 10 eV.
  const std::string outside = "the fitted peak at 66.667 eV lies outside the points used, 0.25..10 eV: it is extrapolated";
  const auto text = RunCli({"spectrum", file, "--model", "chung-everhart"});
  ASSERT_EQ(text.status, 0) << text.err;
  for (const std::string& line : {negative, bound, outside})
    EXPECT_NE(text.out.find("  warning: " + line + "\n"), std::string::npos) << line << "\n" << text.out;
  // The whole of standard error is compared, so order and count matter too. The warning about the
  // data comes first and names no model; those about the fit carry the model's label.
  EXPECT_EQ(text.err, "zelvor-cli spectrum: " + negative + "\nzelvor-cli spectrum: Chung-Everhart: " + bound +
                          "\nzelvor-cli spectrum: Chung-Everhart: " + outside + "\n");

  const auto json = RunCli({"spectrum", file, "--model", "chung-everhart", "--format", "json"});
  ASSERT_EQ(json.status, 0) << json.err;
  // The format must not change what goes to standard error, and the JSON on standard output stays
  // parseable because the warnings are not mixed into it as text.
  EXPECT_EQ(json.err, text.err);
  const nlohmann::json j = nlohmann::json::parse(json.out);
  EXPECT_EQ(j["warnings"], nlohmann::json::array({negative}));
  EXPECT_EQ(j["models"][0]["warnings"], nlohmann::json::array({bound, outside}));
  EXPECT_EQ(j["models"][0]["at_bound"], nlohmann::json::array({"phi"}));
}

// The keys in the order readers know, and the text the fits' JSON writer
// gives that object: one line, ", " and ": ", the shortest numbers.
TEST(SpectrumCommand, JsonKeepsItsKeysAndIsWrittenAsTheFitsJson) {
  TempDir dir;
  // The second spectrum brings warnings and a parameter on its bound, so the keys must stay the
  // same when those arrays are filled as when they are empty.
  for (const std::string& data : {SpectrumText(MakeSpectrum({})), RisingSpectrum()}) {
    const std::string file = dir.Write("s.csv", data);
    const auto r = RunCli({"spectrum", file, "--format", "json"});
    ASSERT_EQ(r.status, 0) << r.err;
    // ordered_json keeps the keys as they stand in the text. Plain json sorts them by name, which
    // would make both the key order and the rewritten text useless to compare.
    const nlohmann::ordered_json j = nlohmann::ordered_json::parse(r.out);
    EXPECT_EQ(r.out, cli::JsonText(j));
    const auto keys = [](const nlohmann::ordered_json& o) {
      std::vector<std::string> out;
      for (const auto& [key, value] : o.items()) out.push_back(key);
      return out;
    };
    EXPECT_EQ(keys(j), (std::vector<std::string>{"data", "points", "range", "data_peak_energy", "data_mean_energy",
                                                 "best", "warnings", "models"}));
    ASSERT_EQ(j["models"].size(), 3u);
    for (const nlohmann::ordered_json& m : j["models"]) {
      EXPECT_EQ(keys(m), (std::vector<std::string>{"model", "label", "parameters", "interval", "sigma", "at_bound",
                                                   "peak_energy", "peak_energy_interval", "mean_energy",
                                                   "mean_energy_interval", "mean_energy_in_range", "rms", "chi2_reduced",
                                                   "aic", "bic", "converged", "starts", "evaluations", "warnings"}));
      // A reader can look up a parameter's interval and sigma under the same name, in the same
      // order.
      EXPECT_EQ(keys(m["parameters"]), keys(m["interval"]));
      EXPECT_EQ(keys(m["parameters"]), keys(m["sigma"]));
      // Even a one-sided interval, as phi has on the rising spectrum, is written as a pair.
      EXPECT_TRUE(m["interval"].front().is_array() && m["interval"].front().size() == 2u) << m["interval"];
    }
  }
}

TEST(SpectrumCommand, ExportTakesTFromTheCstGammaFit) {
  TempDir dir;
  SyntheticSpectrum s;
  s.model = models::SpectrumModel::CstGamma;
  s.parameter = 2.0;
  const std::string file = dir.Write("g.csv", SpectrumText(MakeSpectrum(s)));
  const std::string json = dir.In("g.json");
  ASSERT_EQ(RunCli({"spectrum", file, "--format", "json", "--output", json}).status, 0);
  // Index 2 relies on cst-gamma being listed last, although it fits these data best. The
  // maxwellian fit has a T as well, so another order could pick up the wrong one.
  const double T = nlohmann::json::parse(dir.Read("g.json"))["models"][2]["parameters"]["T"];
  const auto r = RunCli({"export", "--model", "vaughan", "--format", "cst-vaughan", "--spectrum-json", json, "--output",
                         dir.In("v.txt")});
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string line = dir.Read("v.txt");
  EXPECT_EQ(line.rfind(".SeVaughan ", 0), 0u);
  // The shortest text of T reads back as T.
  const std::string last = line.substr(line.rfind(", ") + 2);
  // T is the last argument of the line. stod stops at the first character that isn't part of the
  // number, so whatever closes the line does no harm.
  EXPECT_EQ(std::stod(last), T) << line;

  // A spectrum fit without cst-gamma has no T to give; --temperature and it clash.
  const std::string ce = dir.In("ce.json");
  // The maxwellian fit also yields a parameter called T, so this file checks that export goes by
  // the model and not by the parameter's name.
  ASSERT_EQ(RunCli({"spectrum", file, "--model", "maxwellian", "--format", "json", "--output", ce}).status, 0);
  struct Refused {
    std::vector<std::string> args;
    const char* message;
  };
  const Refused refused[] = {
      {{"--spectrum-json", ce}, "no cst-gamma fit"},
      {{"--spectrum-json", json, "--temperature", "2"}, "--temperature and --spectrum-json both give T; give one"},
      {{"--spectrum-json", file}, "not the JSON of zelvor-cli spectrum"},
  };
  for (const Refused& c : refused) {
    SCOPED_TRACE(c.message);
    std::vector<std::string> args = {"export", "--model", "vaughan", "--format", "cst-vaughan", "--output", dir.In("no.txt")};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const auto bad = RunCli(args);
    EXPECT_EQ(bad.status, 2);
    EXPECT_NE(bad.err.find(c.message), std::string::npos) << bad.err;
    // A refused export must leave no output file behind. The cases share this name, so a file left
    // by one would fail the later ones too.
    EXPECT_FALSE(std::filesystem::exists(dir.In("no.txt")));
  }
}

TEST(SpectrumCommand, RefusalsNameTheFault) {
  TempDir dir;
  const std::string flat = dir.Write("flat.csv", "1,0\n2,0\n3,0\n");
  const std::string good = dir.Write("ce.csv", SpectrumText(MakeSpectrum({})));
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string message;
  };
  // Status 2 covers bad arguments and data that can't be fitted, status 1 a file that can't be
  // read. --from 39.9 leaves just the point at 40 eV, and a fit of 2 parameters needs at least 3.
  const Case cases[] = {
      {{"spectrum"}, 2, "zelvor-cli spectrum: FILE, the measured spectrum, is required"},
      {{"spectrum", flat}, 2, "zelvor-cli spectrum: " + flat + ": no positive intensity"},
      {{"spectrum", good, "--model", "gamma"}, 2, "unknown model 'gamma'; use chung-everhart, maxwellian or cst-gamma"},
      {{"spectrum", good, "--from", "39.9"}, 2, "1 point in range, not more than the 2 parameters fitted"},
      {{"spectrum", dir.In("missing.csv")}, 1, "missing.csv"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    const auto r = RunCli(c.args);
    EXPECT_EQ(r.status, c.status) << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    // Nothing may reach standard output on a refusal, so a script reading it never takes an error
    // for a result.
    EXPECT_EQ(r.out, "");
  }
}

}  // namespace
}  // namespace zelvor
