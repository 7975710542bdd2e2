/*
 * Builds the Python result of a fit from its JSON form, then replaces or adds the entries that
 * Python wants in another shape. The whole JSON is converted first; the split parameters, the
 * residual arrays and the SciPy keys are then written over it, so that order has to stay. The
 * fitted vector is read back from the same JSON, so x and the parameter dicts agree.
 */
#include "python/FitResult.h"

#include <pybind11/numpy.h>
#include <pybind11/stl.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "cli/ModelOutput.h"
#include "fit/Warning.h"
#include "models/NamedCurve.h"

namespace py = pybind11;

namespace zelvor::python {
namespace {

using Json = nlohmann::ordered_json;

// Calls itself for nested arrays and objects. Both the ordered JSON and a Python dict keep
// insertion order, so the keys come out in the order they were written.
py::object ToPython(const Json& j) {
  switch (j.type()) {
    case Json::value_t::null:
      return py::none();
    case Json::value_t::boolean:
      return py::bool_(j.get<bool>());
    case Json::value_t::number_integer:
      return py::int_(j.get<int64_t>());
    // Unsigned numbers have their own case because values above the int64 maximum would not
    // survive the signed one.
    case Json::value_t::number_unsigned:
      return py::int_(j.get<uint64_t>());
    case Json::value_t::number_float:
      return py::float_(j.get<double>());
    case Json::value_t::string:
      return py::str(j.get_ref<const std::string&>());
    case Json::value_t::array: {
      py::tuple t(j.size());
      for (size_t k = 0; k < j.size(); ++k) t[k] = ToPython(j[k]);
      return t;
    }
    case Json::value_t::object: {
      py::dict d;
      for (const auto& [key, value] : j.items()) d[py::str(key)] = ToPython(value);
      return d;
    }
    default:
      return py::none();
  }
}

// Copies into an array that owns its memory, so the result outlives the local vectors it is filled
// from.
py::array_t<double> Array(const std::vector<double>& v) {
  py::array_t<double> a(static_cast<py::ssize_t>(v.size()));
  std::copy(v.begin(), v.end(), a.mutable_data());
  return a;
}

// The first warning's sentence: the likeliest reason a fit did not converge.
std::string FirstWarning(const Json& warnings) {
  // front() must not be called on an empty list. A warning may be a plain string or an object with
  // a "text" string; any other form gives the general message.
  if (warnings.empty()) return "not converged";
  const Json& w = warnings.front();
  if (w.is_string()) return w.get<std::string>();
  if (w.is_object() && w.contains("text") && w.at("text").is_string()) return w.at("text").get<std::string>();
  return "not converged";
}

bool Named(const std::vector<std::string>& names, const std::string& name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

}  // namespace

py::dict FitResultDict(const fit::ModelFitResult& r) {
  const Json j = cli::FitJson(r);
  py::dict d = ToPython(j).cast<py::dict>();

  // The theory's parameters as coefficient() takes them, its backscatter
  // term's apart, and the work function (held or derived) on its own; a
  // reference model's all as they are.
  std::vector<std::string> term;
  // For a reference model `term` stays empty, so the loop below puts all of its parameters into
  // `parameters`, even one called "workfunction".
  if (!r.curve.reference) {
    for (const models::ParamSpec& p : models::BackscatterParams(r.curve.backscatter)) term.emplace_back(p.name);
  }
  py::dict parameters, backscatterParameters;
  py::object workFunction = py::none();
  for (const auto& [name, value] : j.at("parameters").items()) {
    if (!r.curve.reference && name == "workfunction") {
      workFunction = ToPython(value);
    } else if (Named(term, name)) {
      backscatterParameters[py::str(name)] = ToPython(value);
    } else {
      parameters[py::str(name)] = ToPython(value);
    }
  }
  // Replaces the unsplit dict that ToPython made from the same key.
  d["parameters"] = parameters;
  d["backscatter_parameters"] = backscatterParameters;
  d["workfunction"] = workFunction;

  // Four columns filled in step: entry k of each belongs to the same residual.
  std::vector<double> energy, measured, model, residual;
  for (const fit::FitResidual& p : r.residuals) {
    energy.push_back(p.energy);
    measured.push_back(p.measured);
    model.push_back(p.model);
    residual.push_back(p.residual);
  }
  d["residuals"] = py::dict(py::arg("energy") = Array(energy), py::arg("measured") = Array(measured),
                            py::arg("model") = Array(model), py::arg("residual") = Array(residual));

  // SciPy's names. Success is a status above 0, as in SciPy.
  const fit::EngineResult& e = r.engine;
  const bool evaluated = r.free.empty();
  // As the parameters give them (a theory float as its shortest decimal).
  std::vector<double> x;
  for (const std::string& name : r.free) {
    // A name missing from the JSON, or one whose value is not a number, gives NaN and is not
    // skipped, so x keeps one entry per name in x_names.
    const Json& v = j.at("parameters").contains(name) ? j.at("parameters").at(name) : Json(nullptr);
    x.push_back(v.is_number() ? v.get<double>() : NAN);
  }
  d["x"] = Array(x);
  d["x_names"] = py::tuple(py::cast(r.free));
  d["success"] = evaluated || e.converged;
  // Nothing free gives 2 whatever the engine reports, a converged fit 1 and a failed one 0;
  // `success` is false only for the last.
  d["status"] = evaluated ? 2 : e.converged ? 1 : 0;
  d["message"] = evaluated      ? std::string("the model evaluated at the given parameters; nothing was free")
                 : e.converged ? std::string("converged: the best minimum the starts found")
                                : FirstWarning(j.at("warnings"));
  d["nfev"] = e.evaluations;
  return d;
}

}  // namespace zelvor::python
