#pragma once
// The engine's parts, shared by its files: the descent (Descent.cpp), the
// statistics at a point (Statistics.cpp), the profiles (Profile.cpp) and the
// starts and the pick (Engine.cpp). Not for use outside fit/.
#include <Eigen/Dense>
#include <array>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "base/ThreadTeam.h"
#include "fit/Engine.h"

namespace zelvor::fit::detail {

// Costs this close (relative) to the best count as the same minimum.
constexpr double kSameCost = 1e-9;
// A profile below S_min by more than this share of the threshold step means
// the search missed a lower minimum; less is below what chi^2 can tell
// apart, and below the rounding noise of models of float parameters.
constexpr double kProfileSlack = 0.05;
// A profile point is refined on the reported residuals when that could lower
// its cost by more than this share of Delta chi^2.
constexpr double kRefineShare = 0.02;
// A float's relative rounding step, with a margin: the reported models
// take float parameters.
constexpr double kFloatStep = 1.2e-7;
// Descend's refineAbove: kRefineShare of the interval step that the smooth
// end's own cost gives.
constexpr double kRefineByFit = -1;

inline bool Cancel(const EngineOptions& o) { return o.cancel != nullptr && o.cancel->load(std::memory_order_relaxed); }

inline void Progress(const EngineOptions& o) {
  if (o.progress != nullptr) o.progress->fetch_add(1, std::memory_order_relaxed);
}

inline size_t Points(const EngineProblem& pr) { return pr.points == 0 ? pr.residuals : pr.points; }

// The problem seen with some parameters held at given values: the solver's
// vector holds the others, in order.
struct View {
  const EngineProblem* problem = nullptr;
  std::vector<int> freeIndex;    // full index of each solver parameter
  std::vector<double> full;      // the held values; the rest filled per call

  std::vector<double> Full(const double* y) const {
    std::vector<double> x = full;
    for (size_t k = 0; k < freeIndex.size(); ++k) x[freeIndex[k]] = y[k];
    return x;
  }
  // The one held parameter, -1 when none or several.
  int Held() const {
    if (freeIndex.size() + 1 != full.size()) return -1;
    for (size_t k = 0; k < freeIndex.size(); ++k) {
      if (freeIndex[k] != static_cast<int>(k)) return static_cast<int>(k);
    }
    return static_cast<int>(freeIndex.size());
  }
  // Full x through the problem's chart, when it has one and `charted` is set.
  bool Mapped(const double* y, std::vector<double>& x, bool charted, std::vector<double>* C = nullptr) const {
    x = Full(y);
    if (!charted || !problem->chart) return true;
    const std::vector<double> raw = x;
    if (C != nullptr) C->assign(x.size() * x.size(), 0.0);
    return problem->chart(raw.data(), Held(), x.data(), C != nullptr ? C->data() : nullptr);
  }
};

struct Local {
  std::vector<double> x;  // full parameter vector at the end
  double cost = std::numeric_limits<double>::infinity();  // data part, weighted
  double penalty = 0;
  bool ok = false;
  bool converged = false;
  int64_t evaluations = 0;
};

// Descent.cpp

// The weighted data cost and penalty at full x (on the reported residuals
// unless `reported` is false or there are none).
bool CostAt(const EngineProblem& pr, const std::vector<double>& x, double& cost, double& penalty,
            int64_t& evaluations, bool reported = true);
// One bounded local descent from full x with the parameters in `held` fixed,
// the bounds an active set; see Descent.cpp. `fromFit`: x is a point a fit
// or a profile reached, and the charted search begins at its preimage; a
// start (a corner, a repaired Sobol point) begins where the chart maps it,
// away from the edges.
Local Descend(const EngineProblem& pr, const std::vector<double>& x, const std::vector<bool>& held,
              const EngineOptions& o, double refineAbove = 0, bool fromFit = false);
// Lower cost wins; a feasible point (no penalty) before an infeasible one.
bool Better(const Local& a, const Local& b);
// x is within kAtBoundTolerance of q's upper (or lower) bound.
bool OnBound(const EngineParam& q, double v, bool upper);
// The weighted Jacobian at x (data rows x every parameter); `residuals`,
// when given, receives the weighted data residuals there.
std::optional<Eigen::MatrixXd> JacobianAt(const EngineProblem& pr, const std::vector<double>& x,
                                          int64_t& evaluations, Eigen::VectorXd* residuals = nullptr);

// Statistics.cpp

// How far the reported cost moves when the parameters move by a float's
// rounding: its noise floor, zero for smooth problems. With `smooth`, that of
// the smooth cost under a few doubles' rounding (`cost` unused): what an
// exact fit's costs differ by.
double CostNoise(const EngineProblem& pr, const std::vector<double>& x, double cost, int64_t& evaluations,
                 bool smooth = false);
// The interval step: 1 weighted, S / (n - p) otherwise.
double Variance(const EngineResult& res, const EngineProblem& pr);
std::vector<bool> AtBound(const EngineProblem& pr, const std::vector<double>& x);
// Everything but the intervals at the point `win`.
EngineResult Settle(const EngineProblem& pr, const Local& win, const EngineOptions& o);
// What needs the intervals (see Statistics.cpp).
void Conclude(EngineResult& res, const std::vector<std::string>& names);
// Whether parameter j takes part in a flat direction.
bool Undetermined(const EngineResult& res, size_t j);

// Profile.cpp

// A flat direction's fold: along it the model moves, to leading order, with
// u = (x_c - at)^2 alone, so that u >= 0 is a bound of the model and the
// likelihood ratio there is not chi^2_1 (see Fold.cpp).
struct Fold {
  int coordinate = -1;  // the parameter that charts the valley
  double mid = 0, half = 1;  // t = (x_c - mid) / half, the chart's scale
  double at = 0;             // t at the fold
  double rootA = 0;          // Delta chi^2 = A (u - b)^2 near it, u = (t - at)^2, in steps
  double b = 0;
  std::array<double, 3> coefficients{};  // Delta chi^2 = c0 + c1 u + c2 u^2, in steps
  std::vector<bool> involves;  // parameters whose levels it sets
  // Per parameter it involves: its value at the fold (at the profile point
  // nearest it), where a profile's step may not jump over it; NaN: unknown.
  std::vector<double> value;
  // Per parameter off the valley whose interval reaches a bound: the bound,
  // and 1 / sigma from its profile's curvature (0: none). A bound is the
  // same case with u = |x - bound| (Feldman and Cousins's own).
  std::vector<double> bound, boundRootA;
};
// The level, in interval steps, at which point x lies on parameter j's
// interval: 1 without a fold or for a parameter it does not involve.
double LevelAt(const Fold* fold, size_t j, const std::vector<double>& x);
// The Feldman-Cousins level of a unit Gaussian mean bounded below by 0, at
// a true mean d >= 0 from the bound: 0.226 at 0, 1 from about d = 1 on.
double BoundedLevel(double d);

// A point a descent reached, with its smooth data cost.
struct ProfilePoint {
  std::vector<double> x;
  double cost = 0;
};

// One end of the profile-likelihood interval of parameter j. `lower` set
// when the profile went below the best cost.
struct ProfileEnd {
  double value = 0;
  bool atBound = false;
  bool found = false;
  bool lower = false;
  Local lowest;  // the lowest point found below the best cost
  int64_t evaluations = 0;
  std::vector<ProfilePoint> seen;  // every feasible point its descents reached
};

// Where a profile starts: the fit's point, and the cost its profiles are
// measured from.
struct ProfileCentre {
  std::vector<double> x;
  double cost = 0;
  std::vector<double> covariance;  // the fit's, p x p; empty when singular
};

// The profile ends of one candidate fit, run with those of the others.
struct ProfileBatch {
  EngineResult* res = nullptr;
  // The problem the profiles run on: the smooth residuals alone. The
  // reported ones' rounding makes their surface rough at the scale of a
  // profile step, and an end found there is the rounding's, not the data's.
  EngineProblem smooth;
  ProfileCentre centre;
  std::vector<bool> atBound;
  double delta = 0;  // the interval step
  // Per end: run only these (empty: all); start from this inside point
  // rather than the fit (unset: the fit).
  std::vector<bool> only;
  std::vector<std::optional<ProfilePoint>> from;
  const Fold* fold = nullptr;  // sets the levels of the parameters it involves
  double slack = 0;
  bool count = false;  // reports progress
  bool settling = true;  // see Profile
  std::vector<ProfileEnd> ends;  // 2 per parameter: low end, high end
};

ProfileBatch PrepareProfiles(EngineResult& res, const EngineProblem& pr, bool count, bool settling,
                             const EngineOptions& o);
// Every end of every batch, in parallel; the outcome does not depend on the
// thread count.
void RunProfiles(std::vector<ProfileBatch>& batches, const EngineProblem& pr, ThreadTeam& team,
                 const EngineOptions& o);
// The intervals from a batch's ends; the lowest point one found below the
// best cost, if any.
std::optional<Local> CollectProfiles(const ProfileBatch& b, const EngineProblem& pr);

// Fold.cpp

// The fold along the answer's valley, charted by the parameter whose own
// profile points (in `b`'s ends, and a few more it adds) a quartic in
// u = (t - at)^2 fits best: one in a flat direction, or one whose profile
// the quartic fits far better than a parabola (coordinate -1 without one);
// and the bounds the other intervals reach. Nothing when there is neither.
std::optional<Fold> FindFold(const ProfileBatch& b, const EngineResult& res, const EngineProblem& pr,
                             ThreadTeam& team, const EngineOptions& o, int64_t& evaluations);

// Join.cpp

// The answer's intervals, from its profile ends (`ends`, 2 per parameter, as
// RunProfiles leaves them; empty: run them here), each end marched on past
// any point found inside further out, by another profile or a start
// (`alternates`: the starts' minima). Replaces the intervals and their
// warnings; a lower point seen unsets converged.
void FinalIntervals(EngineResult& res, const EngineProblem& pr, std::vector<ProfileEnd> ends,
                    const std::vector<std::vector<double>>& alternates, ThreadTeam& team, const EngineOptions& o);

}  // namespace zelvor::fit::detail
