// fit and compare over several incidence angles: the JSON's per_angle part,
// the fitted ks that export writes for CST, and every refusal.
#include <gtest/gtest.h>

#include <charconv>
#include <filesystem>
#include <cmath>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "models/AngleLaw.h"
#include "models/ModelSet.h"
#include "tests/support/RunCli.h"
#include "tests/support/TempDir.h"

namespace zelvor {
namespace {

using testing_support::RunCli;
using testing_support::RunResult;
using testing_support::TempDir;

// A Vaughan curve with ks = 2 at four angles, in the measured files' layout,
// with a small wiggle so that no parameter set gives it exactly.
std::string AngleFile(const std::vector<int>& angles) {
  // The header line starts with a 0 over the energy column and the angles follow it, so {0, 20}
  // gives "0,0,20". Without that line the file would be a plain table, as in Refusals.
  std::string text = "# made-up yields\n0";
  for (int a : angles) text += "," + std::to_string(a);
  text += "\n";
  const std::vector<double> truth{2.2, 350.0, 14.0, 2.0};
  // E runs from 20 to 1200 in steps of 20, which makes 60 rows, one point per angle in each. k
  // counts the rows for the wiggle alone.
  for (int E = 20, k = 0; E <= 1200; E += 20, ++k) {
    std::ostringstream line;
    // Six significant digits round a yield such as 1.234567 to 1.23457, an error far below the
    // wiggle of 1e-3.
    line.precision(6);
    line << E;
    for (int a : angles) {
      const auto v = models::ValuesAtAngle(models::ModelKind::Vaughan, truth, {}, models::DegreesToRadians(a));
      // The angle is added inside the sine, so two columns do not carry the same wiggle. Its size
      // never passes 1e-3, which keeps the fit close to the true values.
      line << "," << models::Evaluate(models::ModelKind::Vaughan, v, E).total + 1e-3 * std::sin(1.3 * k + a);
    }
    text += line.str() + "\n";
  }
  return text;
}

// The unnamed stream is destroyed at the end of its statement, so the text is flushed and the file
// closed before a command gets the path.
std::string Write(const TempDir& dir, const std::string& name, const std::string& text) {
  const std::string path = (dir.path() / name).string();
  std::ofstream(path) << text;
  return path;
}

TEST(AngleCommand, JointVaughanFitAndItsKsForCst) {
  const TempDir dir;
  const std::string data = Write(dir, "angles.csv", AngleFile({0, 20, 40, 60}));
  // The fit goes to a file, as the export further down reads its parameters back from that path.
  const std::string json = (dir.path() / "fit.json").string();
  const RunResult fit = RunCli({"fit", "--data", data, "--model", "vaughan", "--angles", "all", "--format", "json",
                                "--output", json});
  ASSERT_EQ(fit.status, 0) << fit.err;
  std::ifstream in(json);
  const nlohmann::json j = nlohmann::json::parse(in);
  const double ks = j["parameters"]["ks"].get<double>();
  // The wiggle moves the fitted value a little off 2, so one percent is allowed.
  EXPECT_NEAR(ks, 2.0, 0.02);
  ASSERT_TRUE(j["interval"]["ks"].is_array());
  // The interval is a pair, lower end first, and both comparisons are strict: an interval of zero
  // width fails.
  EXPECT_LT(j["interval"]["ks"][0].get<double>(), ks);
  EXPECT_GT(j["interval"]["ks"][1].get<double>(), ks);
  // This has to stop the test on a mismatch, because the loop below indexes four entries.
  ASSERT_EQ(j["per_angle"].size(), 4u);
  int points = 0;
  double ss = 0;
  const int angles[] = {0, 20, 40, 60};
  for (size_t k = 0; k < 4; ++k) {
    const nlohmann::json& a = j["per_angle"][k];
    EXPECT_EQ(a["angle"].get<int>(), angles[k]);
    EXPECT_EQ(a["residuals"].size(), a["points"].get<size_t>());
    EXPECT_TRUE(a["characteristics"]["model"]["Epmax"].is_number());
    points += a["points"].get<int>();
    // An RMS squared times its number of points gives back the sum of squares. With 60 points each
    // and RMS 0.001 and 0.003, the sum is 6e-4 and the overall RMS is sqrt(6e-4 / 120) = 0.00224,
    // not the mean 0.002. This holds while the RMS divides by the points and not by the degrees of
    // freedom.
    ss += a["rms"].get<double>() * a["rms"].get<double>() * a["points"].get<int>();
  }
  // The overall RMS, AIC and BIC are over every point of every angle.
  EXPECT_EQ(j["points"].get<int>(), points);
  EXPECT_NEAR(j["rms"].get<double>(), std::sqrt(ss / points), 1e-12);

  const std::string cst = (dir.path() / "cst.txt").string();
  const RunResult exported =
      RunCli({"export", "--format", "cst-vaughan", "--fit-json", json, "--temperature", "5", "--output", cst});
  ASSERT_EQ(exported.status, 0) << exported.err;
  std::ifstream line(cst);
  std::string text((std::istreambuf_iterator<char>(line)), std::istreambuf_iterator<char>());
  // ".SeVaughan Emax, sigma_max, E0, ks, T": the fitted ks, as the JSON has it.
  std::vector<std::string> fields;
  // Cutting after the first blank drops the command's name, so that the commas split nothing but
  // its arguments.
  std::stringstream rest(text.substr(text.find(' ') + 1));
  for (std::string f; std::getline(rest, f, ',');) fields.push_back(f);
  ASSERT_EQ(fields.size(), 5u) << text;
  double written = 0;
  // std::from_chars does not skip leading blanks; with the blank after the comma left in place
  // nothing would be read and written would stay 0.
  const std::string f = fields[3].substr(fields[3].find_first_not_of(' '));
  std::from_chars(f.data(), f.data() + f.size(), written);
  // Exact equality on purpose: the export must write enough digits to bring back the same double
  // as the JSON does.
  EXPECT_EQ(written, ks);
}

TEST(AngleCommand, ChosenAnglesAndTheComparison) {
  const TempDir dir;
  const std::string data = Write(dir, "angles.csv", AngleFile({0, 20, 40, 60}));
  // The angles are given in falling order, and per_angle must keep the order of the option and not
  // that of the file's columns.
  const RunResult two = RunCli({"fit", "--data", data, "--model", "ecloud", "--angles", "60,0", "--format", "json"});
  ASSERT_EQ(two.status, 0) << two.err;
  const nlohmann::json j = nlohmann::json::parse(two.out);
  ASSERT_EQ(j["per_angle"].size(), 2u);
  EXPECT_EQ(j["per_angle"][0]["angle"].get<int>(), 60);
  EXPECT_EQ(j["per_angle"][1]["angle"].get<int>(), 0);

  const RunResult compare = RunCli({"compare", "--data", data, "--angles", "0,40", "--from", "100", "--starts", "2",
                                    "--format", "json"});
  ASSERT_EQ(compare.status, 0) << compare.err;
  const nlohmann::json c = nlohmann::json::parse(compare.out);
  ASSERT_GE(c["models"].size(), 6u);
  // Starting below every number lets the first model pass; after that the AIC may not fall, so the
  // list runs from the best model down, ties allowed.
  double aic = -INFINITY;
  for (const nlohmann::json& m : c["models"]) {
    SCOPED_TRACE(m["label"].get<std::string>());
    ASSERT_EQ(m["per_angle"].size(), 2u);
    EXPECT_GE(m["aic"].get<double>(), aic);
    aic = m["aic"].get<double>();
    // The theory has no angle law: its parameters are each angle's own.
    const bool theory = m["model"] == "specified";
    EXPECT_EQ(m["per_angle"][0].contains("parameters"), theory);
    if (theory) {
      EXPECT_TRUE(m["parameters"].empty());
    }
  }
  // Furman-Pivi's angle factors stay out of its normal-incidence curve.
  const std::string json = (dir.path() / "cmp.json").string();
  // The comparison went to standard output, so it is saved here for the exports, which take a
  // path. The stream closes at the end of the statement.
  std::ofstream(json) << compare.out;
  const RunResult exported = RunCli({"export", "--fit-json", json, "--model", "furman-pivi", "--from", "100", "--to",
                                     "200", "--step", "50", "--format", "vsim", "--output",
                                     (dir.path() / "fp.vsim").string()});
  EXPECT_EQ(exported.status, 0) << exported.err;
  // The theory's rows have a parameter set per angle, none for a curve.
  const RunResult theory = RunCli({"export", "--fit-json", json, "--model", "specified", "--from", "100", "--to", "200",
                                   "--step", "50", "--format", "vsim", "--output", (dir.path() / "th.vsim").string()});
  EXPECT_EQ(theory.status, 2);
  EXPECT_NE(theory.err.find("fitted at each angle on its own"), std::string::npos) << theory.err;
  // A refused export must not leave an output file behind, not even an empty one.
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "th.vsim"));
}

TEST(AngleCommand, Refusals) {
  const TempDir dir;
  const std::string angles = Write(dir, "angles.csv", AngleFile({0, 20, 40, 60}));
  const std::string plain = Write(dir, "plain.csv", "# energy, yield\n100,1.2\n200,1.5\n300,1.4\n400,1.3\n");
  // Each row gives the words after "fit" and a part of the message expected. In "0,35" one angle
  // has a column and the other has none, and that is enough to refuse the whole list. The bytes C2
  // B0 are the degree sign in UTF-8.
  const struct {
    std::vector<std::string> args;
    const char* says;
  } rows[] = {
      {{"--data", plain, "--model", "vaughan", "--angles", "all"}, "has no line of incidence angles"},
      {{"--data", angles, "--model", "vaughan", "--angles", "0,35"}, "no column for angle 35"},
      {{"--data", angles, "--model", "vaughan", "--angles", "all", "--angle", "20"}, "without --column or --angle"},
      {{"--data", angles, "--model", "vaughan", "--angles", "0,0"}, "names 0\xC2\xB0 twice"},
      {{"--data", angles, "--model", "vaughan", "--angles", "twenty"}, "--angles takes all or whole degrees"},
      {{"--data", angles, "--model", "spark3d-vaughan", "--angles", "all"}, "has no angle law"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.says);
    std::vector<std::string> args{"fit"};
    args.insert(args.end(), row.args.begin(), row.args.end());
    const RunResult r = RunCli(args);
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find(row.says), std::string::npos) << r.err;
    // A refusal leaves standard output empty, so a reader of the output never takes half a result
    // for a whole one.
    EXPECT_TRUE(r.out.empty());
  }
}

}  // namespace
}  // namespace zelvor
