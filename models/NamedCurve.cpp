/*
 * Builds a yield curve from a model name and named values, and evaluates it over a list of
 * energies. MakeNamedCurve starts from defaults, applies the given values, checks them and, for
 * the converged theory, has the integrals prepared. At and both forms of Many end in one routine
 * with three branches: a reference model, the converged theory and the specified computation. The
 * two theory branches add a backscatter term, whose values are stored in the order of its
 * parameter table. Evaluation does not modify the curve, so integrals it has to take afresh are
 * not kept.
 */
#include "models/NamedCurve.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "model/Converged.h"
#include "model/Kive.h"
#include "model/KiveKernel.h"
#include "model/Sweep.h"
#include "base/ThreadTeam.h"
#include "models/Yield.h"
#include "text/NumberText.h"

namespace zelvor::models {
namespace {

// MakeNamedCurve compares against these names one by one and spells them out again in its error
// text, so a new parameter has to be added in all three places.
constexpr std::string_view kTheoryNames[] = {"Eo", "Ef", "W", "phase", "iterations"};

constexpr ParamSpec kConstant[] = {{"eta", 0.0, 0.0, 1.0, true, ""}};
// Furman-Pivi's elastic part, the paper's copper values as defaults. Above
// a few hundred eV its peak has decayed and only P1e_inf is determined by
// the data, so only that is fitted unless more are freed.
constexpr ParamSpec kFurmanPiviElastic[] = {
    {"P1e_hat", kFurmanPiviCopper.P1e_hat, 0.0, 1.0, false, ""},
    {"P1e_inf", kFurmanPiviCopper.P1e_inf, 0.0, 1.0, true, ""},
    {"E_e_hat", kFurmanPiviCopper.E_e_hat, 0.0, 100.0, false, "eV"},
    {"W_e", kFurmanPiviCopper.W_e, 1.0, 1000.0, false, "eV"},
    {"p", kFurmanPiviCopper.p, 0.1, 10.0, false, ""},
};
constexpr ParamSpec kEcloudElastic[] = {{"R0", 0.7, 0.0, 1.0, true, ""}};

struct BackscatterEntry {
  Backscatter kind;
  std::string_view name;
  std::span<const ParamSpec> params;
};
// BackscatterName and BackscatterParams index this table with the enum value, so the rows must
// follow the order of Backscatter.
constexpr BackscatterEntry kBackscatter[] = {
    {Backscatter::None, "none", {}},
    {Backscatter::Constant, "constant", kConstant},
    {Backscatter::FurmanPivi, "furman-pivi", kFurmanPiviElastic},
    {Backscatter::EcloudElastic, "ecloud-elastic", kEcloudElastic},
};

std::string Num(double v) { return text::Shortest(v); }

// Takes the iterations apart from the parameter set, still as 64 bits, so that a count too large
// for the 32-bit field is refused instead of being cut down.
std::string TheoryProblem(const EmissionParams& p, int64_t iterations) {
  const double W = p.m_W, Ef = p.m_Ef, Eo = p.m_Eo, phase = p.m_phase;
  // Checked as the floats they became: 1e39 is finite, its float is not.
  for (const auto& [name, v] : {std::pair{"Eo", Eo}, {"Ef", Ef}, {"W", W}, {"phase", phase}})
    if (!std::isfinite(v)) return std::string(name) + " lies beyond the range of a float (about 3.4e38)";
  if (!(Ef > 0)) return "Ef (" + Num(Ef) + ") must be above 0";
  if (!(W > Ef)) return "W (" + Num(W) + ") must be above Ef (" + Num(Ef) + ")";
  if (!(Eo > W)) return "Eo (" + Num(Eo) + ") must be above W (" + Num(W) + ")";
  // Not implied by the checks above: Ef = 10, W = 11 and Eo = 12 pass those, but 5 Eo = 60 is not
  // above 7 Ef = 70.
  if (!(5 * Eo > 7 * Ef)) return "5 Eo (" + Num(5 * Eo) + ") must be above 7 Ef (" + Num(7 * Ef) + ")";
  if (!(phase > 0 && phase < 180)) return "phase (" + Num(phase) + ") must lie strictly between 0 and 180";
  if (iterations < 1 || iterations > 1'000'000) return "iterations (" + std::to_string(iterations) + ") must lie in 1..1000000";
  return {};
}

}  // namespace

double BackscatterAt(Backscatter kind, std::span<const double> v, double E) {
  switch (kind) {
    case Backscatter::None:
      return 0.0;
    case Backscatter::Constant:
      return v[0];
    case Backscatter::FurmanPivi: {
      // Starts from the copper set so that the fields which are not parameters of this term have
      // defined values; the five slots then replace the rest.
      FurmanPiviParams p = kFurmanPiviCopper;
      p.P1e_hat = v[0];
      p.P1e_inf = v[1];
      p.E_e_hat = v[2];
      p.W_e = v[3];
      p.p = v[4];
      return FurmanPiviElastic(p, E);
    }
    case Backscatter::EcloudElastic:
      return EcloudElastic(v[0], E);
  }
  return 0.0;
}

std::optional<Backscatter> BackscatterFromName(std::string_view name) {
  for (const BackscatterEntry& b : kBackscatter)
    if (b.name == name) return b.kind;
  return std::nullopt;
}

std::string_view BackscatterName(Backscatter kind) { return kBackscatter[static_cast<size_t>(kind)].name; }

std::span<const ParamSpec> BackscatterParams(Backscatter kind) {
  return kBackscatter[static_cast<size_t>(kind)].params;
}

std::span<const std::string_view> TheoryParamNames() { return kTheoryNames; }

std::string NamedCurve::ModelName() const {
  if (reference) return std::string(Spec(*reference).name);
  return converged ? "converged" : "specified";
}

double NamedCurve::BackscatterTerm(double E) const {
  return reference ? 0.0 : BackscatterAt(backscatter, backscatterValues, E);
}

// Runs the batch path for one energy. With the converged theory and integrals that no longer
// match, a loop over At takes them again at every energy, while one call of Many takes them once.
YieldValue NamedCurve::At(double E) const {
  YieldValue y;
  Many(&E, &y, 1);
  return y;
}

// Drops integrals left from an earlier state when the curve is not the converged theory. Copies of
// a curve share the prepared object, which is const.
void NamedCurve::Prepare() {
  if (reference || !converged) {
    prepared.reset();
    return;
  }
  prepared = std::make_shared<const ConvergedIntegrals>(PrepareConverged(theory));
}

void NamedCurve::Many(const double* E, YieldValue* out, size_t n) const { Many(E, out, n, CurveRunOptions{}); }

namespace {
// Converged values are cheap once prepared: a task holds this many.
constexpr size_t kConvergedTask = size_t{1} << 14;
// Relaxed order is enough because the flag only asks for a stop and no other data is read on the
// strength of it. A null pointer means the run cannot be cancelled.
bool Stopped(const std::atomic<bool>* cancel) { return cancel && cancel->load(std::memory_order_relaxed); }
}  // namespace

bool NamedCurve::Many(const double* E, YieldValue* out, size_t n, const CurveRunOptions& options) const {
  if (reference) {
    for (size_t k = 0; k < n; ++k) {
      // Polls the flag once per 4096 energies, the first included, so a flag raised beforehand
      // stops the run before anything is written.
      if ((k & 4095) == 0 && Stopped(options.cancel)) return false;
      out[k] = Evaluate(*reference, values, E[k]);
    }
    // A flag raised after the last poll also gives false, even though every value may have been
    // written by then.
    return !Stopped(options.cancel);
  }
  const unsigned cores = options.threads != 0 ? options.threads : UsableCores();
  if (converged) {
    // The theory's fields are public and may have been edited since Prepare, so the stored
    // integrals are used only if all four parameters are equal. The iterations are not compared,
    // so changing them alone keeps the integrals.
    const bool current = prepared && prepared->W == theory.m_W && prepared->Eo == theory.m_Eo &&
                         prepared->Ef == theory.m_Ef && prepared->phase == theory.m_phase;
    std::shared_ptr<const ConvergedIntegrals> integrals =
        current ? prepared : std::make_shared<const ConvergedIntegrals>(PrepareConverged(theory));
    // Each task writes only its own stretch of `out`, so tasks need no lock: task 1 covers 16384
    // to 32767, and the last one ends at n. The task size is a multiple of 4096, so each task
    // polls the flag at its first energy.
    const auto part = [&](size_t t) {
      const size_t from = t * kConvergedTask, to = std::min(n, from + kConvergedTask);
      for (size_t k = from; k < to; ++k) {
        if ((k & 4095) == 0 && Stopped(options.cancel)) return;
        const double b = BackscatterAt(backscatter, backscatterValues, E[k]);
        // The term b goes into both total and elastic, which leaves K as the true secondary part.
        out[k] = {ConvergedAt(*integrals, static_cast<float>(E[k])).K + b, b};
      }
    };
    // Rounds up: 20000 energies make 36383 / 16384 = 2 tasks, and none make 0.
    const size_t tasks = (n + kConvergedTask - 1) / kConvergedTask;
    if (cores <= 1 || tasks <= 1) {
      for (size_t t = 0; t < tasks; ++t) part(t);
    } else {
      ThreadTeam team(static_cast<unsigned>(std::min<size_t>(cores, tasks)));
      team.Run(tasks, part);
    }
    return !Stopped(options.cancel);
  }
  // Ef here holds the energies narrowed to float, not the theory's parameter of that name.
  std::vector<float> Ef(n), K(n);
  for (size_t k = 0; k < n; ++k) Ef[k] = static_cast<float>(E[k]);
  KiveBatchOptions o;
  o.threads = SweepThreads(theory, n, cores);
  o.cancel = options.cancel;
  // On a stop `out` is still untouched in this branch, as it is filled only after the whole batch.
  if (!KiveBatch(theory, Ef.data(), K.data(), n, o)) return false;
  for (size_t k = 0; k < n; ++k) {
    const double b = BackscatterAt(backscatter, backscatterValues, E[k]);
    out[k] = {static_cast<double>(K[k]) + b, b};
  }
  return true;
}

// Everything is assembled in a local curve and moved into `out` as the last step, which is what
// leaves `out` unchanged on each error return.
std::string MakeNamedCurve(std::string_view model, Backscatter backscatter,
                           const std::vector<std::pair<std::string, double>>& given, NamedCurve& out) {
  NamedCurve c;
  if (const ModelSpec* spec = FindModel(model)) {
    if (backscatter != Backscatter::None) {
      return "a backscatter term goes only with the theory (specified or converged), not " + std::string(model);
    }
    c.reference = spec->kind;
    c.values = Defaults(*spec);
    for (const auto& [name, value] : given) {
      const std::optional<size_t> i = ParamIndex(*spec, name);
      if (!i) return "unknown parameter '" + name + "' of " + std::string(model) + "; it takes " + ParamNames(*spec);
      // A name given twice keeps its last value. The domain is judged only after the loop, so Emax
      // = 10 with E0 = 5 is accepted in either order, although Emax = 10 would clash with the
      // default E0 of 12.5.
      c.values[*i] = value;
    }
    if (std::string problem = DomainProblem(spec->kind, c.values); !problem.empty()) return problem;
    out = std::move(c);
    return {};
  }
  if (model != "specified" && model != "converged") {
    std::string names;
    for (const ModelSpec& m : ReferenceModels()) names += std::string(m.name) + ", ";
    return "unknown model '" + std::string(model) + "'; use " + names + "specified or converged";
  }
  c.converged = model == "converged";
  c.backscatter = backscatter;
  for (const ParamSpec& p : BackscatterParams(backscatter)) c.backscatterValues.push_back(p.value);
  int64_t iterations = c.theory.m_iterations;
  for (const auto& [name, value] : given) {
    // Must come before the conversions below: turning a NaN or an infinity into an integer is
    // undefined.
    if (!std::isfinite(value)) return name + " must be a finite number";
    if (name == "Eo") c.theory.m_Eo = static_cast<float>(value);
    else if (name == "Ef") c.theory.m_Ef = static_cast<float>(value);
    else if (name == "W") c.theory.m_W = static_cast<float>(value);
    else if (name == "phase") c.theory.m_phase = static_cast<float>(value);
    else if (name == "iterations") {
      if (value != std::floor(value)) return "iterations must be a whole number, not " + Num(value);
      // Clamps before the cast so that the value fits 64 bits. Both substitutes, -1 and
      // 1000000001, lie outside 1..1000000, so TheoryProblem still refuses them.
      iterations = value < -1e9 ? -1 : value > 1e9 ? 1'000'000'001 : static_cast<int64_t>(value);
    } else {
      bool found = false;
      const std::span<const ParamSpec> params = BackscatterParams(backscatter);
      for (size_t i = 0; i < params.size(); ++i) {
        if (params[i].name == name) {
          c.backscatterValues[i] = value;
          found = true;
        }
      }
      if (!found) {
        std::string names = "Eo, Ef, W, phase, iterations";
        for (const ParamSpec& p : params) names += ", " + std::string(p.name);
        return "unknown parameter '" + name + "' of the theory with backscatter " +
               std::string(BackscatterName(backscatter)) + "; it takes " + names;
      }
    }
  }
  // Has to precede the narrowing to 32 bits and Prepare, which both rely on checked values.
  if (std::string problem = TheoryProblem(c.theory, iterations); !problem.empty()) return problem;
  c.theory.m_iterations = static_cast<int32_t>(iterations);
  c.Prepare();
  const std::span<const ParamSpec> params = BackscatterParams(backscatter);
  for (size_t i = 0; i < params.size(); ++i) {
    const double v = c.backscatterValues[i];
    // The upper bound is binding only for parameters whose table limit is at most 1, such as eta
    // or R0: 1.2 is refused there, while an E_e_hat of 150 passes although its fit bound is 100.
    if (!(v >= 0) || (params[i].hi <= 1.0 && v > 1.0)) {
      return std::string(params[i].name) + " (" + Num(v) + ") must lie in " + Num(params[i].lo) + ".." +
             Num(params[i].hi);
    }
    // Zero passes the test above but is refused for these two. Their lower fit bounds do not
    // apply, so p = 0.05 is accepted.
    if ((params[i].name == "W_e" || params[i].name == "p") && !(v > 0)) {
      return std::string(params[i].name) + " (" + Num(v) + ") must be above 0";
    }
  }
  out = std::move(c);
  return {};
}

}  // namespace zelvor::models
