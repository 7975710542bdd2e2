// The fit on curves the model itself computed (known answers), on the copper
// measurements, and its refusals, cancel and thread independence.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "curves/Characteristics.h"
#include "curves/MeasuredCurve.h"
#include "fit/Fit.h"
#include "model/Converged.h"
#include "model/Kive.h"
#include "model/KiveKernel.h"
#include "tests/support/FitCases.h"

namespace zelvor::fit {
namespace {

using curves::MeasuredCurve;
using testing_support::FitStart;
using testing_support::FitTruth;

// Copper-like ones: above 300 eV the curve rises through 1 near 465 eV,
// peaks near 870 eV and falls through 1 near 1750 eV. With W this near Ef
// other parameter sets give nearly the same curve, so only the phase is
// freed on it.
EmissionParams CopperLike() {
  // W is 0.5 above Ef. The tests on this curve start the phase at 8, one degree off the 7 here,
  // and leave the other parameters at their true values.
  EmissionParams p;
  p.m_W = 14.5f;
  p.m_Ef = 14.0f;
  p.m_phase = 7.0f;
  p.m_Eo = 50.0f;
  p.m_iterations = 60;
  return p;
}

// The measured energies are doubles but the model takes floats, so they are narrowed once here and
// the whole set goes through one batch call.
std::vector<float> ModelAt(const EmissionParams& p, const std::vector<double>& energy) {
  std::vector<float> E(energy.begin(), energy.end()), K(energy.size());
  KiveBatch(p, E.data(), K.data(), E.size(), {});
  return K;
}

// The model's own curve at from, from + step, ..., to, plus `offset`.
MeasuredCurve ModelCurve(const EmissionParams& p, double from, double to, double step,
                         double offset = 0) {
  // Sigma stays empty, so these curves carry no uncertainties unless a test assigns them.
  MeasuredCurve c;
  // The steps used here are whole numbers, which add up without rounding, so the last energy is
  // reached exactly: 150 to 1500 by 25 gives 55 points.
  for (double e = from; e <= to; e += step) c.energy.push_back(e);
  const std::vector<float> K = ModelAt(p, c.energy);
  for (size_t i = 0; i < K.size(); ++i) {
    // The offset is added in double after the model's float value, so at the true parameters the
    // residual, model minus data, is -offset.
    c.yield.push_back(static_cast<double>(K[i]) + offset);
    c.line.push_back(static_cast<int>(i) + 1);
  }
  return c;
}

// The reference value goes second: it is the divisor and must not be zero.
double Rel(double a, double b) { return std::abs(a - b) / std::abs(b); }

// One relative tolerance serves all four parameters, so a tol of 1e-3 allows a W of 13.5 to be off
// by 0.0135.
void ExpectRecovered(const EmissionParams& got, const EmissionParams& want, double tol) {
  EXPECT_LT(Rel(got.m_W, want.m_W), tol) << got.m_W;
  EXPECT_LT(Rel(got.m_Ef, want.m_Ef), tol) << got.m_Ef;
  EXPECT_LT(Rel(got.m_phase, want.m_phase), tol) << got.m_phase;
  EXPECT_LT(Rel(got.m_Eo, want.m_Eo), tol) << got.m_Eo;
}

// RMS and largest residual recomputed from the reported parameters.
void ExpectReportedFiguresReproduce(const FitResult& r, const MeasuredCurve& c) {
  std::vector<double> used;
  std::vector<double> yield;
  for (size_t i = 0; i < c.energy.size(); ++i) {
    // The result's from and to are the energies of the first and last points used, so an inclusive
    // test against them picks out the fitted points again.
    if (c.energy[i] >= r.from && c.energy[i] <= r.to) {
      used.push_back(c.energy[i]);
      yield.push_back(c.yield[i]);
    }
  }
  // A failed ASSERT returns from this helper alone; the calling test goes on.
  ASSERT_EQ(static_cast<int>(used.size()), r.points);
  const std::vector<float> K = ModelAt(r.params, used);
  const double eta = r.backscatter.value_or(0.0);
  double ss = 0, largest = 0;
  for (size_t i = 0; i < K.size(); ++i) {
    // The backscatter is added to the model, not taken from the data, and the residual is left
    // unweighted even when the fit used the sigmas.
    const double res = static_cast<double>(K[i]) + eta - yield[i];
    ss += res * res;
    largest = std::max(largest, std::abs(res));
  }
  // The equality is exact, so it rests on Fit getting the same floats from the model and rounding
  // the same sum in double. A change in the order of the summation in Fit can fail this without
  // the fit being any worse.
  EXPECT_EQ(r.rms, std::sqrt(ss / static_cast<double>(K.size())));
  EXPECT_EQ(r.maxResidual, largest);
}

TEST(Fit, RecoversTheParametersOfAModelCurveFromSeveralStarts) {
  const MeasuredCurve c = ModelCurve(FitTruth(), 150, 1500, 25);
  const struct {
    const char* name;
    float W, Ef, phase, Eo;
  } starts[] = {
      {"form defaults", 12.04f, 7.04f, 12.0f, 100.0f},
      {"all high", 16.0f, 10.0f, 14.0f, 120.0f},
      {"all low", 11.0f, 6.0f, 6.0f, 50.0f},
  };
  for (const auto& s : starts) {
    SCOPED_TRACE(s.name);
    EmissionParams p = FitStart();
    p.m_W = s.W;
    p.m_Ef = s.Ef;
    p.m_phase = s.phase;
    p.m_Eo = s.Eo;
    FitOptions o;
    o.starts = 4;
    const std::optional<FitResult> r = Fit(c, p, o);
    ASSERT_TRUE(r);
    ExpectRecovered(r->params, FitTruth(), 1e-3);
    EXPECT_LT(r->rms, 1e-5);
    // No range is set, so all 55 points must be used.
    EXPECT_EQ(r->points, static_cast<int>(c.energy.size()));
    EXPECT_GT(r->evaluations, 0);
    ExpectReportedFiguresReproduce(*r, c);
    for (Param q : kAllParams) {
      // The uncertainties are indexed by the parameter's enum value, not by its place in the free
      // list, and one must exist for each parameter because the default options free all four.
      ASSERT_TRUE(r->uncertainty[static_cast<int>(q)]) << ParamName(q);
      EXPECT_LT(*r->uncertainty[static_cast<int>(q)], 1e-2 * GetParam(FitTruth(), q)) << ParamName(q);
    }
    EXPECT_FALSE(r->backscatter);
  }
}

// At many steps the float sums drift from the integrals they approximate:
// fitted on the converged values, a curve of the integrals themselves gives
// back its parameters, where the specified computation at 3·10^4 steps cannot.
TEST(Fit, TheConvergedModelFitsTheIntegralsThemselves) {
  EmissionParams truth = FitTruth();
  truth.m_iterations = 30000;
  // ModelCurve would fill the yields from KiveBatch, the very sums this test expects to drift, so
  // the curve is built by hand from the converged values.
  MeasuredCurve c;
  for (double e = 150; e <= 1500; e += 50) {
    c.energy.push_back(e);
    c.yield.push_back(Converged(truth, static_cast<float>(e)).K);
    c.line.push_back(static_cast<int>(c.energy.size()));
  }
  EmissionParams start = truth;
  // Ef and Eo stay at the truth and are locked below, so the two freed parameters are the ones
  // that have to be found again.
  start.m_W = 12.5f;
  start.m_phase = 10.0f;
  FitOptions o;
  o.free = {Param::W, Param::phase};
  o.starts = 3;
  o.model = FitModel::Converged;
  const std::optional<FitResult> converged = Fit(c, start, o);
  ASSERT_TRUE(converged);
  EXPECT_LT(Rel(converged->params.m_W, truth.m_W), 1e-5) << converged->params.m_W;
  EXPECT_LT(Rel(converged->params.m_phase, truth.m_phase), 1e-5) << converged->params.m_phase;
  EXPECT_LT(converged->rms, 1e-6);
  // The RMS is that of the converged values at the reported parameters.
  double ss = 0;
  for (size_t i = 0; i < c.energy.size(); ++i) {
    // The energy is narrowed to float just as when the curve was made. Passing the double would
    // shift the argument and could break the exact comparison of the RMS.
    const double r = Converged(converged->params, static_cast<float>(c.energy[i])).K - c.yield[i];
    ss += r * r;
  }
  EXPECT_EQ(converged->rms, std::sqrt(ss / static_cast<double>(c.energy.size())));

  // The free list and the start carry over from the first fit; the model and the effort spent are
  // what changes. One start is enough to show an RMS over 100 times the converged one.
  o.model = FitModel::Specified;
  o.maxIterations = 30;
  o.starts = 1;
  o.intervals = false;  // at 30000 steps the profiles only cost time here
  const std::optional<FitResult> specified = Fit(c, start, o);
  ASSERT_TRUE(specified);
  EXPECT_GT(specified->rms, 100 * converged->rms) << specified->rms << " " << converged->rms;
}

TEST(Fit, LockedParametersKeepTheirBitsAndBoundsHold) {
  const MeasuredCurve c = ModelCurve(FitTruth(), 150, 1500, 25);
  EmissionParams start = FitStart();
  // The start has to lie inside the narrowed bounds of W set below, 12.1 to 13.2, or Fit would
  // refuse the request before searching.
  start.m_W = 12.5f;
  start.m_Ef = 8.5f;   // off the truth, locked
  start.m_Eo = 75.0f;  // off the truth, locked
  start.m_material = "Cu";
  FitOptions o;
  // Given in reverse on purpose: the result must list W before phase whatever the order of the
  // request.
  o.free = {Param::phase, Param::W};
  o.bounds[static_cast<int>(Param::W)] = Bounds{12.1, 13.2};  // the truth's 13.5 is outside
  o.starts = 6;
  const std::optional<FitResult> r = Fit(c, start, o);
  ASSERT_TRUE(r);
  // Bits are compared, not closeness: a locked value that was scaled for the search and scaled
  // back could come out one float step away.
  EXPECT_EQ(std::bit_cast<uint32_t>(r->params.m_Ef), std::bit_cast<uint32_t>(start.m_Ef));
  EXPECT_EQ(std::bit_cast<uint32_t>(r->params.m_Eo), std::bit_cast<uint32_t>(start.m_Eo));
  EXPECT_EQ(r->params.m_iterations, start.m_iterations);
  EXPECT_EQ(r->params.m_material, "Cu");
  // The result is a float, so it is held against the bounds rounded to float.
  EXPECT_GE(r->params.m_W, 12.1f);
  EXPECT_LE(r->params.m_W, 13.2f);
  EXPECT_GT(r->params.m_phase, 0.5f);
  EXPECT_LT(r->params.m_phase, 179.5f);
  EXPECT_EQ(r->free, (std::vector<Param>{Param::W, Param::phase}));
  // A locked parameter has an empty uncertainty, not a zero one.
  EXPECT_FALSE(r->uncertainty[static_cast<int>(Param::Ef)]);
  EXPECT_FALSE(r->uncertainty[static_cast<int>(Param::Eo)]);
  ExpectReportedFiguresReproduce(*r, c);
}

TEST(Fit, TheCoupledConstraintsHoldWhenTheBestFitLiesBeyondThem) {
  // Ef locked above the W that would fit: W must stay above Ef.
  const MeasuredCurve c = ModelCurve(FitTruth(), 150, 1500, 25);
  EmissionParams start = FitStart();
  // The truth has W at 13.5, below this locked Ef of 13.8, so the data pull W towards the edge.
  // The start at 14 is on the allowed side.
  start.m_Ef = 13.8f;
  start.m_W = 14.0f;
  FitOptions o;
  o.free = {Param::W, Param::phase, Param::Eo};
  o.starts = 4;
  const std::optional<FitResult> r = Fit(c, start, o);
  ASSERT_TRUE(r);
  // Both comparisons are strict: the result must keep Ef < W < Eo, since on the edge itself the
  // model has no usable value.
  EXPECT_GT(r->params.m_W, r->params.m_Ef);
  EXPECT_GT(r->params.m_Eo, r->params.m_W);
  EXPECT_TRUE(std::isfinite(r->rms));
  ExpectReportedFiguresReproduce(*r, c);
}

TEST(Fit, RecoversTheBackscatterOfAShiftedCurve) {
  // A power of two, so adding it to a yield that came from a float loses no digits and the shift
  // is the same at each point.
  const double eta = 0.125;
  const MeasuredCurve c = ModelCurve(FitTruth(), 150, 1500, 25, eta);
  FitOptions o;
  o.backscatter = true;
  o.starts = 4;
  const std::optional<FitResult> r = Fit(c, FitStart(), o);
  ASSERT_TRUE(r);
  ASSERT_TRUE(r->backscatter);
  EXPECT_NEAR(*r->backscatter, eta, 1e-4);
  EXPECT_TRUE(r->backscatterUncertainty);
  // The tolerance is twice that of the fit without backscatter, as a fifth free parameter can
  // trade against the other four.
  ExpectRecovered(r->params, FitTruth(), 2e-3);
  ExpectReportedFiguresReproduce(*r, c);

  // The term alone, the model locked.
  FitOptions only = o;
  // With the free list empty the backscatter is the one unknown. That still counts as a search, so
  // the starts are run, whereas with nothing free at all startsRun is 0.
  only.free.clear();
  const std::optional<FitResult> locked = Fit(c, FitTruth(), only);
  ASSERT_TRUE(locked && locked->backscatter);
  EXPECT_NEAR(*locked->backscatter, eta, 1e-9);
  EXPECT_EQ(locked->startsRun, only.starts);

  // A curve below the model would want a negative term: it stays in [0, 1].
  const MeasuredCurve below = ModelCurve(FitTruth(), 150, 1500, 25, -0.3);
  const std::optional<FitResult> low = Fit(below, FitTruth(), only);
  ASSERT_TRUE(low && low->backscatter);
  // The best constant would be -0.3. The answer must be exactly 0, the bound itself, not a value
  // close to it.
  EXPECT_EQ(*low->backscatter, 0.0);

  // Without the term the same curve fits worse.
  o.backscatter = false;
  // This uses o, not only, so all four model parameters are free and still can't absorb a shift of
  // 0.125.
  const std::optional<FitResult> plain = Fit(c, FitStart(), o);
  ASSERT_TRUE(plain);
  EXPECT_GT(plain->rms, 100 * r->rms);
}

TEST(Fit, SigmaWeightsDiscountAnUncertainPoint) {
  MeasuredCurve c = ModelCurve(FitTruth(), 150, 1500, 25);
  c.sigma.assign(c.energy.size(), 0.01);
  // Index 10 is the point at 400 eV. Measured in its own sigma the outlier is 0.5 / 100 = 0.005;
  // with the 0.01 of its neighbours it would be 50 and would dominate the fit.
  c.yield[10] += 0.5;  // an outlier, flagged as uncertain
  c.sigma[10] = 100.0;
  FitOptions o;
  o.starts = 4;
  const std::optional<FitResult> weighted = Fit(c, FitStart(), o);
  o.useSigma = false;
  const std::optional<FitResult> plain = Fit(c, FitStart(), o);
  ASSERT_TRUE(weighted && plain);
  ExpectRecovered(weighted->params, FitTruth(), 2e-3);
  // The two shifts are added because the outlier may pull on either parameter; together they must
  // pass one percent.
  EXPECT_GT(Rel(plain->params.m_W, FitTruth().m_W) + Rel(plain->params.m_Eo, FitTruth().m_Eo), 1e-2);
  // The RMS is of the plain residuals either way.
  ExpectReportedFiguresReproduce(*weighted, c);
}

TEST(Fit, UsesOnlyThePointsInRangeAndNeverZeroEnergy) {
  MeasuredCurve c = ModelCurve(FitTruth(), 100, 1500, 50);
  // Energy, yield and line are parallel arrays, so the extra point has to go into all three or the
  // later points would be mismatched. Its yield of 0.8 is plausible on purpose: the zero energy
  // alone must exclude it.
  c.energy.insert(c.energy.begin(), 0.0);
  c.yield.insert(c.yield.begin(), 0.8);
  c.line.insert(c.line.begin(), 0);
  FitOptions o;
  o.starts = 2;
  std::optional<FitResult> r = Fit(c, FitStart(), o);
  ASSERT_TRUE(r);
  // 29 points from 100 to 1500 eV plus the one at zero make 30, of which 29 are used.
  EXPECT_EQ(r->points, static_cast<int>(c.energy.size()) - 1);
  EXPECT_EQ(r->from, 100.0);
  o.from = 290;
  o.to = 1000;
  r = Fit(c, FitStart(), o);
  ASSERT_TRUE(r);
  // From 290 to 1000 the points are 300, 350, ..., 1000, which is 15. The reported start is the
  // 300 of the first point used, not the 290 asked for.
  EXPECT_EQ(r->points, 15);
  EXPECT_EQ(r->from, 300.0);
  EXPECT_EQ(r->to, 1000.0);
  ExpectReportedFiguresReproduce(*r, c);
}

TEST(Fit, CharacteristicPointsOfTheFittedModelAndOfTheData) {
  const MeasuredCurve c = ModelCurve(CopperLike(), 300, 2000, 20);
  EmissionParams start = CopperLike();
  start.m_phase = 8.0f;
  FitOptions o;
  o.free = {Param::phase};
  o.starts = 2;
  const std::optional<FitResult> r = Fit(c, start, o);
  ASSERT_TRUE(r && r->model && r->data);
  const std::optional<curves::Characteristics> direct = curves::ModelCharacteristics(
      r->params, r->from, r->to, std::vector<float>(c.energy.begin(), c.energy.end()),
      ModelAt(r->params, c.energy), 1);
  ASSERT_TRUE(direct);
  // Both refine on a smooth form of the same curve: they agree to within
  // the resolution the result states.
  EXPECT_NEAR(r->model->Epmax, direct->Epmax, std::max(r->model->EpmaxResolution, direct->EpmaxResolution) + 0.05);
  EXPECT_NEAR(r->model->dmax, direct->dmax, 1e-4);
  ASSERT_TRUE(r->model->E1 && r->model->E2 && r->data->E1 && r->data->E2);
  ASSERT_TRUE(r->model->E1Resolution && r->model->E2Resolution);
  // The crossings are those of the curve reported (the specified one, not
  // its converged limit), to its float rounding.
  for (double E : {*r->model->E1, *r->model->E2}) {
    EXPECT_NEAR(static_cast<double>(Kive(r->params, static_cast<float>(E))), 1.0, 1e-4) << E;
  }
  // The data are the model's own points: the crossings agree to the error of
  // interpolating linearly between points 20 eV apart.
  EXPECT_NEAR(*r->data->E1, *r->model->E1, 1.0);
  EXPECT_NEAR(r->data->Epmax, r->model->Epmax, 20.0);
  ASSERT_TRUE(r->E1ErrorPercent);
  EXPECT_LT(std::abs(*r->E1ErrorPercent), 0.5);
  ASSERT_TRUE(r->residualStdE1ToEpmax);
  EXPECT_LT(*r->residualStdE1ToEpmax, 1e-5);
}

TEST(Fit, CharacteristicPointsIncludeTheBackscatter) {
  // K + eta crosses 1 near 400 and 2250 eV, where K alone does not.
  const double eta = 0.1;
  const MeasuredCurve c = ModelCurve(CopperLike(), 300, 3000, 20, eta);
  EmissionParams start = CopperLike();
  start.m_phase = 8.0f;
  FitOptions o;
  o.free = {Param::phase};
  o.backscatter = true;
  o.starts = 2;
  const std::optional<FitResult> r = Fit(c, start, o);
  ASSERT_TRUE(r && r->model && r->data && r->backscatter);
  const double b = *r->backscatter;
  ASSERT_TRUE(r->model->E1 && r->model->E2);
  // The fitted curve K + eta passes 1 there, to its float rounding.
  for (double E : {*r->model->E1, *r->model->E2}) {
    EXPECT_NEAR(static_cast<double>(Kive(r->params, static_cast<float>(E))) + b, 1.0, 1e-4) << E;
  }
  EXPECT_NEAR(r->model->dmax, r->data->dmax, 1e-3);
  EXPECT_NEAR(*r->data->E1, *r->model->E1, 1.0);
}

TEST(Fit, SameBitsForAnyThreadCount) {
  MeasuredCurve c = ModelCurve(FitTruth(), 150, 1500, 25);
  // The ripple leaves residuals of about 0.01, so the uncertainties, intervals and covariance
  // compared below come from a real misfit and not from rounding noise.
  for (size_t i = 0; i < c.yield.size(); ++i) c.yield[i] += 0.01 * std::sin(0.7 * static_cast<double>(i));
  FitOptions o;
  // Seven starts don't divide evenly among 3 threads and leave some of 8 without a start, so the
  // order in which they finish can vary while the result must not.
  o.starts = 7;
  o.backscatter = true;
  std::vector<FitResult> results;
  for (unsigned threads : {1u, 3u, 8u}) {
    o.threads = threads;
    const std::optional<FitResult> r = Fit(c, FitStart(), o);
    ASSERT_TRUE(r);
    results.push_back(*r);
  }
  for (size_t k = 1; k < results.size(); ++k) {
    const FitResult& a = results[0];
    const FitResult& b = results[k];
    for (Param q : kAllParams) {
      // Comparing bits also tells 0 from -0 and lets a NaN equal itself, which a plain == would
      // not.
      EXPECT_EQ(std::bit_cast<uint32_t>(GetParam(a.params, q)),
                std::bit_cast<uint32_t>(GetParam(b.params, q)));
      EXPECT_EQ(a.uncertainty[static_cast<int>(q)], b.uncertainty[static_cast<int>(q)]);
    }
    EXPECT_EQ(a.backscatter, b.backscatter);
    EXPECT_EQ(a.rms, b.rms);
    // The evaluation count must match as well, so no start may be cut short because another thread
    // already found a better one.
    EXPECT_EQ(a.evaluations, b.evaluations);
    EXPECT_EQ(a.bestStart, b.bestStart);
    EXPECT_EQ(a.startsRun, b.startsRun);
    ASSERT_EQ(a.interval.size(), b.interval.size());
    for (size_t j = 0; j < a.interval.size(); ++j) {
      EXPECT_EQ(a.interval[j].lo, b.interval[j].lo);
      EXPECT_EQ(a.interval[j].hi, b.interval[j].hi);
    }
    ASSERT_EQ(a.covariance.size(), b.covariance.size());
    for (size_t j = 0; j < a.covariance.size(); ++j) {
      EXPECT_EQ(std::bit_cast<uint64_t>(a.covariance[j]), std::bit_cast<uint64_t>(b.covariance[j]));
    }
    EXPECT_EQ(a.warnings, b.warnings);
  }
}

TEST(Fit, ProgressReachesItsTotal) {
  const MeasuredCurve c = ModelCurve(FitTruth(), 150, 1500, 50);
  for (int starts : {1, 5, 8}) {
    SCOPED_TRACE(starts);
    std::atomic<int32_t> done{0};
    FitOptions o;
    o.starts = starts;
    o.progress = &done;
    const std::optional<FitResult> r = Fit(c, FitStart(), o);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->startsRun, starts);
    EXPECT_EQ(done.load(), ProgressSteps(o));
    EXPECT_EQ(ProgressSteps(o), starts + 2 * 4 * kProgressPerEnd);  // a start each, then both ends of four intervals
  }
}

TEST(Fit, CancelReturnsNothing) {
  const MeasuredCurve c = ModelCurve(FitTruth(), 150, 1500, 25);
  // The flag is set before the call, so Fit has to notice it without any further signal. A cancel
  // is reported as an empty optional, not as an error.
  std::atomic<bool> cancel{true};
  FitOptions o;
  o.cancel = &cancel;
  EXPECT_FALSE(Fit(c, FitStart(), o));

  // Cancelled while the first of many long starts runs.
  cancel = false;
  std::atomic<int32_t> done{0};
  EmissionParams slow = FitStart();
  // 20000 steps per value and 64 starts on two threads make the fit long enough for the cancel to
  // land in the middle of it.
  slow.m_iterations = 20000;
  o.starts = 64;
  o.threads = 2;
  o.progress = &done;
  // The task holds references to locals declared before the future. A future from std::async waits
  // for its task when destroyed, and it is destroyed before them, so an early return from the
  // ASSERT below leaves no dangling reference.
  auto fit = std::async(std::launch::async, [&] { return Fit(c, slow, o); });
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  cancel = true;
  // 60 s is a ceiling for slow machines, not an expected time. Waiting first turns a late stop
  // into a clear message.
  ASSERT_EQ(fit.wait_for(std::chrono::seconds(60)), std::future_status::ready)
      << "the fit did not stop within 60 s of the cancel";
  EXPECT_FALSE(fit.get());
  // Fewer than 64 steps done means that not all starts were finished, so the fit ended because of
  // the cancel.
  EXPECT_LT(done.load(), 64);
}

// An unset variable gives an empty path. The tests check for that and for the file itself, and
// skip when either is missing.
std::filesystem::path Copper(const char* name = "cu_1_eroded") {
  const char* shared = std::getenv("ZELVOR_SHARED_DIR");
  if (shared == nullptr) return {};
  return std::filesystem::path(shared) / "testdata" / "sey" / (std::string(name) + ".csv");
}

// Their best fits lie just above W = Ef, where the coefficient stops being
// defined. Descents that stepped over that edge stalled there: these fits
// once ended "not converged", with the RMS below still out of reach.
TEST(Fit, FitsAlongTheEdgeWEqualsEfConverge) {
  const struct {
    const char* curve;
    bool backscatter;
    double rms;  // the lowest any earlier search reached
  } rows[] = {{"cu_1_heated", false, 0.0138918}, {"cu_2_heated", false, 0.0156291}, {"cu_2_as-received", true, 0.0102904}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.curve);
    const std::filesystem::path path = Copper(row.curve);
    // GTEST_SKIP returns from the whole test, so the first missing curve also ends the loop over
    // the rows.
    if (path.empty() || !std::filesystem::exists(path)) GTEST_SKIP() << "copper curves not found (ZELVOR_SHARED_DIR)";
    FitOptions o;
    o.from = 250;
    o.to = 1000;
    o.backscatter = row.backscatter;
    const std::optional<FitResult> r = Fit(curves::ReadCurveFile(path.string()), FitStart(), o);
    ASSERT_TRUE(r);
    EXPECT_TRUE(r->converged);
    // RMS and convergence are checked together: a descent that stalls on the edge can fail either
    // one.
    EXPECT_LE(r->rms, row.rms);
    // Confirms that the fit did end beside the edge, so the row still exercises the case it was
    // chosen for.
    EXPECT_LT(r->params.m_W - r->params.m_Ef, 0.05);
  }
}

TEST(Fit, CopperCurveFitsWithinTwoPercent) {
  const std::filesystem::path path = Copper();
  if (path.empty() || !std::filesystem::exists(path)) GTEST_SKIP() << "copper curves not found (ZELVOR_SHARED_DIR)";
  const MeasuredCurve c = curves::ReadCurveFile(path.string());
  FitOptions o;
  o.from = 250;
  o.to = 1000;
  o.starts = 4;
  const std::optional<FitResult> r = Fit(c, FitStart(), o);
  ASSERT_TRUE(r);
  // The number of measured points from 250 to 1000 eV. A different count means the selection or
  // the file has changed, and the RMS limits below would then apply to other data.
  EXPECT_EQ(r->points, 76);
  EXPECT_LE(r->rms, 0.02);
  // With W locked at 14 the default starts reach the low minimum.
  EmissionParams w14 = FitStart();
  w14.m_iterations = 100;
  w14.m_W = 14;
  FitOptions locked = o;
  // Takes the default number of starts from a fresh FitOptions, since o was cut to 4 above.
  locked.starts = FitOptions{}.starts;
  locked.free = {Param::Ef, Param::phase, Param::Eo};
  const std::optional<FitResult> l = Fit(c, w14, locked);
  ASSERT_TRUE(l);
  EXPECT_LE(l->rms, 0.01673);
  EXPECT_TRUE(r->data && r->model);
  ExpectReportedFiguresReproduce(*r, c);
}

// A profile that finds a lower point moves the fit, and where it lands
// depends on the start it began from: once 7 starts gave a higher RMS here
// than 6, and with the backscatter 8 than 7 (and 16 than 1). The answer
// must never rise with the starts.
TEST(Fit, CopperRmsNeverRisesWithMoreStarts) {
  const std::filesystem::path path = Copper();
  if (path.empty() || !std::filesystem::exists(path)) GTEST_SKIP() << "copper curves not found (ZELVOR_SHARED_DIR)";
  const MeasuredCurve c = curves::ReadCurveFile(path.string());
  const struct {
    bool backscatter;
    // The counts must rise along each ladder, because each RMS is compared with the one before it.
    std::vector<int> starts;
  } ladders[] = {{false, {1, 6, 7}}, {true, {1, 7, 8}}};
  for (const auto& ladder : ladders) {
    SCOPED_TRACE(ladder.backscatter ? "with backscatter" : "free");
    // Intervals stay on, as by default, because it is their profiles that can move the fit and
    // upset the order.
    FitOptions o;
    o.from = 250;
    o.to = 1000;
    o.backscatter = ladder.backscatter;
    // Infinity lets the first rung pass, whatever its RMS.
    double last = std::numeric_limits<double>::infinity();
    for (const int starts : ladder.starts) {
      o.starts = starts;
      const std::optional<FitResult> r = Fit(c, FitStart(), o);
      ASSERT_TRUE(r);
      // No tolerance is allowed: even a rise in the last digit fails.
      EXPECT_LE(r->rms, last) << starts << " starts";
      // The best start is an index counted from zero, so with one start it can only be 0.
      EXPECT_LT(r->bestStart, starts);
      last = r->rms;
    }
  }
}

// The curve that once needed 256 starts: Eo 90, Ef 6.2, W 13.5, phase 20 at
// 200 steps over 300..1500 eV. The default starts find it, and the truth's
// basin is below 90 degrees.
TEST(Fit, DefaultStartsRecoverACurveBehindABarrier) {
  EmissionParams truth;
  truth.m_Eo = 90;
  truth.m_Ef = 6.2f;
  truth.m_W = 13.5f;
  truth.m_phase = 20;
  truth.m_iterations = 200;
  const MeasuredCurve c = ModelCurve(truth, 300, 1500, 50);
  EmissionParams start;
  // The steps must equal those of the truth: the model's sums depend on their number, and a
  // different one would leave a misfit that no parameters remove.
  start.m_iterations = 200;
  const std::optional<FitResult> r = Fit(c, start, {});
  ASSERT_TRUE(r);
  EXPECT_LE(r->rms, 5e-6);
  // The two percent allow the phase of 20 to be off by 0.4, while the RMS limit above stays tight.
  ExpectRecovered(r->params, truth, 0.02);
  EXPECT_TRUE(r->converged);
  // Each interval holds its value.
  ASSERT_EQ(r->interval.size(), 4u);
  // The arrays interval, names and values run in parallel, one entry for each fitted parameter.
  // This differs from uncertainty, which is indexed by enum value.
  for (size_t j = 0; j < 4; ++j) {
    EXPECT_TRUE(r->interval[j].found) << r->names[j];
    EXPECT_LE(r->interval[j].lo, r->values[j]) << r->names[j];
    EXPECT_GE(r->interval[j].hi, r->values[j]) << r->names[j];
  }
}

// More starts never give a higher cost: the starts of K are the first K of
// 2K and every start runs to its end.
TEST(Fit, MoreStartsNeverEndHigher) {
  MeasuredCurve c = ModelCurve(FitTruth(), 200, 1500, 50);
  // The yields are scaled by up to two percent either way, so no parameters fit exactly and the
  // comparison is between real minima, not between rounding errors near zero.
  for (size_t i = 0; i < c.yield.size(); ++i) c.yield[i] *= 1 + 0.02 * std::sin(0.9 * static_cast<double>(i));
  double last = INFINITY;
  for (int starts : {1, 2, 3, 5, 8, 13}) {
    SCOPED_TRACE(starts);
    FitOptions o;
    o.starts = starts;
    // Without the profiles nothing but the starts can lower the RMS, so this tests the search by
    // itself.
    o.intervals = false;
    const std::optional<FitResult> r = Fit(c, FitStart(), o);
    ASSERT_TRUE(r);
    EXPECT_LE(r->rms, last);
    last = r->rms;
  }
}

// A constant term pushed past its bound: flagged, one-sided, no symmetric sigma.
TEST(Fit, BackscatterOnItsBoundIsFlagged) {
  // The best constant would be 1.4, but the term may not exceed 1, so it has to end on its upper
  // bound.
  const MeasuredCurve c = ModelCurve(FitTruth(), 150, 1500, 50, 1.4);
  FitOptions o;
  o.free = {Param::phase};
  o.backscatter = true;
  o.starts = 2;
  const std::optional<FitResult> r = Fit(c, FitTruth(), o);
  ASSERT_TRUE(r && r->backscatter);
  // Exactly 1, since a value just short of the bound might not be recognised as lying on it.
  EXPECT_EQ(*r->backscatter, 1.0);
  EXPECT_EQ(r->atBound, std::vector<std::string>{"eta"});
  // The backscatter comes after the model's parameters, so with the phase freed it is the last of
  // two entries, and index 1 in the intervals below.
  EXPECT_FALSE(r->sigma.back());
  ASSERT_EQ(r->interval.size(), 2u);
  EXPECT_TRUE(r->interval[1].hiAtBound);
  EXPECT_EQ(r->interval[1].hi, 1.0);
  const bool warned = std::any_of(r->warnings.begin(), r->warnings.end(), [](const std::string& w) {
    // A match at position 0 means the warning begins with this text; what follows it is left open.
    return w.rfind("eta is on its upper bound 1", 0) == 0;
  });
  EXPECT_TRUE(warned);
}

TEST(Fit, NothingFreeEvaluatesTheGivenValues) {
  const MeasuredCurve c = ModelCurve(FitTruth(), 150, 1500, 50, 0.01);
  FitOptions o;
  o.free.clear();
  const std::optional<FitResult> r = Fit(c, FitTruth(), o);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->startsRun, 0);
  EXPECT_TRUE(r->names.empty() && r->interval.empty());
  // With nothing to adjust, the constant shift of 0.01 is the whole residual at each point, so the
  // RMS equals it. The margin covers rounding.
  EXPECT_NEAR(r->rms, 0.01, 1e-7);
  ASSERT_EQ(r->residuals.size(), c.energy.size());
  // Residuals are model minus data: K - (K + 0.01) = -0.01. Turning the sign round would leave the
  // RMS unchanged and be caught here.
  EXPECT_NEAR(r->residuals[0].residual, -0.01, 1e-7);
  EXPECT_TRUE(r->model.has_value());
}

TEST(Fit, FailsWhenTheModelHasNoValueAnywhereInTheBounds) {
  // A phase this small overflows the scale factor: every coefficient is infinite.
  const MeasuredCurve c = ModelCurve(FitTruth(), 150, 1500, 50);
  EmissionParams start = FitStart();
  // The value lies inside the bounds set below and between 0 and 180, so the request passes the
  // checks and fails in the evaluation, which is the path wanted here.
  start.m_phase = 5e-30f;
  FitOptions o;
  o.free = {Param::phase};
  o.bounds[static_cast<int>(Param::phase)] = Bounds{1e-30, 1e-29};
  o.starts = 3;
  try {
    Fit(c, start, o);
    ADD_FAILURE() << "no error";
  } catch (const FitError& e) {
    // The request was well formed, so the error must not be reported as wrong usage.
    EXPECT_FALSE(e.usage());
    EXPECT_EQ(e.kind(), FitError::Kind::Failed);
    EXPECT_NE(std::string(e.what()).find("could not be evaluated"), std::string::npos) << e.what();
  }
}

// Every refusal is a usage error that names what is wrong.
TEST(Fit, RefusesBadRequestsWithClearMessages) {
  const MeasuredCurve c = ModelCurve(FitTruth(), 150, 1500, 50);
  MeasuredCurve badSigma = c;
  badSigma.sigma.assign(c.energy.size(), 0.01);
  badSigma.sigma[3] = 0.0;
  const MeasuredCurve empty;
  struct Case {
    const char* name;
    const MeasuredCurve* curve;
    void (*change)(FitOptions&, EmissionParams&);
    const char* message;
  };
  const Case cases[] = {
      {"range above every point", &c, [](FitOptions& o, EmissionParams&) { o.from = 2000; },  // the last point is at 1500
       "empty energy range"},
      {"range reversed", &c,
       [](FitOptions& o, EmissionParams&) {
         o.from = 800;
         o.to = 400;
       },
       "empty energy range"},
      {"no points at all", &empty, [](FitOptions&, EmissionParams&) {}, "empty energy range"},
      {"fewer points than parameters", &c,
       [](FitOptions& o, EmissionParams&) {
         o.from = 150;
         o.to = 260;
       },
       "3 points in range, fewer than the 4 parameters"},
      {"backscatter counts as a parameter", &c,
       [](FitOptions& o, EmissionParams&) {
         o.from = 150;
         o.to = 310;
         o.backscatter = true;
       },
       "4 points in range, fewer than the 5 parameters"},
      {"bound low above high", &c,
       [](FitOptions& o, EmissionParams&) { o.bounds[static_cast<int>(Param::W)] = Bounds{30, 8}; },
       "the bounds of W: the low end 30 must be below the high end 8"},
      {"bound low equal to high", &c,
       [](FitOptions& o, EmissionParams&) { o.bounds[static_cast<int>(Param::Eo)] = Bounds{9, 9}; },
       "the bounds of Eo: the low end 9 must be below the high end 9"},
      {"bound beyond the model's range", &c,
       [](FitOptions& o, EmissionParams&) { o.bounds[static_cast<int>(Param::Ef)] = Bounds{0, 9}; },
       "the bounds of Ef (0:9) leave the range where Ef > 0"},
      {"phase bound reaching 180", &c,
       [](FitOptions& o, EmissionParams&) {
         o.bounds[static_cast<int>(Param::phase)] = Bounds{10, 180};
       },
       "0 < phase < 180"},
      {"start outside its bounds", &c,
       [](FitOptions& o, EmissionParams&) { o.bounds[static_cast<int>(Param::W)] = Bounds{13, 20}; },
       "the start value W = 12.04 lies outside its bounds 13:20"},
      {"start of a locked parameter may lie anywhere", &c,
       [](FitOptions& o, EmissionParams& p) {
         o.free = {Param::phase};
         o.bounds[static_cast<int>(Param::W)] = Bounds{13, 20};
         p.m_Ef = 40;
       },
       "the held values W = 12.04, Ef = 40"},
      {"free parameter named twice", &c,
       [](FitOptions& o, EmissionParams&) { o.free = {Param::W, Param::Eo, Param::W}; },
       "parameter W is named twice"},
      {"unknown free parameter", &c,
       [](FitOptions& o, EmissionParams&) { o.free = {static_cast<Param>(7)}; },
       "unknown free parameter"},
      {"no starts", &c, [](FitOptions& o, EmissionParams&) { o.starts = 0; },
       "the number of starts must be from 1 to 4096, not 0"},
      {"too many starts", &c, [](FitOptions& o, EmissionParams&) { o.starts = kMaxStarts + 1; },
       "the number of starts must be from 1 to 4096, not 4097"},
      {"no integration step", &c, [](FitOptions&, EmissionParams& p) { p.m_iterations = 0; },
       "the number of integration steps must be at least 1, not 0"},
      {"a sigma that is not positive", &badSigma, [](FitOptions&, EmissionParams&) {},
       "the uncertainty 0 at 300 eV (line 4) is not a positive number"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    FitOptions o;
    EmissionParams p = FitStart();
    k.change(o, p);
    try {
      Fit(*k.curve, p, o);
      ADD_FAILURE() << "no error";
    } catch (const FitError& e) {
      EXPECT_TRUE(e.usage());
      EXPECT_NE(std::string(e.what()).find(k.message), std::string::npos) << e.what();
    }
  }
}

}  // namespace
}  // namespace zelvor::fit
