#pragma once
// A bounded, multi-start least-squares engine for smooth models of a few
// named parameters, with the statistics a physicist reads off a fit:
// profile-likelihood intervals, the linearised covariance and correlation,
// parameters on their bounds, warnings, and AIC/BIC.
//
// Use: fill an EngineProblem (the parameters, the residual count, a residual
// function and, where known, its exact Jacobian; sigma for weighted data),
// then call Solve. The result is the same to the bit for any thread count.
//
// Starts: start 0 is the given start values; start k >= 1 is point k - 1 of
// a Sobol sequence scaled into the bounds. The starts of K are therefore a
// prefix of the starts of 2K. Every start runs to the solver's convergence
// or its iteration limit; none is dropped. Each start lower than all before
// it is then settled on its own (a profile that finds a lower cost moves it
// there), and the answer is the lowest settled one (ties: the earliest), so
// more starts never give a higher cost.
//
// With `reported` residuals, each start is refined on them after its
// smooth descent where that could lower its cost by more than a small share
// of the interval step (see EngineProblem::reported).
//
// Bounds are an active set: a descent that ends with parameters on their
// bounds holds them exactly there and descends again on the rest, then frees
// them once more. "Converged" also needs a small projected gradient, which
// the code checks (EngineResult::gradientShare).
//
// Cost: S = sum of r_i^2 over the data residuals, each divided by its sigma
// when sigma is given (then S is chi^2). Residuals past `points` are penalty
// terms (for example a distance off a feasible set): they enter the solver's
// cost and count in nothing else.
//
// Intervals: for each free parameter, the values where the best cost with
// that parameter held fixed exceeds S_min by one unit of chi^2: by 1 for
// weighted data, by S_min / (n - p) otherwise (the residual variance). An
// end that would lie beyond a bound is that bound, flagged one-sided. The
// profiles run on the smooth `residual` (the reported residuals' rounding
// makes their cost rough at the scale of a step), from the smooth minimum
// next to the fit. An interval is never of zero width and always holds its
// estimate; where that cannot be had it is not found, with its reason.
// Any point a profile reaches below the threshold, and any start's minimum
// there, lies inside every parameter's interval (each profile there is no
// higher): an end short of it marches on from it, where the value just past
// the end is inside too, so the intervals of the parameters along one
// valley cover the same stretch of it. Along a valley with a fold (see
// fit/Fold.cpp), and for a parameter whose interval reaches a bound, the
// unit of chi^2 gives way to the Feldman-Cousins level of a bounded mean
// (0.226 at the fold or the bound, 1 away from it), and the set may be two
// pieces (Interval::pieces).
//
// What the data determine: the singular value decomposition of the Jacobian
// at the answer (EngineResult::identifiability), said once as a warning;
// pairwise correlation warnings only where no flat direction explains them.
// Warnings are values (fit/Warning.h), rendered in one place.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "fit/Interval.h"
#include "fit/Warning.h"

namespace zelvor::fit {

// The most starts a fit may ask for: each costs a full local solve, and the
// Sobol sequence's later points add little past this.
inline constexpr int kMaxStarts = 4096;

struct EngineParam {
  std::string name;   // as the outputs and the warnings name it
  double lo = 0;      // bounds, lo < hi, both finite
  double hi = 0;
  double start = 0;   // start 0 begins here; within [lo, hi]
  // The upper bound is a mirror line of the model (phase at 90 degrees, say)
  // rather than a limit: a value there is not reported as on a bound.
  bool mirrorHi = false;
};

// r (problem.residuals values) at the free parameters x (in the order of
// EngineProblem::params). False when the model cannot be evaluated there;
// the solver then steps back. Called from several threads at once: keep it
// free of shared mutable state.
using ResidualFunction = std::function<bool(const double* x, double* r)>;
// The same, and the Jacobian J[i * p + j] = d r_i / d x_j (row-major,
// residuals x parameters).
using JacobianFunction = std::function<bool(const double* x, double* r, double* J)>;

struct EngineProblem {
  std::vector<EngineParam> params;  // the free parameters, at least one
  size_t residuals = 0;             // length of r, data then penalty terms
  size_t points = 0;                // data residuals among them; 0: all
  ResidualFunction residual;        // required
  // Optional exact Jacobian (analytic or from ceres::Jet); without it, central
  // differences at a relative step of `differenceStep`.
  JacobianFunction jacobian;
  double differenceStep = 1e-6;
  // Per data residual; empty: unweighted. Positive and finite.
  std::vector<double> sigma;
  // Optional: moves a point onto the set where the residuals are defined
  // (the box's corners may lie off it), leaving x[held] alone when held is
  // not -1. Called on every start, and on each point of a profile.
  std::function<void(double* x, int held)> repair;
  // Optional: a smooth map of the box onto the set where the residuals are
  // defined, leaving x[held] alone (held is -1 when nothing is held). Local
  // descents search through it, so that an edge of that set is approached
  // smoothly instead of by failed steps; the point they end at is the
  // mapped one. `mapped` receives the image of x; C, when not null, its
  // Jacobian (p x p row-major, C[a * p + b] = d mapped_a / d x_b). False
  // where no feasible image exists.
  std::function<bool(const double* x, int held, double* mapped, double* C)> chart;
  // Optional: the residuals the result is judged on, where they differ from
  // the smooth `residual` by rounding (a model of float parameters, say).
  // Each start's optimum on `residual` is then refined on these, with the
  // Jacobian of the smooth model, unless the Gauss-Newton decrease they
  // allow there is below a small share of the interval step; the pick, the
  // cost, the intervals and the statistics all use these.
  ResidualFunction reported;
};

struct EngineOptions {
  int starts = 16;             // 1..kMaxStarts
  unsigned threads = 0;        // 0: every core
  int maxIterations = 200;     // per local solve
  bool intervals = true;       // profile-likelihood intervals (costs ~10 solves per end)
  const std::atomic<bool>* cancel = nullptr;  // set to stop; Solve then returns nothing
  // += 1 per start finished and per point of an interval's profile, up to
  // kProgressPerEnd per end (an end that needs fewer points makes up the
  // rest when it is found); the total is EngineProgressSteps(problem, options).
  std::atomic<int32_t>* progress = nullptr;
};

// Progress steps per interval end: an end takes some 5-20 profile points,
// so that the bar moves while the profiles run, not only as they end.
inline constexpr int kProgressPerEnd = 8;

int EngineProgressSteps(const EngineProblem& problem, const EngineOptions& options);
// The same for `params` free parameters.
int EngineProgressSteps(size_t params, const EngineOptions& options);

// A combination of the parameters the data leave undetermined.
struct FlatDirection {
  // Per parameter (problem order), in the parameters' own units, scaled so
  // that the largest step, the lead's, is 1; 0 for parameters on a bound.
  std::vector<double> step;
  int lead = 0;
  double singularValue = 0;  // see Identifiability
  // How far the fit moves along it, in the lead's units, and stays within
  // the interval threshold: the lead's profile ends less its value. Unset
  // without an interval.
  std::optional<double> lo, hi;
  // Parameters that take part in it: |component| >= kFlatShare of the scaled
  // direction, or a linearised sigma over kFlatReach of the bounds' width.
  std::vector<bool> involves;
};

// What the data determine, from the singular value decomposition of the
// Jacobian at the answer over the parameters off their bounds, each column
// scaled to unit length (the singular values then say how nearly their
// effects coincide, whatever the units). A combination is undetermined, a
// flat direction, when one interval step along it, to first order, carries
// some parameter further than kFlatReach of its bounds' width, or when its
// singular value is below 1e-4 of the largest.
struct Identifiability {
  int determined = 0;  // combinations the data fix
  int of = 0;          // parameters off their bounds
  std::vector<double> singularValues;  // largest first
  std::vector<FlatDirection> flatDirections;
  // Where the intervals found a fold along the flat direction: the
  // parameter that charts it and its value there. The intervals along it
  // are then at Feldman-Cousins levels about the fold (Delta chi^2 0.23
  // there, rising to 1 away from it), and may be two pieces.
  int foldParameter = -1;
  double foldAt = 0;
};

inline constexpr double kFlatReach = 0.25;
inline constexpr double kFlatShare = 0.1;

struct EngineResult {
  std::vector<double> x;       // best parameters, in problem order
  double cost = 0;             // S at x (data residuals only)
  double rms = 0;              // sqrt(unweighted sum of squares / points)
  double chi2 = 0;             // S for weighted data; S / residual variance (= n - p) otherwise
  std::optional<double> reducedChi2;  // chi2 / (n - p), when n > p and weighted
  int points = 0;              // n
  int freeCount = 0;           // p
  double aic = 0;              // n ln(S/n) + 2p unweighted; chi2 + 2p weighted
  double bic = 0;              // with p ln n in place of 2p
  // The winning start's solver met its convergence test, the result is not on
  // a profile's lower point, and its projected gradient is small (checked:
  // gradientShare within 5 % of the interval step, or of the rounding): the
  // best this search finds, not merely where the iterations ran out.
  bool converged = false;
  int64_t evaluations = 0;     // residual function calls (a Jacobian counts as one)
  int startsRun = 0;
  int bestStart = 0;           // 0: the given start values
  int startsAgreeing = 0;      // starts that ended within 1e-9 relative of the best cost
  std::vector<Interval> interval;               // per parameter, when asked for
  std::vector<std::optional<double>> sigma;     // linearised standard deviations
  // Per parameter: the linearised sigma describes the fit, since the
  // parameter is in no flat direction and its profile's half-widths lie
  // within a factor 2 of sigma. Where false, quote the interval only.
  std::vector<bool> sigmaHolds;
  // Unset when the Jacobian could not be taken.
  std::optional<Identifiability> identifiability;
  // Of the parameters off their bounds (p x p, row-major; an at-bound
  // parameter's row and column are NaN). Empty when the Jacobian is singular.
  std::vector<double> covariance;
  std::vector<double> correlation;
  // The most one free parameter's own Gauss-Newton step could still lower
  // the cost, as a share of the interval step (see "converged").
  double gradientShare = 0;
  // How far the reported residuals' rounding moves the cost at x, as a share
  // of the interval step Delta chi^2 (0 for smooth problems). Above 1 the
  // intervals say nothing: the rounding alone crosses them.
  double roundingShare = 0;
  std::vector<std::string> atBound;             // names of parameters on a bound
  std::vector<Warning> warnings;                // English(warnings) for words
};

// Solves the problem. Throws std::invalid_argument for a malformed problem
// or options (the message names the fault), std::runtime_error when no start
// can be evaluated. Nothing when cancelled.
std::optional<EngineResult> Solve(const EngineProblem& problem, const EngineOptions& options = {});

// The sample standard deviation (n - 1 in the denominator) of v; nothing
// for fewer than two values.
std::optional<double> SampleDeviation(const std::vector<double>& v);

// The starts Solve uses, for tests and the benchmark: start 0 then Sobol points.
std::vector<std::vector<double>> EngineStarts(const std::vector<EngineParam>& params, int starts);

// A parameter at a relative distance below this from a bound is on it.
inline constexpr double kAtBoundTolerance = 1e-6;
// A rounding share (EngineResult::roundingShare) above this draws a warning.
inline constexpr double kCoarseShare = 0.25;
// |r| above this between two parameters draws a degeneracy warning.
inline constexpr double kDegenerateCorrelation = 0.95;

}  // namespace zelvor::fit
