// The fit of named models and the comparison: the theory's adapter (its
// derivatives, its repair), the backscatter slots, the figures of the result
// (Fil's deviation, intervals), the warnings the answer calls for, and the
// comparison's warm start and order.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "curves/MeasuredCurve.h"
#include "fit/Compare.h"
#include "fit/ModelFit.h"
#include "fit/TheoryModel.h"
#include "models/NamedCurve.h"
#include "models/Solids.h"
#include "models/Yield.h"
#include "tests/support/FitCases.h"

namespace zelvor::fit {
namespace {

using curves::MeasuredCurve;

MeasuredCurve CurveOf(const models::NamedCurve& c, double from, double to, double step) {
  MeasuredCurve m;
  for (double E = from; E <= to; E += step) {
    m.energy.push_back(E);
    m.yield.push_back(c.At(E).total);
    m.line.push_back(static_cast<int>(m.line.size()) + 1);
  }
  return m;
}

models::NamedCurve TheoryWith(models::Backscatter b, std::vector<double> term) {
  models::NamedCurve c;
  c.theory = testing_support::FitTruth();
  c.backscatter = b;
  c.backscatterValues = std::move(term);
  return c;
}

bool Contains(const std::vector<Warning>& warnings, const std::string& part) {
  return std::any_of(warnings.begin(), warnings.end(),
                     [&](const Warning& w) { return English(w).find(part) != std::string::npos; });
}

// A Furman-Pivi elastic term with every slot distinct, so that two swapped
// slots change the curve.
const std::vector<double> kElastic = {0.45, 0.06, 18.0, 70.0, 1.3};

// The Jacobian the descents use is that of the residuals: every column,
// the work function's and Ef's with W = Ef + workfunction, and the elastic
// term's, against central differences of the residuals themselves.
TEST(TheoryAdapter, JacobianMatchesDifferencesOfItsResiduals) {
  const MeasuredCurve data = CurveOf(TheoryWith(models::Backscatter::FurmanPivi, kElastic), 150, 1500, 50);
  theory::Points pts;
  for (size_t i = 0; i < data.energy.size(); ++i) {
    pts.energy.push_back(data.energy[i]);
    pts.energyFloat.push_back(static_cast<float>(data.energy[i]));
    pts.energyF.push_back(static_cast<float>(data.energy[i]));
    pts.yield.push_back(data.yield[i]);
    pts.weight.push_back(1.0);
  }
  for (const bool workFunction : {false, true}) {
    SCOPED_TRACE(workFunction ? "work function" : "W");
    theory::Setup s;
    s.base = testing_support::FitTruth();
    s.workFunction = workFunction;
    s.backscatter = models::Backscatter::FurmanPivi;
    const double barrier = workFunction ? 13.5 - 8.25 : 13.5;
    s.value = {barrier, 8.25, 9.0, 70.0, 0.45, 0.06, 18.0, 70.0, 1.3};
    s.lo = {workFunction ? 1.0 : 1.0, 0.5, 0.5, 5.0, 0, 0, 0, 1, 0.1};
    s.hi = {workFunction ? 8.0 : 50.0, 30, 179.5, 1000, 1, 1, 100, 1000, 10};
    s.given.assign(s.value.size(), true);
    s.freeSlots = {0, 1, 2, 3, 4, 5, 6, 7, 8};
    s.points = &pts;
    const theory::Adapter a(s);
    const EngineProblem pr = a.Problem();
    const size_t n = pts.energy.size(), p = pr.params.size();
    std::vector<double> x;
    for (const EngineParam& q : pr.params) x.push_back(q.start * 1.01);
    std::vector<double> r(n), J(n * p);
    ASSERT_TRUE(pr.jacobian(x.data(), r.data(), J.data()));
    for (size_t j = 0; j < p; ++j) {
      SCOPED_TRACE(pr.params[j].name);
      std::vector<double> up = x, down = x, ru(n), rd(n);
      const double h = 1e-6 * std::max(1.0, std::abs(x[j]));
      up[j] += h;
      down[j] -= h;
      ASSERT_TRUE(pr.residual(up.data(), ru.data()));
      ASSERT_TRUE(pr.residual(down.data(), rd.data()));
      double worst = 0, scale = 0;
      for (size_t i = 0; i < n; ++i) {
        const double d = (ru[i] - rd[i]) / (2 * h);
        worst = std::max(worst, std::abs(J[i * p + j] - d));
        scale = std::max(scale, std::abs(d));
      }
      EXPECT_LT(worst, 1e-5 * std::max(scale, 1e-3)) << "column " << j;
    }
  }
}

// The repair moves a point off the feasible set onto it, leaving the held
// parameter where it is.
TEST(TheoryAdapter, RepairMovesOntoTheFeasibleSetAndKeepsTheHeldOne) {
  theory::Points pts;
  pts.energy = {300, 600};
  pts.energyFloat = {300, 600};
  pts.energyF = {300, 600};
  pts.yield = {1, 1};
  pts.weight = {1, 1};
  theory::Setup s;
  s.base = testing_support::FitTruth();
  s.value = {13.5, 8.25, 9.0, 70.0};
  s.lo = {1, 0.5, 0.5, 5};
  s.hi = {50, 30, 179.5, 1000};
  s.given.assign(4, true);
  s.freeSlots = {0, 1, 2, 3};
  s.points = &pts;
  const theory::Adapter a(s);
  const struct {
    const char* name;
    std::vector<double> x;
    int held;
  } cases[] = {
      {"W below Ef", {6.0, 8.0, 9.0, 70.0}, -1},
      {"Eo below W", {20.0, 8.0, 9.0, 15.0}, -1},
      {"Eo below 7 Ef / 5, Eo held", {20.0, 18.0, 9.0, 22.0}, 3},
      {"W below Ef, W held", {6.0, 8.0, 9.0, 70.0}, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<double> x = c.x;
    a.Repair(x.data(), c.held);
    const double W = x[0], Ef = x[1], Eo = x[3];
    EXPECT_TRUE(W > Ef && Eo > W && 5 * Eo > 7 * Ef) << W << " " << Ef << " " << Eo;
    if (c.held >= 0) {
      EXPECT_EQ(x[static_cast<size_t>(c.held)], c.x[static_cast<size_t>(c.held)]);
    }
    std::vector<double> r(2);
    EXPECT_TRUE(a.Problem().residual(x.data(), r.data()));
  }
}

// The theory with Furman-Pivi's elastic term recovers a curve it made, and
// the curve it reports carries each elastic value in its own slot.
TEST(FitNamedModel, TheoryWithAnElasticTermRecoversItsOwnCurve) {
  const models::NamedCurve truth = TheoryWith(models::Backscatter::FurmanPivi, kElastic);
  const MeasuredCurve data = CurveOf(truth, 150, 1500, 25);
  ModelFitRequest r;
  r.backscatter = models::Backscatter::FurmanPivi;
  r.theory = testing_support::FitTruth();
  r.theory.m_phase = 8.5f;
  r.free = {"phase", "P1e_inf"};
  r.values = {{"P1e_hat", 0.45}, {"P1e_inf", 0.1}, {"E_e_hat", 18.0}, {"W_e", 70.0}, {"p", 1.3}};
  r.engine.starts = 2;
  r.engine.intervals = false;
  const auto fit = FitNamedModel(data, r);
  ASSERT_TRUE(fit);
  EXPECT_LT(fit->engine.rms, 1e-5);
  EXPECT_NEAR(fit->curve.theory.m_phase, 9.0, 1e-3);
  ASSERT_EQ(fit->curve.backscatterValues.size(), kElastic.size());
  EXPECT_NEAR(fit->curve.backscatterValues[1], 0.06, 1e-4);
  // The reported curve's term is Furman-Pivi's with each value by its name.
  models::FurmanPiviParams p = models::kFurmanPiviCopper;
  p.P1e_hat = 0.45;
  p.P1e_inf = fit->curve.backscatterValues[1];
  p.E_e_hat = 18.0;
  p.W_e = 70.0;
  p.p = 1.3;
  for (double E : {20.0, 60.0, 300.0}) EXPECT_DOUBLE_EQ(fit->curve.BackscatterTerm(E), models::FurmanPiviElastic(p, E));
  for (const auto& [name, value] : fit->parameters) {
    if (name == "P1e_hat") {
      EXPECT_EQ(value, 0.45);
    } else if (name == "E_e_hat") {
      EXPECT_EQ(value, 18.0);
    }
  }
}

// Fil's deviation is the sample deviation (n - 1) of the residuals at the
// data's E1..Epmax, whether or not the model has an E1 in range; every
// interval found holds its estimate.
TEST(FitNamedModel, FilsDeviationAndIntervalsHoldWhatTheySay) {
  // A Vaughan curve through 1 near 60 eV with a bump the model cannot follow.
  const models::ModelSpec& v = *models::FindModel("vaughan");
  MeasuredCurve data;
  for (double E = 20; E <= 1200; E += 20) {
    data.energy.push_back(E);
    data.yield.push_back(models::Evaluate(v.kind, std::vector<double>{2.0, 300, 12.5, 1.0}, E).total +
                         0.03 * std::sin(E / 37));
  }
  ModelFitRequest r;
  r.model = "vaughan";
  r.engine.starts = 4;
  const auto fit = FitNamedModel(data, r);
  ASSERT_TRUE(fit && fit->data && fit->data->E1);
  std::vector<double> res;
  for (size_t i = 0; i < data.energy.size(); ++i) {
    if (data.energy[i] >= *fit->data->E1 && data.energy[i] <= fit->data->Epmax) res.push_back(fit->residuals[i].residual);
  }
  ASSERT_GE(res.size(), 3u);
  double mean = 0, ss = 0;
  for (double x : res) mean += x / static_cast<double>(res.size());
  for (double x : res) ss += (x - mean) * (x - mean);
  ASSERT_TRUE(fit->residualStdE1ToEpmax);
  EXPECT_NEAR(*fit->residualStdE1ToEpmax, std::sqrt(ss / static_cast<double>(res.size() - 1)), 1e-15);

  // Over a range above the model's E1 the model has none, the deviation stands.
  ModelFitRequest high = r;
  high.from = 100;
  const auto above = FitNamedModel(data, high);
  ASSERT_TRUE(above && above->data);
  EXPECT_FALSE(above->E1ErrorPercent);

  for (const ModelFitResult* f : {&*fit, &*above}) {
    for (size_t k = 0; k < f->free.size(); ++k) {
      const Interval& in = f->engine.interval[k];
      if (!in.found) continue;
      EXPECT_LT(in.lo, in.hi) << f->free[k];
      EXPECT_LE(in.lo, f->engine.x[k]) << f->free[k];
      EXPECT_GE(in.hi, f->engine.x[k]) << f->free[k];
    }
    for (const FitResidual& p : f->residuals) EXPECT_EQ(p.residual, p.model - p.measured);
  }
}

// Along the theory's flat valley on copper, the parameters' intervals cover
// one stretch of it: with W held just inside either end of its interval, the
// best Ef, phase and Eo lie inside theirs, since each profile there is no
// higher. A profile whose descents kept to the part of the valley near the
// fit stopped Eo's interval short (+6.9 where W's end needs +12).
TEST(FitNamedModel, IntervalsAlongOneValleyCoverTheSameStretch) {
  const char* shared = std::getenv("ZELVOR_SHARED_DIR");
  const std::filesystem::path path =
      shared == nullptr ? std::filesystem::path() : std::filesystem::path(shared) / "testdata/sey/cu_1_eroded.csv";
  if (path.empty() || !std::filesystem::exists(path)) GTEST_SKIP() << "copper curves not found (ZELVOR_SHARED_DIR)";
  const MeasuredCurve curve = curves::ReadCurveFile(path.string());
  ModelFitRequest r;
  r.from = 250;
  r.to = 1000;
  const auto fit = FitNamedModel(curve, r);
  ASSERT_TRUE(fit && fit->engine.identifiability);
  ASSERT_EQ(fit->free, (std::vector<std::string>{"W", "Ef", "phase", "Eo"}));
  ASSERT_FALSE(fit->engine.identifiability->flatDirections.empty());
  const EngineResult& e = fit->engine;
  const Interval& w = e.interval[0];
  ASSERT_TRUE(w.found);
  for (const double end : {w.lo, w.hi}) {
    SCOPED_TRACE(end);
    ModelFitRequest held = r;
    held.free = {"Ef", "phase", "Eo"};
    held.engine.starts = 1;
    held.engine.intervals = false;
    held.values = {{"W", e.x[0] + 0.95 * (end - e.x[0])}, {"Ef", e.x[1]}, {"phase", e.x[2]}, {"Eo", e.x[3]}};
    const auto there = FitNamedModel(curve, held);
    ASSERT_TRUE(there);
    EXPECT_LT(there->engine.cost, e.cost + e.cost / (e.points - e.freeCount));
    for (size_t k = 1; k < 4; ++k) {
      const Interval& in = e.interval[k];
      const double v = there->engine.x[k - 1];
      EXPECT_TRUE(in.found && in.lo <= v && v <= in.hi) << fit->free[k] << " " << v << " in [" << in.lo << ", " << in.hi << "]";
    }
  }
}

// The warnings the answer calls for, each made where its fact is found.
TEST(FitNamedModel, TheAnswerCarriesItsWarnings) {
  const MeasuredCurve copperLike = CurveOf(TheoryWith(models::Backscatter::Constant, {0.1}), 150, 1500, 25);
  const models::Solid* cu = models::FindSolid("Cu");
  ASSERT_TRUE(cu);
  struct Case {
    const char* name;
    void (*change)(ModelFitRequest&);
    WarningKind kind;
    const char* warning;
  };
  const Case cases[] = {
      {"a barrier on the Fermi level, no solid",
       [](ModelFitRequest& r) {
         r.free = {"W"};
         r.bounds = {{"W", 8.26, 8.5}};
         r.theory.m_W = 8.3f;
       },
       WarningKind::WorkFunctionLow, "below 1 eV, unphysical for a metal (a metal's lies between about 2.1 and 5.7 eV)"},
      {"the float sums far from their limit",
       [](ModelFitRequest& r) {
         r.free = {"phase"};
         r.theory.m_W = 8.26f;
         r.theory.m_iterations = 20;
       },
       WarningKind::Drift, "deviate from the converged values"},
      {"copper's constants",
       [](ModelFitRequest& r) {
         r.solid = models::FindSolid("Cu");
         r.from = 250;
         r.to = 1000;
         r.free = {"phase", "Eo"};
       },
       WarningKind::PeakFloor, "with Cu's constants the theory's peak cannot lie below"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ModelFitRequest r;
    r.theory = testing_support::FitTruth();
    r.engine.starts = 2;
    r.engine.intervals = false;
    c.change(r);
    MeasuredCurve data = copperLike;
    if (r.solid != nullptr) {
      // A curve peaking at 390 eV, below what copper's constants allow.
      data = {};
      for (double E = 250; E <= 1000; E += 20) {
        data.energy.push_back(E);
        data.yield.push_back(2.0 * std::exp(-std::pow(std::log(E / 390.0), 2) / 0.5));
      }
    }
    const auto fit = FitNamedModel(data, r);
    ASSERT_TRUE(fit);
    EXPECT_TRUE(Contains(fit->warnings, c.warning)) << testing::PrintToString(English(fit->warnings));
    // Made as a value of its kind, which the window words for itself.
    const auto w = std::find_if(fit->warnings.begin(), fit->warnings.end(),
                                [&](const Warning& one) { return one.kind == c.kind; });
    ASSERT_NE(w, fit->warnings.end());
    EXPECT_NE(English(*w).find(c.warning), std::string::npos);
    EXPECT_FALSE(Russian(*w).empty());
    EXPECT_NE(Russian(*w), English(*w));
  }
  // A curve that vanishes over the range (W nearly at Eo: no room to
  // integrate over) is no fit, whatever its descent says.
  {
    ModelFitRequest r;
    r.theory.m_W = 49.99f;
    r.theory.m_Eo = 50.0f;
    r.theory.m_Ef = 7.0f;
    r.free = {"phase"};
    r.engine.starts = 1;
    r.engine.intervals = false;
    const auto fit = FitNamedModel(copperLike, r);
    ASSERT_TRUE(fit);
    EXPECT_FALSE(fit->engine.converged);
    EXPECT_TRUE(Has(fit->warnings, WarningKind::ModelVanishes)) << testing::PrintToString(English(fit->warnings));
    EXPECT_TRUE(Contains(fit->warnings, "vanishes over"));
    // Not converged, and said once.
    EXPECT_FALSE(Has(fit->warnings, WarningKind::NotConverged));
  }
  // A descent cut short: "did not converge" once, in the engine's words.
  {
    ModelFitRequest r;
    r.model = "vaughan";
    r.engine.starts = 1;
    r.engine.maxIterations = 1;
    r.engine.intervals = false;
    const auto fit = FitNamedModel(copperLike, r);
    ASSERT_TRUE(fit);
    ASSERT_FALSE(fit->engine.converged);
    const std::vector<std::string> words = English(fit->warnings);
    EXPECT_EQ(std::count_if(words.begin(), words.end(),
                            [](const std::string& w) { return w.rfind("the fit did not converge", 0) == 0; }),
              1)
        << testing::PrintToString(words);
  }
  // A solid without a sourced Fermi energy needs one given.
  ModelFitRequest ti;
  ti.solid = models::FindSolid("Ti");
  ASSERT_TRUE(ti.solid && !ti.solid->fermiEnergy);
  EXPECT_THROW(FitNamedModel(copperLike, ti), ModelFitError);
  ti.fermiEnergyGiven = true;
  ti.engine.starts = 1;
  ti.engine.intervals = false;
  const auto given = FitNamedModel(copperLike, ti);
  ASSERT_TRUE(given);
  // And the fit says that its Ef is the one given.
  EXPECT_TRUE(Contains(given->warnings, "Ti has no trustworthy free-electron Fermi energy in the table; Ef is "))
      << testing::PrintToString(English(given->warnings));
  (void)cu;
}

// The comparison: every row, sorted by AIC, and the theory with an
// energy-dependent term starts from the constant term's optimum, so that
// one start already explains the curve as well.
TEST(CompareModels, SortedByAicAndWarmStarted) {
  // Far from the theory's default start: one descent from there does not
  // find it, one from the constant term's optimum does.
  models::NamedCurve truth = TheoryWith(models::Backscatter::Constant, {0.08});
  truth.theory.m_W = 30.0f;
  truth.theory.m_Ef = 24.0f;
  truth.theory.m_phase = 40.0f;
  truth.theory.m_Eo = 600.0f;
  const MeasuredCurve data = CurveOf(truth, 200, 1500, 25);
  CompareRequest c;
  c.engine.starts = 1;
  c.engine.intervals = false;
  const auto rows = CompareModels(data, c);
  ASSERT_TRUE(rows);
  ASSERT_EQ(rows->size(), ComparedRequests(c).size());
  for (size_t k = 1; k < rows->size(); ++k) EXPECT_LE((*rows)[k - 1].engine.aic, (*rows)[k].engine.aic);
  const auto row = [&](models::Backscatter b) {
    return *std::find_if(rows->begin(), rows->end(), [b](const ModelFitResult& r) {
      return !r.curve.reference && r.curve.backscatter == b;
    });
  };
  const double constant = row(models::Backscatter::Constant).engine.rms;
  EXPECT_LT(constant, 1e-3);
  EXPECT_LE(row(models::Backscatter::FurmanPivi).engine.rms, 2 * constant);
  // The energy-dependent row starts from the constant row's optimum: fitted
  // alone from there it gives the same bits, and from the form's start another answer.
  const ModelFitResult& constantRow = row(models::Backscatter::Constant);
  for (const ModelFitRequest& cold : ComparedRequests(c)) {
    if (cold.backscatter != models::Backscatter::EcloudElastic) continue;
    ModelFitRequest warm = cold;
    for (const auto& [name, value] : constantRow.parameters)
      if (name == "Eo" || name == "Ef" || name == "W" || name == "phase") warm.values.emplace_back(name, value);
    const auto alone = FitNamedModel(data, cold);
    const auto warmed = FitNamedModel(data, warm);
    ASSERT_TRUE(alone && warmed);
    EXPECT_EQ(row(models::Backscatter::EcloudElastic).engine.rms, warmed->engine.rms);
    EXPECT_NE(row(models::Backscatter::EcloudElastic).engine.rms, alone->engine.rms);
  }
  // The steps and the converged model reach every theory row.
  c.iterations = 40;
  for (const ModelFitRequest& r : ComparedRequests(c)) {
    if (!models::FindModel(r.model)) {
      EXPECT_EQ(r.theory.m_iterations, 40);
    }
  }
  c.converged = true;
  for (const ModelFitRequest& r : ComparedRequests(c)) {
    if (!models::FindModel(r.model)) {
      EXPECT_EQ(r.model, "converged");
    }
  }
}

}  // namespace
}  // namespace zelvor::fit
