#pragma once
// The reference models by name: their parameters with the names the command
// line, the JSON and Python use, defaults, fit bounds and domain, and one
// way to evaluate any of them from a list of values.
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace zelvor::models {

enum class ModelKind { Vaughan, Spark3dVaughan, FurmanPivi, Ecloud };

struct ParamSpec {
  std::string_view name;
  double value;   // the default
  double lo, hi;  // the fit's default bounds
  bool free;      // fitted unless the free list says otherwise
  std::string_view unit;  // "eV", "degrees" or "" for a ratio
};

struct ModelSpec {
  ModelKind kind;
  std::string_view name;  // as --model takes it
  std::string_view title; // for tables and legends
  std::span<const ParamSpec> params;
};

// The theory's W, Ef, phase and Eo: the one table of their defaults and
// default bounds (phase in degrees), and the work function W - Ef that can
// stand in for W.
std::span<const ParamSpec> TheoryParams();
const ParamSpec& WorkFunctionParam();

// Vaughan, SPARK3D Vaughan, Furman-Pivi, ECLOUD, in that order.
std::span<const ModelSpec> ReferenceModels();
const ModelSpec& Spec(ModelKind kind);
const ModelSpec* FindModel(std::string_view name);
std::optional<size_t> ParamIndex(const ModelSpec& spec, std::string_view name);
// "sigma_max, Emax, E0, ks".
std::string ParamNames(const ModelSpec& spec);
std::vector<double> Defaults(const ModelSpec& spec);

// Why `values` (in the order of the ModelSpec's parameters) lie outside the model's domain, or
// empty when they do not: "Emax (10) must be above E0 (12.5)".
std::string DomainProblem(ModelKind kind, std::span<const double> values);

// The yield and the part of it the simulation codes emit as elastically
// reflected primaries (Furman-Pivi's elastic part, ECLOUD's R0 term; none
// for Vaughan). Furman-Pivi's rediffused electrons count with the true
// secondaries here, being emitted from inside the solid.
struct YieldValue {
  double total = 0;
  double elastic = 0;
  double trueSecondary() const { return total - elastic; }
};
// At normal incidence; values in the domain.
YieldValue Evaluate(ModelKind kind, std::span<const double> values, double E);

}  // namespace zelvor::models
