#pragma once
// Profile-likelihood intervals of quantities derived from the fitted
// parameters (a work function W - Ef, a curve's Epmax), on the engine's
// machinery: the 68.3 % interval of g(x) is the set of values v with
// min{S(x) : g(x) = v} <= S_min + level, x within the bounds.
//
// g is held by a quadratic penalty: one residual w (g(x) - v) past the data,
// each profile point descended from the last with the value v stepped
// outward from the fit's (doubling steps), the crossing of S_min + level
// bracketed and refined by regula falsi on sqrt(S - S_min). A penalised
// optimum is an exact constrained one for the g it reached, so each point's
// (g, S) lies on the profile whatever w is; w grows where g falls short of
// its target, and the ends are the g reached there. A penalty's
// Gauss-Newton model lacks the curvature of a curved constraint, so each
// point is then polished with g held exactly, one parameter solved for
// from the others. The profiles run on the smooth residuals, from the cost
// of the smooth minimum next to the fit, as the parameters' do.
//
// An end where g ceases to exist, or beyond which the bounds let it go no
// further, is that edge, one-sided; one that cannot be followed is not
// found. An interval is never of zero width and always holds g at the fit.
//
// g must be smooth in x: a maximum taken on a grid is piecewise constant.
// PeakNear and CrossingNear give a curve's maximum and its crossing of 1 as
// smooth functions of the curve for that.
#include <functional>
#include <optional>
#include <span>
#include <vector>

#include "fit/Engine.h"

namespace zelvor::fit {

// g at the free parameters x (problem order); nothing where it has no value.
// Called from several threads at once.
using DerivedFunction = std::function<std::optional<double>(const double* x)>;

// d g / d x_j at x into gradient[j], given g there; false where it has none.
using DerivedGradient = std::function<bool(const double* x, double value, double* gradient)>;

struct DerivedQuantity {
  DerivedFunction value;
  // Optional; without it, central differences of `value` at the problem's step.
  DerivedGradient gradient;
};

// The interval of g about the fit `res` of `pr`, at `level` above the best
// cost (the engine's parameters use Variance: 1 weighted, S_min / (n - p)
// otherwise). Ends found in parallel on o.threads; o.progress is not moved.
Interval DerivedInterval(const EngineProblem& pr, const EngineResult& res, const DerivedFunction& g, double level,
                         const EngineOptions& o);
// Several at once, every end in parallel; the same as one at a time.
std::vector<Interval> DerivedIntervals(const EngineProblem& pr, const EngineResult& res,
                                       const std::vector<DerivedQuantity>& g, double level, const EngineOptions& o);

// A curve's values y[i] at energies E[i]; false where it has none.
using CurveFunction = std::function<bool(std::span<const double> E, double* y)>;
// The model's curve at the free parameters x; empty where it has none.
using CurveAt = std::function<CurveFunction(const double* x)>;

struct CurvePeak {
  double E = 0;      // Epmax
  double value = 0;  // the curve there, dmax
};

// The local maximum of the curve reached from `hint` within [lo, hi]: the
// energy where y(E + h) = y(E - h) for a fixed small h (kPeakStep of the
// range), found by Newton's method. That point moves smoothly with the
// curve, where a grid's or a bracketing search's maximum moves in steps of
// its tolerance; it is the maximum to O(h^2). Nothing when the search leaves
// the range or meets no maximum.
std::optional<CurvePeak> PeakNear(const CurveFunction& y, double lo, double hi, double hint);
inline constexpr double kPeakStep = 1e-4;
// The energy within [lo, hi] where the curve rises through `level`, reached
// by Newton's method from `hint`; nothing when it leaves the range or the
// curve falls there.
std::optional<double> CrossingNear(const CurveFunction& y, double lo, double hi, double hint, double level = 1.0);

// Epmax, dmax and E1 (the crossing of 1) of the curve at x as derived
// quantities: PeakNear and CrossingNear from the fit's points as hints, with
// gradients by implicit differentiation (the conditions y(E + h) = y(E - h)
// and y(E1) = 1 differenced in each parameter at the point's energy), which
// take a few evaluations of the curve where differences of the point itself
// would search for it twice per parameter. `params` and `step` as the
// problem's (bounds and relative difference step). Given the fit's x, each
// search starts from the fit's point moved to first order, which saves it
// a step or two.
DerivedQuantity PeakEnergy(const CurveAt& curve, const std::vector<EngineParam>& params, double step, double lo,
                           double hi, double hint, const std::vector<double>& fit = {});
DerivedQuantity PeakValue(const CurveAt& curve, const std::vector<EngineParam>& params, double step, double lo,
                          double hi, double hint, const std::vector<double>& fit = {});
DerivedQuantity Crossing(const CurveAt& curve, const std::vector<EngineParam>& params, double step, double lo,
                         double hi, double hint, const std::vector<double>& fit = {});

}  // namespace zelvor::fit
