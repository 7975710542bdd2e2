// One fit over several incidence angles: the reference models' joint fits
// give back the angle law they were made with, the theory is fitted at each
// angle alone, and on copper the joint Vaughan fit is no worse than an
// independent search of the same law over the same points.
#include <ceres/ceres.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "fit/AngleFit.h"
#include "models/AngleLaw.h"
#include "models/ModelSet.h"
#include "models/Yield.h"

namespace zelvor::fit {
namespace {

// The model's curves at four angles, with a small deterministic noise.
std::vector<AngleCurve> Synthetic(models::ModelKind kind, const std::vector<double>& values,
                                  const std::vector<double>& law, double noise = 2e-3) {
  std::vector<AngleCurve> out;
  for (const int a : {0, 20, 40, 60}) {
    AngleCurve c{a, {}};
    // The angle enters only here: the law turns the model's values into those at this angle, and
    // Evaluate then takes no angle. An empty law goes through the same call.
    const std::vector<double> v = models::ValuesAtAngle(kind, values, law, models::DegreesToRadians(a));
    // Steps of 20 eV from 20 to 1500 give 75 points an angle, so 300 over the four angles.
    for (double E = 20; E <= 1500; E += 20) {
      c.curve.energy.push_back(E);
      // The size is read after the push, so the first point has phase 1.7 + a. Adding the angle
      // gives each curve its own pattern, and the wiggle never exceeds noise in size.
      const double wiggle = noise * std::sin(1.7 * static_cast<double>(c.curve.energy.size()) + a);
      c.curve.yield.push_back(models::Evaluate(kind, v, E).total + wiggle);
      c.curve.line.push_back(static_cast<int>(c.curve.line.size()) + 1);
    }
    out.push_back(std::move(c));
  }
  return out;
}

// A missing name is recorded as a failure and gives NAN, which also fails the comparisons made
// with the returned value.
double Value(const ModelFitResult& r, const std::string& name) {
  for (const auto& [n, v] : r.parameters)
    if (n == name) return v;
  ADD_FAILURE() << "no parameter " << name;
  return NAN;
}

TEST(AngleFit, JointFitsGiveBackTheirAngleLaw) {
  // Key and value name the check for each row. Vaughan's ks is the last of its values, while t1 is
  // the first entry of the Furman-Pivi law, so 1.1 must come back from how the curves change with
  // angle.
  const struct {
    const char* model;
    std::vector<double> truth, law;
    std::vector<std::string> free;
    const char* key;  // the parameter only the angles fix
    double value;
  } rows[] = {
      {"vaughan", {2.2, 350.0, 14.0, 2.5}, {}, {}, "ks", 2.5},
      {"ecloud", {1.9, 280.0, 0.5}, {}, {}, "delta_max", 1.9},
      {"furman-pivi",
       {1.9, 280.0, 1.54, 0.496, 0.02, 0.0, 60.86, 1.0, 0.2, 0.041, 0.104},
       {1.1, 0.8, 0.7, 1.0, 0.26, 2.0, 0.26, 2.0},
       {"delta_ts_hat", "E_ts_hat", "s", "t1"},
       "t1",
       1.1},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.model);
    const models::ModelSpec* spec = models::FindModel(row.model);
    ModelFitRequest q;
    q.model = row.model;
    q.free = row.free;
    q.engine.starts = 8;
    const std::optional<ModelFitResult> r = FitAngles(Synthetic(spec->kind, row.truth, row.law), q);
    ASSERT_TRUE(r);
    EXPECT_TRUE(r->engine.converged);
    // The tolerance is 2 % of the true value: for ks = 2.5 the fit may end between 2.45 and 2.55.
    EXPECT_NEAR(Value(*r, row.key), row.value, 0.02 * row.value);
    // The true parameters already leave residuals no larger than the 2e-3 wiggle, so a fit that
    // reached the minimum has to stay below that too.
    EXPECT_LT(r->engine.rms, 2e-3);
    ASSERT_EQ(r->perAngle.size(), 4u);
    int points = 0;
    for (const AngleFitPart& p : r->perAngle) {
      points += p.points;
      EXPECT_EQ(p.residuals.size(), static_cast<size_t>(p.points));
      // Both are dereferenced below, so the test must stop here if either is absent.
      ASSERT_TRUE(p.characteristics && p.data);
      // Within two of the data's 20 eV steps of the sampled peak.
      EXPECT_NEAR(p.characteristics->Epmax, p.data->Epmax, 40.0) << p.angle;
      EXPECT_NEAR(p.characteristics->dmax, p.data->dmax, 0.01) << p.angle;
    }
    // AIC and BIC over every point of every angle.
    EXPECT_EQ(r->engine.points, points);
    EXPECT_EQ(r->residuals.size(), static_cast<size_t>(points));
    // The peak at 60 degrees lies higher than at normal incidence, as the law says.
    EXPECT_GT(r->perAngle[3].characteristics->dmax, r->perAngle[0].characteristics->dmax);
  }
}

TEST(AngleFit, Refusals) {
  // These curves are sound input, so a refusal below comes from the request and not from the data.
  const std::vector<AngleCurve> curves =
      Synthetic(models::ModelKind::Vaughan, {2.0, 300.0, 12.5, 1.0}, {});
  const struct {
    const char* model;
    std::vector<std::string> free;
    models::Backscatter backscatter;
    const char* says;
  } rows[] = {
      {"spark3d-vaughan", {}, models::Backscatter::None, "has no angle law"},
      {"vaughan", {"t1"}, models::Backscatter::None, "unknown parameter 't1'"},
      {"vaughan", {}, models::Backscatter::Constant, "--backscatter goes with the theory"},
      {"ecloud", {"delta_max", "delta_max"}, models::Backscatter::None, "named twice"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.says);
    ModelFitRequest q;
    q.model = row.model;
    q.free = row.free;
    q.backscatter = row.backscatter;
    try {
      FitAngles(curves, q);
      ADD_FAILURE() << "not refused";
    } catch (const ModelFitError& e) {
      // Only the quoted part has to appear, so the words around it may change. An exception of
      // another type is not caught here and fails the test.
      EXPECT_NE(std::string(e.what()).find(row.says), std::string::npos) << e.what();
    }
  }
  // "all" parses to an empty list, so an empty result stands for no selection and not for a failed
  // parse.
  EXPECT_TRUE(ParseAngles("all").empty());
  EXPECT_EQ(ParseAngles("0,20,60"), (std::vector<int>{0, 20, 60}));
  for (const char* bad : {"0,0", "91", "-5", "20.5", "0,,20", "x"}) {
    EXPECT_THROW(ParseAngles(bad), ModelFitError) << bad;
  }
}

std::filesystem::path Copper(const char* name) {
  const char* shared = std::getenv("ZELVOR_SHARED_DIR");
  // A path must not be built from a null pointer. The empty path returned instead tells the
  // callers to skip.
  if (shared == nullptr) return {};
  return std::filesystem::path(shared) / "testdata" / "sey" / (std::string(name) + ".csv");
}

std::vector<AngleCurve> CopperAngles(const std::filesystem::path& path) {
  const curves::MeasuredCurve first = curves::ReadCurveFile(path.string());
  return ReadAngleCurves(path.string(), first, {}, {});
}

// The same law over the same points, searched without the engine: a dense
// scan over ks, and at each ks sigma_max, Emax and E0 by Ceres within their
// default bounds, from the last ks's answer and from the defaults.
struct VaughanAtAngles {
  // Borrowed, not owned: the curves must outlive the Ceres problem that holds this functor.
  const std::vector<AngleCurve>* curves;
  double ks;
  // The single parameter block holds sigma_max, Emax and E0 in that order; ks is fixed for the
  // whole solve.
  bool operator()(const double* const* p, double* r) const {
    const double* x = p[0];
    size_t at = 0;
    for (const AngleCurve& c : *curves) {
      const double theta = models::DegreesToRadians(c.angle);
      for (size_t i = 0; i < c.curve.energy.size(); ++i) {
        // This test must match the count of n in IndependentBestRms. If they differed, r would be
        // written past its end or left partly unset.
        if (!(c.curve.energy[i] > 0)) continue;
        r[at++] = models::VaughanYield({x[0], x[1], x[2], ks}, c.curve.energy[i], theta) - c.curve.yield[i];
      }
    }
    return true;
  }
};

double IndependentBestRms(const std::vector<AngleCurve>& curves) {
  int n = 0;
  for (const AngleCurve& c : curves)
    n += static_cast<int>(std::count_if(c.curve.energy.begin(), c.curve.energy.end(), [](double e) { return e > 0; }));
  const models::ModelSpec& spec = models::Spec(models::ModelKind::Vaughan);
  double best = INFINITY;
  std::vector<double> warm{spec.params[0].value, spec.params[1].value, spec.params[2].value};
  // Both ends are included, so 401 values of ks are tried, with k = 200 at the middle of the
  // range.
  for (int k = 0; k <= 400; ++k) {
    const double ks = spec.params[3].lo + (spec.params[3].hi - spec.params[3].lo) * k / 400.0;
    // Reset at each ks, so that the warm start follows the neighbouring answer even where it is
    // not the best overall.
    double scanBest = INFINITY;
    std::vector<double> scanX;
    for (const std::vector<double>& start :
         {warm, std::vector<double>{spec.params[0].value, spec.params[1].value, spec.params[2].value}}) {
      std::vector<double> x = start;
      ceres::Problem problem;
      // The problem takes ownership of the cost function, and that of the functor, so neither is
      // deleted here. The block size and residual count must be set before the block is added.
      auto* cost = new ceres::DynamicNumericDiffCostFunction<VaughanAtAngles>(new VaughanAtAngles{&curves, ks});
      cost->AddParameterBlock(3);
      cost->SetNumResiduals(n);
      problem.AddResidualBlock(cost, nullptr, x.data());
      for (int j = 0; j < 3; ++j) {
        problem.SetParameterLowerBound(x.data(), j, spec.params[j].lo);
        problem.SetParameterUpperBound(x.data(), j, spec.params[j].hi);
      }
      ceres::Solver::Options o;
      o.max_num_iterations = 200;
      o.function_tolerance = 1e-14;
      o.parameter_tolerance = 1e-12;
      ceres::Solver::Summary s;
      ceres::Solve(o, &problem, &s);
      // Ceres reports half the sum of squares, hence the factor 2: a cost of 0.02 over 4 points
      // gives sqrt(0.04 / 4) = 0.1.
      const double rms = std::sqrt(2.0 * s.final_cost / n);
      // Box bounds cannot express Emax above E0, so answers that break it are dropped. If both
      // starts fail, scanBest stays infinite and neither best nor warm changes.
      if (x[1] > x[2] && rms < scanBest) {
        scanBest = rms;
        scanX = x;
      }
    }
    if (!scanX.empty()) warm = scanX;
    best = std::min(best, scanBest);
  }
  return best;
}

TEST(AngleFit, CopperJointVaughanIsNoWorseThanAnIndependentSearch) {
  const std::filesystem::path path = Copper("cu_1_eroded");
  if (path.empty() || !std::filesystem::exists(path)) GTEST_SKIP() << "copper curves not found (ZELVOR_SHARED_DIR)";
  const std::vector<AngleCurve> curves = CopperAngles(path);
  ASSERT_EQ(curves.size(), 4u);
  EXPECT_EQ(curves[3].angle, 60);
  ModelFitRequest q;
  q.model = "vaughan";
  const std::optional<ModelFitResult> r = FitAngles(curves, q);
  ASSERT_TRUE(r);
  EXPECT_TRUE(r->engine.converged);
  ASSERT_EQ(r->free, (std::vector<std::string>{"sigma_max", "Emax", "E0", "ks"}));
  // Index 3 is ks only because the order of the free list was asserted just above.
  const Interval& ks = r->engine.interval[3];
  EXPECT_TRUE(ks.found);
  EXPECT_LT(ks.lo, Value(*r, "ks"));
  EXPECT_GT(ks.hi, Value(*r, "ks"));
  EXPECT_FALSE(ks.loAtBound || ks.hiAtBound);
  const double independent = IndependentBestRms(curves);
  RecordProperty("joint_rms", testing::PrintToString(r->engine.rms));
  RecordProperty("independent_rms", testing::PrintToString(independent));
  // One-sided on purpose: the scan sees ks only at grid points, so the engine may end lower. The
  // 1e-9 allows for rounding.
  EXPECT_LE(r->engine.rms, independent * (1 + 1e-9));
  // Each angle alone fits at least as well as the joint law does there.
  for (size_t k = 0; k < curves.size(); ++k) {
    ModelFitRequest one = q;
    // ks is left out because a single angle holds no change with angle that could fix it.
    one.free = {"sigma_max", "Emax", "E0"};
    const std::optional<ModelFitResult> alone = FitNamedModel(curves[k].curve, one);
    ASSERT_TRUE(alone);
    EXPECT_LE(alone->engine.rms, r->perAngle[k].rms * (1 + 1e-9)) << curves[k].angle;
  }
}

TEST(AngleFit, TheTheoryIsFittedAtEachAngleAlone) {
  const std::filesystem::path path = Copper("cu_1_eroded");
  if (path.empty() || !std::filesystem::exists(path)) GTEST_SKIP() << "copper curves not found (ZELVOR_SHARED_DIR)";
  std::vector<AngleCurve> curves = CopperAngles(path);
  // The end of the range is exclusive, so indexes 1 and 2 go.
  curves.erase(curves.begin() + 1, curves.begin() + 3);  // 0 and 60 degrees
  ModelFitRequest q;
  q.from = 250;
  q.to = 1000;
  q.engine.starts = 4;
  const std::optional<ModelFitResult> r = FitAngles(curves, q);
  ASSERT_TRUE(r);
  ASSERT_EQ(r->perAngle.size(), 2u);
  double ss = 0;
  int n = 0;
  for (size_t k = 0; k < curves.size(); ++k) {
    // The same request on the same curve, which is why the parameters and rms are compared for
    // exact equality.
    const std::optional<ModelFitResult> alone = FitNamedModel(curves[k].curve, q);
    ASSERT_TRUE(alone);
    const AngleFitPart& p = r->perAngle[k];
    EXPECT_EQ(p.parameters, alone->parameters);
    EXPECT_EQ(p.free, alone->free);
    ASSERT_EQ(p.interval.size(), alone->free.size());
    EXPECT_EQ(p.rms, alone->engine.rms);
    // Squared rms times points restores each sum of squares, so larger sets weigh more. With rms
    // 0.1 over 10 points and 0.2 over 30, the whole is sqrt(1.3 / 40) = 0.18, not the mean 0.15.
    ss += alone->engine.rms * alone->engine.rms * alone->engine.points;
    n += alone->engine.points;
  }
  EXPECT_TRUE(r->parameters.empty()) << "no one parameter set stands for every angle";
  EXPECT_EQ(r->engine.points, n);
  EXPECT_NEAR(r->engine.rms, std::sqrt(ss / n), 1e-15);
  // The free count adds up over the separate fits: two angles with four parameters each.
  EXPECT_EQ(r->engine.freeCount, 8);
}

}  // namespace
}  // namespace zelvor::fit
