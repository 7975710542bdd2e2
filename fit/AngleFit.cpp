// One fit over several incidence angles (see AngleFit.h).
#include "fit/AngleFit.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

#include "base/ThreadTeam.h"

#include "models/AngleLaw.h"
#include "models/CurvePoints.h"
#include "text/NumberText.h"

namespace zelvor::fit {
namespace {

using text::Shortest;

[[noreturn]] void Refuse(const std::string& what) { throw ModelFitError(what); }

std::string Degrees(int a) { return std::to_string(a) + "\xC2\xB0"; }

// One parameter of the joint fit, from the model or from its angle law. The value is the starting
// point when free and the fixed value when not.
struct Slot {
  std::string name;
  double value = 0, lo = 0, hi = 0;
  bool free = false;
};

// The points of one angle, as FitNamedModel selects them.
struct AnglePoints {
  int angle = 0;
  double theta = 0;
  // Parallel vectors; sigma stays empty when the fit is unweighted.
  std::vector<double> energy, yield, sigma;
};

AnglePoints Select(const AngleCurve& c, const ModelFitRequest& r) {
  AnglePoints p;
  p.angle = c.angle;
  p.theta = models::DegreesToRadians(c.angle);
  // Asking for uncertainties has no effect on a curve that carries none.
  const bool sigma = r.useSigma && !c.curve.sigma.empty();
  for (size_t i = 0; i < c.curve.energy.size(); ++i) {
    const double e = c.curve.energy[i];
    // Energy 0 is dropped, and both ends of the asked range are included. The skip comes before
    // the sigma test, so a bad uncertainty outside the range does no harm.
    if (!(e > 0) || (r.from && e < *r.from) || (r.to && e > *r.to)) continue;
    if (sigma) {
      const double sg = c.curve.sigma[i];
      if (!(sg > 0) || !std::isfinite(sg)) {
        Refuse("the uncertainty " + Shortest(sg) + " at " + Shortest(e) + " eV at " + Degrees(c.angle) +
               " is not a positive number");
      }
      p.sigma.push_back(sg);
    }
    p.energy.push_back(e);
    p.yield.push_back(c.curve.yield[i]);
  }
  // An angle left without points stops the whole fit. Part relies on this when it divides by the
  // number of points and takes the first and last energy.
  if (p.energy.empty()) Refuse("empty energy range: no measured point at " + Degrees(c.angle) + " lies in it");
  return p;
}

// The model's slots, then its angle law's, with the request's free set,
// bounds and values over the defaults.
std::vector<Slot> Slots(const models::ModelSpec& spec, const ModelFitRequest& r) {
  // The order matters: the model's parameters come first and the law's after them, and JointFit
  // cuts the values at that boundary.
  std::vector<Slot> slots;
  for (const models::ParamSpec& p : spec.params) {
    // Over several angles the data fix Vaughan's smoothness.
    const bool free = p.free || (spec.kind == models::ModelKind::Vaughan && p.name == "ks");
    slots.push_back({std::string(p.name), p.value, p.lo, p.hi, free});
  }
  for (const models::ParamSpec& p : models::AngleLawParams(spec.kind))
    slots.push_back({std::string(p.name), p.value, p.lo, p.hi, p.free});
  std::string names;
  for (const Slot& s : slots) names += (names.empty() ? "" : ", ") + s.name;
  // Returns a reference into slots, which is complete by now and grows no further. An unknown name
  // is refused with the list of names that would be accepted.
  const auto find = [&](const std::string& name) -> Slot& {
    for (Slot& s : slots)
      if (s.name == name) return s;
    Refuse("unknown parameter '" + name + "' of " + r.model + " over angles; it takes " + names);
  };
  if (r.noneFree) Refuse("nothing to fit: no free parameter");
  if (!r.free.empty()) {
    // A free list replaces the default choice entirely. Since the flags are cleared first, one
    // that is already set again means a repeated name.
    for (Slot& s : slots) s.free = false;
    for (const std::string& name : r.free) {
      Slot& s = find(name);
      if (s.free) Refuse("parameter " + name + " is named twice in the free list");
      s.free = true;
    }
  }
  for (const NamedBounds& b : r.bounds) {
    Slot& s = find(b.name);
    if (!std::isfinite(b.lo) || !std::isfinite(b.hi) || !(b.lo < b.hi)) {
      Refuse("the bounds of " + b.name + " must be finite, the low end below the high end");
    }
    s.lo = b.lo;
    s.hi = b.hi;
  }
  for (const auto& [name, value] : r.values) {
    if (!std::isfinite(value)) Refuse(name + " must be a finite number");
    find(name).value = value;
  }
  // Checked last, once both bounds and values are in place. A held parameter may lie outside its
  // bounds, as the solver never moves it.
  for (const Slot& s : slots) {
    if (s.free && !(s.value >= s.lo && s.value <= s.hi)) {
      Refuse("the start value " + s.name + " = " + Shortest(s.value) + " lies outside its bounds " + Shortest(s.lo) +
             ":" + Shortest(s.hi));
    }
  }
  return slots;
}

// The angle's residuals, characteristic points and RMS at the model's values.
AngleFitPart Part(models::ModelKind kind, const AnglePoints& a, const std::vector<double>& values) {
  AngleFitPart part;
  part.angle = a.angle;
  part.points = static_cast<int>(a.energy.size());
  double ss = 0;
  for (size_t i = 0; i < a.energy.size(); ++i) {
    const double m = models::Evaluate(kind, values, a.energy[i]).total;
    part.residuals.push_back({a.energy[i], a.yield[i], m, m - a.yield[i]});
    ss += (m - a.yield[i]) * (m - a.yield[i]);
  }
  part.rms = std::sqrt(ss / static_cast<double>(a.energy.size()));
  // The model is searched only between the first and last selected energy, so a maximum at an end
  // is judged against the measured range.
  part.characteristics = models::CurveCharacteristics(
      [&](double E) { return models::Evaluate(kind, values, E).total; }, a.energy.front(), a.energy.back());
  part.data = curves::SampledCharacteristics(a.energy, a.yield);
  return part;
}

// Warns when the model keeps rising or falling across the measured range, giving that range and
// the angle it was seen at.
void AngleWarnings(const AngleFitPart& part, std::vector<Warning>& warnings) {
  if (part.characteristics && part.characteristics->maxAtEnd && !part.residuals.empty()) {
    Warning w{WarningKind::NoMaximumInRange, {}, {part.residuals.front().energy, part.residuals.back().energy}};
    w.angle = part.angle;
    warnings.push_back(w);
  }
}

// The parts' overall figures: the RMS over all the points, AIC and BIC with
// the pooled cost and every parameter of every part.
void Pool(ModelFitResult& out, double cost, bool weighted, int parameters) {
  EngineResult& e = out.engine;
  double ss = 0;
  int n = 0;
  for (const AngleFitPart& p : out.perAngle) {
    for (const FitResidual& r : p.residuals) ss += r.residual * r.residual;
    n += p.points;
  }
  e.points = n;
  // The RMS comes from the plain residuals even in a weighted fit, while the cost passed in may be
  // weighted.
  e.rms = std::sqrt(ss / n);
  e.cost = cost;
  e.freeCount = parameters;
  // Without sigmas chi2 has no scale of its own and is set to the degrees of freedom; reducedChi2
  // is then left as it was.
  e.chi2 = weighted ? cost : n - parameters;
  if (weighted && n > parameters) e.reducedChi2 = cost / (n - parameters);
  // The floor keeps the logarithm finite when the fit is exact. Unweighted, 10 points with cost
  // 0.1 give 10 ln(0.01) = -46.05; with 3 parameters AIC is -40.05 and BIC -39.14.
  const double term = weighted ? cost : n * std::log(std::max(cost, 1e-300) / n);
  e.aic = term + 2.0 * parameters;
  e.bic = term + parameters * std::log(static_cast<double>(n));
}

// Fits one set of parameters to the points of all angles at once. Requests that do not suit the
// model are refused first, then the angles are chained into one residual vector for Solve, and the
// solution is split again into a part per angle. Nothing is returned when Solve gives nothing.
std::optional<ModelFitResult> JointFit(const models::ModelSpec& spec, const std::vector<AnglePoints>& pts,
                                       const ModelFitRequest& r) {
  if (!models::HasAngleLaw(spec.kind)) {
    Refuse(std::string(spec.name) + " has no angle law; fit it one angle at a time with --angle");
  }
  if (r.backscatter != models::Backscatter::None) {
    Refuse("--backscatter goes with the theory (specified or converged), not with " + r.model);
  }
  if (r.solid != nullptr) Refuse("--solid sets the theory's constants; " + r.model + " has none");
  const std::vector<Slot> slots = Slots(spec, r);
  const size_t nModel = spec.params.size();
  std::vector<size_t> freeSlots;
  std::vector<double> base;
  for (size_t i = 0; i < slots.size(); ++i) {
    base.push_back(slots[i].value);
    if (slots[i].free) freeSlots.push_back(i);
  }
  if (freeSlots.empty()) Refuse("nothing to fit: no free parameter");
  // Only the model's own values are tested, not the law's. A start outside the domain is refused
  // here with its reason; during the search the residual function just reports failure.
  const std::string problemAtStart = models::DomainProblem(spec.kind, std::span(base).first(nModel));
  if (!problemAtStart.empty()) Refuse(problemAtStart + " (the start values)");

  size_t n = 0;
  std::vector<double> sigma;
  for (const AnglePoints& a : pts) {
    n += a.energy.size();
    // The sigmas are chained in the order of pts, the same order in which the residuals are
    // written, so each stays with its point.
    sigma.insert(sigma.end(), a.sigma.begin(), a.sigma.end());
  }
  if (n < freeSlots.size()) {
    Refuse(std::to_string(n) + " points in range, fewer than the " + std::to_string(freeSlots.size()) +
           " parameters fitted");
  }
  // Puts the solver's short vector back into the full set of values: with slots 0 and 2 free, x[0]
  // goes to slot 0, x[1] to slot 2, and the rest keep their base values.
  const auto full = [&base, &freeSlots](const double* x) {
    std::vector<double> v = base;
    for (size_t k = 0; k < freeSlots.size(); ++k) v[freeSlots[k]] = x[k];
    return v;
  };
  const models::ModelKind kind = spec.kind;
  // Each angle's curve is the model's at normal incidence with the values
  // its law maps there.
  const auto atAngle = [kind, nModel](const std::vector<double>& v, double theta) {
    return models::ValuesAtAngle(kind, std::span(v).first(nModel), std::span(v).subspan(nModel), theta);
  };
  EngineProblem problem;
  for (size_t i : freeSlots) problem.params.push_back({slots[i].name, slots[i].lo, slots[i].hi, slots[i].value});
  problem.residuals = n;
  problem.sigma = sigma;
  // `at` runs on across the angles: with 5 and 7 points the first fills res[0] to res[4], the
  // second res[5] to res[11]. False marks a trial point that cannot be evaluated, and res may then
  // be only partly filled.
  problem.residual = [&](const double* x, double* res) {
    const std::vector<double> v = full(x);
    if (!models::DomainProblem(kind, std::span(v).first(nModel)).empty()) return false;
    size_t at = 0;
    for (const AnglePoints& a : pts) {
      const std::vector<double> m = atAngle(v, a.theta);
      for (size_t i = 0; i < a.energy.size(); ++i, ++at) {
        res[at] = models::Evaluate(kind, m, a.energy[i]).total - a.yield[i];
        if (!std::isfinite(res[at])) return false;
      }
    }
    return true;
  };
  std::optional<EngineResult> solved;
  try {
    solved = Solve(problem, r.engine);
  } catch (const std::invalid_argument& e) {
    // Turned into the fit's own error, so a caller sees a bad problem the same way as a bad
    // request.
    Refuse(e.what());
  }
  if (!solved) return std::nullopt;

  ModelFitResult out;
  out.engine = std::move(*solved);
  const std::vector<double> v = full(out.engine.x.data());
  out.model = r.model;
  out.label = std::string(spec.title);
  out.curve.reference = kind;
  // The curve takes the model's values alone, which are those at normal incidence; the law's
  // appear only in the parameter list below.
  out.curve.values.assign(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(nModel));
  for (size_t i = 0; i < slots.size(); ++i) {
    out.parameters.emplace_back(slots[i].name, v[i]);
    if (slots[i].free) out.free.push_back(slots[i].name);
    else out.held.push_back(slots[i].name);
  }
  out.weighted = !sigma.empty();
  out.fromAsked = r.from;
  out.toAsked = r.to;
  // Starting from the infinities lets the first angle set both ends; the result is the span over
  // all angles.
  out.from = std::numeric_limits<double>::infinity();
  out.to = -out.from;
  for (const AnglePoints& a : pts) {
    out.perAngle.push_back(Part(kind, a, atAngle(v, a.theta)));
    out.from = std::min(out.from, a.energy.front());
    out.to = std::max(out.to, a.energy.back());
  }
  for (const AngleFitPart& p : out.perAngle) {
    out.residuals.insert(out.residuals.end(), p.residuals.begin(), p.residuals.end());
    for (const FitResidual& x : p.residuals) out.maxResidual = std::max(out.maxResidual, std::abs(x.residual));
    // The curve reported is the one at normal incidence: its points are that angle's.
    if (p.angle == 0) {
      out.characteristics = p.characteristics;
      out.data = p.data;
      // Fil's deviation at normal incidence, as the one-angle fit gives it.
      if (p.data && p.data->E1) {
        // The window from E1 to Epmax is that of the measured curve, not of the model, with both
        // ends included.
        std::vector<double> res;
        for (const FitResidual& x : p.residuals)
          if (x.energy >= *p.data->E1 && x.energy <= p.data->Epmax) res.push_back(x.residual);
        out.residualStdE1ToEpmax = SampleDeviation(res);
      }
    }
  }
  // Signed, relative to the measurement: a model E1 of 33 against a measured 30 gives +10. Both
  // are set only when angle 0 was among those fitted.
  if (out.characteristics && out.data && out.characteristics->E1 && out.data->E1) {
    out.E1ErrorPercent = 100.0 * (*out.characteristics->E1 - *out.data->E1) / *out.data->E1;
  }
  out.warnings = out.engine.warnings;
  for (const AngleFitPart& p : out.perAngle) AngleWarnings(p, out.warnings);
  // The general warning is added only when neither of the more specific ones already says why the
  // search stopped.
  if (!out.engine.converged && !Has(out.warnings, WarningKind::NotConvergedIterations) &&
      !Has(out.warnings, WarningKind::NotConvergedNotMinimum)) {
    out.warnings.push_back({WarningKind::NotConverged, {}, {}});
  }
  return out;
}

// The theory has no angle law: a fit of its own at each angle, by
// `requests[k]` at curves[k].
std::optional<ModelFitResult> EachAngle(const std::vector<AngleCurve>& curves,
                                        const std::vector<ModelFitRequest>& requests) {
  ModelFitResult out;
  double cost = 0;
  int parameters = 0;
  bool converged = true;
  for (size_t k = 0; k < curves.size(); ++k) {
    const AngleCurve& c = curves[k];
    ModelFitRequest r = requests[k];
    r.derivedIntervals = false;  // an angle's part has no place for them
    std::optional<ModelFitResult> one = FitNamedModel(c.curve, r);
    // One angle without a result ends the whole fit; the parts already done are dropped.
    if (!one) return std::nullopt;
    // The first angle in the list, whichever it is, supplies the model, label and curve that stand
    // for the whole.
    if (out.perAngle.empty()) {
      out.model = one->model;
      out.label = one->label + ", each angle";
      out.curve = one->curve;
      out.weighted = one->weighted;
      out.fromAsked = r.from;
      out.toAsked = r.to;
      out.from = one->from;
      out.to = one->to;
    }
    out.from = std::min(out.from, one->from);
    out.to = std::max(out.to, one->to);
    AngleFitPart part;
    part.angle = c.angle;
    part.points = one->engine.points;
    part.rms = one->engine.rms;
    part.residuals = one->residuals;
    part.characteristics = one->characteristics;
    part.data = one->data;
    part.parameters = one->parameters;
    part.free = one->free;
    part.interval = one->engine.interval;
    part.warnings = English(one->warnings);
    // The same warnings go into the common list, each marked with its angle, so they can still be
    // told apart there.
    for (Warning w : one->warnings) {
      w.angle = c.angle;
      out.warnings.push_back(w);
    }
    out.residuals.insert(out.residuals.end(), one->residuals.begin(), one->residuals.end());
    out.maxResidual = std::max(out.maxResidual, one->maxResidual);
    // The headline figures are those at normal incidence and stay empty when that angle is not
    // fitted.
    if (c.angle == 0) {
      out.characteristics = one->characteristics;
      out.data = one->data;
      out.E1ErrorPercent = one->E1ErrorPercent;
    }
    // The fits are independent, so costs and parameter counts add up: three angles with 4 free
    // parameters each count as 12 in AIC and BIC.
    cost += one->engine.cost;
    parameters += static_cast<int>(one->free.size());
    converged = converged && one->engine.converged;
    out.engine.evaluations += one->engine.evaluations;
    out.engine.startsRun += one->engine.startsRun;
    out.perAngle.push_back(std::move(part));
  }
  // Needs the finished list of parts, as it sums over their residuals and points.
  Pool(out, cost, out.weighted, parameters);
  out.engine.converged = converged;
  return out;
}

}  // namespace

std::vector<int> ParseAngles(const std::string& text) {
  // An empty list stands for all angles; ReadAngleCurves fills it in from the file.
  if (text == "all") return {};
  std::vector<int> out;
  for (const std::string& one : SplitNames(text)) {
    // The whole name must be digits that fit: `20.5` stops at the point and `-5` fails the lower
    // bound.
    int a = -1;
    const auto r = std::from_chars(one.data(), one.data() + one.size(), a);
    if (r.ec != std::errc() || r.ptr != one.data() + one.size() || a < 0 || a > 90) {
      Refuse("--angles takes all or whole degrees 0 to 90 separated by commas, not '" + one + "'");
    }
    if (std::find(out.begin(), out.end(), a) != out.end()) Refuse("--angles names " + Degrees(a) + " twice");
    out.push_back(a);
  }
  return out;
}

std::vector<AngleCurve> ReadAngleCurves(const std::string& path, const curves::MeasuredCurve& first,
                                        const std::vector<int>& angles, const curves::CurveReadOptions& read) {
  if (read.angle || read.column != 1) Refuse("--angles chooses the columns itself: give it without --column or --angle");
  if (first.angles.empty()) Refuse(path + " has no line of incidence angles, which --angles needs");
  std::vector<int> chosen = angles;
  if (chosen.empty()) {
    // An angle that heads several columns is taken once, because reading by angle finds only its
    // first column.
    for (int a : first.angles)
      if (std::find(chosen.begin(), chosen.end(), a) == chosen.end()) chosen.push_back(a);
  }
  std::vector<AngleCurve> out;
  for (int a : chosen) {
    // The file is read anew for each angle, with the other options unchanged. An angle the file
    // does not have ends in a CurveError from that reading.
    curves::CurveReadOptions o = read;
    o.angle = a;
    out.push_back({a, curves::ReadCurveFile(path, o)});
  }
  return out;
}

std::optional<ModelFitResult> FitAngles(const std::vector<AngleCurve>& curves, const ModelFitRequest& r) {
  if (curves.empty()) Refuse("no incidence angle to fit");
  // Equal ends are allowed and select a single energy.
  if (r.from && r.to && !(*r.from <= *r.to)) {
    Refuse("empty energy range: from " + Shortest(*r.from) + " is above to " + Shortest(*r.to));
  }
  const models::ModelSpec* spec = models::FindModel(r.model);
  // A name FindModel does not know gets separate fits, each with the same request; a known one
  // gets a joint fit.
  if (spec == nullptr) return EachAngle(curves, std::vector<ModelFitRequest>(curves.size(), r));
  std::vector<AnglePoints> pts;
  for (const AngleCurve& c : curves) pts.push_back(Select(c, r));
  return JointFit(*spec, pts, r);
}

std::optional<std::vector<ModelFitResult>> CompareAngles(const std::vector<AngleCurve>& curves,
                                                         const CompareRequest& request) {
  // As CompareModels: the theory with an energy-dependent term starts, at
  // each angle, from the optimum the constant term reached there.
  const std::vector<ModelFitRequest> requests = ComparedRequests(request);
  // Sized in advance, so each fit fills its own entry and the result order does not depend on
  // which finishes first.
  std::vector<std::optional<ModelFitResult>> done(requests.size());
  const auto later = [&requests](size_t k) { return StartsFromConstantTerm(requests[k]); };
  const auto run = [&](bool second) {
    std::vector<size_t> picked;
    for (size_t k = 0; k < requests.size(); ++k)
      if (later(k) == second) picked.push_back(k);
    RunInParts(picked.size(), [&](size_t i) {
      const size_t k = picked[i];
      std::vector<ModelFitRequest> each(curves.size(), requests[k]);
      // requests[0] is the theory with a constant term.
      if (second && done[0] && done[0]->perAngle.size() == curves.size()) {
        // Each angle starts from its own optimum. If the first fit gave nothing, the requests keep
        // the start values they came with.
        for (size_t a = 0; a < curves.size(); ++a) WarmStart(each[a], done[0]->perAngle[a].parameters);
      }
      done[k] = models::FindModel(requests[k].model) ? FitAngles(curves, requests[k]) : EachAngle(curves, each);
      // Counts finished requests, not angles, and also those that gave no result. Relaxed order is
      // enough for a bare counter.
      if (request.fitsDone != nullptr) request.fitsDone->fetch_add(1, std::memory_order_relaxed);
    });
  };
  // This order is required: the second pass reads done[0], which the first pass fills.
  run(false);
  run(true);
  return RankedByAic(std::move(done));
}

}  // namespace zelvor::fit
