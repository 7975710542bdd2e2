// The multi-start least-squares engine (see Engine.h): the starts, the
// candidates and the pick. The descent, the statistics and the profiles are
// in the files EngineParts.h names.
#include "fit/Engine.h"

#include <algorithm>
#include <boost/random/sobol.hpp>
#include <cmath>
#include <limits>
#include <stdexcept>

#include "base/ThreadTeam.h"
#include "fit/EngineParts.h"
#include "fit/FitText.h"

namespace zelvor::fit {
namespace {

using namespace detail;

[[noreturn]] void Bad(const std::string& what) { throw std::invalid_argument(what); }

void Validate(const EngineProblem& pr, const EngineOptions& o) {
  if (pr.params.empty()) Bad("no free parameter");
  if (!pr.residual) Bad("no residual function");
  const size_t n = Points(pr);
  if (n > pr.residuals) Bad("more data points than residuals");
  if (n < pr.params.size()) {
    Bad(std::to_string(n) + " points, fewer than the " + std::to_string(pr.params.size()) +
        " parameters fitted");
  }
  if (!pr.sigma.empty() && pr.sigma.size() != n) Bad("one sigma per data point is needed");
  for (double s : pr.sigma) {
    if (!(s > 0) || !std::isfinite(s)) Bad("a sigma " + ShortestText(s) + " is not a positive number");
  }
  for (size_t j = 0; j < pr.params.size(); ++j) {
    const EngineParam& q = pr.params[j];
    if (!std::isfinite(q.lo) || !std::isfinite(q.hi) || !(q.lo < q.hi)) {
      Bad("the bounds of " + q.name + " must be finite with the low end below the high end");
    }
    if (!(q.start >= q.lo && q.start <= q.hi)) {
      Bad("the start value " + q.name + " = " + ShortestText(q.start) + " lies outside its bounds " +
          ShortestText(q.lo) + ":" + ShortestText(q.hi));
    }
    for (size_t k = 0; k < j; ++k) {
      if (pr.params[k].name == q.name) Bad("parameter " + q.name + " is named twice");
    }
  }
  if (o.starts < 1 || o.starts > kMaxStarts) {
    Bad("the number of starts must be from 1 to " + std::to_string(kMaxStarts) + ", not " +
        std::to_string(o.starts));
  }
  if (o.maxIterations < 1) Bad("the number of solver iterations must be at least 1");
  if (!(pr.differenceStep > 0)) Bad("the difference step must be positive");
}

unsigned Threads(const EngineOptions& o, size_t tasks) {
  unsigned t = o.threads != 0 ? o.threads : UsableCores();
  return static_cast<unsigned>(std::max<size_t>(1, std::min<size_t>(t, tasks)));
}

// How many times a lower point found by the profiles may move the fit.
constexpr int kSettleRounds = 6;

// A start that beat every start before it, and the fit it settles to.
struct Candidate {
  int start = 0;
  Local win;                 // where it stands
  EngineResult res;          // the statistics at win
  bool active = true;        // its profiles may still move it
  bool stuck = false;        // a lower point was seen but not reached
  double lowestSeen = std::numeric_limits<double>::infinity();  // lowest profile point, any round
  int64_t evaluations = 0;   // beyond its start's
  std::vector<ProfileEnd> ends;  // of its last full profiles
};


// Settles every candidate: a profile that finds a lower cost than the fit's
// moves the fit there, up to kSettleRounds times. All candidates' profiles
// and moves of a round run together on the team.
void Improve(std::vector<Candidate>& cs, const EngineProblem& pr, ThreadTeam& team, const EngineOptions& o) {
  const std::vector<bool> none(pr.params.size(), false);
  for (int round = 0;; ++round) {
    std::vector<size_t> live;
    for (size_t c = 0; c < cs.size(); ++c) {
      if (!cs[c].active) continue;
      cs[c].res = Settle(pr, cs[c].win, o);
      if (!o.intervals || cs[c].res.sigma.empty()) {
        cs[c].active = false;
      } else {
        live.push_back(c);
      }
    }
    // The progress counts one set of ends: the first round of the lowest
    // start, or all of them at once when it has no profiles to run.
    const bool counted = round == 0 && !live.empty() && live.back() + 1 == cs.size();
    if (round == 0 && !counted && o.intervals) {
      for (size_t k = 0; k < 2 * kProgressPerEnd * pr.params.size(); ++k) Progress(o);
    }
    if (live.empty()) return;
    std::vector<ProfileBatch> batches;
    for (size_t c : live) {
      batches.push_back(PrepareProfiles(cs[c].res, pr, counted && c == live.back(), true, o));
    }
    RunProfiles(batches, pr, team, o);
    if (Cancel(o)) return;
    std::vector<std::optional<Local>> lower(live.size()), moved(live.size());
    for (size_t i = 0; i < live.size(); ++i) {
      lower[i] = CollectProfiles(batches[i], pr);
      if (lower[i]) cs[live[i]].lowestSeen = std::min(cs[live[i]].lowestSeen, lower[i]->cost + lower[i]->penalty);
    }
    team.Run(live.size(), [&](size_t i) {
      if (lower[i] && !Cancel(o)) moved[i] = Descend(pr, lower[i]->x, none, o, 0, true);
    });
    if (Cancel(o)) return;
    for (size_t i = 0; i < live.size(); ++i) {
      Candidate& c = cs[live[i]];
      if (!lower[i]) {
        c.ends = std::move(batches[i].ends);
        c.active = false;
        continue;
      }
      c.evaluations += c.res.evaluations + lower[i]->evaluations + moved[i]->evaluations;
      if (round + 1 >= kSettleRounds || !moved[i]->ok || !(moved[i]->cost < c.win.cost)) {
        // The fit stays: its profiles in full, for its intervals.
        c.res = Settle(pr, c.win, o);
        std::vector<ProfileBatch> full{PrepareProfiles(c.res, pr, false, false, o)};
        RunProfiles(full, pr, team, o);
        if (Cancel(o)) return;
        CollectProfiles(full[0], pr);
        c.ends = std::move(full[0].ends);
        c.res.converged = false;
        c.res.warnings.push_back({WarningKind::MissedLower, {}, {}});
        c.stuck = true;
        c.active = false;
        continue;
      }
      c.win = *moved[i];
    }
  }
}

}  // namespace

int EngineProgressSteps(size_t params, const EngineOptions& o) {
  return std::max(o.starts, 0) + (o.intervals ? 2 * kProgressPerEnd * static_cast<int>(params) : 0);
}

int EngineProgressSteps(const EngineProblem& pr, const EngineOptions& o) {
  return EngineProgressSteps(pr.params.size(), o);
}

std::vector<std::vector<double>> EngineStarts(const std::vector<EngineParam>& params, int starts) {
  std::vector<std::vector<double>> out;
  if (params.empty() || starts < 1) return out;
  std::vector<double> x;
  for (const EngineParam& q : params) x.push_back(q.start);
  out.push_back(x);
  boost::random::sobol gen(params.size());
  // The first Sobol point is the lower corner; start from the second.
  gen.discard(params.size());
  const double scale = std::ldexp(1.0, -64);
  for (int k = 1; k < starts; ++k) {
    for (size_t j = 0; j < params.size(); ++j) {
      const double u = static_cast<double>(gen()) * scale;
      x[j] = params[j].lo + u * (params[j].hi - params[j].lo);
    }
    out.push_back(x);
  }
  return out;
}

std::optional<EngineResult> Solve(const EngineProblem& pr, const EngineOptions& o) {
  Validate(pr, o);
  const size_t p = pr.params.size();

  // Every start to convergence, in parallel; only the outcomes are kept.
  std::vector<std::vector<double>> starts = EngineStarts(pr.params, o.starts);
  if (pr.repair) {
    for (std::vector<double>& x : starts) pr.repair(x.data(), -1);
  }
  std::vector<Local> outcomes(starts.size());
  ThreadTeam team(Threads(o, starts.size() * 2 * p));
  const std::vector<bool> none(p, false);
  team.Run(starts.size(), [&](size_t k) {
    if (Cancel(o)) return;
    outcomes[k] = Descend(pr, starts[k], none, o, kRefineByFit);
    outcomes[k].x.shrink_to_fit();
    Progress(o);
  });
  if (Cancel(o)) return std::nullopt;

  // The candidates are the record starts: each lower than every start before
  // it, so those of K starts are those of 2K below index K. Each is improved
  // (see Improve) on its own, the same whatever K is, and the answer is the
  // lowest improved one (ties: the earliest): so more starts never give a
  // higher cost.
  int64_t evaluations = 0;
  int best = -1;
  std::vector<Candidate> candidates;
  for (size_t k = 0; k < outcomes.size(); ++k) {
    evaluations += outcomes[k].evaluations;
    if (outcomes[k].ok && (best < 0 || Better(outcomes[k], outcomes[best]))) {
      best = static_cast<int>(k);
      Candidate c;
      c.start = best;
      c.win = outcomes[k];
      candidates.push_back(std::move(c));
    }
  }
  if (best < 0) throw std::runtime_error("the model could not be evaluated at any start within the bounds");
  int agreeing = 0;
  const Local& raw = outcomes[best];
  for (const Local& l : outcomes) {
    if (l.ok && l.cost + l.penalty <= (raw.cost + raw.penalty) * (1 + kSameCost)) ++agreeing;
  }
  // The starts' minima: points an interval's end may have to reach.
  std::vector<std::vector<double>> alternates;
  if (o.intervals) {
    for (const Local& l : outcomes) {
      if (l.ok && l.penalty == 0) alternates.push_back(l.x);
    }
  }
  outcomes.clear();
  // Without profiles no candidate moves, and the last record is the lowest.
  if (!o.intervals) candidates.erase(candidates.begin(), candidates.end() - 1);

  Improve(candidates, pr, team, o);
  if (Cancel(o)) return std::nullopt;
  size_t pick = 0;
  double lowestSeen = std::numeric_limits<double>::infinity();
  for (size_t c = 0; c < candidates.size(); ++c) {
    evaluations += candidates[c].evaluations + candidates[c].res.evaluations;
    lowestSeen = std::min(lowestSeen, candidates[c].lowestSeen);
    if (Better(candidates[c].win, candidates[pick].win)) pick = c;
  }
  Candidate* chosen = &candidates[pick];
  EngineResult res = std::move(chosen->res);
  if (o.intervals && !res.interval.empty()) {
    const int64_t before = res.evaluations;
    FinalIntervals(res, pr, std::move(chosen->ends), alternates, team, o);
    if (Cancel(o)) return std::nullopt;
    evaluations += res.evaluations - before;
  }
  res.evaluations = evaluations;
  // Converged only when no candidate's profiles saw a point below the answer.
  if (!chosen->stuck && lowestSeen < chosen->win.cost + chosen->win.penalty) {
    res.converged = false;
    res.warnings.push_back({WarningKind::MissedLower, {}, {}});
  }
  std::vector<std::string> names;
  for (const EngineParam& q : pr.params) names.push_back(q.name);
  Conclude(res, names);
  res.bestStart = chosen->start;
  res.startsRun = static_cast<int>(starts.size());
  res.startsAgreeing = agreeing;
  if (!res.converged) {
    res.warnings.insert(res.warnings.begin(), Warning{chosen->win.converged ? WarningKind::NotConvergedNotMinimum
                                                                            : WarningKind::NotConvergedIterations,
                                                      {},
                                                      {}});
  }
  return res;
}

}  // namespace zelvor::fit
