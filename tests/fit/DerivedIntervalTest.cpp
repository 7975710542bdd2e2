// Profile intervals of quantities derived from the fitted parameters: against
// the closed form of a straight line, at a bound, where the quantity ceases
// to exist, and on a measured copper curve; and the smooth curve points the
// profiles of Epmax, dmax and E1 run on.
#include "fit/DerivedInterval.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "curves/MeasuredCurve.h"
#include "fit/ModelFit.h"

namespace zelvor::fit {
namespace {

// y = a + b x through scattered points: linear, so the profile of any linear
// g = v . (a, b) is the parabola S_min + (g - g^)^2 / (v' (J'J)^-1 v), and
// its interval at level L is g^ +- sqrt(L v' (J'J)^-1 v), weighted or not.
struct Line {
  std::vector<double> x = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
  std::vector<double> y = {1.3, 2.8, 5.4, 6.6, 9.3, 10.8, 13.1, 15.2, 16.7, 19.4};
  double sigma = 0;  // 0: unweighted

  EngineProblem Problem(double bLo = -10, double bHi = 10) const {
    EngineProblem pr;
    pr.params = {{"a", -10, 10, 0}, {"b", bLo, bHi, std::clamp(0.0, bLo, bHi)}};
    pr.residuals = x.size();
    if (sigma > 0) pr.sigma.assign(x.size(), sigma);
    pr.residual = [this](const double* p, double* r) {
      for (size_t i = 0; i < x.size(); ++i) r[i] = p[0] + p[1] * x[i] - y[i];
      return true;
    };
    return pr;
  }

  // v' (J'J)^-1 v with the weights.
  double Spread(double va, double vb) const {
    const double w = sigma > 0 ? 1 / (sigma * sigma) : 1.0;
    double n = 0, sx = 0, sxx = 0;
    for (double xi : x) {
      n += w;
      sx += w * xi;
      sxx += w * xi * xi;
    }
    const double d = n * sxx - sx * sx;
    return (va * va * sxx - 2 * va * vb * sx + vb * vb * n) / d;
  }
};

double LevelOf(const EngineResult& r, const EngineProblem& pr) {
  return pr.sigma.empty() ? r.cost / (r.points - r.freeCount) : 1.0;
}

TEST(DerivedInterval, LinearQuantitiesOfALineMatchTheClosedForm) {
  // The intercept at x0, the slope alone, and e^(a + b x0), whose profile is
  // that of a + b x0 read through the exponential (a profile does not
  // depend on how its quantity is written).
  struct Case {
    const char* name;
    double x0;
    bool exponential;
    double levelTimes;  // of the engine's step: 4 is the two-sigma interval
  };
  const Case cases[] = {{"intercept at 4.5", 4.5, false, 1},
                        {"intercept at -3, off the data", -3, false, 1},
                        {"two sigma", 2, false, 4},
                        {"exponential", 4.5, true, 1}};
  for (const double sigma : {0.0, 0.3}) {
    Line line;
    line.sigma = sigma;
    const EngineProblem pr = line.Problem();
    const std::optional<EngineResult> fit = Solve(pr, {});
    ASSERT_TRUE(fit);
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (sigma > 0 ? ", weighted" : ", unweighted"));
      const double x0 = c.x0;
      const bool ex = c.exponential;
      const DerivedFunction g = [x0, ex](const double* p) -> std::optional<double> {
        const double v = p[0] + p[1] * x0;
        return ex ? std::exp(v) : v;
      };
      const double level = c.levelTimes * LevelOf(*fit, pr);
      const Interval in = DerivedInterval(pr, *fit, g, level, {});
      ASSERT_TRUE(in.found);
      EXPECT_FALSE(in.loAtBound || in.hiAtBound);
      const double centre = fit->x[0] + fit->x[1] * x0, half = std::sqrt(level * line.Spread(1, x0));
      const double lo = ex ? std::exp(centre - half) : centre - half, hi = ex ? std::exp(centre + half) : centre + half;
      // The crossing is resolved to 1 % of sqrt(level) in sqrt(S - S_min).
      EXPECT_NEAR(in.lo, lo, 0.012 * (hi - lo) / 2);
      EXPECT_NEAR(in.hi, hi, 0.012 * (hi - lo) / 2);
    }
  }
}

TEST(DerivedInterval, AnEndStoppedByABoundOrByTheQuantitysEdgeIsOneSided) {
  Line line;
  const EngineProblem free = line.Problem();
  const std::optional<EngineResult> fit = Solve(free, {});
  ASSERT_TRUE(fit);
  const double level = LevelOf(*fit, free), b = fit->x[1], half = std::sqrt(level * line.Spread(0, 1));
  const DerivedFunction slope = [](const double* p) -> std::optional<double> { return p[1]; };

  {
    SCOPED_TRACE("a bound on b half an interval below the fit");
    const EngineProblem pr = line.Problem(b - 0.5 * half, 10);
    const std::optional<EngineResult> bounded = Solve(pr, {});
    ASSERT_TRUE(bounded);
    const Interval in = DerivedInterval(pr, *bounded, slope, level, {});
    ASSERT_TRUE(in.found);
    EXPECT_TRUE(in.loAtBound);
    EXPECT_FALSE(in.hiAtBound);
    EXPECT_NEAR(in.lo, b - 0.5 * half, 1e-3 * half);
    EXPECT_NEAR(in.hi, b + half, 0.012 * half);
  }
  {
    SCOPED_TRACE("the slope has no value below b - half / 2");
    const double edge = b - 0.5 * half;
    const DerivedFunction partial = [edge](const double* p) -> std::optional<double> {
      if (p[1] < edge) return std::nullopt;
      return p[1];
    };
    const Interval in = DerivedInterval(free, *fit, partial, level, {});
    ASSERT_TRUE(in.found);
    EXPECT_TRUE(in.loAtBound);
    EXPECT_FALSE(in.hiAtBound);
    EXPECT_NEAR(in.lo, edge, 0.01 * half);
    EXPECT_NEAR(in.hi, b + half, 0.012 * half);
  }
  {
    SCOPED_TRACE("no value at the fit itself");
    const Interval in =
        DerivedInterval(free, *fit, [](const double*) -> std::optional<double> { return std::nullopt; }, level, {});
    EXPECT_FALSE(in.found);
    EXPECT_EQ(in.reason, IntervalReason::ModelFails);
  }
  {
    SCOPED_TRACE("a quantity the parameters do not move");
    const Interval in =
        DerivedInterval(free, *fit, [](const double*) -> std::optional<double> { return 2.0; }, level, {});
    EXPECT_FALSE(in.found);
  }
}

TEST(DerivedInterval, SeveralAtOnceAreEachOnItsOwnWhateverTheThreads) {
  Line line;
  const EngineProblem pr = line.Problem();
  const std::optional<EngineResult> fit = Solve(pr, {});
  ASSERT_TRUE(fit);
  const std::vector<DerivedFunction> g = {[](const double* p) -> std::optional<double> { return p[0] + 2 * p[1]; },
                                          [](const double* p) -> std::optional<double> { return p[1] - p[0]; }};
  const double level = LevelOf(*fit, pr);
  EngineOptions one;
  one.threads = 1;
  const std::vector<Interval> together = DerivedIntervals(pr, *fit, {{g[0], {}}, {g[1], {}}}, level, {});
  ASSERT_EQ(together.size(), 2u);
  for (size_t k = 0; k < g.size(); ++k) {
    const Interval alone = DerivedInterval(pr, *fit, g[k], level, one);
    EXPECT_EQ(alone.lo, together[k].lo);
    EXPECT_EQ(alone.hi, together[k].hi);
  }
}

// y = top - ((E - at) / width)^2: its peak and its crossings are known.
CurveFunction Parabola(double top, double at, double width) {
  return [=](std::span<const double> E, double* y) {
    for (size_t i = 0; i < E.size(); ++i) y[i] = top - std::pow((E[i] - at) / width, 2);
    return true;
  };
}

TEST(CurvePoints, PeakAndCrossingAreFoundAndMoveSmoothlyWithTheCurve) {
  const std::optional<CurvePeak> peak = PeakNear(Parabola(2, 500, 300), 100, 1000, 430);
  ASSERT_TRUE(peak);
  EXPECT_NEAR(peak->E, 500, 1e-9);
  EXPECT_NEAR(peak->value, 2, 1e-12);
  const std::optional<double> E1 = CrossingNear(Parabola(2, 500, 300), 100, 1000, 260);
  ASSERT_TRUE(E1);
  EXPECT_NEAR(*E1, 200, 1e-9);
  // A shift far below a bracketing search's tolerance moves both by as much:
  // the difference quotients the profiles' descents take are the true ones.
  const double d = 1e-6;
  EXPECT_NEAR((PeakNear(Parabola(2, 500 + d, 300), 100, 1000, 430)->E - peak->E) / d, 1, 1e-3);
  EXPECT_NEAR((*CrossingNear(Parabola(2, 500 + d, 300), 100, 1000, 260) - *E1) / d, 1, 1e-3);
  // None where the curve leaves the range or does not rise there.
  EXPECT_FALSE(PeakNear(Parabola(2, 1200, 300), 100, 1000, 900));
  EXPECT_FALSE(CrossingNear(Parabola(2, 500, 300), 100, 1000, 790));
  EXPECT_FALSE(CrossingNear(Parabola(0.5, 500, 300), 100, 1000, 300));
}

std::filesystem::path Curve(const char* name) {
  const char* shared = std::getenv("ZELVOR_SHARED_DIR");
  if (shared == nullptr) return {};
  return std::filesystem::path(shared) / "testdata" / "sey" / (std::string(name) + ".csv");
}

const Interval* Derived(const ModelFitResult& r, const std::string& name) {
  for (const NamedInterval& d : r.derivedIntervals)
    if (d.name == name) return &d.interval;
  return nullptr;
}

const Interval* OwnInterval(const ModelFitResult& r, const std::string& name) {
  for (size_t k = 0; k < r.free.size(); ++k)
    if (r.free[k] == name && k < r.engine.interval.size()) return &r.engine.interval[k];
  return nullptr;
}

// Vaughan's curve peaks at Emax with the value sigma_max whatever its other
// parameters: the profiles of its Epmax and dmax are those of the two
// parameters, found on another path.
TEST(DerivedInterval, CopperVaughanPeakIsThatOfItsParameters) {
  const std::filesystem::path path = Curve("cu_1_eroded");
  if (path.empty() || !std::filesystem::exists(path)) GTEST_SKIP() << "no shared test data";
  const curves::MeasuredCurve data = curves::ReadCurveFile(path.string());
  ModelFitRequest request;
  request.model = "vaughan";
  const std::optional<ModelFitResult> r = FitNamedModel(data, request);
  ASSERT_TRUE(r && r->characteristics);
  EXPECT_EQ(Derived(*r, "workfunction"), nullptr);  // a reference model has none
  for (const auto& [quantity, parameter] : {std::pair<const char*, const char*>{"Epmax", "Emax"}, {"dmax", "sigma_max"}}) {
    SCOPED_TRACE(quantity);
    const Interval* in = Derived(*r, quantity);
    const Interval* own = OwnInterval(*r, parameter);
    ASSERT_TRUE(in && own && own->found);
    ASSERT_TRUE(in->found);
    const double value = std::string(quantity) == "Epmax" ? r->characteristics->Epmax : r->characteristics->dmax;
    EXPECT_LT(in->lo, value);
    EXPECT_GT(in->hi, value);
    const double width = own->hi - own->lo;
    EXPECT_NEAR(in->lo, own->lo, 0.02 * width);
    EXPECT_NEAR(in->hi, own->hi, 0.02 * width);
  }
  const Interval* E1 = Derived(*r, "E1");
  ASSERT_TRUE(E1 && r->characteristics->E1);
  ASSERT_TRUE(E1->found);
  EXPECT_LT(E1->lo, *r->characteristics->E1);
  EXPECT_GT(E1->hi, *r->characteristics->E1);
}

}  // namespace
}  // namespace zelvor::fit
