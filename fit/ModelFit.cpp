// Any named yield model on the fit engine (see ModelFit.h).
#include "fit/ModelFit.h"

#include "fit/FitText.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <span>

#include "fit/Kinetic.h"
#include "model/Converged.h"
#include "model/KiveKernel.h"
#include "models/CurvePoints.h"
#include "models/Yield.h"

namespace zelvor::fit {
namespace {

// The relative step of the differences for the backscatter terms' own
// parameters (smooth closed forms, so a step near the square root of the
// double's rounding).
constexpr double kBackscatterStep = 1e-7;
// Points the search visits keep this relative gap to W > Ef, Eo > W and
// 5 Eo > 7 Ef, where the coefficient is finite.
constexpr double kGap = 1e-4;
// Below this the barrier sits on the Fermi level: unphysical for a metal.
constexpr double kLowWorkFunction = 1.0;  // eV

[[noreturn]] void Refuse(const std::string& what) { throw ModelFitError(what); }


std::optional<double> ReadNumber(std::string_view t) {
  double v = 0;
  const auto r = std::from_chars(t.data(), t.data() + t.size(), v);
  if (t.empty() || r.ec != std::errc() || r.ptr != t.data() + t.size() || !std::isfinite(v)) return std::nullopt;
  return v;
}

struct Slot {
  std::string name;
  double value = 0, lo = 0, hi = 0;
  bool free = false;
};

// The theory's slots, in this order, then the backscatter term's.
enum TheorySlot { kEo = 0, kEf = 1, kBarrier = 2, kPhase = 3, kTheorySlots = 4 };

struct Layout {
  std::optional<models::ModelKind> reference;
  bool converged = false;
  bool workFunction = false;  // slot kBarrier holds W - Ef
  models::Backscatter backscatter = models::Backscatter::None;
  int32_t iterations = EmissionParams{}.m_iterations;
  std::vector<Slot> slots;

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

bool Mentions(const ModelFitRequest& r, const std::string& name) {
  if (std::find(r.free.begin(), r.free.end(), name) != r.free.end()) return true;
  for (const NamedBounds& b : r.bounds)
    if (b.name == name) return true;
  for (const auto& v : r.values)
    if (v.first == name) return true;
  return false;
}

Layout MakeLayout(const ModelFitRequest& r, std::vector<std::string>& warnings) {
  Layout l;
  if (const models::ModelSpec* spec = models::FindModel(r.model)) {
    if (r.backscatter != models::Backscatter::None) {
      Refuse("--backscatter goes with the theory (specified or converged), not with " + r.model);
    }
    if (r.solid != nullptr) Refuse("--solid sets the theory's constants; " + r.model + " has none");
    l.reference = spec->kind;
    for (const models::ParamSpec& p : spec->params) l.slots.push_back({std::string(p.name), p.value, p.lo, p.hi, p.free});
  } else if (r.model == "specified" || r.model == "converged") {
    l.converged = r.model == "converged";
    l.backscatter = r.backscatter;
    l.workFunction = r.solid != nullptr || Mentions(r, "workfunction");
    if (l.workFunction && Mentions(r, "W")) Refuse("give the barrier as W or as workfunction (W - Ef), not both");
    const EmissionParams& d = r.theory;
    l.iterations = d.m_iterations;
    double Ef = d.m_Ef;
    for (const auto& v : r.values)
      if (v.first == "Ef") Ef = v.second;
    double wf = static_cast<double>(d.m_W) - d.m_Ef;
    if (r.solid != nullptr) {
      if (r.solid->fermiEnergy) {
        Ef = *r.solid->fermiEnergy;
      } else {
        warnings.push_back(r.solid->symbol + " has no trustworthy free-electron Fermi energy in the table; Ef is " +
                           ShortestText(Ef) + " eV as given");
      }
      wf = r.solid->workFunction;
    }
    const bool bare = r.free.empty();
    const bool fixedSolid = r.solid != nullptr;
    l.slots = {{"Eo", d.m_Eo, 5.0, 1000.0, bare},
               {"Ef", Ef, 0.5, 30.0, bare && !fixedSolid},
               l.workFunction ? Slot{"workfunction", wf, kWorkFunctionLo, kWorkFunctionHi, bare && !fixedSolid}
                              : Slot{"W", d.m_W, 1.0, 50.0, bare},
               {"phase", d.m_phase, 0.5, 179.5, bare}};
    for (const models::ParamSpec& p : models::BackscatterParams(r.backscatter)) {
      l.slots.push_back({std::string(p.name), p.value, p.lo, p.hi, bare && p.free});
    }
  } else {
    std::string names;
    for (const models::ModelSpec& m : models::ReferenceModels()) names += std::string(m.name) + ", ";
    Refuse("unknown model '" + r.model + "'; use " + names + "specified or converged");
  }

  if (!r.free.empty()) {
    for (Slot& s : l.slots) s.free = false;
    for (const std::string& name : r.free) {
      Slot* s = l.Find(name);
      if (s == nullptr) Refuse("unknown parameter '" + name + "' of " + r.model + "; it takes " + l.Names());
      if (s->free) Refuse("parameter " + name + " is named twice in the free list");
      s->free = true;
    }
  }
  for (const NamedBounds& b : r.bounds) {
    Slot* s = l.Find(b.name);
    if (s == nullptr) Refuse("unknown parameter '" + b.name + "' of " + r.model + "; it takes " + l.Names());
    if (!std::isfinite(b.lo) || !std::isfinite(b.hi) || !(b.lo < b.hi)) {
      Refuse("the bounds of " + b.name + ": the low end " + ShortestText(b.lo) + " must be below the high end " + ShortestText(b.hi));
    }
    s->lo = b.lo;
    s->hi = b.hi;
  }
  for (const auto& [name, value] : r.values) {
    if (r.solid != nullptr && r.solid->fermiEnergy && name == "Ef") continue;  // the solid's stands
    if (!std::isfinite(value)) Refuse(name + " must be a finite number");
    if (!l.reference && name == "iterations") {
      if (!(value >= 1 && value <= 1e6) || value != std::floor(value)) {
        Refuse("iterations must be a whole number from 1 to 1000000, not " + ShortestText(value));
      }
      l.iterations = static_cast<int32_t>(value);
    } else if (Slot* s = l.Find(name)) {
      s->value = value;
    } else {
      Refuse("unknown parameter '" + name + "' of " + r.model + "; it takes " + l.Names());
    }
  }
  bool any = false;
  for (Slot& s : l.slots) {
    if (!s.free) continue;
    any = true;
    if (!(s.value >= s.lo && s.value <= s.hi)) {
      Refuse("the start value " + s.name + " = " + ShortestText(s.value) + " lies outside its bounds " + ShortestText(s.lo) + ":" +
             ShortestText(s.hi));
    }
  }
  if (!any) Refuse("nothing to fit: no free parameter");
  return l;
}

// The curve at the full list of slot values; false off the model's domain.
bool MakeCurve(const Layout& l, const std::vector<double>& v, models::NamedCurve& c) {
  c = {};
  if (l.reference) {
    c.reference = l.reference;
    c.values = v;
    return models::DomainProblem(*l.reference, v).empty();
  }
  c.converged = l.converged;
  c.theory.m_iterations = l.iterations;
  c.theory.m_Eo = static_cast<float>(v[kEo]);
  c.theory.m_Ef = static_cast<float>(v[kEf]);
  c.theory.m_W = l.workFunction ? static_cast<float>(static_cast<double>(c.theory.m_Ef) + v[kBarrier])
                                : static_cast<float>(v[kBarrier]);
  c.theory.m_phase = static_cast<float>(v[kPhase]);
  c.backscatter = l.backscatter;
  c.backscatterValues.assign(v.begin() + kTheorySlots, v.end());
  const double W = c.theory.m_W, Ef = c.theory.m_Ef, Eo = c.theory.m_Eo;
  return Ef > 0 && W > Ef && Eo > W && 5.0 * Eo > 7.0 * Ef && c.theory.m_phase > 0 && c.theory.m_phase < 180;
}

struct Points {
  std::vector<double> energy, yield, sigma;
};

// The theory's four energies from the full slot values, in double.
struct Theory {
  double Eo, Ef, W, phase;
};
Theory TheoryOf(const Layout& l, const std::vector<double>& v) {
  return {v[kEo], v[kEf], l.workFunction ? v[kEf] + v[kBarrier] : v[kBarrier], v[kPhase]};
}
bool Feasible(const Theory& t) {
  return t.Ef > 0 && t.W > t.Ef && t.Eo > t.W && 5.0 * t.Eo > 7.0 * t.Ef && t.phase > 0 && t.phase < 180;
}

// The backscatter term at E for the slots past the theory's.
double BackscatterAt(const Layout& l, const std::vector<double>& v, double E) {
  switch (l.backscatter) {
    case models::Backscatter::None:
      return 0.0;
    case models::Backscatter::Constant:
      return v[kTheorySlots];
    case models::Backscatter::FurmanPivi: {
      models::FurmanPiviParams p = models::kFurmanPiviCopper;
      p.P1e_hat = v[kTheorySlots];
      p.P1e_inf = v[kTheorySlots + 1];
      p.E_e_hat = v[kTheorySlots + 2];
      p.W_e = v[kTheorySlots + 3];
      p.p = v[kTheorySlots + 4];
      return models::FurmanPiviElastic(p, E);
    }
    case models::Backscatter::EcloudElastic:
      return models::EcloudElastic(v[kTheorySlots], E);
  }
  return 0.0;
}

// The coefficient the search runs on: for the specified theory its own
// trapezoid sums in double, which differ from it by float rounding alone; for
// the converged one the smooth converged value.
template <class T>
bool Searched(const Layout& l, const T& W, const T& Ef, const T& phase, const T& Eo, std::span<const double> E,
              T* K) {
  if (!l.converged) return SteppedCoefficients(W, Ef, phase, Eo, l.iterations, E, K);
  SmoothCoefficients(W, Ef, phase, Eo, E, K);
  return true;
}

// The searched coefficient plus the backscatter term, minus the data; with
// the Jacobian over the free slots:
// exact for the theory's energies, by central differences for the term's.
bool SmoothTheory(const Layout& l, const Points& pts, const std::vector<double>& v,
                  const std::vector<size_t>& freeSlots, double* r, double* J) {
  const Theory t = TheoryOf(l, v);
  if (!Feasible(t)) return false;
  const size_t n = pts.energy.size(), p = freeSlots.size();
  std::vector<double> b(n);
  for (size_t i = 0; i < n; ++i) b[i] = BackscatterAt(l, v, pts.energy[i]);
  if (J == nullptr) {
    std::vector<double> K(n);
    if (!Searched(l, t.W, t.Ef, t.phase, t.Eo, pts.energy, K.data())) return false;
    for (size_t i = 0; i < n; ++i) {
      r[i] = K[i] + b[i] - pts.yield[i];
      if (!std::isfinite(r[i])) return false;
    }
    return true;
  }
  // Jet slots: 0 W, 1 Ef, 2 phase, 3 Eo.
  std::vector<Jet4> K(n);
  if (!Searched(l, Jet4(t.W, 0), Jet4(t.Ef, 1), Jet4(t.phase, 2), Jet4(t.Eo, 3), pts.energy, K.data())) return false;
  for (size_t i = 0; i < n; ++i) {
    r[i] = K[i].a + b[i] - pts.yield[i];
    if (!std::isfinite(r[i])) return false;
  }
  for (size_t j = 0; j < p; ++j) {
    const size_t slot = freeSlots[j];
    if (slot < kTheorySlots) {
      for (size_t i = 0; i < n; ++i) {
        const auto& d = K[i].v;
        double g = 0;
        if (slot == kEo) g = d[3];
        else if (slot == kPhase) g = d[2];
        else if (slot == kBarrier) g = d[0];           // W, or the work function: dW = d(wf)
        else g = d[1] + (l.workFunction ? d[0] : 0.0);  // Ef moves W along with it
        J[i * p + j] = g;
      }
      continue;
    }
    std::vector<double> up = v, down = v;
    const double h = kBackscatterStep * std::max(1.0, std::fabs(v[slot]));
    up[slot] += h;
    down[slot] -= h;
    for (size_t i = 0; i < n; ++i) {
      J[i * p + j] = (BackscatterAt(l, up, pts.energy[i]) - BackscatterAt(l, down, pts.energy[i])) / (2 * h);
    }
  }
  return true;
}

// Moves the theory's free energies the least way onto W > Ef, Eo > W and
// 5 Eo > 7 Ef, leaving slot `held` alone.
void Repair(const Layout& l, std::vector<double>& v, const std::vector<bool>& movable) {
  constexpr double g = 1.0 + kGap;
  if (!l.workFunction && movable[kBarrier] && v[kBarrier] < v[kEf] * g) v[kBarrier] = v[kEf] * g;
  const Theory t = TheoryOf(l, v);
  const double need = std::max(t.W, 1.4 * t.Ef) * g;
  if (movable[kEo] && v[kEo] < need) v[kEo] = std::min(need, l.slots[kEo].hi);
}

Points Select(const curves::MeasuredCurve& curve, const ModelFitRequest& r) {
  Points p;
  const bool sigma = r.useSigma && !curve.sigma.empty();
  for (size_t i = 0; i < curve.energy.size(); ++i) {
    const double e = curve.energy[i];
    if (!(e > 0) || (r.from && e < *r.from) || (r.to && e > *r.to)) continue;
    p.energy.push_back(e);
    p.yield.push_back(curve.yield[i]);
    if (sigma) {
      if (!(curve.sigma[i] > 0) || !std::isfinite(curve.sigma[i])) {
        Refuse("the uncertainty " + ShortestText(curve.sigma[i]) + " at " + ShortestText(e) + " eV is not a positive number");
      }
      p.sigma.push_back(curve.sigma[i]);
    }
  }
  return p;
}

void Characterise(ModelFitResult& out, const Points& pts) {
  out.data = curves::SampledCharacteristics(pts.energy, pts.yield);
  const models::NamedCurve& c = out.curve;
  if (c.reference) {
    out.characteristics = models::CurveCharacteristics([&c](double E) { return c.At(E).total; }, out.from, out.to);
  } else {
    // The theory's points come from its smooth curve (the converged value):
    // the specified one's flat top carries float noise that moves the peak
    // by eV. dmax stays the reported curve's value at that energy.
    const EmissionParams& p = c.theory;
    const auto smooth = [&c, &p](double E) {
      return SmoothCoefficient(p.m_W, p.m_Ef, p.m_phase, p.m_Eo, E) + c.BackscatterTerm(E);
    };
    out.characteristics = models::CurveCharacteristics(smooth, out.from, out.to);
    if (out.characteristics) out.characteristics->dmax = c.At(out.characteristics->Epmax).total;
  }
  const auto& m = out.characteristics;
  if (m && !c.reference && c.backscatter != models::Backscatter::None) {
    const models::YieldValue y = c.At(m->Epmax);
    if (y.total != 0) out.trueShareAtEpmax = y.trueSecondary() / y.total;
  }
  if (!(m && out.data && m->E1 && out.data->E1)) return;
  out.E1ErrorPercent = 100.0 * (*m->E1 - *out.data->E1) / *out.data->E1;
  std::vector<double> res;
  std::vector<models::YieldValue> y(pts.energy.size());
  c.Many(pts.energy.data(), y.data(), y.size());
  for (size_t i = 0; i < pts.energy.size(); ++i) {
    if (pts.energy[i] >= *out.data->E1 && pts.energy[i] <= out.data->Epmax) res.push_back(y[i].total - pts.yield[i]);
  }
  out.residualStdE1ToEpmax = SampleDeviation(res);
}

std::string Label(const Layout& l, const ModelFitRequest& r) {
  if (l.reference) return std::string(models::Spec(*l.reference).title);
  std::string label = l.converged ? "theory (converged)" : "theory";
  if (r.solid != nullptr) label += ", " + r.solid->symbol;
  if (l.backscatter != models::Backscatter::None) label += " + " + std::string(models::BackscatterName(l.backscatter));
  return label;
}

}  // namespace

std::optional<ModelFitResult> FitNamedModel(const curves::MeasuredCurve& curve, const ModelFitRequest& r) {
  ModelFitResult out;
  const Layout layout = MakeLayout(r, out.warnings);
  if ((r.from && !std::isfinite(*r.from)) || (r.to && !std::isfinite(*r.to))) {
    Refuse("the ends of the energy range must be finite numbers");
  }
  if (r.from && r.to && !(*r.from <= *r.to)) Refuse("empty energy range: from " + ShortestText(*r.from) + " is above to " + ShortestText(*r.to));
  const Points pts = Select(curve, r);
  std::vector<size_t> freeSlots;
  for (size_t i = 0; i < layout.slots.size(); ++i)
    if (layout.slots[i].free) freeSlots.push_back(i);
  if (pts.energy.size() <= freeSlots.size()) {
    Refuse(std::to_string(pts.energy.size()) + " points in range, not more than the " +
           std::to_string(freeSlots.size()) + " parameters fitted");
  }
  std::vector<double> base;
  for (const Slot& s : layout.slots) base.push_back(s.value);
  {
    models::NamedCurve c;
    std::vector<double> v = base;
    if (!MakeCurve(layout, v, c) && layout.reference) {
      Refuse(models::DomainProblem(*layout.reference, v) + " (the start values)");
    }
  }

  EngineProblem problem;
  for (size_t i : freeSlots) {
    const Slot& s = layout.slots[i];
    problem.params.push_back({s.name, s.lo, s.hi, s.value});
  }
  problem.residuals = pts.energy.size();
  problem.sigma = pts.sigma;
  const auto full = [&base, &freeSlots](const double* x) {
    std::vector<double> v = base;
    for (size_t k = 0; k < freeSlots.size(); ++k) v[freeSlots[k]] = x[k];
    return v;
  };
  if (!layout.reference) {
    // The search runs on the smooth coefficient with exact derivatives; each
    // start's optimum is refined on the curve reported (the specified or
    // converged coefficient at float parameters).
    problem.residual = [&](const double* x, double* res) {
      return SmoothTheory(layout, pts, full(x), freeSlots, res, nullptr);
    };
    problem.jacobian = [&](const double* x, double* res, double* J) {
      return SmoothTheory(layout, pts, full(x), freeSlots, res, J);
    };
    problem.repair = [&](double* x, int held) {
      std::vector<double> v = full(x);
      std::vector<bool> movable(layout.slots.size(), false);
      for (size_t k = 0; k < freeSlots.size(); ++k) movable[freeSlots[k]] = static_cast<int>(k) != held;
      Repair(layout, v, movable);
      for (size_t k = 0; k < freeSlots.size(); ++k) x[k] = v[freeSlots[k]];
    };
    // phase and 180 - phase give the same curve but for the rounding of the
    // algorithm's pi: when the bounds hold both, the search keeps to the
    // half below 90 degrees, its upper end a mirror rather than a bound.
    const auto phase = std::find(freeSlots.begin(), freeSlots.end(), size_t{kPhase});
    if (phase != freeSlots.end()) {
      EngineParam& q = problem.params[static_cast<size_t>(phase - freeSlots.begin())];
      if (q.lo < 90.0 && q.hi > 90.0 && 180.0 - q.hi <= q.lo) {
        q.hi = 90.0;
        q.mirrorHi = true;
        if (q.start > 90.0) q.start = std::max(180.0 - q.start, q.lo);
      }
    }
  }
  const auto reported = [&layout, &pts, &base, &freeSlots](const double* x, double* res) {
    std::vector<double> v = base;
    for (size_t k = 0; k < freeSlots.size(); ++k) v[freeSlots[k]] = x[k];
    models::NamedCurve c;
    if (!MakeCurve(layout, v, c)) return false;
    const size_t n = pts.energy.size();
    std::vector<models::YieldValue> y(n);
    c.Many(pts.energy.data(), y.data(), n);
    for (size_t i = 0; i < n; ++i) {
      res[i] = y[i].total - pts.yield[i];
      if (!std::isfinite(res[i])) return false;
    }
    return true;
  };
  if (layout.reference) {
    problem.residual = reported;
  } else if (!layout.converged) {
    problem.reported = reported;
  }
  // The converged coefficient is the smooth one to about 1e-12: its fit
  // needs no refinement.
  std::optional<EngineResult> solved;
  try {
    solved = Solve(problem, r.engine);
  } catch (const std::invalid_argument& e) {
    Refuse(e.what());
  }
  if (!solved) return std::nullopt;
  out.engine = std::move(*solved);
  out.model = r.model;
  out.label = Label(layout, r);
  std::vector<double> v = base;
  for (size_t k = 0; k < freeSlots.size(); ++k) v[freeSlots[k]] = out.engine.x[k];
  MakeCurve(layout, v, out.curve);
  for (size_t k : freeSlots) out.free.push_back(layout.slots[k].name);
  if (layout.reference) {
    for (size_t i = 0; i < v.size(); ++i) out.parameters.emplace_back(layout.slots[i].name, v[i]);
  } else {
    // The values the coefficient was computed with: floats, W from Ef + the work function.
    const EmissionParams& p = out.curve.theory;
    out.parameters = {{"Eo", p.m_Eo}, {"Ef", p.m_Ef}, {"W", p.m_W}, {"phase", p.m_phase},
                      {"workfunction", static_cast<double>(p.m_W) - p.m_Ef}};
    out.parameters.emplace_back("iterations", p.m_iterations);
    for (size_t i = kTheorySlots; i < v.size(); ++i) out.parameters.emplace_back(layout.slots[i].name, v[i]);
  }
  out.from = pts.energy.front();
  out.to = pts.energy.back();
  for (const std::string& w : English(out.engine.warnings)) out.warnings.push_back(w);
  if (!layout.reference) {
    const double wf = static_cast<double>(out.curve.theory.m_W) - out.curve.theory.m_Ef;
    if (wf < kLowWorkFunction) {
      out.warnings.push_back("the work function W - Ef = " + FixedText(wf, 3) +
                             " eV is below 1 eV, unphysical for a metal (copper's is about 4.65 eV)");
    }
  }
  Characterise(out, pts);
  if (out.characteristics && out.characteristics->maxAtEnd) {
    out.warnings.push_back("the fitted curve has no maximum inside " + ShortestText(out.from) + ".." + ShortestText(out.to) +
                           " eV: its largest value is at an end of the range");
  }
  if (!out.engine.converged) out.warnings.push_back("the fit did not converge: this is not the best the search can find");
  return out;
}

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
    const size_t eq = one.find('='), colon = one.find(':', eq == std::string::npos ? 0 : eq);
    if (eq == std::string::npos || eq == 0 || colon == std::string::npos) {
      Refuse("expected NAME=LO:HI, not '" + one + "'");
    }
    const auto lo = ReadNumber(std::string_view(one).substr(eq + 1, colon - eq - 1));
    const auto hi = ReadNumber(std::string_view(one).substr(colon + 1));
    if (!lo || !hi) Refuse("expected NAME=LO:HI with decimal numbers, not '" + one + "'");
    if (!(*lo < *hi)) Refuse("the bounds of " + one.substr(0, eq) + ": the low end " + ShortestText(*lo) + " must be below the high end " + ShortestText(*hi));
    out.push_back({one.substr(0, eq), *lo, *hi});
  }
  return out;
}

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

std::string ModelParameterHelp() {
  std::string out;
  const auto add = [&out](std::string_view title, std::span<const models::ParamSpec> params) {
    out += std::string(title) + ":";
    for (const models::ParamSpec& p : params) {
      out += " " + std::string(p.name) + (p.free ? "*" : "") + " " + ShortestText(p.value) + " [" + ShortestText(p.lo) + ":" +
             ShortestText(p.hi) + "]";
    }
    out += "\n";
  };
  for (const models::ModelSpec& m : models::ReferenceModels()) add(m.name, m.params);
  out += "specified, converged: Eo* 100 [5:1000] Ef* 7.04 [0.5:30] W* 12.04 [1:50] phase* 12 [0.5:179.5], "
         "or workfunction (W - Ef) [1:8] in place of W\n";
  for (const models::Backscatter b :
       {models::Backscatter::Constant, models::Backscatter::FurmanPivi, models::Backscatter::EcloudElastic}) {
    add("backscatter " + std::string(models::BackscatterName(b)), models::BackscatterParams(b));
  }
  out += "(* fitted unless --free names others; value, then [default bounds])\n";
  return out;
}

}  // namespace zelvor::fit
