// zelvor-cli export, compare and fit --model as a user runs them: files the
// simulation codes read back to the bit, refusals that write nothing, and
// fits that recover the curves they were made from.
#include <gtest/gtest.h>
#include <matio.h>
#include <nlohmann/json.hpp>

#include <charconv>
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "curves/MeasuredCurve.h"
#include "model/Converged.h"
#include "model/Kive.h"
#include "models/Export.h"
#include "models/ModelSet.h"
#include "models/Yield.h"
#include "tests/cli/CopperData.h"
#include "tests/support/RunCli.h"
#include "tests/support/TempDir.h"

namespace zelvor {
namespace {

using testing_support::RunCli;
using testing_support::TempDir;

// std::to_chars without a precision writes the shortest decimal that reads back to the same
// double, such as 350 for 350.0, and ignores the locale. The exact text comparisons below rest on
// this; 32 characters hold any double in this form.
std::string Num(double v) {
  char buf[32];
  return std::string(buf, std::to_chars(buf, buf + sizeof buf, v).ptr);
}

// Furman-Pivi's copper set on 0, 10, ..., 1000 eV.
const std::vector<std::string> kCopperCurve = {"--model", "furman-pivi", "--from", "0", "--to", "1000", "--step", "10"};

// The command word has to come first, so it is put in front of the model's arguments. `args` is a
// copy, which leaves kCopperCurve unchanged for the next format.
std::vector<std::string> Export(std::vector<std::string> args, const std::string& format, const std::string& out) {
  args.insert(args.begin(), "export");
  args.insert(args.end(), {"--format", format, "--output", out});
  return args;
}

TEST(ExportCommand, TablesReadBackToTheBit) {
  struct Case {
    const char* format;
    bool countLine;  // VSim's first line
  };
  for (const Case c : {Case{"vsim", true}, Case{"cst-table", false}, Case{"eemilib", false}}) {
    TempDir dir;
    const std::string out = dir.In("curve.txt");
    const auto r = RunCli(Export(kCopperCurve, c.format, out));
    ASSERT_EQ(r.status, 0) << c.format << ": " << r.err;
    EXPECT_EQ(r.err, "");
    const std::string text = dir.Read("curve.txt");
    // rfind with position 0 asks whether the text starts with the count. Comparing the answer with
    // `countLine` checks both ways: vsim must open with 101, the number of points from 0 to 1000
    // in steps of 10, and the other two must not.
    EXPECT_EQ(text.rfind("101\n", 0) == 0, c.countLine) << c.format;
    if (std::string(c.format) == "cst-table") {
      // Digits, signs, exponents, blanks and line ends are all this table may hold, so a header or
      // a comment line would fail here. A plus sign is not in the set either.
      EXPECT_EQ(text.find_first_not_of("0123456789.e- \n"), std::string::npos);
    }
    // One reader takes all three formats. The size of 101 also shows that vsim's count line is not
    // read as a point, which would shift each later index by one.
    const curves::MeasuredCurve curve = curves::ReadCurveFile(out);
    ASSERT_EQ(curve.energy.size(), 101u) << c.format;
    for (size_t k = 0; k < curve.energy.size(); ++k) {
      // Whole multiples of 10 are exact in a double, so the energies can be compared with
      // EXPECT_EQ. The yield is then computed from the same double the command should have used,
      // and digits lost in the file would show.
      const double E = 10.0 * static_cast<double>(k);
      EXPECT_EQ(curve.energy[k], E);
      EXPECT_EQ(curve.yield[k], models::FurmanPiviYield(models::kFurmanPiviCopper, E).total()) << k;
    }
  }
}

// Reads one variable as a flat list of doubles, whatever its shape in the file. A missing one
// fails the test and gives an empty list, which the callers' size or value checks then report too.
// The caller keeps `mat` open and closes it.
std::vector<double> MatVector(mat_t* mat, const char* name) {
  matvar_t* v = Mat_VarRead(mat, name);
  EXPECT_NE(v, nullptr) << name;
  if (v == nullptr) return {};
  EXPECT_EQ(v->class_type, MAT_C_DOUBLE);
  const size_t n = v->nbytes / sizeof(double);
  const double* d = static_cast<const double*>(v->data);
  // Copied before Mat_VarFree, since `d` points into the memory that call releases.
  std::vector<double> out(d, d + n);
  Mat_VarFree(v);
  return out;
}

TEST(ExportCommand, PyecloudFileThroughLibmatio) {
  TempDir dir;
  const std::string out = dir.In("sey.mat");
  const auto r = RunCli(Export({"--model", "ecloud", "--param", "delta_max=1.8,Emax=280,R0=0.6", "--from", "0", "--to",
                                "1500", "--step", "0.5"},
                               "pyecloud", out));
  ASSERT_EQ(r.status, 0) << r.err;
  mat_t* mat = Mat_Open(out.c_str(), MAT_ACC_RDONLY);
  ASSERT_NE(mat, nullptr);
  const std::vector<double> E = MatVector(mat, "energy_eV"), t = MatVector(mat, "sey_true"), e = MatVector(mat, "sey_elast");
  // 1500 / 0.5 steps and the starting point make 3001. These size checks are fatal because the
  // loop below indexes all three lists by the same k.
  ASSERT_EQ(E.size(), 3001u);
  ASSERT_EQ(t.size(), E.size());
  ASSERT_EQ(e.size(), E.size());
  // A sample of 31 points, k = 0, 97, ..., 2910, that is up to 1455 eV. Half of a whole number is
  // exact in a double, so the energies must match to the bit.
  for (size_t k = 0; k < E.size(); k += 97) {
    EXPECT_EQ(E[k], 0.5 * static_cast<double>(k));
    const models::EcloudParts y = models::EcloudYield({1.8, 280, 0.6}, E[k]);
    // The file's true part is the total less the elastic part, so it takes in whatever else the
    // model adds. The same subtraction is done here, because another way to the sum could round
    // differently in the last bit.
    EXPECT_EQ(t[k], y.total() - y.elastic);
    EXPECT_EQ(e[k], y.elastic);
  }
  // The straight lines over the last 100 eV, as PyECLOUD extrapolates.
  const models::Extrapolation lt = models::TailLine(E.data(), t.data(), E.size());
  const models::Extrapolation le = models::TailLine(E.data(), e.data(), E.size());
  // Single numbers are stored as variables of one element, so they are compared as lists of one; a
  // missing variable gives an empty list and fails. The expected lines come from the vectors just
  // read, which links the coefficients to the file's own data.
  EXPECT_EQ(MatVector(mat, "extrapolate_grad_true"), std::vector<double>{lt.grad});
  EXPECT_EQ(MatVector(mat, "extrapolate_const_true"), std::vector<double>{lt.constant});
  EXPECT_EQ(MatVector(mat, "extrapolate_grad_elast"), std::vector<double>{le.grad});
  EXPECT_EQ(MatVector(mat, "extrapolate_const_elast"), std::vector<double>{le.constant});
  EXPECT_LT(lt.grad, 0);  // the true yield falls beyond its peak
  // A least-squares line runs through the mean of its points, and 1450 eV is the middle of the
  // last 100 eV. The curve bends only a little there, so the line must lie within 1e-3 of it.
  EXPECT_NEAR(lt.constant + lt.grad * 1450, models::EcloudYield({1.8, 280, 0.6}, 1450).trueSecondary, 1e-3);
  // Closed only after the last MatVector call, which still reads from the file.
  Mat_Close(mat);
}

TEST(ExportCommand, TailLineIsTheLeastSquaresLine) {
  // Exactly linear: recovered; one point: a flat line through it.
  const double E[] = {0, 50, 100, 150, 200}, y[] = {9, 7, 5, 3, 1};
  // y falls by 2 for each 50 eV, a slope of -0.04. The last 100 eV hold the yields 5, 3 and 1 with
  // mean 3 at 150 eV, and 3 + 0.04 * 150 = 9 is the value at zero energy.
  const models::Extrapolation l = models::TailLine(E, y, 5);
  EXPECT_DOUBLE_EQ(l.grad, -0.04);
  EXPECT_DOUBLE_EQ(l.constant, 9);
  // A window of 10 eV reaches back to 190 and holds only the point (200, 1). With no spread in
  // energy the least-squares slope would be 0 / 0, so this case needs its own answer: slope 0 and
  // the point's yield.
  const models::Extrapolation one = models::TailLine(E, y, 5, 10);
  EXPECT_EQ(one.grad, 0);
  EXPECT_EQ(one.constant, 1);
}

TEST(ExportCommand, VaughanParameterFiles) {
  TempDir dir;
  const auto cst = RunCli({"export", "--model", "vaughan", "--param", "sigma_max=2.2,Emax=350,E0=15,ks=1.5",
                           "--temperature", "2.5", "--format", "cst-vaughan", "--output", dir.In("v.mcr")});
  ASSERT_EQ(cst.status, 0) << cst.err;
  // The file's order is Emax, sigma_max, E0, ks, temperature, unlike the order on the command
  // line. All five values differ, so two swapped fields would change the text.
  EXPECT_EQ(dir.Read("v.mcr"), ".SeVaughan 350, 2.2, 15, 1.5, 2.5\n");
  // SPARK3D's triple of the same curve: E1 gives back the threshold.
  const auto spark = RunCli({"export", "--model", "vaughan", "--param", "sigma_max=2.2,Emax=350,E0=15",
                             "--format", "spark3d-vaughan", "--output", dir.In("s.txt")});
  ASSERT_EQ(spark.status, 0) << spark.err;
  const std::string text = dir.Read("s.txt");
  ASSERT_EQ(text.rfind("# SPARK3D Vaughan: E1 (eV), Emax (eV), sigma_max\n", 0), 0u) << text;
  // Drops the header; what is left is the one data line with E1 in front, up to the first blank.
  const std::string line = text.substr(text.find('\n') + 1);
  const double E1 = std::stod(line.substr(0, line.find(' ')));
  // E1 is where the yield first crosses 1, so putting it into the Vaughan curve with threshold 15
  // must give 1. The next check goes the other way, from E1 to the threshold, with a wider
  // tolerance.
  EXPECT_NEAR(models::VaughanYield({2.2, 350, 15, 1}, E1), 1.0, 1e-12);
  EXPECT_NEAR(models::Spark3dThreshold({2.2, 350, E1}), 15.0, 1e-9);
  // Compares all that follows E1, the final newline included, so a further field or line would
  // fail.
  EXPECT_EQ(line.substr(line.find(' ')), " 350 2.2\n");
  // And back: CST's threshold from SPARK3D's E1.
  const auto back = RunCli({"export", "--model", "spark3d-vaughan", "--param", "sigma_max=2.2,Emax=350,E1=" + Num(E1),
                            "--temperature", "3", "--format", "cst-vaughan", "--output", dir.In("b.mcr")});
  ASSERT_EQ(back.status, 0) << back.err;
  // Only the start is matched: the threshold is now computed from E1 and can carry more decimals
  // after 15, and the fields behind it are left unchecked.
  EXPECT_EQ(dir.Read("b.mcr").rfind(".SeVaughan 350, 2.2, 15", 0), 0u) << dir.Read("b.mcr");
}

TEST(ExportCommand, TheorysFitJsonGivesItsCurve) {
  // As the theory's fit writes it: the model as "fit_model", eta as a number.
  TempDir dir;
  dir.Write("fit.json",
            "{\"parameters\": {\"Eo\": 100, \"Ef\": 7.04, \"W\": 12.04, \"phase\": 12, "
                                     "\"iterations\": 100}, \"sweep\": {\"Ep0\": 1}, \"backscatter\": 0.25, "
                                     "\"fit_model\": \"converged\"}");
  // Left at its defaults, which must therefore agree with the parameters in the JSON above;
  // changing a default in EmissionParams means changing that text too.
  EmissionParams p;
  for (const char* model : {"converged", "specified"}) {
    std::string text = std::string(dir.Read("fit.json"));
    // The word "converged" stands once in the text, as the value of "fit_model", and 9 is its
    // length. The first pass puts the same word back; the second puts "specified" in its place.
    const std::string path = dir.Write(std::string(model) + ".json",
                                       text.replace(text.find("converged"), 9, model));
    const auto r = RunCli({"export", "--fit-json", path, "--from", "500", "--to", "600", "--step", "100", "--format",
                           "cst-table", "--output", dir.In("out.txt")});
    ASSERT_EQ(r.status, 0) << r.err;
    // The theory takes its energy as a float, and 500 is exact in one. The expected yield is K
    // plus the constant backscatter of 0.25, added as doubles; only the first of the two lines,
    // the one for 500 eV, is compared.
    const double K = std::string(model) == "converged" ? Converged(p, 500.0f).K : static_cast<double>(Kive(p, 500.0f));
    EXPECT_EQ(dir.Read("out.txt").substr(0, dir.Read("out.txt").find('\n')), "500 " + Num(K + 0.25)) << model;
  }
}

TEST(ExportCommand, BadInputIsOneLineAndWritesNothing) {
  struct Case {
    std::vector<std::string> args;
    const char* message;  // a part of the one line
  };
  // Several messages show a value that was not given: with only Emax=10 set, E0 is the model's
  // default of 12.5. The range up to 1e7 in steps of 0.5 asks for 20000001 points, twice the
  // limit. A peak of 0.9 stays below 1, so that curve has no crossover to write.
  const std::vector<Case> cases = {
      {{"--model", "dionne", "--from", "0", "--to", "10", "--step", "1", "--format", "vsim"}, "unknown model 'dionne'"},
      {{"--model", "ecloud", "--from", "0", "--to", "10", "--step", "1", "--format", "hdf5"}, "unknown format 'hdf5'"},
      {{"--model", "ecloud", "--param", "sigma_max=2", "--from", "0", "--to", "10", "--step", "1", "--format", "vsim"},
       "unknown parameter 'sigma_max' of ecloud"},
      {{"--model", "vaughan", "--param", "Emax=10", "--from", "0", "--to", "10", "--step", "1", "--format", "vsim"},
       "Emax (10) must be above E0 (12.5)"},
      {{"--model", "furman-pivi", "--param", "s=1", "--from", "0", "--to", "10", "--step", "1", "--format", "vsim"},
       "s (1) must be above 1"},
      {{"--model", "ecloud", "--param", "delta_max=-1", "--from", "0", "--to", "10", "--step", "1", "--format", "vsim"},
       "delta_max (-1) must not be below 0"},
      {{"--model", "ecloud", "--from", "0", "--to", "10", "--step", "0", "--format", "vsim"}, "--step must be above 0"},
      {{"--model", "ecloud", "--from", "0", "--to", "10", "--step", "-1", "--format", "vsim"}, "--step must be above 0"},
      {{"--model", "ecloud", "--from", "10", "--to", "10", "--step", "1", "--format", "vsim"}, "must be below --to"},
      {{"--model", "ecloud", "--from", "0", "--to", "1e7", "--step", "0.5", "--format", "vsim"},
       "more than 10000000 points"},
      {{"--model", "ecloud", "--format", "cst-vaughan", "--temperature", "2"}, "holds a Vaughan curve, not one of ecloud"},
      {{"--model", "furman-pivi", "--format", "spark3d-vaughan"}, "holds a Vaughan curve, not one of furman-pivi"},
      {{"--model", "vaughan", "--format", "cst-vaughan"}, "needs --temperature"},
      {{"--model", "vaughan", "--param", "sigma_max=0.9", "--format", "spark3d-vaughan"}, "no first crossover"},
      {{"--model", "ecloud", "--from", "0", "--to", "10", "--format", "vsim"}, "--from, --to and --step are required"},
      {{"--model", "ecloud", "--param", "R0", "--from", "0", "--to", "10", "--step", "1", "--format", "vsim"},
       "expected NAME=VALUE"},
  };
  for (const Case& c : cases) {
    // A new folder for each case, so a file left by one case cannot make the check for absence
    // fail in the next.
    TempDir dir;
    const std::string out = dir.In("out.txt");
    std::vector<std::string> args = c.args;
    args.insert(args.begin(), "export");
    args.insert(args.end(), {"--output", out});
    const auto r = RunCli(args);
    EXPECT_EQ(r.status, 2) << c.message << "\n" << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    // Counting line ends keeps the refusal to one line: a usage text printed after the message
    // would fail here even though the message itself is found.
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    EXPECT_FALSE(std::filesystem::exists(out)) << c.message;
  }
  // A refusal leaves a file that was there as it was.
  TempDir dir;
  // The refusal has to come before the output is opened for writing, since opening it could
  // already empty the old file.
  const std::string kept = dir.Write("kept.txt", "old\n");
  EXPECT_EQ(RunCli(Export({"--model", "ecloud", "--from", "0", "--to", "10", "--step", "0"}, "vsim", kept)).status, 2);
  EXPECT_EQ(dir.Read("kept.txt"), "old\n");
}

// A curve file the model makes, for fits that must find it again.
std::string ModelCurve(const TempDir& dir, models::ModelKind kind, const std::vector<double>& values) {
  std::string text;
  // Steps of 25 are exact in a double, so the loop meets 1500 itself and writes 57 points. Num
  // keeps all digits of the yield, so no rounding noise limits how closely a fit can return to the
  // model.
  for (double E = 100; E <= 1500; E += 25) text += Num(E) + "," + Num(models::Evaluate(kind, values, E).total) + "\n";
  return dir.Write("curve.csv", text);
}

TEST(FitModelCommand, RecoversTheCurvesItWasMadeFrom) {
  struct Case {
    models::ModelKind kind;
    // One value for each of the model's parameters, in the order of spec.params: the check below
    // pairs the two lists by index.
    std::vector<double> truth;
    std::vector<std::string> extra;
  };
  const std::vector<Case> cases = {
      {models::ModelKind::Vaughan, {1.9, 420, 20, 1}, {}},
      {models::ModelKind::Ecloud, {1.6, 330, 0.4}, {}},
      {models::ModelKind::Spark3dVaughan, {2.1, 380, 35}, {}},
      // Its default free set; the rest held at their true values.
      {models::ModelKind::FurmanPivi, {1.7, 300, 1.6, 0.5, 0.02, 0, 60.86, 1, 0.25, 0.041, 0.104}, {}},
  };
  for (const Case& c : cases) {
    TempDir dir;
    const models::ModelSpec& spec = models::Spec(c.kind);
    const std::string data = ModelCurve(dir, c.kind, c.truth);
    // Without --free the fit varies the model's default set and holds the rest, so the held values
    // must already be those of `truth`.
    std::vector<std::string> args = {"fit", "--data", data, "--model", std::string(spec.name), "--format", "json"};
    const auto r = RunCli(args);
    ASSERT_EQ(r.status, 0) << spec.name << ": " << r.err;
    const nlohmann::json j = nlohmann::json::parse(r.out);
    EXPECT_LT(j["rms"].get<double>(), 1e-6) << spec.name;
    for (size_t i = 0; i < spec.params.size(); ++i) {
      const double got = j["parameters"][std::string(spec.params[i].name)].get<double>();
      // The tolerance is relative above 1 and absolute below: 0.42 for an Emax of 420, but 0.001
      // for an R0 of 0.4. A purely relative one would leave no room at all for the parameter whose
      // true value is 0.
      EXPECT_NEAR(got, c.truth[i], 1e-3 * std::max(1.0, std::fabs(c.truth[i]))) << spec.name << " " << spec.params[i].name;
    }
    EXPECT_EQ(j["free"].size(), j["interval"].size());
    // The fit's JSON is what export takes: the same curve comes out.
    dir.Write("fit.json", r.out);
    // The same grid as in ModelCurve, so the two files have equally many points and can be
    // compared index by index.
    const auto e = RunCli({"export", "--fit-json", dir.In("fit.json"), "--from", "100", "--to", "1500", "--step", "25",
                           "--format", "cst-table", "--output", dir.In("back.txt")});
    ASSERT_EQ(e.status, 0) << e.err;
    const curves::MeasuredCurve back = curves::ReadCurveFile(dir.In("back.txt"));
    const curves::MeasuredCurve orig = curves::ReadCurveFile(data);
    ASSERT_EQ(back.yield.size(), orig.yield.size());
    // Wider than the limit on rms, because these yields come from the fitted parameters, which
    // match the true ones only closely.
    for (size_t k = 0; k < back.yield.size(); ++k) EXPECT_NEAR(back.yield[k], orig.yield[k], 1e-5) << spec.name;
  }
}

TEST(FitModelCommand, RefusesNamesTheModelDoesNotTake) {
  TempDir dir;
  const std::string data = ModelCurve(dir, models::ModelKind::Ecloud, {1.6, 330, 0.4});
  struct Case {
    std::vector<std::string> args;
    const char* message;
  };
  // The row with W and workfunction names no model and so goes to the theory. There W is Ef plus
  // the work function, so with Ef known either one fixes the other and they cannot both be free.
  const std::vector<Case> cases = {
      {{"--model", "ecloud", "--free", "delta_max,W"}, "unknown parameter 'W' of ecloud"},
      {{"--model", "ecloud", "--bounds", "R0=0.5:0.2"}, "the low end 0.5 must be below the high end 0.2"},
      {{"--model", "ecloud", "--free", "R0,R0"}, "named twice"},
      {{"--model", "ecloud", "--solid", "Cu"}, "has none"},
      {{"--model", "specified", "--solid", "Xe"}, "unknown solid 'Xe'"},
      {{"--free", "W,workfunction", "--backscatter", "constant"}, "not both"},
      {{"--model", "vaughan", "--backscatter", "constant"}, "goes with the theory"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {"fit", "--data", data};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const auto r = RunCli(args);
    EXPECT_EQ(r.status, 2) << c.message;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
  }
}

TEST(FitModelCommand, SolidHoldsTheFermiEnergyAndWorkFunction) {
  const std::filesystem::path cu = testing_support::CopperDir();
  if (cu.empty()) GTEST_SKIP() << "copper curves not found (ZELVOR_SHARED_DIR)";
  const auto r = RunCli({"fit", "--data", (cu / "cu_1_eroded.csv").string(), "--from", "250", "--solid", "Cu",
                         "--backscatter", "constant", "--format", "json"});
  ASSERT_EQ(r.status, 0) << r.err;
  const nlohmann::json j = nlohmann::json::parse(r.out);
  const auto& p = j["parameters"];
  EXPECT_EQ(p["Ef"].get<double>(), 7.0f);
  // W as the float the coefficient took, written as its shortest decimal.
  EXPECT_EQ(static_cast<float>(p["W"].get<double>()), static_cast<float>(7.0f + 4.65));
  EXPECT_EQ(j["free"], nlohmann::json({"phase", "Eo", "eta"}));
  EXPECT_EQ(j["held"], nlohmann::json({"Ef", "workfunction", "iterations"}));
  // W is in neither of the two lists above: it follows from Ef and the work function, both held
  // here.
  EXPECT_EQ(j["derived"], nlohmann::json({"W"}));
  ASSERT_TRUE(j.contains("true_share_at_Epmax"));
  EXPECT_GT(j["true_share_at_Epmax"].get<double>(), 0);
  EXPECT_LT(j["true_share_at_Epmax"].get<double>(), 1);
  // Freed, the work function keeps to 1..8 eV and is named in the output.
  const auto f = RunCli({"fit", "--data", (cu / "cu_1_eroded.csv").string(), "--from", "250", "--solid", "Cu",
                         "--free", "workfunction,phase,Eo", "--backscatter", "constant"});
  ASSERT_EQ(f.status, 0) << f.err;
  EXPECT_NE(f.out.find("  workfunction  "), std::string::npos) << f.out;
  const nlohmann::json fj = nlohmann::json::parse(
      RunCli({"fit", "--data", (cu / "cu_1_eroded.csv").string(), "--from", "250", "--solid", "Cu", "--free",
              "workfunction,phase,Eo", "--backscatter", "constant", "--format", "json"}).out);
  // The fit may end right at a bound, so the two checks leave 1e-6 of room on either side.
  const double wf = fj["parameters"]["workfunction"].get<double>();
  EXPECT_GE(wf, 1.0 - 1e-6);
  EXPECT_LE(wf, 8.0 + 1e-6);
  // W is the float Ef + the work function rounds to.
  EXPECT_EQ(static_cast<float>(fj["parameters"]["W"].get<double>()),
            static_cast<float>(static_cast<double>(static_cast<float>(fj["parameters"]["Ef"].get<double>())) + wf));
  // `j` is the first run, where the work function was not free. It is compared as a double,
  // because a given value is written back without passing through a float.
  EXPECT_EQ(j["parameters"]["workfunction"].get<double>(), 4.65);  // held: as given
}

// The derived quantities' intervals: the work function's (the parameter's
// own when it is fitted, none when held) and the curve's points', each
// holding its value, in the JSON and beside the values in the text.
TEST(FitModelCommand, DerivedIntervalsHoldTheirValuesInTheJsonAndTheText) {
  const std::filesystem::path cu = testing_support::CopperDir();
  if (cu.empty()) GTEST_SKIP() << "copper curves not found (ZELVOR_SHARED_DIR)";
  const std::string data = (cu / "cu_1_eroded.csv").string();
  const std::vector<std::string> args = {"fit", "--data", data, "--from", "250", "--to", "1000"};
  std::vector<std::string> json = args;
  json.insert(json.end(), {"--format", "json"});
  const auto r = RunCli(json);
  ASSERT_EQ(r.status, 0) << r.err;
  const nlohmann::json j = nlohmann::json::parse(r.out);
  const nlohmann::json& d = j["derived_interval"];
  const nlohmann::json& model = j["characteristics"]["model"];
  // Each name is the key in "derived_interval", paired with the value its interval must hold; the
  // values come from two different places in the JSON.
  const std::pair<const char*, double> held[] = {{"workfunction", j["parameters"]["workfunction"].get<double>()},
                                                 {"Epmax", model["Epmax"].get<double>()},
                                                 {"dmax", model["dmax"].get<double>()}};
  for (const auto& [name, value] : held) {
    ASSERT_TRUE(d[name].is_array()) << name;
    EXPECT_LT(d[name][0].get<double>(), value) << name;
    EXPECT_GT(d[name][1].get<double>(), value) << name;
    // Two false entries mean that both ends were found, so the strict checks above compare with
    // real limits on either side.
    EXPECT_EQ(j["derived_interval_one_sided"][name], nlohmann::json({false, false})) << name;
  }
  ASSERT_TRUE(model["E1"].is_null());  // the curve stays above 1 over 250..1000 eV
  // A quantity the curve does not have gets null for its interval and for its one-sided flags, not
  // a missing key or a pair of numbers.
  EXPECT_TRUE(d["E1"].is_null());
  EXPECT_TRUE(j["derived_interval_one_sided"]["E1"].is_null());
  const auto t = RunCli(args);
  ASSERT_EQ(t.status, 0) << t.err;
  EXPECT_NE(t.out.find("\n         interval: dmax "), std::string::npos) << t.out;
  const size_t wf = t.out.find("  workfunction  ");
  // Fatal, because substr below would throw for a position of npos.
  ASSERT_NE(wf, std::string::npos);
  const std::string line = t.out.substr(wf, t.out.find('\n', wf) - wf);
  EXPECT_NE(line.find(" (+"), std::string::npos) << line;
  // The three bytes are the UTF-8 minus sign, not a hyphen. The label tells that the work function
  // was worked out from the two fitted parameters.
  EXPECT_NE(line.find("(W \xE2\x88\x92 Ef)"), std::string::npos) << line;

  // Fitted, the work function's interval is its own; held, it has none.
  std::vector<std::string> solid = {"fit", "--data", data, "--from", "250", "--solid", "Cu", "--format", "json"};
  const nlohmann::json heldFit = nlohmann::json::parse(RunCli(solid).out);
  EXPECT_TRUE(heldFit["derived_interval"]["workfunction"].is_null());
  // Added to the same arguments, so the two runs differ only in what is free. The interval then
  // has to be the parameter's own, copied unchanged.
  solid.insert(solid.end(), {"--free", "workfunction,phase,Eo"});
  const nlohmann::json freed = nlohmann::json::parse(RunCli(solid).out);
  EXPECT_EQ(freed["derived_interval"]["workfunction"], freed["interval"]["workfunction"]);
  EXPECT_FALSE(freed["derived_interval"].contains("W"));
}

// Copper's W, Ef, phase and Eo: three combinations determined, one flat
// direction, said once in the text (a block and one warning, no pairwise
// lines) and in the JSON, and no linearised sigma quoted for the four.
TEST(FitModelCommand, CopperSaysOnceWhatTheDataDetermine) {
  const std::filesystem::path cu = testing_support::CopperDir();
  if (cu.empty()) GTEST_SKIP() << "copper curves not found (ZELVOR_SHARED_DIR)";
  const std::vector<std::string> args = {"fit", "--data", (cu / "cu_1_eroded.csv").string(), "--from", "250", "--to",
                                         "1000"};
  const auto t = RunCli(args);
  ASSERT_EQ(t.status, 0) << t.err;
  // Each part is looked for from the start of the output, so their order is not checked. The
  // direction is matched only up to "0.1", which leaves its further digits free; the JSON checks
  // below bound them.
  for (const char* part : {"\n  identifiability: 3 of 4 combinations determined (singular values ",
                           "\n    flat along dW:dEf:dphase:dEo = 0.1", "; within the interval threshold Eo moves \xE2\x88\x92",
                           "\n  warning: the data determine 3 of 4 combinations of W, Ef, phase, Eo; along "
                           "dW:dEf:dphase:dEo = 0.1",
                           "\n  the linearised sd does not hold for W, Ef, phase, Eo: quote their intervals\n"}) {
    EXPECT_NE(t.out.find(part), std::string::npos) << part << "\n" << t.out;
  }
  EXPECT_EQ(t.out.find("are correlated"), std::string::npos) << t.out;
  // The per-parameter remark about the sd must be absent because the last part above already says
  // it once for all four.
  EXPECT_EQ(t.out.find("(no interval; linearised sd"), std::string::npos) << t.out;

  std::vector<std::string> json = args;
  json.insert(json.end(), {"--format", "json"});
  const auto r = RunCli(json);
  ASSERT_EQ(r.status, 0) << r.err;
  const nlohmann::json j = nlohmann::json::parse(r.out);
  const auto& id = j["identifiability"];
  EXPECT_EQ(id["determined"], 3);
  EXPECT_EQ(id["of"], 4);
  ASSERT_EQ(id["singular_values"].size(), 4u);
  // The values run from largest to smallest. With 3 of 4 combinations determined, the one left
  // over is the single flat direction expected next.
  for (size_t k = 1; k < 4; ++k) EXPECT_GE(id["singular_values"][k - 1].get<double>(), id["singular_values"][k].get<double>());
  ASSERT_EQ(id["flat_directions"].size(), 1u);
  const auto& f = id["flat_directions"][0];
  EXPECT_EQ(f["lead"], "Eo");
  EXPECT_EQ(f["parameters"], nlohmann::json({"W", "Ef", "phase", "Eo"}));
  // About dW:dEf:dphase:dEo = 0.14:0.15:0.064:1, in the parameters' own units.
  EXPECT_EQ(f["steps"]["Eo"].get<double>(), 1.0);
  EXPECT_NEAR(f["steps"]["W"].get<double>(), 0.14, 0.02);
  EXPECT_NEAR(f["steps"]["Ef"].get<double>(), 0.15, 0.02);
  EXPECT_NEAR(f["steps"]["phase"].get<double>(), 0.065, 0.01);
  // The extent is Eo's profile interval less its value.
  const double Eo = j["parameters"]["Eo"].get<double>();
  EXPECT_NEAR(f["extent"]["lo"].get<double>(), j["interval"]["Eo"][0].get<double>() - Eo, 1e-4);
  EXPECT_NEAR(f["extent"]["hi"].get<double>(), j["interval"]["Eo"][1].get<double>() - Eo, 1e-4);
  for (const char* name : {"W", "Ef", "phase", "Eo"}) {
    EXPECT_EQ(j["uncertainty_kind"][name], "linearisation does not hold") << name;
  }
  size_t flat = 0;
  for (const auto& w : j["warnings"]) {
    const std::string line = w.get<std::string>();
    EXPECT_EQ(line.find("are correlated"), std::string::npos) << line;
    // Adds 1 when the warning starts with these words, so the final count fails both when the line
    // is missing and when it is repeated.
    flat += line.rfind("the data determine 3 of 4 combinations", 0) == 0;
  }
  EXPECT_EQ(flat, 1u);
}

TEST(CompareCommand, EveryModelSortedByAic) {
  const std::filesystem::path cu = testing_support::CopperDir();
  if (cu.empty()) GTEST_SKIP() << "copper curves not found (ZELVOR_SHARED_DIR)";
  const auto r = RunCli({"compare", "--data", (cu / "cu_1_eroded.csv").string(), "--from", "250", "--solid", "Cu",
                         "--format", "json"});
  ASSERT_EQ(r.status, 0) << r.err;
  const nlohmann::json j = nlohmann::json::parse(r.out);
  const auto& m = j["models"];
  // Seven rows because --solid Cu adds one of its own, "theory, Cu + constant"; without the option
  // there are six.
  ASSERT_EQ(m.size(), 7u);
  std::vector<std::string> labels;
  for (size_t k = 0; k < m.size(); ++k) {
    for (const char* field : {"model", "parameters", "interval", "rms", "reduced_chi2", "aic", "bic", "free", "held",
                              "characteristics", "E1_error_percent", "residual_sd_E1_to_Epmax", "warnings",
                              "residuals", "units", "converged", "starts", "evaluations", "range", "range_asked"}) {
      EXPECT_TRUE(m[k].contains(field)) << k << " " << field;
    }
    if (k > 0) {
      EXPECT_LE(m[k - 1]["aic"].get<double>(), m[k]["aic"].get<double>());
    }
    // AIC = n ln(S/n) + 2p, S = n rms^2, p = len(free).
    const double n = m[k]["points"].get<double>(), rms = m[k]["rms"].get<double>();
    // Since S / n is rms squared, n and rms are enough to work the value out again. For example 20
    // points, an rms of 0.1 and 3 free parameters give 20 * ln(0.01) + 6 = -86.1.
    EXPECT_NEAR(m[k]["aic"].get<double>(), n * std::log(rms * rms) + 2.0 * static_cast<double>(m[k]["free"].size()), 1e-6) << k;
    labels.push_back(m[k]["label"].get<std::string>());
  }
  // The order by AIC depends on the data, so the labels are sorted before they are compared. In
  // byte order capitals come first, and "theory +" comes before "theory," because a blank is
  // smaller than a comma.
  std::sort(labels.begin(), labels.end());
  EXPECT_EQ(labels, (std::vector<std::string>{"ECLOUD", "Furman-Pivi", "Vaughan", "theory + constant",
                                               "theory + ecloud-elastic", "theory + furman-pivi",
                                               "theory, Cu + constant"}));
  // The text says the same, best first.
  const auto t = RunCli({"compare", "--data", (cu / "cu_1_eroded.csv").string(), "--from", "250"});
  ASSERT_EQ(t.status, 0) << t.err;
  EXPECT_NE(t.out.find("sorted by AIC"), std::string::npos);
  EXPECT_NE(t.out.find("\n1. "), std::string::npos);
}

// compare's theory rows take the steps and the converged model asked for;
// the text opens with one table line per row, best first.
TEST(CompareCommand, StepsAndTheConvergedModelReachTheTheoryRows) {
  TempDir dir;
  std::string csv = "# energy, yield\n";
  // Energies 200, 240, ..., 1200, 26 points on a smooth hump near 500 eV, lifted by a constant
  // 0.1. The test needs no copper data and so is not skipped.
  for (int E = 200; E <= 1200; E += 40) {
    const double x = E / 500.0;
    csv += std::to_string(E) + "," + std::to_string(1.5 * x * std::exp(1 - x) + 0.1) + "\n";
  }
  const std::string data = dir.Write("c.csv", csv);
  for (const std::vector<std::string>& option : {std::vector<std::string>{"--iterations", "40"},
                                                 std::vector<std::string>{"--converged"}}) {
    std::vector<std::string> args = {"compare", "--data", data, "--starts", "1", "--format", "json"};
    args.insert(args.end(), option.begin(), option.end());
    const auto r = RunCli(args);
    ASSERT_EQ(r.status, 0) << r.err;
    const nlohmann::json j = nlohmann::json::parse(r.out);
    int theory = 0;
    for (const auto& m : j["models"]) {
      // FindModel gives null for a name outside the table of models, and here that marks a row as
      // the theory's. The rows of the other models are passed over, since the two options do not
      // concern them.
      if (models::FindModel(m["model"].get<std::string>()) != nullptr) continue;
      ++theory;
      if (option[0] == "--converged") {
        EXPECT_EQ(m["model"], "converged");
      } else {
        EXPECT_EQ(m["parameters"]["iterations"], 40);
      }
    }
    // Three theory rows, with the constant, ecloud-elastic and furman-pivi terms. Without this
    // count the loop would pass even if it had skipped all rows.
    EXPECT_EQ(theory, 3);
  }
  // One path: compare's row of the theory with a constant term is the fit
  // `fit --backscatter` makes, to the bit.
  {
    const auto c = RunCli({"compare", "--data", data, "--starts", "2", "--format", "json"});
    // --backscatter stands without a value here and still has to give the constant term. Data and
    // --starts equal those of the compare run, as the two results are compared exactly.
    const auto f = RunCli({"fit", "--data", data, "--starts", "2", "--backscatter", "--format", "json"});
    ASSERT_EQ(c.status, 0) << c.err;
    ASSERT_EQ(f.status, 0) << f.err;
    nlohmann::json fit = nlohmann::json::parse(f.out);
    // compare's rows carry no "source" of their own, so it is taken out before the two objects are
    // compared as wholes.
    fit.erase("source");
    bool found = false;
    const nlohmann::json all = nlohmann::json::parse(c.out);
    for (const auto& m : all["models"]) {
      if (m["label"] != "theory + constant") continue;
      found = true;
      EXPECT_EQ(m, fit);
    }
    // Guards the loop: if the label changed, no row would be compared and the test would otherwise
    // pass.
    EXPECT_TRUE(found);
  }
  const auto t = RunCli({"compare", "--data", data, "--starts", "1"});
  ASSERT_EQ(t.status, 0) << t.err;
  const size_t table = t.out.find("\n#   model");
  ASSERT_NE(table, std::string::npos) << t.out;
  // The searches start at the table's heading, so text above it cannot stand in for a row. The
  // detail blocks number their entries as "1. ", which tells them apart from the table's "1   ".
  EXPECT_NE(t.out.find("\n1   ", table), std::string::npos);
  EXPECT_NE(t.out.find("\n6   ", table), std::string::npos);  // six rows without --solid
  EXPECT_LT(t.out.find("\n6   ", table), t.out.find("\n1. "));  // the table before the details
  // Zero steps and the solid Ni are refused with 2, the status bad arguments get in the tests
  // above.
  EXPECT_EQ(RunCli({"compare", "--data", data, "--iterations", "0"}).status, 2);
  EXPECT_EQ(RunCli({"compare", "--data", data, "--solid", "Ni"}).status, 2);
}

}  // namespace
}  // namespace zelvor
