#pragma once
// A yield curve chosen by name: one of the reference models, or the theory's
// coefficient (the specified computation or its converged value) plus a
// backscatter term, with parameter values given by name. What export, the
// comparison window and Python hand to the writers.
#include <atomic>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "model/Converged.h"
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

// How a long evaluation runs: on how many threads (0: every core the process
// may use), and a flag that stops it.
struct CurveRunOptions {
  unsigned threads = 1;
  const std::atomic<bool>* cancel = nullptr;
};

struct NamedCurve {
  std::optional<ModelKind> reference;  // else the theory
  bool converged = false;              // the theory's converged value
  std::vector<double> values;          // the reference model's, in its order
  EmissionParams theory;               // W, Ef, phase, Eo, iterations
  Backscatter backscatter = Backscatter::None;
  std::vector<double> backscatterValues;  // in BackscatterParams' order

  // The converged theory's integrals, taken once for its parameter set
  // (MakeNamedCurve and Prepare() set them); an evaluation whose W, Eo, Ef
  // or phase no longer match takes them afresh, once per call.
  std::shared_ptr<const ConvergedIntegrals> prepared;

  std::string ModelName() const;
  // After the theory's parameters changed: the integrals for the new set.
  void Prepare();
  // Energies in [lo, hi]: the theory's values at float energies.
  YieldValue At(double E) const;
  void Many(const double* E, YieldValue* out, size_t n) const;
  // The same values on `options.threads`; false when cancelled, `out` then
  // incomplete.
  bool Many(const double* E, YieldValue* out, size_t n, const CurveRunOptions& options) const;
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
