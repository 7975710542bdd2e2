#include "fit/Engine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

namespace zelvor::fit {
namespace {

// A straight line a + b x through fixed points with a known scatter: its
// least-squares solution, covariance and (quadratic) profile are exact.
struct Line {
  std::vector<double> x = {0, 1, 2, 3, 4, 5, 6, 7};
  std::vector<double> y = {1.1, 2.9, 5.2, 6.8, 9.1, 11.0, 12.8, 15.2};

  EngineProblem Problem() const {
    EngineProblem pr;
    pr.params = {{"a", -10, 10, 0}, {"b", -10, 10, 0}};
    pr.residuals = x.size();
    pr.residual = [this](const double* p, double* r) {
      for (size_t i = 0; i < x.size(); ++i) r[i] = p[0] + p[1] * x[i] - y[i];
      return true;
    };
    return pr;
  }

  // Closed-form slope, intercept and their covariance matrix (unscaled).
  void Exact(double& a, double& b, double& caa, double& cbb, double& cab) const {
    const double n = static_cast<double>(x.size());
    double sx = 0, sy = 0, sxx = 0, sxy = 0;
    for (size_t i = 0; i < x.size(); ++i) {
      sx += x[i];
      sy += y[i];
      sxx += x[i] * x[i];
      sxy += x[i] * y[i];
    }
    const double d = n * sxx - sx * sx;
    b = (n * sxy - sx * sy) / d;
    a = (sy - b * sx) / n;
    caa = sxx / d;
    cbb = n / d;
    cab = -sx / d;
  }
};

TEST(Engine, LineGivesExactSolutionCovarianceAndProfileIntervals) {
  const Line line;
  double a, b, caa, cbb, cab;
  line.Exact(a, b, caa, cbb, cab);
  for (const bool weighted : {false, true}) {
    SCOPED_TRACE(weighted ? "weighted" : "unweighted");
    EngineProblem pr = line.Problem();
    if (weighted) pr.sigma.assign(line.x.size(), 0.2);
    const std::optional<EngineResult> r = Solve(pr, {});
    ASSERT_TRUE(r);
    EXPECT_TRUE(r->converged);
    EXPECT_NEAR(r->x[0], a, 1e-9);
    EXPECT_NEAR(r->x[1], b, 1e-9);
    const double dof = static_cast<double>(line.x.size()) - 2;
    const double s2 = weighted ? 0.04 : r->cost / dof;
    ASSERT_EQ(r->covariance.size(), 4u);
    EXPECT_NEAR(r->covariance[0], caa * s2, 1e-9 * caa * s2);
    EXPECT_NEAR(r->covariance[3], cbb * s2, 1e-9 * cbb * s2);
    EXPECT_NEAR(r->covariance[1], cab * s2, 1e-9 * std::abs(cab) * s2);
    EXPECT_NEAR(r->correlation[1], cab / std::sqrt(caa * cbb), 1e-9);
    // A quadratic profile crosses Delta chi^2 = 1 at exactly one sigma.
    for (int j = 0; j < 2; ++j) {
      ASSERT_TRUE(r->sigma[j]);
      const Interval& in = r->interval[j];
      EXPECT_TRUE(in.found);
      EXPECT_FALSE(in.loAtBound || in.hiAtBound);
      EXPECT_NEAR(in.hi - r->x[j], *r->sigma[j], 1e-3 * *r->sigma[j]);
      EXPECT_NEAR(r->x[j] - in.lo, *r->sigma[j], 1e-3 * *r->sigma[j]);
    }
    if (weighted) {
      ASSERT_TRUE(r->reducedChi2);
      EXPECT_NEAR(*r->reducedChi2, r->cost / dof, 1e-12);
    } else {
      EXPECT_FALSE(r->reducedChi2);
    }
    EXPECT_NEAR(r->bic - r->aic, 2 * std::log(8.0) - 4, 1e-12);
    EXPECT_TRUE(r->atBound.empty());
    EXPECT_TRUE(r->warnings.empty()) << English(r->warnings.front());
  }
}

TEST(Engine, ExactJacobianGivesTheSameFit) {
  const Line line;
  EngineProblem numeric = line.Problem();
  EngineProblem exact = line.Problem();
  exact.jacobian = [&line](const double* p, double* r, double* J) {
    for (size_t i = 0; i < line.x.size(); ++i) {
      r[i] = p[0] + p[1] * line.x[i] - line.y[i];
      J[2 * i] = 1;
      J[2 * i + 1] = line.x[i];
    }
    return true;
  };
  const auto a = Solve(numeric, {}), b = Solve(exact, {});
  ASSERT_TRUE(a && b);
  EXPECT_NEAR(a->x[0], b->x[0], 1e-9);
  EXPECT_NEAR(a->x[1], b->x[1], 1e-9);
  EXPECT_NEAR(*a->sigma[1], *b->sigma[1], 1e-7 * *b->sigma[1]);
}

TEST(Engine, ParameterOnItsBoundIsFlaggedWithAOneSidedInterval) {
  Line line;
  EngineProblem pr = line.Problem();
  pr.params[1].hi = 1.5;  // the data want b near 2
  const auto r = Solve(pr, {});
  ASSERT_TRUE(r);
  EXPECT_EQ(r->x[1], 1.5);
  ASSERT_EQ(r->atBound, std::vector<std::string>{"b"});
  EXPECT_FALSE(r->sigma[1]);
  EXPECT_TRUE(r->interval[1].hiAtBound);
  EXPECT_EQ(r->interval[1].hi, 1.5);
  EXPECT_FALSE(r->interval[1].loAtBound);
  EXPECT_LT(r->interval[1].lo, 1.5);
  const std::vector<std::string> words = English(r->warnings);
  const bool warned = std::any_of(words.begin(), words.end(), [](const std::string& w) {
    return w.find("b is on its upper bound 1.5") != std::string::npos;
  });
  EXPECT_TRUE(warned);
}

// The data pull (a, b) towards (5, 3), but the residuals are defined only
// where b > a: the best fit is (4, 4), on that edge. Through a chart that
// bends the box smoothly onto the set, the descent reaches it; stepping over
// the edge would only shrink its steps.
TEST(Engine, ChartLeadsTheDescentToAMinimumOnTheEdgeOfTheFeasibleSet) {
  EngineProblem pr;
  pr.params = {{"a", 0, 10, 1}, {"b", 0, 10, 9}};
  pr.residuals = 4;
  pr.residual = [](const double* p, double* r) {
    if (!(p[1] > p[0])) return false;
    r[0] = p[0] - 5;
    r[1] = p[1] - 3;
    r[2] = 0.5 * r[0];
    r[3] = 0.5 * r[1];
    return true;
  };
  pr.repair = [](double* x, int held) {
    if (x[1] > x[0]) return;
    if (held == 1) {
      x[0] = x[1] * (1 - 1e-12);
    } else {
      x[1] = x[0] * (1 + 1e-12) + 1e-300;
    }
  };
  // b = a + g + s log(1 + e^((b - a - g) / s)) keeps b above a; with b held,
  // a bends below it the same way.
  pr.chart = [](const double* x, int held, double* m, double* C) {
    const double s = 1e-3, g = 1e-9;
    const double z = x[1] - x[0] - g;
    const double bend = std::max(z, 0.0) + s * std::log1p(std::exp(-std::abs(z) / s));
    const double slope = 1 / (1 + std::exp(-z / s));
    m[0] = x[0];
    m[1] = x[1];
    if (held == 1) {
      m[0] = x[1] - g - bend;
      if (C != nullptr) C[0] = slope, C[1] = 1 - slope, C[3] = 1;
    } else {
      m[1] = x[0] + g + bend;
      if (C != nullptr) C[0] = 1, C[2] = 1 - slope, C[3] = slope;
    }
    return m[1] > m[0];
  };
  EngineOptions o;
  o.starts = 1;
  const auto r = Solve(pr, o);
  ASSERT_TRUE(r);
  EXPECT_NEAR(r->x[0], 4, 1e-6);
  EXPECT_NEAR(r->x[1], 4, 1e-6);
  EXPECT_NEAR(r->cost, 2.5, 1e-6);
  EXPECT_GT(r->x[1], r->x[0]);
  EXPECT_TRUE(r->converged);
  ASSERT_EQ(r->interval.size(), 2u);
  for (const Interval& in : r->interval) EXPECT_TRUE(in.found);
}

// Reported residuals of float parameters, as the coefficient's are: on data
// with a real scatter their rounding is far below the interval step; on
// data the line fits to 1e-9 it alone crosses the intervals, which then say
// nothing, and the result must say so.
TEST(Engine, RoundingThatCrossesTheIntervalsIsWarnedOf) {
  const struct {
    double scatter;
    bool untrusted;
  } rows[] = {{0.2, false}, {1e-9, true}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.scatter);
    Line line;
    for (size_t i = 0; i < line.x.size(); ++i) line.y[i] = 1 + 2 * line.x[i] + (i % 2 == 0 ? 1 : -1) * row.scatter;
    EngineProblem pr = line.Problem();
    pr.reported = [&line](const double* p, double* r) {
      const double a = static_cast<float>(p[0]), b = static_cast<float>(p[1]);
      for (size_t i = 0; i < line.x.size(); ++i) r[i] = a + b * line.x[i] - line.y[i];
      return true;
    };
    const auto r = Solve(pr, {});
    ASSERT_TRUE(r);
    EXPECT_EQ(r->roundingShare > 1, row.untrusted) << r->roundingShare;
    const auto has = [&](const char* text) {
      const std::vector<std::string> words = English(r->warnings);
      return std::any_of(words.begin(), words.end(),
                         [&](const std::string& w) { return w.find(text) != std::string::npos; });
    };
    EXPECT_EQ(has("the intervals cannot be trusted"), row.untrusted);
    EXPECT_FALSE(has("the intervals are coarse"));
    // Never an interval thinner than a float step or without its estimate:
    // on the exact line the ends lie within the rounding, and there is none.
    for (size_t j = 0; j < 2; ++j) {
      const Interval& in = r->interval[j];
      EXPECT_EQ(in.found, !row.untrusted) << j;
      if (in.found) {
        EXPECT_LT(in.lo, r->x[j]);
        EXPECT_GT(in.hi, r->x[j]);
      } else {
        EXPECT_EQ(in.reason, IntervalReason::Rounding);
        EXPECT_TRUE(has(("the interval of " + pr.params[j].name + " could not be found").c_str()));
      }
    }
  }
}

// y = u x + v x (1 + c x) at u = 1, v = 2: at a small c the data see
// little but u + v. The degeneracy is then said once, as a flat direction
// du:dv = 1:-1, with no pairwise line and no linearised sigma to trust; a
// combination that a larger c lets the data fix stays determined.
TEST(Engine, FlatDirectionIsFoundAndSaidOnce) {
  const struct {
    double curvature;
    int determined;
  } rows[] = {{2e-6, 1}, {1e-3, 2}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.curvature);
    std::vector<double> x, y;
    for (int i = 1; i <= 20; ++i) {
      x.push_back(i);
      y.push_back(1.0 * i + 2.0 * i * (1 + row.curvature * i));
    }
    EngineProblem pr;
    pr.params = {{"u", -10, 10, 0}, {"v", -10, 10, 0}};
    pr.residuals = x.size();
    pr.sigma.assign(x.size(), 0.01);  // exact data, weighted: the minimum stays at (1, 2)
    pr.residual = [&](const double* p, double* r) {
      for (size_t i = 0; i < x.size(); ++i) r[i] = p[0] * x[i] + p[1] * x[i] * (1 + row.curvature * x[i]) - y[i];
      return true;
    };
    const auto r = Solve(pr, {});
    ASSERT_TRUE(r && r->identifiability);
    ASSERT_TRUE(r->atBound.empty()) << r->x[0] << " " << r->x[1];
    const Identifiability& id = *r->identifiability;
    EXPECT_EQ(id.of, 2);
    EXPECT_EQ(id.determined, row.determined);
    ASSERT_EQ(id.singularValues.size(), 2u);
    const auto count = [&](WarningKind k) {
      return std::count_if(r->warnings.begin(), r->warnings.end(), [k](const Warning& w) { return w.kind == k; });
    };
    if (row.determined == 2) {
      EXPECT_TRUE(id.flatDirections.empty());
      EXPECT_EQ(count(WarningKind::Undetermined), 0);
      EXPECT_EQ(count(WarningKind::Correlated), 1);
      continue;
    }
    ASSERT_EQ(id.flatDirections.size(), 1u);
    const FlatDirection& f = id.flatDirections[0];
    EXPECT_NEAR(std::abs(f.step[0]), 1, 1e-6);
    EXPECT_NEAR(f.step[0] + f.step[1], 0, 1e-4);
    EXPECT_TRUE(f.involves[0] && f.involves[1]);
    EXPECT_EQ(count(WarningKind::Undetermined), 1);
    EXPECT_EQ(count(WarningKind::Correlated), 0);
    EXPECT_EQ(r->sigmaHolds, std::vector<bool>({false, false}));
    // How far along it the fit stays within the threshold.
    ASSERT_TRUE(f.lo && f.hi);
    EXPECT_LT(*f.lo, 0);
    EXPECT_GT(*f.hi, 0);
  }
}

TEST(Warning, RenderedInEnglishAndRussianFromItsFigures) {
  const struct {
    Warning w;
    const char* english;
    const char* russian;
  } rows[] = {
      {{WarningKind::AtBound, {"E0"}, {0, 0}}, "E0 is on its lower bound 0: the data would take it further", "Параметр E0 упёрся в границу"},
      {{WarningKind::Undetermined, {"W", "Ef", "phase", "Eo"}, {3, 4, 0.144, 0.151, 0.0659, 1, 3, -12.9, 2.63}},
       "the data determine 3 of 4 combinations of W, Ef, phase, Eo; along dW:dEf:dphase:dEo = 0.144:0.151:0.0659:1 "
       "they do not, and the fit stays within the interval threshold from Eo -12.9 to +2.63",
       "Данные определяют 3 из 4 комбинаций W, Ef, φ, Eo: вдоль dW:dEf:dφ:dEo = 0.144:0.151:0.0659:1 подбор не "
       "определён (в пределах порога интервала Eo от −12.9 до +2.63)"},
      // A parameter that takes no part (step 0) is left out of the direction.
      {{WarningKind::Undetermined, {"W", "Ef", "eta"}, {2, 3, -0.5, 1, 0, 1}},
       "the data determine 2 of 3 combinations of W, Ef, eta; along dW:dEf = -0.5:1 they do not; the parameters'",
       "Данные определяют 2 из 3 комбинаций W, Ef, η: вдоль dW:dEf = −0.5:1 подбор не определён; интервалы"},
      {{WarningKind::IntervalRounding, {"W"}, {}}, "the interval of W could not be found", "Интервал параметра W"},
      {{WarningKind::WorkFunctionLow, {}, {0.1198, 2.1, 5.7}},
       "the work function W - Ef = 0.120 eV is below 1 eV, unphysical for a metal (a metal's lies between about 2.1 "
       "and 5.7 eV)",
       "Работа выхода W − Ef = 0.120 эВ меньше 1 эВ — для металла это нефизично (у металлов она от 2.1 до 5.7 эВ)."},
      {{WarningKind::WorkFunctionLow, {"Cu"}, {0.5, 4.65}},
       "the work function W - Ef = 0.500 eV is below 1 eV, unphysical for a metal (Cu's is 4.65 eV)",
       "Работа выхода W − Ef = 0.500 эВ меньше 1 эВ — для металла это нефизично (у Cu 4.65 эВ)."},
      {{WarningKind::ModelVanishes, {}, {250, 1000, 1.234e-9}},
       "the fitted curve vanishes over 250..1000 eV (its largest value is 1.2e-09): the model has no value there, "
       "and this is no fit",
       "Подобранная кривая обращается в нуль на 250..1000 эВ (наибольшее значение 1.2e-09)"},
      {{WarningKind::Drift, {"the coefficients deviate ...", "Коэффициенты отклоняются ..."}, {}},
       "the coefficients deviate ...", "Коэффициенты отклоняются ..."},
      {{WarningKind::ElasticUndetermined, {"eta"}, {0, 1}},
       "the elastic term's eta is undetermined: the data fit as well with any value in 0..1, so the true-secondary "
       "share says nothing",
       "Параметр отражения η не определён: данные подходят так же при любом значении от 0 до 1"},
      {{WarningKind::PeakFloor, {"Cu"}, {612.4, 390}},
       "with Cu's constants the theory's peak cannot lie below 612 eV; the data peak at 390 eV",
       "С постоянными Cu максимум теории не может лежать ниже 612 эВ, а данные достигают максимума при 390 эВ."},
      {{WarningKind::NoMaximumInRange, {}, {250, 990}},
       "the fitted curve has no maximum inside 250..990 eV: its largest value is at an end of the range",
       "У подобранной кривой нет максимума внутри 250..990 эВ"},
      {{WarningKind::NoFermiEnergy, {"Ti"}, {5.5}},
       "Ti has no trustworthy free-electron Fermi energy in the table; Ef is 5.5 eV as given",
       "Для Ti в таблице нет надёжной энергии Ферми; Ef = 5.5 эВ, как задано."},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.english);
    EXPECT_EQ(English(row.w).rfind(row.english, 0), 0u) << English(row.w);
    EXPECT_EQ(Russian(row.w).rfind(row.russian, 0), 0u) << Russian(row.w);
  }
}

TEST(Engine, NearlyDegeneratePairNamesTheCombinationTheDataFix) {
  // y = u x + v (x + eps x^2): only u + v is well determined.
  EngineProblem pr;
  std::vector<double> x, y;
  for (int i = 1; i <= 20; ++i) {
    x.push_back(i);
    y.push_back(3.0 * i + 0.01 * std::sin(7.0 * i));
  }
  pr.params = {{"u", -10, 10, 0}, {"v", -10, 10, 0}};
  pr.residuals = x.size();
  pr.residual = [&](const double* p, double* r) {
    for (size_t i = 0; i < x.size(); ++i) r[i] = p[0] * x[i] + p[1] * (x[i] + 1e-3 * x[i] * x[i]) - y[i];
    return true;
  };
  const auto r = Solve(pr, {});
  ASSERT_TRUE(r);
  ASSERT_FALSE(r->correlation.empty());
  EXPECT_LT(r->correlation[1], -0.95);
  const std::vector<std::string> words = English(r->warnings);
  const bool warned = std::any_of(words.begin(), words.end(), [](const std::string& w) {
    return w.find("u and v are correlated") != std::string::npos && w.find("only u + ") != std::string::npos;
  });
  EXPECT_TRUE(warned) << (words.empty() ? "" : words.front());
}

// Many local minima: more starts never end higher, and the thread count
// changes no bit.
TEST(Engine, MoreStartsNeverWorseAndThreadsChangeNothing) {
  EngineProblem pr;
  pr.params = {{"a", 0, 10, 0.3}, {"b", 0, 10, 9.0}};
  pr.residuals = 3;
  pr.residual = [](const double* p, double* r) {
    r[0] = std::sin(3 * p[0]) + 0.1 * (p[0] - 7.3);
    r[1] = std::cos(2 * p[1]) + 0.1 * (p[1] - 2.2);
    r[2] = 0.05 * (p[0] - p[1]);
    return true;
  };
  // With intervals, the profiles may move a fit to a lower point: that too
  // must never make more starts worse.
  for (const bool intervals : {false, true}) {
    SCOPED_TRACE(intervals ? "with intervals" : "without intervals");
    double last = std::numeric_limits<double>::infinity();
    for (int k = 1; k <= 32; ++k) {
      EngineOptions o;
      o.starts = k;
      o.intervals = intervals;
      o.threads = 1;
      const auto one = Solve(pr, o);
      o.threads = 7;
      const auto many = Solve(pr, o);
      ASSERT_TRUE(one && many);
      EXPECT_LE(one->cost, last) << k << " starts";
      last = one->cost;
      EXPECT_EQ(one->x, many->x);
      EXPECT_EQ(one->bestStart, many->bestStart);
      EXPECT_EQ(one->evaluations, many->evaluations);
      EXPECT_EQ(one->warnings, many->warnings);
    }
  }
  // The starts of K are the first K of 2K, inside the bounds.
  const auto s8 = EngineStarts(pr.params, 8), s16 = EngineStarts(pr.params, 16);
  EXPECT_TRUE(std::equal(s8.begin(), s8.end(), s16.begin()));
  for (const auto& s : s16) {
    for (size_t j = 0; j < 2; ++j) {
      EXPECT_GE(s[j], 0);
      EXPECT_LE(s[j], 10);
    }
  }
}

TEST(Engine, MalformedProblemsAreRefusedByName) {
  const Line line;
  struct Case {
    const char* what;
    void (*spoil)(EngineProblem&, EngineOptions&);
  };
  const Case cases[] = {
      {"from 1 to 4096", [](EngineProblem&, EngineOptions& o) { o.starts = 0; }},
      {"from 1 to 4096", [](EngineProblem&, EngineOptions& o) { o.starts = kMaxStarts + 1; }},
      {"a = 20", [](EngineProblem& p, EngineOptions&) { p.params[0].start = 20; }},
      {"bounds of b", [](EngineProblem& p, EngineOptions&) { p.params[1].lo = 11; }},
      {"named twice", [](EngineProblem& p, EngineOptions&) { p.params[1].name = "a"; }},
      {"one sigma per", [](EngineProblem& p, EngineOptions&) { p.sigma = {1.0}; }},
      {"-1 is not a positive", [](EngineProblem& p, EngineOptions&) { p.sigma.assign(8, -1.0); }},
  };
  for (const Case& c : cases) {
    EngineProblem pr = line.Problem();
    EngineOptions o;
    c.spoil(pr, o);
    try {
      Solve(pr, o);
      ADD_FAILURE() << c.what << ": accepted";
    } catch (const std::invalid_argument& e) {
      EXPECT_NE(std::string(e.what()).find(c.what), std::string::npos) << e.what();
    }
  }
  // A model that fails everywhere is a runtime failure, not a result.
  EngineProblem pr = line.Problem();
  pr.residual = [](const double*, double*) { return false; };
  EXPECT_THROW(Solve(pr, {}), std::runtime_error);
}

// The window's bar reads the count while the fit runs: it must move during
// the profiles, never go back, and end at the total it was given.
TEST(Engine, ProgressGrowsThroughTheProfilesToItsTotal) {
  const Line line;
  for (const int starts : {1, 4}) {
    SCOPED_TRACE(starts);
    std::atomic<int32_t> done{0};
    std::vector<int32_t> seen;  // the count at every evaluation, in order (one thread)
    EngineProblem pr = line.Problem();
    const ResidualFunction plain = pr.residual;
    pr.residual = [&](const double* p, double* r) {
      seen.push_back(done.load());
      return plain(p, r);
    };
    EngineOptions o;
    o.starts = starts;
    o.threads = 1;
    o.progress = &done;
    ASSERT_TRUE(Solve(pr, o));
    EXPECT_EQ(done.load(), EngineProgressSteps(pr, o));
    EXPECT_EQ(EngineProgressSteps(pr, o), starts + 2 * 2 * kProgressPerEnd);
    EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
    // More distinct counts during the profiles than there are interval ends.
    std::vector<int32_t> during;
    for (int32_t v : seen)
      if (v > starts && v < done.load()) during.push_back(v);
    during.erase(std::unique(during.begin(), during.end()), during.end());
    EXPECT_GT(during.size(), 2u * 2u);
  }
}

TEST(Engine, CancelledSolveReturnsNothing) {
  const Line line;
  std::atomic<bool> cancel{true};
  EngineOptions o;
  o.cancel = &cancel;
  EXPECT_FALSE(Solve(line.Problem(), o));
}

}  // namespace
}  // namespace zelvor::fit
