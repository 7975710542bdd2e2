// The levels of the non-regular intervals, checked by simulation: the
// Feldman-Cousins level against drawn normals, and the intervals of a
// parameter on its bound and of one along a flat direction's fold against
// seeded replicas of small linear fits, whose Feldman-Cousins sets are
// also had in closed form.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "fit/Engine.h"
#include "fit/EngineParts.h"

namespace zelvor::fit {
namespace {

constexpr double kLevel = 0.6827;
// Coverage is held to kLevel within this many binomial standard errors.
constexpr double kSpread = 3.5;
// A replica whose closed-form ratio lies this close (in interval steps) to
// its level is not compared one by one: the profile's own resolution.
constexpr double kNearLevel = 0.05;

double Se(int n) { return std::sqrt(kLevel * (1 - kLevel) / n); }

// v lies in the interval, in one of its pieces when it has two.
bool Holds(const Interval& in, double v) {
  if (!in.found) return false;
  if (in.pieces.empty()) return in.lo <= v && v <= in.hi;
  for (const auto& [lo, hi] : in.pieces) {
    if (lo <= v && v <= hi) return true;
  }
  return false;
}

// The Feldman-Cousins set of a linear coefficient bounded below by 0 (and
// above by `top`) at `truth`: the likelihood ratio there, in interval steps,
// and its level. `estimate` is the unbounded least-squares value,
// `curvature` the profile's in interval steps (|column|^2 over the step).
// The level is BoundedLevel's, which the draws above check.
struct ClosedForm {
  double ratio = 0, level = 1;
  ClosedForm(double truth, double estimate, double top, double curvature) {
    const double fit = std::clamp(estimate, 0.0, top);
    ratio = curvature * ((truth - estimate) * (truth - estimate) - (fit - estimate) * (fit - estimate));
    level = detail::BoundedLevel(truth * std::sqrt(curvature));
  }
  bool Holds() const { return ratio <= level; }
};

// Replicas' outcomes: the engine's, and the closed-form set's where the
// engine claims that construction.
struct Tally {
  int replicas = 0, held = 0, fc = 0;
  int compared = 0, disagree = 0;  // where the engine claims it
  int disagreeElse = 0;            // and where it does not
  int overWilks = 0;               // held, though above even Wilks' level
  void Add(bool engine, const ClosedForm& closed, bool claims) {
    ++replicas;
    held += engine;
    fc += closed.Holds();
    overWilks += engine && closed.ratio > 1 + kNearLevel;
    if (std::abs(closed.ratio - closed.level) < kNearLevel) return;
    if (!claims) {
      disagreeElse += engine != closed.Holds();
      return;
    }
    ++compared;
    disagree += engine != closed.Holds();
  }
  double Share() const { return static_cast<double>(held) / replicas; }
  double FcShare() const { return static_cast<double>(fc) / replicas; }
};

TEST(Fold, BoundedLevelCoversItsShareOfDrawnBoundedMeans) {
  constexpr int kDraws = 200000;
  const double ds[] = {0.0, 0.3, 0.6, 1.0, 2.0, 5.0};
  for (size_t row = 0; row < std::size(ds); ++row) {
    const double d = ds[row];
    SCOPED_TRACE(d);
    const double c = detail::BoundedLevel(d);
    std::mt19937_64 gen(1000 + row);
    std::normal_distribution<double> normal(d, 1.0);
    int in = 0;
    for (int k = 0; k < kDraws; ++k) {
      const double x = normal(gen);
      const double mu = std::max(x, 0.0);
      if ((x - d) * (x - d) - (x - mu) * (x - mu) <= c) ++in;
    }
    const double share = static_cast<double>(in) / kDraws;
    std::printf("BoundedLevel(%g) = %.4f covers %.4f of %d draws\n", d, c, share, kDraws);
    EXPECT_NEAR(share, kLevel, kSpread * Se(kDraws)) << "level " << c;
  }
  // At the bound: the 68.27 % point of 1/2 chi^2_0 + 1/2 chi^2_1.
  EXPECT_NEAR(detail::BoundedLevel(0), 0.2260, 1e-3);
}

// y = 1 + b x + noise over 30 points, the slope b bounded below by 0.
struct BoundRow {
  double trueB;  // in the slope's sigma
  bool weighted;
};

TEST(Fold, IntervalOfASlopeNearItsBoundCoversItsLevel) {
  constexpr int kN = 30, kReplicas = 800;
  constexpr double kNoise = 0.1, kTop = 10;
  std::vector<double> x(kN);
  double sxx = 0, mean = 0;
  for (int i = 0; i < kN; ++i) mean += (x[i] = static_cast<double>(i) / (kN - 1)) / kN;
  for (int i = 0; i < kN; ++i) sxx += (x[i] - mean) * (x[i] - mean);
  const double sigmaB = kNoise / std::sqrt(sxx);
  const BoundRow rows[] = {{0, false}, {0, true}, {0.5, false}, {3, false}};
  for (size_t r = 0; r < std::size(rows); ++r) {
    const BoundRow row = rows[r];
    SCOPED_TRACE("true slope " + std::to_string(row.trueB) + " sigma, " + (row.weighted ? "weighted" : "unweighted"));
    const double b = row.trueB * sigmaB;
    std::mt19937_64 gen(77 + r);
    std::normal_distribution<double> noise(0, kNoise);
    Tally tally;
    int onBound = 0;
    for (int k = 0; k < kReplicas; ++k) {
      std::vector<double> y(kN);
      for (int i = 0; i < kN; ++i) y[i] = 1.0 + b * x[i] + noise(gen);
      EngineProblem pr;
      pr.params = {{"a", -10, 10, 0}, {"b", 0, kTop, 1}};
      pr.residuals = kN;
      if (row.weighted) pr.sigma.assign(kN, kNoise);
      pr.residual = [&](const double* p, double* res) {
        for (int i = 0; i < kN; ++i) res[i] = p[0] + p[1] * x[i] - y[i];
        return true;
      };
      pr.jacobian = [&](const double* p, double* res, double* J) {
        for (int i = 0; i < kN; ++i) {
          res[i] = p[0] + p[1] * x[i] - y[i];
          J[2 * i] = 1;
          J[2 * i + 1] = x[i];
        }
        return true;
      };
      EngineOptions o;
      o.starts = 2;
      o.threads = 1;
      const std::optional<EngineResult> res = Solve(pr, o);
      ASSERT_TRUE(res);
      onBound += !res->atBound.empty();
      // Closed form: the slope's unbounded estimate and the profile's curvature.
      double sxy = 0, syy = 0, ym = 0;
      for (int i = 0; i < kN; ++i) ym += y[i] / kN;
      for (int i = 0; i < kN; ++i) sxy += (x[i] - mean) * (y[i] - ym), syy += (y[i] - ym) * (y[i] - ym);
      const double est = sxy / sxx, fit = std::clamp(est, 0.0, kTop);
      const double cost = syy - sxy * sxy / sxx + sxx * (fit - est) * (fit - est);
      const double step = row.weighted ? kNoise * kNoise : cost / (kN - 2);
      const double curvature = sxx / step;
      // The engine sets the bounded level where Wilks' interval reaches the bound.
      const bool reaches = est - 1 / std::sqrt(curvature) < 0;
      tally.Add(Holds(res->interval[1], b), ClosedForm(b, est, kTop, curvature), reaches);
    }
    std::printf("slope %g sigma %s: covers %.4f (closed form %.4f) of %d; %d on the bound; "
                "%d of %d compared disagree (%d of the rest); %d held above Wilks' level\n",
                row.trueB, row.weighted ? "weighted" : "unweighted", tally.Share(), tally.FcShare(), kReplicas, onBound,
                tally.disagree, tally.compared, tally.disagreeElse, tally.overWilks);
    EXPECT_NEAR(tally.Share(), kLevel, kSpread * Se(kReplicas)) << "the slope's interval misses its coverage";
    EXPECT_EQ(tally.disagree, 0) << "replicas where the interval and the Feldman-Cousins set differ on the truth";
    EXPECT_EQ(tally.overWilks, 0) << "replicas whose interval holds a truth above Wilks' level";
  }
}

// y = 2 x + (t - t0)^2 z + noise over 30 points: the model sees t only
// through u = (t - t0)^2 >= 0, so t = t0 is a fold. z is scaled so that u's
// sigma (a fitted along) is 1: u's noise then reaches t0 +- 1.
struct FoldRow {
  double trueU;  // (t - t0)^2, in u's sigma
  double reach;  // t's bounds: t0 +- reach
  bool weighted;
};

TEST(Fold, IntervalAlongAFoldCoversItsLevel) {
  constexpr int kN = 30, kReplicas = 400;
  constexpr double kNoise = 0.1, kT0 = 0.5;
  std::vector<double> xs(kN), zs(kN);
  double xx = 0, xz = 0, zz = 0;
  for (int i = 0; i < kN; ++i) {
    const double s = static_cast<double>(i) / (kN - 1);
    xs[i] = 1.0 + 0.3 * s;
    zs[i] = std::cos(3 * s);
  }
  for (int i = 0; i < kN; ++i) xx += xs[i] * xs[i], xz += xs[i] * zs[i], zz += zs[i] * zs[i];
  const double off = std::sqrt(zz - xz * xz / xx);  // |the part of z off x|
  for (double& z : zs) z *= kNoise / off;
  const double zoff = (zz - xz * xz / xx) * (kNoise / off) * (kNoise / off);
  xz *= kNoise / off;
  // At the fold: a box that u's noise fills (reach 1) and one it does not
  // (reach 2); half a sigma off it, where the level is between its ends;
  // well off it, where u's bound is far.
  const FoldRow rows[] = {{0, 1, false}, {0, 2, false}, {0, 2, true}, {0.5, 1.5, false}, {6, 4, false}};
  for (size_t r = 0; r < std::size(rows); ++r) {
    const FoldRow row = rows[r];
    SCOPED_TRACE("true u " + std::to_string(row.trueU) + ", t0 +- " + std::to_string(row.reach) + ", " +
                 (row.weighted ? "weighted" : "unweighted"));
    const double t = kT0 + std::sqrt(row.trueU);
    std::mt19937_64 gen(2024 + r);
    std::normal_distribution<double> noise(0, kNoise);
    Tally tally;
    int flat = 0, onFold = 0, onFoldFlat = 0, pieces = 0;
    for (int k = 0; k < kReplicas; ++k) {
      std::vector<double> y(kN);
      for (int i = 0; i < kN; ++i) y[i] = 2.0 * xs[i] + (t - kT0) * (t - kT0) * zs[i] + noise(gen);
      EngineProblem pr;
      pr.params = {{"a", -10, 10, 0}, {"t", kT0 - row.reach, kT0 + row.reach, kT0 + 0.3 * row.reach}};
      pr.residuals = kN;
      if (row.weighted) pr.sigma.assign(kN, kNoise);
      pr.residual = [&](const double* p, double* res) {
        const double u = (p[1] - kT0) * (p[1] - kT0);
        for (int i = 0; i < kN; ++i) res[i] = p[0] * xs[i] + u * zs[i] - y[i];
        return true;
      };
      pr.jacobian = [&](const double* p, double* res, double* J) {
        const double u = (p[1] - kT0) * (p[1] - kT0);
        for (int i = 0; i < kN; ++i) {
          res[i] = p[0] * xs[i] + u * zs[i] - y[i];
          J[2 * i] = xs[i];
          J[2 * i + 1] = 2 * (p[1] - kT0) * zs[i];
        }
        return true;
      };
      EngineOptions o;
      o.starts = 4;
      o.threads = 1;
      const std::optional<EngineResult> res = Solve(pr, o);
      ASSERT_TRUE(res);
      const Interval& in = res->interval[1];
      const bool isFlat = res->identifiability && !res->identifiability->flatDirections.empty();
      flat += isFlat;
      pieces += !in.pieces.empty();
      // Closed form: u's unbounded estimate (a fitted along) and the profile's curvature in u.
      double xy = 0, zy = 0, yy = 0;
      for (int i = 0; i < kN; ++i) xy += xs[i] * y[i], zy += zs[i] * y[i], yy += y[i] * y[i];
      const double est = (zy - xz * xy / xx) / zoff;
      const double top = row.reach * row.reach;
      const double fit = std::clamp(est, 0.0, top);
      const double cost = yy - xy * xy / xx - zoff * est * est + zoff * (fit - est) * (fit - est);
      const double step = row.weighted ? kNoise * kNoise : cost / (kN - 2);

      // The fit sits on the fold where u's estimate is not above its bound.
      if (est <= 0) {
        ++onFold;
        onFoldFlat += isFlat;
      }
      // The data see u alone: t and its mirror image in t0 are one truth.
      tally.Add(Holds(in, t) || Holds(in, 2 * kT0 - t), ClosedForm(row.trueU, est, top, zoff / step), isFlat);
    }
    std::printf("fold u %g, t0 +- %g %s: covers %.4f (closed form %.4f) of %d; flat on %d (%d of %d fits on the fold); "
                "%d in two pieces; %d of %d flat ones compared disagree (%d of the rest); %d held above Wilks' level\n",
                row.trueU, row.reach, row.weighted ? "weighted" : "unweighted", tally.Share(), tally.FcShare(),
                kReplicas, flat, onFoldFlat, onFold, pieces, tally.disagree, tally.compared, tally.disagreeElse,
                tally.overWilks);
    EXPECT_NEAR(tally.Share(), kLevel, kSpread * Se(kReplicas))
        << "t's interval misses its coverage; the Feldman-Cousins set in u holds the truth on " << tally.fc << " of "
        << kReplicas << " replicas, the interval on " << tally.held;
    EXPECT_EQ(onFoldFlat, onFold) << "fits on the fold whose flat direction went unseen";
    // The engine charts the fold from sampled profile points, the closed
    // form knows it exactly: near the set's edge a replica may fall either
    // way, but not often.
    EXPECT_LE(tally.disagree, tally.compared / 10)
        << "flat replicas where the interval and the Feldman-Cousins set differ on the truth";
    // No level exceeds Wilks' 1: a truth above it is outside, fold or none
    // (an end that steps over the fold's barrier joins the two sides). An
    // end pinned at the box's edge can still step over it, rarely.
    EXPECT_LE(tally.overWilks, kReplicas / 100) << "replicas whose interval holds a truth above Wilks' level";
  }
}

}  // namespace
}  // namespace zelvor::fit
