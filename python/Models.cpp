// The reference models, the comparison and the exports in Python: a thin
// face over models/ and fit/.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <cmath>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "fit/Batch.h"
#include "fit/Compare.h"
#include "fit/ModelFit.h"
#include "models/Export.h"
#include "models/NamedCurve.h"
#include "python/Interrupt.h"

namespace py = pybind11;
using namespace py::literals;

namespace zelvor::python {
namespace {

using DoubleArray = py::array_t<double, py::array::c_style | py::array::forcecast>;
using Values = std::map<std::string, double>;

py::object Optional(const std::optional<double>& v) { return v ? py::object(py::float_(*v)) : py::object(py::none()); }

py::object Points(const std::optional<curves::Characteristics>& c) {
  if (!c) return py::none();
  return py::dict("dmax"_a = c->dmax, "Epmax"_a = c->Epmax, "E1"_a = Optional(c->E1), "E2"_a = Optional(c->E2),
                  "max_at_end"_a = c->maxAtEnd);
}

curves::MeasuredCurve Curve(const DoubleArray& energies, const DoubleArray& yields) {
  if (energies.ndim() != 1 || yields.ndim() != 1 || energies.size() != yields.size()) {
    throw py::value_error("energies and yields: must be one-dimensional and as long as each other");
  }
  curves::MeasuredCurve c;
  c.energy.assign(energies.data(), energies.data() + energies.size());
  c.yield.assign(yields.data(), yields.data() + yields.size());
  for (size_t k = 0; k < c.energy.size(); ++k) {
    if (!std::isfinite(c.energy[k]) || c.energy[k] < 0 || !std::isfinite(c.yield[k])) {
      throw py::value_error("energies and yields: must be finite, energies 0 or more (point " + std::to_string(k) + ")");
    }
    if (k > 0 && !(c.energy[k] > c.energy[k - 1])) throw py::value_error("energies: must be strictly rising");
  }
  return c;
}

models::Backscatter BackscatterKind(const std::optional<std::string>& name) {
  if (!name) return models::Backscatter::None;
  const auto b = models::BackscatterFromName(*name);
  if (!b) throw py::value_error("backscatter: unknown kind '" + *name + "'; use none, constant, furman-pivi or ecloud-elastic");
  return *b;
}

const models::Solid* SolidNamed(const std::optional<std::string>& name) {
  if (!name) return nullptr;
  const models::Solid* s = models::FindSolid(*name);
  if (s == nullptr) throw py::value_error("solid: unknown '" + *name + "'; use one of " + models::SolidSymbols());
  return s;
}

py::dict FitDict(const fit::ModelFitResult& r) {
  const fit::EngineResult& e = r.engine;
  py::dict parameters, interval, sigma;
  for (const auto& [name, value] : r.parameters) parameters[py::str(name)] = value;
  for (size_t k = 0; k < r.free.size(); ++k) {
    if (k < e.interval.size()) {
      interval[py::str(r.free[k])] =
          e.interval[k].found ? py::object(py::make_tuple(e.interval[k].lo, e.interval[k].hi)) : py::object(py::none());
    }
    if (k < e.sigma.size()) sigma[py::str(r.free[k])] = Optional(e.sigma[k]);
  }
  std::optional<double> reduced = e.reducedChi2;
  if (!reduced && e.points > e.freeCount) reduced = e.cost / static_cast<double>(e.points - e.freeCount);
  py::dict d("model"_a = r.model, "label"_a = r.label, "parameters"_a = parameters, "interval"_a = interval,
             "sigma"_a = sigma, "free"_a = py::tuple(py::cast(r.free)), "at_bound"_a = py::tuple(py::cast(e.atBound)),
             "rms"_a = e.rms, "chi2_reduced"_a = Optional(reduced), "aic"_a = e.aic, "bic"_a = e.bic,
             "points"_a = e.points, "range"_a = py::make_tuple(r.from, r.to), "converged"_a = e.converged,
             "characteristics"_a = Points(r.characteristics), "data_characteristics"_a = Points(r.data),
             "E1_error_percent"_a = Optional(r.E1ErrorPercent),
             "residual_std_E1_to_Epmax"_a = Optional(r.residualStdE1ToEpmax),
             "warnings"_a = py::list(py::cast(r.warnings)));
  if (!r.curve.reference) {
    d["backscatter"] = std::string(models::BackscatterName(r.curve.backscatter));
    d["true_share_at_Epmax"] = Optional(r.trueShareAtEpmax);
  }
  return d;
}

// Runs `work` on a copy of `request` that Ctrl+C cancels, with the GIL
// released; a refused request is a ValueError.
template <class Request, class Work>
auto Interruptible(const Request& request, Work work) {
  try {
    auto r = RunInterruptible([&](const std::atomic<bool>* cancel) {
      Request withCancel = request;
      withCancel.engine.cancel = cancel;
      return work(withCancel);
    });
    if (!r) throw std::runtime_error("cancelled");
    return std::move(*r);
  } catch (const fit::ModelFitError& e) {
    throw py::value_error(e.what());
  }
}

fit::EngineOptions Engine(long long starts, std::optional<long long> threads) {
  fit::EngineOptions o;
  if (starts < 1 || starts > fit::kMaxStarts) {
    throw py::value_error("starts: must be from 1 to " + std::to_string(fit::kMaxStarts));
  }
  o.starts = static_cast<int>(starts);
  if (threads) {
    if (*threads < 1 || *threads > 256) throw py::value_error("threads: must be from 1 to 256");
    o.threads = static_cast<unsigned>(*threads);
  }
  return o;
}

py::dict FitModel(const DoubleArray& energies, const DoubleArray& yields, const std::string& model,
                  const std::optional<std::string>& backscatter, const std::optional<std::string>& solid,
                  const std::vector<std::string>& free, const std::optional<std::map<std::string, std::pair<double, double>>>& bounds,
                  const std::optional<Values>& values, std::optional<std::pair<double, double>> range, long long starts,
                  std::optional<long long> threads) {
  fit::ModelFitRequest req;
  req.model = model;
  req.backscatter = BackscatterKind(backscatter);
  req.solid = SolidNamed(solid);
  req.free = free;
  for (const auto& [name, lohi] : bounds.value_or(std::map<std::string, std::pair<double, double>>{})) {
    req.bounds.push_back({name, lohi.first, lohi.second});
  }
  for (const auto& [name, v] : values.value_or(Values{})) req.values.emplace_back(name, v);
  if (range) {
    req.from = range->first;
    req.to = range->second;
  }
  req.engine = Engine(starts, threads);
  const curves::MeasuredCurve curve = Curve(energies, yields);
  return FitDict(Interruptible(req, [&curve](const fit::ModelFitRequest& r) { return fit::FitNamedModel(curve, r); }));
}

py::list Compare(const DoubleArray& energies, const DoubleArray& yields, const std::optional<std::string>& solid,
                 std::optional<std::pair<double, double>> range, long long starts, std::optional<long long> threads,
                 long long iterations, bool converged) {
  fit::CompareRequest req;
  req.solid = SolidNamed(solid);
  if (iterations < 1 || iterations > 1000000) throw py::value_error("iterations: must be from 1 to 1000000");
  req.iterations = static_cast<int32_t>(iterations);
  req.converged = converged;
  if (range) {
    req.from = range->first;
    req.to = range->second;
  }
  req.engine = Engine(starts, threads);
  const curves::MeasuredCurve curve = Curve(energies, yields);
  py::list out;
  for (const fit::ModelFitResult& f :
       Interruptible(req, [&curve](const fit::CompareRequest& r) { return fit::CompareModels(curve, r); })) {
    out.append(FitDict(f));
  }
  return out;
}

// A list of curves, each an (energies, yields) pair as read_curve returns
// it, checked as one curve is; the message names the one at fault.
std::vector<curves::MeasuredCurve> CurveList(const py::sequence& list) {
  std::vector<curves::MeasuredCurve> out;
  for (size_t k = 0; k < list.size(); ++k) {
    const std::string at = "curves[" + std::to_string(k) + "]: ";
    const py::object item = list[k];
    if (!py::isinstance<py::sequence>(item) || py::isinstance<py::str>(item) || py::len(item) != 2) {
      throw py::type_error(at + "expected an (energies, yields) pair");
    }
    const py::sequence pair = item.cast<py::sequence>();
    try {
      out.push_back(Curve(pair[0].cast<DoubleArray>(), pair[1].cast<DoubleArray>()));
    } catch (const py::value_error& e) {
      throw py::value_error(at + e.what());
    } catch (const py::cast_error&) {
      throw py::type_error(at + "energies and yields must be arrays of numbers");
    } catch (const py::error_already_set&) {
      // NumPy could not make numbers of them.
      throw py::type_error(at + "energies and yields must be arrays of numbers");
    }
  }
  return out;
}

// One curve's entry: the result as the one-curve call returns it, or
// {"error": why} for a curve that could not be fitted.
template <class Result, class Make>
py::list Entries(const std::vector<fit::BatchEntry<Result>>& entries, const Make& make) {
  py::list out;
  for (const auto& e : entries) {
    if (e.result) out.append(make(*e.result));
    else out.append(py::dict("error"_a = e.failure ? e.failure->detail : std::string("not fitted")));
  }
  return out;
}

py::list FitModelMany(const py::sequence& curveList, const std::string& model,
                      const std::optional<std::string>& backscatter, const std::optional<std::string>& solid,
                      const std::vector<std::string>& free,
                      const std::optional<std::map<std::string, std::pair<double, double>>>& bounds,
                      const std::optional<Values>& values, std::optional<std::pair<double, double>> range,
                      long long starts, std::optional<long long> threads) {
  // The request fit_model makes for one curve.
  fit::ModelFitRequest req;
  req.model = model;
  req.backscatter = BackscatterKind(backscatter);
  req.solid = SolidNamed(solid);
  req.free = free;
  for (const auto& [name, lohi] : bounds.value_or(std::map<std::string, std::pair<double, double>>{})) {
    req.bounds.push_back({name, lohi.first, lohi.second});
  }
  for (const auto& [name, v] : values.value_or(Values{})) req.values.emplace_back(name, v);
  if (range) {
    req.from = range->first;
    req.to = range->second;
  }
  req.engine = Engine(starts, threads);
  const std::vector<curves::MeasuredCurve> list = CurveList(curveList);
  const auto entries = RunInterruptible([&](const std::atomic<bool>* cancel) {
    fit::ModelFitRequest withCancel = req;
    withCancel.engine.cancel = cancel;
    return fit::FitEach(list.size(), [&list](size_t k) { return list[k]; }, withCancel);
  });
  return Entries(entries, [](const fit::ModelFitResult& r) { return FitDict(r); });
}

py::list CompareMany(const py::sequence& curveList, const std::optional<std::string>& solid,
                     std::optional<std::pair<double, double>> range, long long starts,
                     std::optional<long long> threads, long long iterations, bool converged) {
  // The request compare makes for one curve.
  fit::CompareRequest req;
  req.solid = SolidNamed(solid);
  if (iterations < 1 || iterations > 1000000) throw py::value_error("iterations: must be from 1 to 1000000");
  req.iterations = static_cast<int32_t>(iterations);
  req.converged = converged;
  if (range) {
    req.from = range->first;
    req.to = range->second;
  }
  req.engine = Engine(starts, threads);
  const std::vector<curves::MeasuredCurve> list = CurveList(curveList);
  const auto entries = RunInterruptible([&](const std::atomic<bool>* cancel) {
    fit::CompareRequest withCancel = req;
    withCancel.engine.cancel = cancel;
    return fit::CompareEach(list.size(), [&list](size_t k) { return list[k]; }, withCancel);
  });
  return Entries(entries, [](const std::vector<fit::ModelFitResult>& fits) {
    py::list out;
    for (const fit::ModelFitResult& f : fits) out.append(FitDict(f));
    return out;
  });
}

models::NamedCurve CurveNamed(const std::string& model, const std::optional<std::string>& backscatter,
                              const std::optional<Values>& parameters) {
  std::vector<std::pair<std::string, double>> given;
  for (const auto& [name, v] : parameters.value_or(Values{})) given.emplace_back(name, v);
  models::NamedCurve c;
  if (std::string problem = models::MakeNamedCurve(model, BackscatterKind(backscatter), given, c); !problem.empty()) {
    throw py::value_error(problem);
  }
  return c;
}

void Export(const std::string& model, const std::string& path, const std::string& format,
            std::optional<std::tuple<double, double, double>> energies, const std::optional<Values>& parameters,
            const std::optional<std::string>& backscatter, std::optional<double> temperature) {
  const auto f = models::ExportFormatFromName(format);
  if (!f) throw py::value_error("format: unknown '" + format + "'; use " + models::ExportFormatNames());
  const models::NamedCurve c = CurveNamed(model, backscatter, parameters);
  WriteOutcome written;
  if (models::Tabulated(*f)) {
    if (!energies) throw py::value_error("energies: (start, stop, step) in eV is required for " + format);
    const models::EnergyGrid grid{std::get<0>(*energies), std::get<1>(*energies), std::get<2>(*energies)};
    if (const models::GridCheck g = models::CheckGrid(grid); !g.problem.empty()) throw py::value_error(g.problem);
    py::gil_scoped_release unlocked;
    written = models::ExportCurve(*f, grid, [&c](const double* E, models::YieldValue* y, size_t n) { c.Many(E, y, n); },
                                  path, c.ModelName() + " curve written by zelvor");
  } else {
    const bool vaughan = c.reference == models::ModelKind::Vaughan;
    if (!vaughan && c.reference != models::ModelKind::Spark3dVaughan) {
      throw py::value_error(format + " holds a Vaughan curve, not one of " + c.ModelName());
    }
    std::string text;
    if (*f == models::ExportFormat::CstVaughan) {
      if (!temperature || !(*temperature > 0)) throw py::value_error("temperature: cst-vaughan needs T above 0 eV");
      models::VaughanParams v{c.values[0], c.values[1], 0, 1.0};
      if (vaughan) {
        v.E0 = c.values[2];
        v.ks = c.values[3];
      } else {
        v.E0 = models::Spark3dThreshold({c.values[0], c.values[1], c.values[2]});
        if (v.E0 < 0) throw py::value_error("this SPARK3D curve's threshold is negative, which CST cannot take");
      }
      text = models::CstVaughanLine(v, *temperature);
    } else if (!vaughan) {
      text = models::Spark3dVaughanText({c.values[0], c.values[1], c.values[2]});
    } else {
      const models::VaughanParams v{c.values[0], c.values[1], c.values[2], c.values[3]};
      const std::optional<double> E1 = models::VaughanFirstCrossover(v);
      if (!E1) throw py::value_error("a Vaughan curve with sigma_max <= 1 has no first crossover for SPARK3D");
      text = models::Spark3dVaughanText({v.sigma_max, v.Emax, *E1});
    }
    written = WriteFileAtomically(path, text);
  }
  if (!written.ok()) throw std::runtime_error(written.reason);
}

py::array_t<double> Yield(const std::string& model, const DoubleArray& energies, const std::optional<std::string>& backscatter,
                          const std::optional<Values>& parameters) {
  const models::NamedCurve c = CurveNamed(model, backscatter, parameters);
  py::array_t<double> out(energies.request().shape);
  std::vector<models::YieldValue> y(static_cast<size_t>(energies.size()));
  c.Many(energies.data(), y.data(), y.size());
  double* o = out.mutable_data();
  for (size_t k = 0; k < y.size(); ++k) o[k] = y[k].total;
  return out;
}

}  // namespace

void AddModels(py::module_& m) {
  m.def("model_yield", &Yield, "model"_a, "energies"_a, py::kw_only(), "backscatter"_a = py::none(),
        "parameters"_a = py::none(),
        R"(The yield of a named model at `energies` (float64): vaughan, spark3d-vaughan,
furman-pivi, ecloud, or the theory (specified, converged) with a backscatter term;
`parameters` by the names zelvor-cli takes, over the model's defaults.)");
  m.def("fit_model", &FitModel, "energies"_a, "yields"_a, py::kw_only(), "model"_a = "specified",
        "backscatter"_a = py::none(), "solid"_a = py::none(), "free"_a = std::vector<std::string>{},
        "bounds"_a = py::none(), "values"_a = py::none(), "range"_a = py::none(), "starts"_a = 16,
        "threads"_a = py::none(),
        R"(Fits a named model as `zelvor-cli fit --model` does; returns its JSON fields as a dict.
solid: "Cu", ... sets the theory's Ef and W = Ef + work function, held unless freed;
free: names (empty: the model's default set; "workfunction" fits W - Ef within 1..8 eV);
bounds: {"name": (lo, hi)}; values: start and locked values by name.)");
  m.def("compare", &Compare, "energies"_a, "yields"_a, py::kw_only(), "solid"_a = py::none(), "range"_a = py::none(),
        "starts"_a = 16, "threads"_a = py::none(), "iterations"_a = 100, "converged"_a = false,
        R"(The fits of `zelvor-cli compare`, sorted by AIC: a list of dicts as fit_model returns.
`iterations` and `converged` are the theory's rows' steps and its converged model, as
compare's --iterations and --converged.)");
  m.def("fit_model_many", &FitModelMany, "curves"_a, py::kw_only(), "model"_a = "specified",
        "backscatter"_a = py::none(), "solid"_a = py::none(), "free"_a = std::vector<std::string>{},
        "bounds"_a = py::none(), "values"_a = py::none(), "range"_a = py::none(), "starts"_a = 16,
        "threads"_a = py::none(),
        R"(fit_model on each of `curves`, (energies, yields) pairs, many at once: a list of
its dicts, or {"error": why} for a curve that could not be fitted.)");
  m.def("compare_many", &CompareMany, "curves"_a, py::kw_only(), "solid"_a = py::none(), "range"_a = py::none(),
        "starts"_a = 16, "threads"_a = py::none(), "iterations"_a = 100, "converged"_a = false,
        R"(compare on each of `curves`, (energies, yields) pairs, many at once: a list of
its lists, or {"error": why} for a curve that could not be compared.)");
  m.def("export", &Export, "model"_a, "path"_a, py::kw_only(), "format"_a, "energies"_a = py::none(),
        "parameters"_a = py::none(), "backscatter"_a = py::none(), "temperature"_a = py::none(),
        R"(Writes a model's curve for a simulation code, as `zelvor-cli export` does: format
vsim, cst-table, pyecloud or eemilib with energies = (start, stop, step) in eV, or
cst-vaughan (with temperature) and spark3d-vaughan for a Vaughan curve. The file
holds all of it or what it held before.)");
}

}  // namespace zelvor::python
