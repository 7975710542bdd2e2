#pragma once
// A yield curve chosen by name: one of the reference models, or the theory's
// coefficient (the specified computation or its converged value) plus a
// backscatter term, with parameter values given by name. What export, the
// comparison window and Python hand to the writers.
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "model/Params.h"
#include "models/Export.h"
#include "models/ModelSet.h"

namespace zelvor::models {

// How the theory's curve adds the backscattered primaries: none, a constant
// eta, Furman-Pivi's elastic part or ECLOUD's elastic term.
enum class Backscatter { None, Constant, FurmanPivi, EcloudElastic };
std::optional<Backscatter> BackscatterFromName(std::string_view name);  // "none", "constant", ...
std::string_view BackscatterName(Backscatter kind);
// The names the term's parameters go by ("eta"; "P1e_hat", ...; "R0").
std::span<const ParamSpec> BackscatterParams(Backscatter kind);
// The term at E for its values in BackscatterParams' order: the one place
// the slots are read (the curves and the theory's fit both use it).
double BackscatterAt(Backscatter kind, std::span<const double> values, double E);

struct NamedCurve {
  std::optional<ModelKind> reference;  // else the theory
  bool converged = false;              // the theory's converged value
  std::vector<double> values;          // the reference model's, in its order
  EmissionParams theory;               // W, Ef, phase, Eo, iterations
  Backscatter backscatter = Backscatter::None;
  std::vector<double> backscatterValues;  // in BackscatterParams' order

  std::string ModelName() const;
  // Energies in [lo, hi]: the theory's values at float energies.
  YieldValue At(double E) const;
  void Many(const double* E, YieldValue* out, size_t n) const;
  // The theory's backscatter term alone at E (0 for a reference model).
  double BackscatterTerm(double E) const;
};

// The theory's parameter names: "Eo", "Ef", "W", "phase", "iterations".
std::span<const std::string_view> TheoryParamNames();

// Builds the curve `model` ("vaughan", ..., "specified", "converged") with
// the defaults overridden by `given` (name, value), in order. The one-line
// reason when a name is unknown for the model or a value lies outside its
// domain; the curve is then unchanged.
std::string MakeNamedCurve(std::string_view model, Backscatter backscatter,
                           const std::vector<std::pair<std::string, double>>& given, NamedCurve& out);

}  // namespace zelvor::models
