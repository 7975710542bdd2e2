/*
 * Holds the parameter tables of the four reference yield models and of the theory, and turns a
 * plain list of numbers into a checked, evaluated yield. A caller finds a ModelSpec by name or
 * kind, starts from Defaults, overwrites slots found through ParamIndex, lets DomainProblem judge
 * the list and then calls Evaluate for each energy. Position ties these steps together: slot i of
 * the list belongs to row i of the model's table, and the checks and the evaluation read slots by
 * literal index. Reordering a table therefore means changing both.
 */
#include "models/ModelSet.h"

#include <charconv>
#include <cmath>

#include "models/Yield.h"
#include "text/NumberText.h"

namespace zelvor::models {
namespace {

// Bounds wide enough for any metal or coating measured in the literature,
// narrow enough that a free fit stays where the formula means something.
constexpr ParamSpec kVaughan[] = {
    {"sigma_max", 2.0, 0.1, 10.0, true, ""},
    {"Emax", 300.0, 20.0, 5000.0, true, "eV"},
    {"E0", 12.5, 0.0, 200.0, true, "eV"},
    {"ks", 1.0, 0.0, 10.0, false, ""},
};
// The lower bound of 1.001 for sigma_max keeps a fit inside the domain, since DomainProblem
// refuses a peak of exactly 1.
constexpr ParamSpec kSpark3d[] = {
    {"sigma_max", 2.0, 1.001, 10.0, true, ""},
    {"Emax", 300.0, 20.0, 5000.0, true, "eV"},
    // Below kSpark3dFloor the formula no longer crosses 1 at E1.
    {"E1", 30.0, kSpark3dFloor, 1000.0, true, "eV"},
};
// Defaults: the paper's copper set.
constexpr ParamSpec kFurmanPivi[] = {
    {"delta_ts_hat", kFurmanPiviCopper.delta_ts_hat, 0.0, 10.0, true, ""},
    {"E_ts_hat", kFurmanPiviCopper.E_ts_hat, 10.0, 5000.0, true, "eV"},
    {"s", kFurmanPiviCopper.s, 1.001, 10.0, true, ""},
    {"P1e_hat", kFurmanPiviCopper.P1e_hat, 0.0, 1.0, true, ""},
    {"P1e_inf", kFurmanPiviCopper.P1e_inf, 0.0, 1.0, false, ""},
    {"E_e_hat", kFurmanPiviCopper.E_e_hat, 0.0, 100.0, false, "eV"},
    {"W_e", kFurmanPiviCopper.W_e, 1.0, 1000.0, true, "eV"},
    {"p", kFurmanPiviCopper.p, 0.1, 10.0, false, ""},
    {"P1r_inf", kFurmanPiviCopper.P1r_inf, 0.0, 1.0, true, ""},
    {"E_r", kFurmanPiviCopper.E_r, 0.001, 1000.0, false, "eV"},
    {"r", kFurmanPiviCopper.r, 0.01, 10.0, false, ""},
};
constexpr ParamSpec kEcloud[] = {
    {"delta_max", 1.7, 0.0, 10.0, true, ""},
    {"Emax", 300.0, 10.0, 5000.0, true, "eV"},
    {"R0", 0.7, 0.0, 1.0, true, ""},
};

// The theory's parameters in the order its fit lists them, with the form's
// defaults; the bounds keep the coefficient finite (W, Ef, Eo above 0, the
// phase inside 0..180).
constexpr ParamSpec kTheory[] = {
    {"W", 12.04, 1.0, 50.0, true, "eV"},
    {"Ef", 7.04, 0.5, 30.0, true, "eV"},
    {"phase", 12.0, 0.5, 179.5, true, "degrees"},
    {"Eo", 100.0, 5.0, 1000.0, true, "eV"},
};
// W - Ef in place of W: a metal's work function, with room on both sides.
constexpr ParamSpec kWorkFunction = {"workfunction", 5.0, 1.0, 8.0, true, "eV"};

// Spec indexes this table with the ModelKind itself, so the rows must stand in the order of the
// enum.
constexpr ModelSpec kModels[] = {
    {ModelKind::Vaughan, "vaughan", "Vaughan", kVaughan},
    {ModelKind::Spark3dVaughan, "spark3d-vaughan", "SPARK3D Vaughan", kSpark3d},
    {ModelKind::FurmanPivi, "furman-pivi", "Furman-Pivi", kFurmanPivi},
    {ModelKind::Ecloud, "ecloud", "ECLOUD", kEcloud},
};

std::string Num(double v) { return text::Shortest(v); }

// Fills the struct by position, so the rows of kFurmanPivi must keep the order of its fields.
// Eleven values are a precondition; the span is read without a size check.
FurmanPiviParams FurmanPiviFrom(std::span<const double> v) {
  return {v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7], v[8], v[9], v[10]};
}

// The checks, in the order of the parameters; the first one failed is named.
struct Check {
  std::string problem;
  void Above(std::string_view name, double v, double limit) {
    // Written as a negation so that a NaN would fail too. Equality also fails: a limit of 1
    // refuses exactly 1.
    if (problem.empty() && !(v > limit)) problem = std::string(name) + " (" + Num(v) + ") must be above " + Num(limit);
  }
  void AtLeast(std::string_view name, double v, double limit) {
    if (problem.empty() && !(v >= limit)) {
      problem = std::string(name) + " (" + Num(v) + ") must not be below " + Num(limit);
    }
  }
  void AtMost(std::string_view name, double v, double limit) {
    if (problem.empty() && !(v <= limit)) {
      problem = std::string(name) + " (" + Num(v) + ") must not be above " + Num(limit);
    }
  }
  void Order(std::string_view hiName, double hi, std::string_view loName, double lo) {
    if (problem.empty() && !(hi > lo)) {
      problem = std::string(hiName) + " (" + Num(hi) + ") must be above " + std::string(loName) + " (" + Num(lo) + ")";
    }
  }
};

}  // namespace

std::span<const ParamSpec> TheoryParams() { return kTheory; }
const ParamSpec& WorkFunctionParam() { return kWorkFunction; }

std::span<const ModelSpec> ReferenceModels() { return kModels; }

const ModelSpec& Spec(ModelKind kind) { return kModels[static_cast<size_t>(kind)]; }

// The match is exact, case included. The pointer leads into the static table, so it stays valid
// and the caller frees nothing; an unknown name gives null.
const ModelSpec* FindModel(std::string_view name) {
  for (const ModelSpec& m : kModels)
    if (m.name == name) return &m;
  return nullptr;
}

std::optional<size_t> ParamIndex(const ModelSpec& spec, std::string_view name) {
  for (size_t i = 0; i < spec.params.size(); ++i)
    if (spec.params[i].name == name) return i;
  return std::nullopt;
}

std::string ParamNames(const ModelSpec& spec) {
  std::string out;
  for (const ParamSpec& p : spec.params) {
    if (!out.empty()) out += ", ";
    out += p.name;
  }
  return out;
}

std::vector<double> Defaults(const ModelSpec& spec) {
  std::vector<double> v;
  for (const ParamSpec& p : spec.params) v.push_back(p.value);
  return v;
}

// Tests the domain of the formulas, not the fit bounds in the tables: a Vaughan sigma_max of 20
// passes, although a fit stops at 10 by default.
std::string DomainProblem(ModelKind kind, std::span<const double> v) {
  const ModelSpec& spec = Spec(kind);
  // The count comes first because the checks below read fixed slots, up to v[10] for Furman-Pivi,
  // and would run past the end of a shorter list.
  if (v.size() != spec.params.size()) {
    return std::string(spec.name) + " takes " + std::to_string(spec.params.size()) + " parameters, not " +
           std::to_string(v.size());
  }
  // Infinity would satisfy a lower limit such as Above, so it has to be caught before the range
  // checks.
  for (size_t i = 0; i < v.size(); ++i) {
    if (!std::isfinite(v[i])) return std::string(spec.params[i].name) + " must be a finite number";
  }
  Check c;
  switch (kind) {
    case ModelKind::Vaughan:
      c.Above("sigma_max", v[0], 0);
      c.Order("Emax", v[1], "E0", v[2]);
      c.AtLeast("ks", v[3], 0);
      break;
    case ModelKind::Spark3dVaughan:
      // sigma(E1) = 1 below the peak has a root only for a peak above 1.
      c.Above("sigma_max", v[0], 1);
      c.Above("E1", v[2], 0);
      // With E1 above 0 and Emax above E1, Emax needs no check of its own against 0.
      c.Order("Emax", v[1], "E1", v[2]);
      break;
    case ModelKind::FurmanPivi: {
      c.AtLeast("delta_ts_hat", v[0], 0);
      c.Above("E_ts_hat", v[1], 0);
      c.Above("s", v[2], 1);
      c.AtLeast("P1e_hat", v[3], 0);
      c.AtLeast("P1e_inf", v[4], 0);
      c.AtLeast("E_e_hat", v[5], 0);
      c.Above("W_e", v[6], 0);
      c.Above("p", v[7], 0);
      c.AtLeast("P1r_inf", v[8], 0);
      c.Above("E_r", v[9], 0);
      c.Above("r", v[10], 0);
      break;
    }
    case ModelKind::Ecloud:
      c.AtLeast("delta_max", v[0], 0);
      c.Above("Emax", v[1], 0);
      c.AtLeast("R0", v[2], 0);
      c.AtMost("R0", v[2], 1);
      break;
  }
  return c.problem;
}

// Expects a list DomainProblem has accepted, as the slots are read unchecked. A kind outside the
// enum falls through the switch to a zero yield.
YieldValue Evaluate(ModelKind kind, std::span<const double> v, double E) {
  switch (kind) {
    case ModelKind::Vaughan:
      return {VaughanYield({v[0], v[1], v[2], v[3]}, E), 0.0};
    case ModelKind::Spark3dVaughan:
      return {Spark3dVaughanYield({v[0], v[1], v[2]}, E), 0.0};
    case ModelKind::FurmanPivi: {
      const FurmanPiviParts parts = FurmanPiviYield(FurmanPiviFrom(v), E);
      // Only the elastic part is kept apart, so trueSecondary() returns all the rest: a total of
      // 1.9 with 0.1 elastic leaves 1.8.
      return {parts.total(), parts.elastic};
    }
    case ModelKind::Ecloud: {
      const EcloudParts parts = EcloudYield({v[0], v[1], v[2]}, E);
      return {parts.total(), parts.elastic};
    }
  }
  return {};
}

}  // namespace zelvor::models
