// Any named yield model on the fit engine (see ModelFit.h).
#include "fit/ModelFit.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <span>

#include "fit/DerivedInterval.h"
#include "fit/EngineParts.h"
#include "fit/Kinetic.h"
#include "fit/TheoryModel.h"
#include "model/Drift.h"
#include "models/CurvePoints.h"
#include "models/Yield.h"
#include "report/AccuracyText.h"
#include "text/NumberText.h"

namespace zelvor::fit {
namespace {

using text::Shortest;

// Below this the barrier sits on the Fermi level: unphysical for a metal.
constexpr double kLowWorkFunction = 1.0;  // eV
// Polycrystalline metals' work functions lie about here (Michaelson 1977:
// caesium 2.14 eV to platinum 5.65 eV).
constexpr double kMetalWorkFunctionLo = 2.1, kMetalWorkFunctionHi = 5.7;
// A fitted curve whose largest value over the range is below this share of
// the data's is zero there: the model has vanished, not fitted.
constexpr double kVanished = 1e-6;

// Ends the request with a ModelFitError carrying the message. As it does not return, callers go
// straight on to dereference an optional or pointer they have just tested, without an else branch.
[[noreturn]] void Refuse(const std::string& what) { throw ModelFitError(what); }

// Takes the text as a number when the whole of it is one: "1.5x" stops the parse at x, short of
// the end, and gives nothing. Blanks and a leading plus are refused by from_chars itself. It does
// read "inf" and "nan", so the finite test is needed to turn those away.
std::optional<double> ReadNumber(std::string_view t) {
  double v = 0;
  const auto r = std::from_chars(t.data(), t.data() + t.size(), v);
  if (t.empty() || r.ec != std::errc() || r.ptr != t.data() + t.size() || !std::isfinite(v)) return std::nullopt;
  return v;
}

// One parameter of the chosen model with its start value, its bounds and whether the fit may move
// it. A slot's position in Layout::slots is also its position in the full value vectors used
// below, so the order must stay fixed once built.
struct Slot {
  std::string name;
  double value = 0, lo = 0, hi = 0;
  bool free = false;
  bool given = false;  // the value was given, not the table's default
};

// The request resolved to one model. When `reference` is set the slots are that model's
// parameters; otherwise they are the theory's, the first theory::kSlots being the barrier, Ef,
// phase and Eo and the rest the backscatter term's. `solid` is borrowed from the request and may
// be null.
struct Layout {
  std::optional<models::ModelKind> reference;
  bool converged = false;
  bool workFunction = false;  // the theory's slot kBarrier holds W - Ef
  models::Backscatter backscatter = models::Backscatter::None;
  const models::Solid* solid = nullptr;
  EmissionParams theory;  // the theory's record (steps, material)
  std::vector<Slot> slots;

  // The pointer leads into `slots`, so it holds until a slot is added. An unknown name gives null,
  // which the callers turn into a refusal listing Names().
  Slot* Find(const std::string& name) {
    for (Slot& s : slots)
      if (s.name == name) return &s;
    return nullptr;
  }
  std::string Names() const {
    std::string out;
    for (const Slot& s : slots) out += (out.empty() ? "" : ", ") + s.name;
    return out;
  }
};

// Looks through the request's free list, bounds and values for the name. It runs before any slot
// exists, because the answer decides which slot the barrier gets.
bool Mentions(const ModelFitRequest& r, const std::string& name) {
  if (std::find(r.free.begin(), r.free.end(), name) != r.free.end()) return true;
  for (const NamedBounds& b : r.bounds)
    if (b.name == name) return true;
  for (const auto& v : r.values)
    if (v.first == name) return true;
  return false;
}

std::string ModelNames() {
  std::string names;
  for (const models::ModelSpec& m : models::ReferenceModels()) names += std::string(m.name) + ", ";
  return names + "specified or converged";
}

// The theory's slots: W (or the work function), Ef, phase, Eo from the
// record, then the backscatter term's, each with the tables' bounds.
void TheorySlots(Layout& l, const ModelFitRequest& r) {
  l.converged = r.model == "converged";
  l.backscatter = r.backscatter;
  l.solid = r.solid;
  // A solid brings its own work function, so it switches the barrier slot to W - Ef even when the
  // request does not use that name. W is then no slot at all, and the next line refuses it with a
  // clearer message than "unknown parameter" would give.
  l.workFunction = r.solid != nullptr || Mentions(r, "workfunction");
  if (l.workFunction && Mentions(r, "W")) Refuse("give the barrier as W or as workfunction (W - Ef), not both");
  l.theory = r.theory;
  const EmissionParams& d = r.theory;
  // For a solid with a tabled Fermi energy this is replaced below. Otherwise the record's value
  // serves as the start, and a value named in the request overrides it later, in MakeLayout; here
  // it matters only that one was given.
  double Ef = d.m_Ef;
  bool EfGiven = r.fermiEnergyGiven;
  for (const auto& v : r.values)
    if (v.first == "Ef") EfGiven = true;
  double wf = static_cast<double>(d.m_W) - d.m_Ef;
  if (r.solid != nullptr) {
    if (r.solid->fermiEnergy) {
      Ef = *r.solid->fermiEnergy;
    } else if (!EfGiven) {
      Refuse(r.solid->symbol + " has no sourced free-electron Fermi energy in the table; give it with --Ef");
    }
    wf = r.solid->workFunction;
  }
  // With no free list the theory's own four slots start free, less what a solid fixes: a solid
  // leaves phase and Eo free and holds the work function and Ef. MakeLayout clears these defaults
  // when a list is given or nothing is to be free.
  const bool bare = r.free.empty();
  const bool held = r.solid != nullptr;  // the solid's constants stand unless freed
  const std::span<const models::ParamSpec> t = models::TheoryParams();
  const models::ParamSpec& w = models::WorkFunctionParam();
  // In slot order, since the loop below reads this array and the table of parameters with the same
  // index.
  const double values[] = {d.m_W, Ef, d.m_phase, d.m_Eo};
  for (size_t k = 0; k < theory::kSlots; ++k) {
    // The work function takes the barrier's index rather than a slot of its own, so Ef, phase and
    // Eo keep their positions in either form.
    if (k == theory::kBarrier && l.workFunction) {
      l.slots.push_back({std::string(w.name), wf, w.lo, w.hi, bare && !held, true});
      continue;
    }
    l.slots.push_back({std::string(t[k].name), values[k], t[k].lo, t[k].hi, bare && !(held && k == theory::kEf), true});
  }
  for (const models::ParamSpec& p : models::BackscatterParams(r.backscatter)) {
    l.slots.push_back({std::string(p.name), p.value, p.lo, p.hi, bare && p.free, false});
  }
}

// Builds the slots with the tables' defaults, then lays the request over them: the free list, the
// bounds, the values. The start values are checked against the bounds last, because either of the
// two may have been changed by the request. Any contradiction or unknown name ends in a
// ModelFitError.
Layout MakeLayout(const ModelFitRequest& r) {
  Layout l;
  if (const models::ModelSpec* spec = models::FindModel(r.model)) {
    if (r.backscatter != models::Backscatter::None) {
      Refuse("--backscatter goes with the theory (specified or converged), not with " + r.model);
    }
    if (r.solid != nullptr) Refuse("--solid sets the theory's constants; " + r.model + " has none");
    l.reference = spec->kind;
    for (const models::ParamSpec& p : spec->params)
      l.slots.push_back({std::string(p.name), p.value, p.lo, p.hi, p.free, false});
  } else if (r.model == "specified" || r.model == "converged") {
    TheorySlots(l, r);
  } else {
    Refuse("unknown model '" + r.model + "'; use " + ModelNames());
  }

  // A free list replaces the defaults instead of adding to them: naming one parameter holds the
  // others. With `noneFree` and an empty list nothing is left free.
  if (!r.free.empty() || r.noneFree) {
    for (Slot& s : l.slots) s.free = false;
    for (const std::string& name : r.free) {
      Slot* s = l.Find(name);
      if (s == nullptr) Refuse("unknown parameter '" + name + "' of " + r.model + "; it takes " + l.Names());
      // The flags were cleared just above, so one already set here means the name came earlier in
      // the same list.
      if (s->free) Refuse("parameter " + name + " is named twice in the free list");
      s->free = true;
    }
  }
  for (const NamedBounds& b : r.bounds) {
    Slot* s = l.Find(b.name);
    if (s == nullptr) Refuse("unknown parameter '" + b.name + "' of " + r.model + "; it takes " + l.Names());
    if (!std::isfinite(b.lo) || !std::isfinite(b.hi)) Refuse("the bounds of " + b.name + " must be finite");
    if (!(b.lo < b.hi)) {
      Refuse("the bounds of " + b.name + ": the low end " + Shortest(b.lo) + " must be below the high end " +
             Shortest(b.hi));
    }
    s->lo = b.lo;
    s->hi = b.hi;
  }
  for (const auto& [name, value] : r.values) {
    if (r.solid != nullptr && r.solid->fermiEnergy && name == "Ef") continue;  // the solid's stands
    if (!std::isfinite(value)) Refuse(name + " must be a finite number");
    // The step count is no slot, so it can be given a value but neither freed nor bounded. The
    // range test comes before the cast to int32_t, which would be undefined for a value too large;
    // 2.5 fails because its floor is 2.
    if (!l.reference && name == "iterations") {
      if (!(value >= 1 && value <= 1e6) || value != std::floor(value)) {
        Refuse("iterations must be a whole number from 1 to 1000000, not " + Shortest(value));
      }
      l.theory.m_iterations = static_cast<int32_t>(value);
    } else if (Slot* s = l.Find(name)) {
      s->value = value;
      s->given = true;
    } else {
      Refuse("unknown parameter '" + name + "' of " + r.model + "; it takes " + l.Names());
    }
  }
  // Covers a count that came with the theory's record and so did not pass the test above.
  if (l.theory.m_iterations < 1) {
    Refuse("the number of integration steps must be at least 1, not " + std::to_string(l.theory.m_iterations));
  }
  // A held value may lie outside the bounds, since the search does not move it. A free one must
  // start within them, ends included.
  for (const Slot& s : l.slots) {
    if (s.free && !(s.value >= s.lo && s.value <= s.hi)) {
      // The theory's energies and phase are floats: shown as given.
      const bool asFloat = !l.reference && !(l.workFunction && &s == &l.slots[theory::kBarrier]) &&
                           &s < &l.slots[0] + theory::kSlots;
      // The float nearest 0.1 is 0.10000000149011612 as a double, so printing the widened value
      // would show digits nobody typed. The work function and the backscatter values are doubles
      // and are printed as such.
      Refuse("the start value " + s.name + " = " + (asFloat ? Shortest(static_cast<float>(s.value)) : Shortest(s.value)) +
             " lies outside its bounds " + Shortest(s.lo) + ":" + Shortest(s.hi));
    }
  }
  return l;
}

// The points in range, each above 0 eV, with their weights.
theory::Points Select(const curves::MeasuredCurve& curve, const ModelFitRequest& r) {
  // Keeps the curve's order. The lists grow together, one entry per point kept, except `sigma`,
  // which stays empty when the uncertainties are not used; later code takes an empty `sigma` to
  // mean an unweighted fit.
  theory::Points p;
  const bool sigma = r.useSigma && !curve.sigma.empty();
  for (size_t i = 0; i < curve.energy.size(); ++i) {
    const double e = curve.energy[i];
    // Both ends of the range belong to it. Writing the first test as a negation also drops an
    // energy that is not a number.
    if (!(e > 0) || (r.from && e < *r.from) || (r.to && e > *r.to)) continue;
    double w = 1.0;
    // Tested after the range, so an unusable uncertainty outside the fitted range does not stop
    // the fit.
    if (sigma) {
      const double sg = curve.sigma[i];
      if (!(sg > 0) || !std::isfinite(sg)) {
        const int line = i < curve.line.size() ? curve.line[i] : 0;
        Refuse("the uncertainty " + Shortest(sg) + " at " + Shortest(e) + " eV" +
               (line > 0 ? " (line " + std::to_string(line) + ")" : std::string()) + " is not a positive number");
      }
      // The square of weight times residual is then the point's share of chi-squared: an
      // uncertainty of 0.05 gives weight 20, and a residual of 0.1 adds (0.1 * 20)^2 = 4.
      w = 1.0 / sg;
      p.sigma.push_back(sg);
    }
    p.energy.push_back(e);
    p.energyFloat.push_back(static_cast<float>(e));
    p.energyF.push_back(static_cast<float>(e));
    p.yield.push_back(curve.yield[i]);
    p.weight.push_back(w);
  }
  if (p.energy.empty()) {
    std::string where;
    if (r.from && r.to) where = " in " + Shortest(*r.from) + ".." + Shortest(*r.to) + " eV";
    else if (r.from) where = " at or above " + Shortest(*r.from) + " eV";
    else if (r.to) where = " at or below " + Shortest(*r.to) + " eV";
    Refuse("empty energy range: no measured point with energy above 0 lies" + (where.empty() ? " in the file" : where));
  }
  return p;
}

// The curve a reference model's slot values make; false off its domain.
bool ReferenceCurve(const Layout& l, const std::vector<double>& v, models::NamedCurve& c) {
  // The curve is filled in whether or not the values lie in the model's domain; the return value
  // alone tells. The layout must be that of a reference model.
  c = {};
  c.reference = l.reference;
  c.values = v;
  return models::DomainProblem(*l.reference, v).empty();
}

// Expects a full slot vector: the adapter makes the theory's record from it, and what follows the
// first kSlots values goes to the backscatter term.
models::NamedCurve TheoryCurve(const Layout& l, const theory::Adapter& a, const std::vector<double>& v) {
  models::NamedCurve c;
  c.converged = l.converged;
  c.theory = a.At(v);
  c.backscatter = l.backscatter;
  c.backscatterValues.assign(v.begin() + theory::kSlots, v.end());
  return c;
}

// Nothing free: the given values themselves, as a converged fit of no parameter.
EngineResult Evaluated(const std::vector<double>& r, const theory::Points& pts) {
  // Takes unweighted residuals and applies the weights itself. Residuals 0.1 and -0.2 with
  // uncertainties of 0.1 give cost 1 + 4 = 5, reduced chi-squared 5 / 2 = 2.5 and rms sqrt(0.05 /
  // 2) = 0.158. At least one point is needed, which Select ensures.
  EngineResult e;
  e.converged = true;
  e.points = static_cast<int>(r.size());
  double ss = 0;
  for (size_t i = 0; i < r.size(); ++i) {
    const double w = r[i] * pts.weight[i];
    e.cost += w * w;
    ss += r[i] * r[i];
  }
  e.evaluations = 1;
  const double n = static_cast<double>(r.size());
  e.rms = std::sqrt(ss / n);
  const bool weighted = !pts.sigma.empty();
  e.chi2 = weighted ? e.cost : n;
  if (weighted) e.reducedChi2 = e.cost / n;
  // The floor keeps the logarithm finite when the curve meets every point exactly. With no
  // parameter fitted there is no penalty to add, so both criteria equal this term.
  const double term = weighted ? e.cost : n * std::log(std::max(e.cost, 1e-300) / n);
  e.aic = term;
  e.bic = term;
  return e;
}

// How far a crossing of the reported curve can move before the curve changes
// by more than its rounding: the rounding over the slope there.
double CrossingResolution(const models::NamedCurve& c, double E) {
  // A central difference, with a step of at least 0.001 eV. For the theory at E = 100 and a slope
  // of 0.001 per eV, the rounding 2^-24 = 6e-8 over the slope gives 6e-5 eV, which is above the
  // energy's own rounding of 6e-6 and so is the answer. A flat or non-finite slope leaves the
  // energy's rounding alone.
  const double h = std::max(1e-3, 1e-6 * E);
  const double slope = (c.At(E + h).total - c.At(E - h).total) / (2 * h);
  const double rounding = c.reference ? 1e-15 : std::ldexp(1.0, -24);  // a double's or a float's, at a yield of 1
  const double step = c.reference ? std::abs(E) * 1e-16 : std::abs(E) * std::ldexp(1.0, -24);
  return std::max(step, slope != 0 && std::isfinite(slope) ? rounding / std::abs(slope) : step);
}

// How far the maximum can move before the curve there changes by more than
// its rounding: sqrt(2 rounding / |curvature|).
double PeakResolution(const models::NamedCurve& c, double E) {
  // The step is much wider than for a crossing because the second difference is divided by h
  // squared, which would magnify the rounding of the three values. From y falling by |curvature|
  // d^2 / 2: a theory curve with yield up to 1 and curvature 1e-5 per eV^2 can shift by sqrt(2 *
  // 6e-8 / 1e-5), about 0.11 eV.
  const double h = std::max(1e-2 * E, 1e-3);
  const double y = c.At(E).total;
  const double curvature = (c.At(E + h).total - 2 * y + c.At(E - h).total) / (h * h);
  const double rounding = (c.reference ? 1e-15 : std::ldexp(1.0, -24)) * std::max(std::abs(y), 1.0);
  const double step = std::abs(E) * (c.reference ? 1e-16 : std::ldexp(1.0, -24));
  // A curvature of zero or one that is not a number gives no scale, so a thousandth of the energy
  // stands in for it.
  if (!(std::abs(curvature) > 0) || !std::isfinite(curvature)) return std::max(step, 1e-3 * std::abs(E));
  return std::max(step, std::sqrt(2 * rounding / std::abs(curvature)));
}

// Finds the maximum and crossings of the data and of the reported curve, then what is derived from
// both. The curve, the range and the residuals in `out` must be filled in before this is called.
void Characterise(ModelFitResult& out, const theory::Points& pts) {
  out.data = curves::SampledCharacteristics(pts.energy, pts.yield);
  const models::NamedCurve& c = out.curve;
  if (c.reference) {
    out.characteristics = models::CurveCharacteristics([&c](double E) { return c.At(E).total; }, out.from, out.to);
  } else {
    // The theory's points come from the smooth form of the curve reported:
    // the specified one's own sums in double (its float rounding carries
    // noise on a flat top that moves the peak by eV), or the converged
    // value. dmax stays the reported curve's value at that energy.
    const EmissionParams& p = c.theory;
    const auto smooth = [&c, &p](double E) {
      double K = 0;
      if (c.converged) {
        K = SmoothCoefficient(p.m_W, p.m_Ef, p.m_phase, p.m_Eo, E);
      } else if (!SteppedCoefficients(p.m_W, p.m_Ef, p.m_phase, p.m_Eo, p.m_iterations, std::span<const double>(&E, 1),
                                      &K)) {
        // No cancel flag is passed above, so this is reached only with a step count below 1.
        return std::numeric_limits<double>::quiet_NaN();
      }
      return K + c.BackscatterTerm(E);
    };
    out.characteristics = models::CurveCharacteristics(smooth, out.from, out.to);
    if (out.characteristics) out.characteristics->dmax = c.At(out.characteristics->Epmax).total;
  }
  auto& m = out.characteristics;
  if (m) {
    // Every point the model has comes with how far its rounding lets it move.
    if (!(m->EpmaxResolution > 0)) m->EpmaxResolution = PeakResolution(c, m->Epmax);
    // A resolution that came with the crossing is kept; this fills in a missing one.
    if (m->E1 && !m->E1Resolution) m->E1Resolution = CrossingResolution(c, *m->E1);
    if (m->E2 && !m->E2Resolution) m->E2Resolution = CrossingResolution(c, *m->E2);
  }
  if (m && !c.reference && c.backscatter != models::Backscatter::None) {
    const models::YieldValue y = c.At(m->Epmax);
    if (y.total != 0) out.trueShareAtEpmax = y.trueSecondary() / y.total;
  }
  // Signed and relative to the data: a model crossing at 110 eV against a measured 100 eV gives
  // +10.
  if (m && out.data && m->E1 && out.data->E1) out.E1ErrorPercent = 100.0 * (*m->E1 - *out.data->E1) / *out.data->E1;
  // Fil's deviation needs only the data's E1 and Epmax.
  if (out.data && out.data->E1) {
    std::vector<double> res;
    for (const FitResidual& p : out.residuals) {
      if (p.energy >= *out.data->E1 && p.energy <= out.data->Epmax) res.push_back(p.residual);
    }
    out.residualStdE1ToEpmax = SampleDeviation(res);
  }
}

// The profile intervals of the work function and of the fitted curve's
// points (see ModelFitResult::derivedIntervals), on the smooth model the
// search runs on: the reference model's own curve, the theory's smooth form
// at double parameters. False when cancelled.
bool DeriveIntervals(ModelFitResult& out, const Layout& l, const EngineProblem& problem,
                     const theory::Adapter* adapter, const std::vector<double>& base,
                     const std::vector<size_t>& freeSlots, const EngineOptions& o) {
  // Spreads the free values over the slots, x[k] going to slot freeSlots[k], and takes the held
  // ones from `base`.
  const auto full = [&base, &freeSlots](const double* x) {
    std::vector<double> v = base;
    for (size_t k = 0; k < freeSlots.size(); ++k) v[freeSlots[k]] = x[k];
    return v;
  };
  // Turns a free-parameter vector into a curve function, or an empty one when the parameters are
  // off the domain. The function returned holds copies of its values, so it remains usable after
  // `x` changes; the cancel flag is held as a pointer.
  const auto curveAt = [&](const double* x) -> CurveFunction {
    if (l.reference) {
      models::NamedCurve c;
      if (!ReferenceCurve(l, full(x), c)) return {};
      return [c](std::span<const double> E, double* y) {
        for (size_t i = 0; i < E.size(); ++i) y[i] = c.At(E[i]).total;
        return true;
      };
    }
    const std::vector<double> v = adapter->Full(x);
    const double Ef = v[theory::kEf], W = l.workFunction ? Ef + v[theory::kBarrier] : v[theory::kBarrier];
    const double phase = v[theory::kPhase], Eo = v[theory::kEo];
    // The conditions of the smooth coefficient on its energies: W - Ef and Eo - Ef go into
    // logarithms, and 1 - 7 Ef / (5 Eo) divides the scale. With Ef = 10 eV, Eo must be above 14
    // eV.
    if (!(Ef > 0 && W > Ef && Eo > W && 5 * Eo > 7 * Ef)) return {};
    const std::vector<double> term(v.begin() + theory::kSlots, v.end());
    const bool converged = l.converged;
    const int32_t steps = l.theory.m_iterations;
    const models::Backscatter kind = l.backscatter;
    const std::atomic<bool>* cancel = o.cancel;
    return [=](std::span<const double> E, double* y) {
      if (converged) {
        SmoothCoefficients(W, Ef, phase, Eo, E, y);
      } else if (!SteppedCoefficients(W, Ef, phase, Eo, steps, E, y, cancel)) {
        return false;
      }
      for (size_t i = 0; i < E.size(); ++i) {
        if (kind != models::Backscatter::None) y[i] += models::BackscatterAt(kind, term, E[i]);
        if (!std::isfinite(y[i])) return false;
      }
      return true;
    };
  };
  // Slot index to position in the solver's vector; nothing when the slot is held.
  const auto freeIndex = [&](size_t slot) -> std::optional<size_t> {
    const auto at = std::find(freeSlots.begin(), freeSlots.end(), slot);
    if (at == freeSlots.end()) return std::nullopt;
    return static_cast<size_t>(at - freeSlots.begin());
  };
  const std::vector<Interval>& own = out.engine.interval;
  // Entries in order, the profiles wanted gathered to run together.
  std::vector<NamedInterval> entries;
  std::vector<DerivedQuantity> wanted;
  std::vector<size_t> wantedEntry;
  // Each name gets an entry at once, so the output order does not depend on which profiles run. A
  // quantity without a value function keeps its empty interval; for the others `wantedEntry`
  // remembers where the result belongs.
  const auto want = [&](const std::string& name, DerivedQuantity g) {
    entries.push_back({name, Interval{}});
    if (!g.value) return;
    wanted.push_back(std::move(g));
    wantedEntry.push_back(entries.size() - 1);
  };
  if (!l.reference) {
    const std::optional<size_t> barrier = freeIndex(theory::kBarrier), ef = freeIndex(theory::kEf);
    if (l.workFunction) {
      // Fitted itself, or held (W then follows Ef): nothing to derive.
      entries.push_back({"workfunction", barrier && *barrier < own.size() ? own[*barrier] : Interval{}});
    } else if (barrier && ef) {
      // W and Ef are fitted together, so the ends of their two intervals cannot simply be
      // subtracted; the difference is profiled as a quantity of its own. It is linear, hence the
      // constant gradient of 1 and -1.
      const size_t w = *barrier, e = *ef;
      const size_t p = freeSlots.size();
      DerivedQuantity wf;
      wf.value = [w, e](const double* x) -> std::optional<double> { return x[w] - x[e]; };
      wf.gradient = [w, e, p](const double*, double, double* grad) {
        std::fill(grad, grad + p, 0.0);
        grad[w] = 1;
        grad[e] = -1;
        return true;
      };
      want("workfunction", std::move(wf));
    } else {
      // One of W and Ef free: its own interval, shifted by the held one.
      Interval in;
      if (barrier && *barrier < own.size()) {
        in = own[*barrier];
        // With Ef held at 10.5, W from 15.0 to 15.4 becomes a work function from 4.5 to 4.9. The
        // order of the ends and their bound flags carry over unchanged.
        in.lo -= base[theory::kEf];
        in.hi -= base[theory::kEf];
        for (auto& [a, b] : in.pieces) a -= base[theory::kEf], b -= base[theory::kEf];
      } else if (ef && *ef < own.size()) {
        const Interval e = own[*ef];
        in = e;
        // Subtracting from W turns the interval round: with W held at 15, Ef from 10.0 to 10.4
        // gives a work function from 4.6 to 5.0. The low end comes from the high end of Ef, so the
        // bound flags change places too.
        in.lo = base[theory::kBarrier] - e.hi;
        in.hi = base[theory::kBarrier] - e.lo;
        in.loAtBound = e.hiAtBound;
        in.hiAtBound = e.loAtBound;
        in.pieces.clear();
        // Walked backwards because each piece is mirrored as well, so pieces that ran from low to
        // high still do.
        for (auto at = e.pieces.rbegin(); at != e.pieces.rend(); ++at) {
          in.pieces.emplace_back(base[theory::kBarrier] - at->second, base[theory::kBarrier] - at->first);
        }
      }
      entries.push_back({"workfunction", in});
    }
  }
  const std::optional<curves::Characteristics>& m = out.characteristics;
  const double lo = out.from, hi = out.to;
  // A maximum at an end of the range is just where the range stops, not a peak of the curve, so
  // neither its energy nor its height gets a profile.
  const bool peak = m && !m->maxAtEnd && lo < hi;
  const CurveAt curve = curveAt;
  const std::vector<EngineParam>& params = problem.params;
  const double step = problem.differenceStep;
  const std::vector<double>& fit = out.engine.x;
  want("Epmax", peak ? PeakEnergy(curve, params, step, lo, hi, m->Epmax, fit) : DerivedQuantity{});
  want("dmax", peak ? PeakValue(curve, params, step, lo, hi, m->Epmax, fit) : DerivedQuantity{});
  want("E1", m && m->E1 && lo < hi ? Crossing(curve, params, step, lo, hi, *m->E1, fit) : DerivedQuantity{});
  if (!wanted.empty()) {
    const std::vector<Interval> found =
        DerivedIntervals(problem, out.engine, wanted, detail::Variance(out.engine, problem), o);
    // Tested before any result is stored. Returning here leaves `out.derivedIntervals` as it was,
    // and the caller gives up the whole fit.
    if (o.cancel != nullptr && o.cancel->load(std::memory_order_relaxed)) return false;
    for (size_t k = 0; k < found.size(); ++k) entries[wantedEntry[k]].interval = found[k];
  }
  // The values shown are the reported curve's: an interval that leaves one
  // out is as wide as the rounding between the two, and says nothing.
  for (NamedInterval& e : entries) {
    Interval& in = e.interval;
    std::optional<double> shown;
    if (e.name == "workfunction") {
      for (const auto& [name, value] : out.parameters)
        if (name == "workfunction") shown = value;
    } else if (m) {
      shown = e.name == "Epmax" ? std::optional<double>(m->Epmax) : e.name == "dmax" ? std::optional<double>(m->dmax) : m->E1;
    }
    // The ends are left in place; the interval is marked as not found and the reason recorded.
    if (in.found && shown && !(in.lo <= *shown && *shown <= in.hi)) {
      in.found = false;
      in.reason = IntervalReason::Rounding;
    }
  }
  out.derivedIntervals = std::move(entries);
  return true;
}

// The display name: a reference model's title, or the theory with the solid's symbol and the
// backscatter term's name added where there are any.
std::string Label(const Layout& l) {
  if (l.reference) return std::string(models::Spec(*l.reference).title);
  std::string label = l.converged ? "theory (converged)" : "theory";
  if (l.solid != nullptr) label += ", " + l.solid->symbol;
  if (l.backscatter != models::Backscatter::None) label += " + " + std::string(models::BackscatterName(l.backscatter));
  return label;
}

// The lowest energy in [lo, hi] where the theory's maximum can lie with W
// and Ef held (phase only scales the curve): a search over Eo. Nothing when
// no Eo within `EoHi` puts a maximum inside the range.
std::optional<double> LowestPeak(const EmissionParams& p, double lo, double hi, double EoHi) {
  // The two vectors are shared by the calls of `peakAt`, which overwrites K for each Eo while the
  // energies stay. Over a range of 50 to 1050 eV the samples are 5 eV apart.
  constexpr int kSamples = 201;
  std::vector<double> E(kSamples), K(kSamples);
  for (int k = 0; k < kSamples; ++k) E[k] = lo + (hi - lo) * k / (kSamples - 1);
  const auto peakAt = [&](double Eo) -> std::optional<double> {
    SmoothCoefficients(p.m_W, p.m_Ef, p.m_phase, Eo, E, K.data());
    const auto c = curves::SampledCharacteristics(E, K);
    if (!c || c->maxAtEnd) return std::nullopt;
    return c->Epmax;
  };
  // Just above the edge of the domain, where both Eo > W and 5 Eo > 7 Ef hold. For W = 15 and Ef =
  // 10.5 the second asks for 14.7, so W decides and the search starts at 15.015.
  const double EoLo = std::max(static_cast<double>(p.m_W), 1.4 * p.m_Ef) * 1.001;
  if (!(EoLo < EoHi)) return std::nullopt;
  std::optional<double> best;
  double bestEo = 0;
  constexpr int kGrid = 80;
  for (int k = 0; k <= kGrid; ++k) {
    // Steps of equal ratio, so low Eo are covered as closely as high ones: from 15 to 1500 eV each
    // step multiplies by 100^(1/80), about 1.059.
    const double Eo = EoLo * std::pow(EoHi / EoLo, static_cast<double>(k) / kGrid);
    if (const auto at = peakAt(Eo); at && (!best || *at < *best)) {
      best = at;
      bestEo = Eo;
    }
  }
  if (!best) return best;
  // Finer around the best grid point.
  const double ratio = std::pow(EoHi / EoLo, 1.0 / kGrid);
  // Covers one grid step to either side in twentieths of it. `bestEo` is not updated, which keeps
  // this sweep centred on the grid point while `best` falls; trial values outside the search
  // limits are skipped.
  for (int k = -20; k <= 20; ++k) {
    const double Eo = bestEo * std::pow(ratio, k / 20.0);
    if (Eo < EoLo || Eo > EoHi) continue;
    if (const auto at = peakAt(Eo); at && *at < *best) best = at;
  }
  return best;
}

// The warnings the answer itself calls for, beside the engine's.
void Judge(ModelFitResult& out, const Layout& l, const std::atomic<bool>* cancel) {
  // Works on the finished result, so it comes after the characteristics and intervals. It adds to
  // the warnings already copied from the engine and may withdraw the converged flag.
  const auto freeName = [&out](const std::string& n) {
    return std::find(out.free.begin(), out.free.end(), n) != out.free.end();
  };
  const auto warn = [&out](WarningKind kind, std::vector<std::string> names, std::vector<double> figures) {
    out.warnings.push_back({kind, std::move(names), std::move(figures)});
  };
  double largest = 0, measured = 0;
  for (const FitResidual& p : out.residuals) {
    largest = std::max(largest, std::abs(p.model));
    measured = std::max(measured, std::abs(p.measured));
  }
  // With a largest measured yield of 2 the curve counts as vanished below 2e-6. Data that are zero
  // throughout do not trigger it, since the comparison is strict.
  const bool vanished = largest < kVanished * measured;
  if (vanished) {
    // The solver may well have settled on such a curve, but it is no fit. The warning given here
    // stands in for the general one at the end, which is skipped when `vanished` is set.
    out.engine.converged = false;
    warn(WarningKind::ModelVanishes, {}, {out.from, out.to, largest});
  }
  if (!l.reference) {
    const EmissionParams& p = out.curve.theory;
    if (l.solid != nullptr && !l.solid->fermiEnergy) warn(WarningKind::NoFermiEnergy, {l.solid->symbol}, {p.m_Ef});
    const double wf = static_cast<double>(p.m_W) - p.m_Ef;
    // A barrier that was held is the caller's own choice and is not judged.
    const bool barrierFree = freeName("W") || freeName("Ef") || freeName("workfunction");
    if (barrierFree && wf < kLowWorkFunction) {
      if (l.solid != nullptr) warn(WarningKind::WorkFunctionLow, {l.solid->symbol}, {wf, l.solid->workFunction});
      else warn(WarningKind::WorkFunctionLow, {}, {wf, kMetalWorkFunctionLo, kMetalWorkFunctionHi});
    }
    // The same judgement of the float computation's drift as calc makes,
    // at the answer over the points fitted, in calc's words.
    if (!l.converged) {
      std::vector<ResultPoint> points;
      for (const FitResidual& r : out.residuals) {
        // The drift concerns the theory's coefficient, so the backscatter term is taken off the
        // model's yield first.
        points.push_back({static_cast<float>(r.energy),
                          static_cast<float>(r.model - out.curve.BackscatterTerm(r.energy))});
      }
      ConvergedOptions o;
      o.threads = 1;
      o.cancel = cancel;
      if (const auto drift = AssessSweepDrift(p, points, o); drift && drift->warn) {
        std::string line = DriftWarningText(*drift);
        // The text may carry its own "warning: " prefix, nine characters long; it is cut off
        // because this line goes into a warning already.
        if (line.rfind("warning: ", 0) == 0) line.erase(0, 9);
        if (!line.empty()) warn(WarningKind::Drift, {line, DriftWarningTextRu(*drift)}, {});
      }
    }
    // An energy-dependent elastic term the data leave free across its bounds.
    const std::span<const models::ParamSpec> term = models::BackscatterParams(l.backscatter);
    if (l.backscatter == models::Backscatter::FurmanPivi || l.backscatter == models::Backscatter::EcloudElastic) {
      // Intervals come in the order of the free parameters. The second limit also covers a fit
      // made without intervals, where the list is empty.
      for (size_t k = 0; k < out.free.size() && k < out.engine.interval.size(); ++k) {
        const bool ofTerm = std::any_of(term.begin(), term.end(), [&](const models::ParamSpec& s) { return s.name == out.free[k]; });
        const Interval& in = out.engine.interval[k];
        // An interval stopped by the bounds at both ends says that the data do not choose between
        // the values allowed.
        if (ofTerm && in.found && in.loAtBound && in.hiAtBound) {
          warn(WarningKind::ElasticUndetermined, {out.free[k]}, {in.lo, in.hi});
        }
      }
    }
    // What a solid's constants allow.
    if (l.solid != nullptr && !freeName("Ef") && !freeName("workfunction")) {
      const Slot& Eo = l.slots[theory::kEo];
      out.lowestPeak = LowestPeak(p, out.from, out.to, Eo.hi);
      // A data maximum at the end of the range may not be the true one, so it is not compared with
      // the floor.
      if (out.lowestPeak && out.data && !out.data->maxAtEnd && out.data->Epmax < *out.lowestPeak) {
        warn(WarningKind::PeakFloor, {l.solid->symbol}, {*out.lowestPeak, out.data->Epmax});
      }
    }
  }
  if (out.characteristics && out.characteristics->maxAtEnd) {
    warn(WarningKind::NoMaximumInRange, {}, {out.from, out.to});
  }
  // Said once: the engine's own words where it found the fault.
  if (!out.engine.converged && !vanished && !Has(out.warnings, WarningKind::NotConvergedIterations) &&
      !Has(out.warnings, WarningKind::NotConvergedNotMinimum)) {
    warn(WarningKind::NotConverged, {}, {});
  }
}

}  // namespace

namespace {

// The request's layout, and what else of it holds whatever the curve.
Layout CheckedLayout(const ModelFitRequest& r) {
  Layout layout = MakeLayout(r);
  if ((r.from && !std::isfinite(*r.from)) || (r.to && !std::isfinite(*r.to))) {
    Refuse("the ends of the energy range must be finite numbers");
  }
  // Equal ends pass: they ask for the points at that one energy.
  if (r.from && r.to && !(*r.from <= *r.to)) {
    Refuse("empty energy range: from " + Shortest(*r.from) + " is above to " + Shortest(*r.to));
  }
  return layout;
}

}  // namespace

// Runs the checks that need no measured curve and throws as the fit would, so a bad request can be
// turned away before any data are read. The layout itself is dropped.
void CheckModelFitRequest(const ModelFitRequest& request) { (void)CheckedLayout(request); }

// Checks the request, picks the points, sets up the model, solves, and then reports on the curve
// at the fitted values. A request or data that cannot be fitted throw ModelFitError; an empty
// result means that the solve or the derived intervals returned without an answer, as on a cancel.
std::optional<ModelFitResult> FitNamedModel(const curves::MeasuredCurve& curve, const ModelFitRequest& r) {
  const Layout layout = CheckedLayout(r);
  const theory::Points pts = Select(curve, r);
  std::vector<size_t> freeSlots;
  for (size_t i = 0; i < layout.slots.size(); ++i)
    if (layout.slots[i].free) freeSlots.push_back(i);
  // The theory with nothing free goes on and is evaluated as given; a reference model is refused.
  if (freeSlots.empty() && layout.reference) Refuse("nothing to fit: no free parameter");
  // As many points as parameters is still accepted.
  if (pts.energy.size() < freeSlots.size()) {
    Refuse(std::to_string(pts.energy.size()) + " points in range, fewer than the " + std::to_string(freeSlots.size()) +
           " parameters fitted");
  }
  std::vector<double> base;
  for (const Slot& s : layout.slots) base.push_back(s.value);

  // The theory's adapter, or the reference model's residuals.
  std::optional<theory::Adapter> adapter;
  EngineProblem problem;
  const auto full = [&base, &freeSlots](const double* x) {
    std::vector<double> v = base;
    for (size_t k = 0; k < freeSlots.size(); ++k) v[freeSlots[k]] = x[k];
    return v;
  };
  if (layout.reference) {
    models::NamedCurve start;
    // Checked before the solve so that the refusal can name what is wrong with the start values;
    // inside the search a point off the domain just makes the residual function return false.
    if (!ReferenceCurve(layout, base, start)) {
      Refuse(models::DomainProblem(*layout.reference, base) + " (the start values)");
    }
    for (size_t i : freeSlots) {
      const Slot& s = layout.slots[i];
      problem.params.push_back({s.name, s.lo, s.hi, s.value});
    }
    problem.residuals = pts.energy.size();
    problem.sigma = pts.sigma;
    // The cancel flag reaches inside an evaluation: the solver itself looks
    // only between its iterations, and one of those on a long curve takes
    // many evaluations.
    const models::CurveRunOptions run{1, r.engine.cancel};
    // Holds references to the layout, the points and `full` in this function, so `problem` must
    // not outlive the call. The residuals are left unweighted here; the uncertainties travel
    // separately in `problem.sigma`.
    problem.residual = [&layout, &pts, &full, run](const double* x, double* res) {
      models::NamedCurve c;
      if (!ReferenceCurve(layout, full(x), c)) return false;
      const size_t n = pts.energy.size();
      std::vector<models::YieldValue> y(n);
      if (!c.Many(pts.energy.data(), y.data(), n, run)) return false;
      for (size_t i = 0; i < n; ++i) {
        res[i] = y[i].total - pts.yield[i];
        if (!std::isfinite(res[i])) return false;
      }
      return true;
    };
  } else {
    theory::Setup s;
    s.base = layout.theory;
    s.converged = layout.converged;
    s.workFunction = layout.workFunction;
    s.backscatter = layout.backscatter;
    for (const Slot& slot : layout.slots) {
      s.value.push_back(slot.value);
      s.lo.push_back(slot.lo);
      s.hi.push_back(slot.hi);
      s.given.push_back(slot.given);
    }
    s.freeSlots = freeSlots;
    // The adapter is given the address of the local points, which therefore have to stay in place
    // for as long as it is used.
    s.points = &pts;
    s.cancel = r.engine.cancel;
    adapter.emplace(std::move(s));
    // The start values as the adapter holds them replace the slots' own. `full` refers to `base`
    // by reference, so held parameters are taken from these from now on.
    base = adapter->start();
    if (!freeSlots.empty()) problem = adapter->Problem();
  }

  ModelFitResult out;
  if (freeSlots.empty()) {
    // The theory at the given values, as a fit of nothing.
    out.curve = TheoryCurve(layout, *adapter, base);
    std::vector<models::YieldValue> y(pts.energy.size());
    out.curve.Many(pts.energy.data(), y.data(), y.size());
    std::vector<double> res(y.size());
    for (size_t i = 0; i < y.size(); ++i) {
      res[i] = y[i].total - pts.yield[i];
      // Not a ModelFitError: the request was well formed, but its values give a yield that is no
      // finite number.
      if (!std::isfinite(res[i])) throw std::runtime_error("the model could not be evaluated at the given values");
    }
    out.engine = Evaluated(res, pts);
  } else {
    std::optional<EngineResult> solved;
    // What the solver rejects about the problem or the options is reported like any other bad
    // request.
    try {
      solved = Solve(problem, r.engine);
    } catch (const std::invalid_argument& e) {
      Refuse(e.what());
    }
    if (!solved) return std::nullopt;
    out.engine = std::move(*solved);
    const std::vector<double> v = full(out.engine.x.data());
    if (layout.reference) {
      ReferenceCurve(layout, v, out.curve);
    } else {
      out.curve = TheoryCurve(layout, *adapter, v);
    }
  }
  out.model = r.model;
  out.label = Label(layout);
  out.weighted = !pts.sigma.empty();
  out.fromAsked = r.from;
  out.toAsked = r.to;
  for (size_t k : freeSlots) out.free.push_back(layout.slots[k].name);
  // The full vector once more, now for both branches. With nothing free the loop does not run and
  // the solver's vector is not read.
  std::vector<double> v = base;
  for (size_t k = 0; k < freeSlots.size(); ++k) v[freeSlots[k]] = out.engine.x[k];
  // Sorts a reported parameter into one of two lists: held at its value, or derived from other
  // parameters. A fitted one goes in neither, as `out.free` has it already.
  const auto role = [&](const std::string& name, bool derived) {
    if (std::find(out.free.begin(), out.free.end(), name) != out.free.end()) return;
    (derived ? out.derived : out.held).push_back(name);
  };
  if (layout.reference) {
    for (size_t i = 0; i < v.size(); ++i) {
      out.parameters.emplace_back(layout.slots[i].name, v[i]);
      role(layout.slots[i].name, false);
    }
  } else {
    // The values the coefficient was computed with: floats, W from Ef + the work function.
    const EmissionParams& p = out.curve.theory;
    // The work function as fitted or given when it is a slot (W is then the
    // float Ef + it rounds to), else W - Ef of the floats.
    const double wf = layout.workFunction ? v[theory::kBarrier] : static_cast<double>(p.m_W) - p.m_Ef;
    out.parameters = {{"W", p.m_W}, {"Ef", p.m_Ef}, {"phase", p.m_phase}, {"Eo", p.m_Eo}, {"workfunction", wf}};
    out.parameters.emplace_back("iterations", p.m_iterations);
    // Of W and the work function one is a slot and the other follows from it and Ef, so exactly
    // one of these two calls passes true.
    role("W", layout.workFunction);
    role("Ef", false);
    role("phase", false);
    role("Eo", false);
    role("workfunction", !layout.workFunction);
    role("iterations", false);
    for (size_t i = theory::kSlots; i < v.size(); ++i) {
      out.parameters.emplace_back(layout.slots[i].name, v[i]);
      role(layout.slots[i].name, false);
    }
  }
  // The points keep the curve's order, so these are the ends of the range when the energies
  // ascend.
  out.from = pts.energy.front();
  out.to = pts.energy.back();
  {
    // The residuals, RMS and largest residual of the curve reported.
    std::vector<models::YieldValue> y(pts.energy.size());
    out.curve.Many(pts.energy.data(), y.data(), y.size());
    double ss = 0;
    for (size_t i = 0; i < y.size(); ++i) {
      const double res = y[i].total - pts.yield[i];
      ss += res * res;
      out.maxResidual = std::max(out.maxResidual, std::abs(res));
      out.residuals.push_back({pts.energy[i], pts.yield[i], y[i].total, res});
    }
    // Replaces the solver's figure with that of the reported curve, unweighted. Its cost and
    // chi-squared are left as the solver gave them.
    out.engine.rms = std::sqrt(ss / static_cast<double>(y.size()));
  }
  out.warnings = out.engine.warnings;
  // The order of these last steps matters: the derived intervals need the peak and crossing found
  // here and the parameters listed above, and Judge needs the intervals' bound flags and the
  // characteristics.
  Characterise(out, pts);
  if (r.engine.intervals && r.derivedIntervals && !freeSlots.empty() && !out.engine.interval.empty() &&
      !DeriveIntervals(out, layout, problem, adapter ? &*adapter : nullptr, base, freeSlots, r.engine)) {
    return std::nullopt;
  }
  Judge(out, layout, r.engine.cancel);
  return out;
}

// Splits at commas and refuses an empty name, so "W,,Ef", "W," and an empty text are all errors.
// After a trailing comma `at` equals the length, where substr still gives an empty string and so
// reaches that refusal.
std::vector<std::string> SplitNames(const std::string& text) {
  std::vector<std::string> out;
  size_t at = 0;
  while (true) {
    const size_t comma = text.find(',', at);
    const std::string one = text.substr(at, comma == std::string::npos ? std::string::npos : comma - at);
    if (one.empty()) Refuse("an empty name in '" + text + "'");
    out.push_back(one);
    if (comma == std::string::npos) return out;
    at = comma + 1;
  }
}

std::vector<NamedBounds> ParseNamedBounds(const std::string& text) {
  std::vector<NamedBounds> out;
  for (const std::string& one : SplitNames(text)) {
    // The colon is looked for from the equals sign on. In "W=10:20" the sign is at 1 and the colon
    // at 4, so the low end is the two characters from 2 and the high end the rest.
    const size_t eq = one.find('='), colon = one.find(':', eq == std::string::npos ? 0 : eq);
    if (eq == std::string::npos || eq == 0 || colon == std::string::npos) {
      Refuse("'" + one + "' is not of the form NAME=LO:HI");
    }
    const auto lo = ReadNumber(std::string_view(one).substr(eq + 1, colon - eq - 1));
    const auto hi = ReadNumber(std::string_view(one).substr(colon + 1));
    if (!lo || !hi) Refuse("'" + one + "' is not of the form NAME=LO:HI with decimal numbers");
    if (!(*lo < *hi)) {
      Refuse("the bounds of " + one.substr(0, eq) + ": the low end " + Shortest(*lo) + " must be below the high end " +
             Shortest(*hi));
    }
    out.push_back({one.substr(0, eq), *lo, *hi});
  }
  return out;
}

// Repeated names are kept in order. MakeLayout applies them one after another, so the last one
// stands.
std::vector<std::pair<std::string, double>> ParseNamedValues(const std::string& text) {
  std::vector<std::pair<std::string, double>> out;
  for (const std::string& one : SplitNames(text)) {
    const size_t eq = one.find('=');
    if (eq == std::string::npos || eq == 0) Refuse("expected NAME=VALUE, not '" + one + "'");
    const auto v = ReadNumber(std::string_view(one).substr(eq + 1));
    if (!v) Refuse("expected NAME=VALUE with a decimal number, not '" + one + "'");
    out.emplace_back(one.substr(0, eq), *v);
  }
  return out;
}

namespace {

// `text` broken into lines of at most `width` characters at blanks, each
// line after the first indented by `indent`.
std::string Wrapped(const std::string& text, size_t width, const std::string& indent) {
  std::string out, line;
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find(' ', at);
    if (end == std::string::npos) end = text.size();
    const std::string word = text.substr(at, end - at);
    // The 1 is for the blank before the word. At width 8, "one two" has 7 characters and "three"
    // would make 13, so it starts a new line. A word longer than the width is kept whole.
    if (!line.empty() && line.size() + 1 + word.size() > width) {
      out += line + "\n";
      line = indent;
    }
    // No blank goes in after the indent, which already separates the word from the margin.
    if (!line.empty() && line != indent) line += ' ';
    line += word;
    at = end + 1;
  }
  return out + line + "\n";
}

}  // namespace

std::string ModelParameterHelp() {
  std::string out;
  // Gives an entry such as "name* 2 [1:3]": the star marks a parameter that is free by default,
  // then come its value and bounds.
  const auto one = [](const models::ParamSpec& p) {
    return std::string(p.name) + (p.free ? "*" : "") + " " + Shortest(p.value) + " [" + Shortest(p.lo) + ":" +
           Shortest(p.hi) + "]";
  };
  // One line per model, each parameter's entry kept whole.
  const auto add = [&](const std::string& title, std::span<const models::ParamSpec> params) {
    std::string line = "  " + title + ":";
    for (const models::ParamSpec& p : params) {
      const std::string entry = one(p);
      // Breaks before an entry that would pass column 80. The continuation has five blanks, and
      // the one put before each entry makes the indent six.
      if (line.size() + 1 + entry.size() > 80) {
        out += line + "\n";
        line = "     ";
      }
      line += " " + entry;
    }
    out += line + "\n";
  };
  add("specified, converged (the theory, the default)", models::TheoryParams());
  const models::ParamSpec& w = models::WorkFunctionParam();
  out += "      or " + std::string(w.name) + " [" + Shortest(w.lo) + ":" + Shortest(w.hi) + "] (W - Ef) in place of W\n";
  for (const models::ModelSpec& m : models::ReferenceModels()) add(std::string(m.name), m.params);
  for (const models::Backscatter b :
       {models::Backscatter::Constant, models::Backscatter::FurmanPivi, models::Backscatter::EcloudElastic}) {
    add("backscatter " + std::string(models::BackscatterName(b)), models::BackscatterParams(b));
  }
  out += "  (* fitted unless --free names others; the value, then [the default bounds];\n"
         "  the theory's values are the calculation options'; energies in eV, phase in degrees)\n";
  return out;
}

std::string SolidsHelp() {
  // Built from the table itself, so the sentence about --Ef lists the solids that TheorySlots
  // would refuse without a given Fermi energy, and disappears when there are none.
  std::string without;
  for (const models::Solid& s : models::Solids())
    if (!s.fermiEnergy) without += (without.empty() ? "" : ", ") + s.symbol;
  return Wrapped("Solids (--solid): " + models::SolidSymbols() + "." +
                     (without.empty() ? "" : " " + without + " have no sourced Fermi energy: give --Ef with them."),
                 80, "");
}

}  // namespace zelvor::fit
