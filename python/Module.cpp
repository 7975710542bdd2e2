// The zelvor Python module: NumPy arrays in and out, keyword arguments named
// as zelvor-cli's options, the form's defaults.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <list>
#include <map>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "curves/Characteristics.h"
#include "curves/MeasuredCurve.h"
#include "fit/Fit.h"
#include "fit/Engine.h"
#include "model/Converged.h"
#include "model/FieldText.h"
#include "model/KiveKernel.h"
#include "model/Params.h"
#include "model/Sweep.h"
#include "python/Interrupt.h"
#include "report/Report.h"
#include "text/Cp1251.h"

namespace py = pybind11;
using namespace py::literals;

namespace zelvor::python {
// The reference models, comparison and exports (python/Models.cpp).
void AddModels(py::module_& m);
namespace {

using FloatArray = py::array_t<float, py::array::c_style | py::array::forcecast>;

const EmissionParams kDefaults{};

// A parameter as the form holds it: rounded to float, and finite, since no
// text the form accepts reads as infinity or NaN.
float ToField(const char* name, double value) {
  const float f = static_cast<float>(value);
  if (!std::isfinite(f)) {
    throw py::value_error(std::string(name) + ": must be a finite number that fits a 32-bit float, got " +
                          py::repr(py::float_(value)).cast<std::string>());
  }
  return f;
}

int32_t ToCount(const char* name, long long value, long long lo, long long hi) {
  if (value < lo || value > hi) {
    throw py::value_error(std::string(name) + ": must be between " + std::to_string(lo) + " and " +
                          std::to_string(hi) + ", got " + std::to_string(value));
  }
  return static_cast<int32_t>(value);
}

unsigned ToThreads(const std::optional<long long>& threads) {
  if (!threads) return 0;  // every core
  return static_cast<unsigned>(ToCount("threads", *threads, 1, 256));
}

// The parameters that shape the coefficient itself.
EmissionParams ModelParams(double Eo, double Ef, double W, double phase, long long iterations) {
  EmissionParams p;
  p.m_Eo = ToField("Eo", Eo);
  p.m_Ef = ToField("Ef", Ef);
  p.m_W = ToField("W", W);
  p.m_phase = ToField("phase", phase);
  p.m_iterations = ToCount("iterations", iterations, std::numeric_limits<int32_t>::min(),
                           std::numeric_limits<int32_t>::max());
  return p;
}

EmissionParams SweepParams(double Ep0, double EpN, long long N, double Eo, double Ef, double W, double phase,
                           long long iterations) {
  EmissionParams p = ModelParams(Eo, Ef, W, phase, iterations);
  p.m_Ep0 = ToField("Ep0", Ep0);
  p.m_EpN = ToField("EpN", EpN);
  p.m_N = ToCount("N", N, 0, kMaxSweepPoints);
  return p;
}

// "specified": the form's computation, float32; "converged": its limit in double.
bool Converged(const std::string& method, const char* name = "method") {
  if (method == "specified") return false;
  if (method == "converged") return true;
  throw py::value_error(std::string(name) + ": must be \"specified\" or \"converged\", got " +
                        py::repr(py::str(method)).cast<std::string>());
}

py::array_t<double> ConvergedValues(const EmissionParams& p, const std::vector<float>& Ep, unsigned threads) {
  std::optional<std::vector<ConvergedValue>> values =
      RunInterruptible([&](const std::atomic<bool>* cancel) {
        ConvergedOptions options;
        options.threads = threads;
        options.cancel = cancel;
        return ConvergedSweep(p, Ep, options);
      });
  py::array_t<double> out(static_cast<py::ssize_t>(Ep.size()));
  for (size_t k = 0; values && k < values->size(); ++k) out.mutable_data()[k] = (*values)[k].K;
  return out;
}

FloatArray ToArray(const std::vector<float>& values) {
  FloatArray out(static_cast<py::ssize_t>(values.size()));
  std::copy(values.begin(), values.end(), out.mutable_data());
  return out;
}

std::vector<ResultPoint> ComputeSweep(const EmissionParams& p, unsigned threads) {
  return RunInterruptible([&](const std::atomic<bool>* cancel) {
    SweepOptions options;
    options.threads = threads;
    options.cancel = cancel;
    std::optional<SweepResult> result = RunSweep(p, SweepState{}, options);
    return result ? std::move(result->points) : std::vector<ResultPoint>{};
  });
}

py::tuple Sweep(double Ep0, double EpN, long long N, double Eo, double Ef, double W, double phase,
                long long iterations, std::optional<long long> threads, const std::string& method) {
  const EmissionParams p = SweepParams(Ep0, EpN, N, Eo, Ef, W, phase, iterations);
  if (Converged(method)) {
    const std::vector<float> energies = PlanSweep(p.m_Ep0, p.m_EpN, p.m_N).energies;
    return py::make_tuple(ToArray(energies), ConvergedValues(p, energies, ToThreads(threads)));
  }
  const std::vector<ResultPoint> points = ComputeSweep(p, ToThreads(threads));
  std::vector<float> energies(points.size()), coefficients(points.size());
  for (size_t k = 0; k < points.size(); ++k) {
    energies[k] = points[k].energy;
    coefficients[k] = points[k].coeff;
  }
  return py::make_tuple(ToArray(energies), ToArray(coefficients));
}

py::array Coefficient(const FloatArray& energies, double Eo, double Ef, double W, double phase,
                      long long iterations, std::optional<long long> threads, const std::string& method) {
  const EmissionParams p = ModelParams(Eo, Ef, W, phase, iterations);
  const std::vector<float> Ep(energies.data(), energies.data() + energies.size());
  const unsigned requested = ToThreads(threads);
  const std::vector<py::ssize_t> shape(energies.shape(), energies.shape() + energies.ndim());
  if (Converged(method)) return ConvergedValues(p, Ep, requested).reshape(shape);
  std::vector<float> K = RunInterruptible([&](const std::atomic<bool>* cancel) {
    std::vector<float> out(Ep.size());
    KiveBatchOptions options;
    options.threads = SweepThreads(p, Ep.size(), requested);
    options.cancel = cancel;
    if (!KiveBatch(p, Ep.data(), out.data(), out.size(), options)) out.clear();
    return out;
  });
  return ToArray(K).reshape(shape);
}

py::bytes Report(const std::string& kind, const std::string& material, double Ep0, double EpN, long long N,
                 double Eo, double Ef, double W, double phase, long long iterations,
                 std::optional<long long> threads) {
  if (kind != "file" && kind != "screen") {
    throw py::value_error("kind: must be \"file\" or \"screen\", got " + py::repr(py::str(kind)).cast<std::string>());
  }
  EmissionParams p = SweepParams(Ep0, EpN, N, Eo, Ef, W, phase, iterations);
  p.m_material = Utf8ToCp1251(material);
  const std::vector<ResultPoint> points = ComputeSweep(p, ToThreads(threads));
  const ReportTexts texts = ComposeCalculationReport(p, points);
  return py::bytes(kind == "file" ? FileReportBytes(texts.file) : texts.screen);
}

py::array_t<double> ToArray(const std::vector<double>& values) {
  py::array_t<double> out(static_cast<py::ssize_t>(values.size()));
  std::copy(values.begin(), values.end(), out.mutable_data());
  return out;
}

py::object ToDict(const std::optional<curves::Characteristics>& c) {
  if (!c) return py::none();
  const auto optional = [](const std::optional<double>& v) -> py::object {
    return v ? py::object(py::float_(*v)) : py::object(py::none());
  };
  return py::dict("dmax"_a = c->dmax, "Epmax"_a = c->Epmax, "E1"_a = optional(c->E1), "E2"_a = optional(c->E2),
                  "max_at_end"_a = c->maxAtEnd);
}

// Reader errors as Python's own kinds: a file that cannot be read is an
// OSError, memory a MemoryError, everything about the contents a ValueError.
[[noreturn]] void RaiseCurveError(const curves::CurveError& e) {
  switch (e.kind()) {
    case curves::CurveError::Kind::Io: PyErr_SetString(PyExc_OSError, e.what()); break;
    case curves::CurveError::Kind::OutOfMemory: PyErr_SetString(PyExc_MemoryError, e.what()); break;
    default: PyErr_SetString(PyExc_ValueError, e.what()); break;
  }
  throw py::error_already_set();
}

py::tuple ReadCurve(const std::string& path, std::optional<int> column, std::optional<int> angle,
                    std::optional<int> sigmaColumn) {
  curves::CurveReadOptions options;
  if (column) {
    if (*column < 1) throw py::value_error("column: must be 1 or more, got " + std::to_string(*column));
    options.column = *column;
  }
  if (angle) {
    if (*angle < 0 || *angle > 90) throw py::value_error("angle: must be 0 to 90 degrees, got " + std::to_string(*angle));
    if (column) throw py::value_error("column and angle: give one of them, not both");
    options.angle = angle;
  }
  if (sigmaColumn) {
    if (*sigmaColumn < 1) throw py::value_error("sigma_column: must be 1 or more, got " + std::to_string(*sigmaColumn));
    options.sigmaColumn = sigmaColumn;
  }
  curves::MeasuredCurve curve;
  try {
    py::gil_scoped_release release;
    curve = curves::ReadCurveFile(path, options);
  } catch (const curves::CurveError& e) {
    RaiseCurveError(e);
  }
  if (sigmaColumn) return py::make_tuple(ToArray(curve.energy), ToArray(curve.yield), ToArray(curve.sigma));
  return py::make_tuple(ToArray(curve.energy), ToArray(curve.yield));
}

using DoubleArray = py::array_t<double, py::array::c_style | py::array::forcecast>;

py::object Characteristics(const DoubleArray& energies, const DoubleArray& values) {
  if (energies.ndim() != 1 || values.ndim() != 1 || energies.size() != values.size()) {
    throw py::value_error("energies and values: must be one-dimensional and of one length");
  }
  const std::span<const double> E(energies.data(), static_cast<size_t>(energies.size()));
  for (size_t k = 1; k < E.size(); ++k) {
    if (!(E[k] > E[k - 1])) throw py::value_error("energies: must be strictly rising");
  }
  return ToDict(curves::SampledCharacteristics(E, std::span<const double>(values.data(), E.size())));
}

py::object ModelCharacteristics(std::optional<std::pair<double, double>> range, double Ep0, double EpN, long long N,
                                double Eo, double Ef, double W, double phase, long long iterations,
                                std::optional<long long> threads) {
  const EmissionParams p = SweepParams(Ep0, EpN, N, Eo, Ef, W, phase, iterations);
  const unsigned requested = ToThreads(threads);
  if (range) {
    const auto [lo, hi] = *range;
    if (!(std::isfinite(lo) && std::isfinite(hi) && lo < hi)) {
      throw py::value_error("range: must be two finite energies, low below high");
    }
    return ToDict(RunInterruptible([&](const std::atomic<bool>*) {
      return curves::ModelCharacteristics(p, lo, hi, requested);
    }));
  }
  // The sweep's own points and range, as `zelvor-cli calc --format json` reports them.
  const std::vector<ResultPoint> points = ComputeSweep(p, requested);
  std::vector<float> energies(points.size()), values(points.size());
  for (size_t k = 0; k < points.size(); ++k) {
    energies[k] = points[k].energy;
    values[k] = points[k].coeff;
  }
  if (points.empty()) return py::none();
  const auto [lo, hi] = std::minmax_element(energies.begin(), energies.end());
  return ToDict(RunInterruptible([&](const std::atomic<bool>*) {
    return curves::ModelCharacteristics(p, *lo, *hi, energies, values, requested);
  }));
}

py::object OptionalFloat(const std::optional<double>& v) {
  return v ? py::object(py::float_(*v)) : py::object(py::none());
}

// The parameter record as `zelvor-cli calc --format json` lists it.
py::dict ParamsDict(const EmissionParams& p) {
  return py::dict("Ep0"_a = p.m_Ep0, "EpN"_a = p.m_EpN, "N"_a = p.m_N, "Eo"_a = p.m_Eo, "Ef"_a = p.m_Ef, "W"_a = p.m_W,
                  "phase"_a = p.m_phase, "iterations"_a = p.m_iterations,
                  "material"_a = py::str(Cp1251ToUtf8(p.m_material)));
}

curves::MeasuredCurve CurveFromArrays(const DoubleArray& energies, const DoubleArray& yields,
                                      const std::optional<DoubleArray>& sigma) {
  if (energies.ndim() != 1 || yields.ndim() != 1 || energies.size() != yields.size()) {
    throw py::value_error("energies and yields: must be one-dimensional and of one length");
  }
  curves::MeasuredCurve curve;
  const size_t n = static_cast<size_t>(energies.size());
  curve.energy.assign(energies.data(), energies.data() + n);
  curve.yield.assign(yields.data(), yields.data() + n);
  for (size_t k = 0; k < n; ++k) {
    if (!std::isfinite(curve.energy[k]) || curve.energy[k] < 0 || !std::isfinite(curve.yield[k])) {
      throw py::value_error("energies and yields: must be finite, energies 0 or more (point " + std::to_string(k) + ")");
    }
    if (k > 0 && !(curve.energy[k] > curve.energy[k - 1])) throw py::value_error("energies: must be strictly rising");
    curve.line.push_back(static_cast<int>(k + 1));
  }
  if (sigma) {
    if (sigma->ndim() != 1 || static_cast<size_t>(sigma->size()) != n) {
      throw py::value_error("sigma: must be one-dimensional and as long as the yields");
    }
    curve.sigma.assign(sigma->data(), sigma->data() + n);
    for (const double s : curve.sigma) {
      if (!(std::isfinite(s) && s > 0)) throw py::value_error("sigma: every uncertainty must be finite and above 0");
    }
  }
  return curve;
}

// {name: {name: value}} with None where a value is not finite (a parameter on its bound).
py::dict NamedMatrix(const fit::FitResult& r, const std::vector<double>& m) {
  py::dict out;
  const size_t p = r.names.size();
  for (size_t j = 0; j < p; ++j) {
    py::dict row;
    for (size_t k = 0; k < p; ++k) {
      const double v = m.empty() ? NAN : m[j * p + k];
      row[py::str(r.names[k])] = std::isfinite(v) ? py::object(py::float_(v)) : py::object(py::none());
    }
    out[py::str(r.names[j])] = row;
  }
  return out;
}

py::dict FitAsDict(const fit::FitResult& r, bool evaluated) {
  py::list freeNames;
  py::dict uncertainty, interval, oneSided;
  for (const fit::Param q : r.free) {
    const std::string name(fit::ParamName(q));
    freeNames.append(name);
    uncertainty[py::str(name)] = OptionalFloat(r.uncertainty[static_cast<size_t>(q)]);
  }
  if (r.backscatter) uncertainty["backscatter"] = OptionalFloat(r.backscatterUncertainty);
  for (size_t j = 0; j < r.interval.size(); ++j) {
    const fit::Interval& in = r.interval[j];
    interval[py::str(r.names[j])] = in.found ? py::object(py::make_tuple(in.lo, in.hi)) : py::object(py::none());
    oneSided[py::str(r.names[j])] = py::make_tuple(in.loAtBound, in.hiAtBound);
  }
  std::vector<double> energy, measured, model, residual;
  for (const fit::FitResidual& q : r.residuals) {
    energy.push_back(q.energy);
    measured.push_back(q.measured);
    model.push_back(q.model);
    residual.push_back(q.residual);
  }
  const std::string status = evaluated ? "evaluated" : r.converged ? "converged" : "not-converged";
  std::string message = evaluated      ? "the model evaluated at the given parameters; nothing was free"
                        : r.converged ? "converged: the best minimum the starts found"
                                      : "not converged";
  if (!r.warnings.empty() && !r.converged && !evaluated) message = r.warnings.front();
  const EmissionParams& p = r.params;
  return py::dict(
      "parameters"_a = py::dict("Eo"_a = p.m_Eo, "Ef"_a = p.m_Ef, "W"_a = p.m_W, "phase"_a = p.m_phase,
                                "iterations"_a = p.m_iterations),
      "sweep"_a = py::dict("Ep0"_a = p.m_Ep0, "EpN"_a = p.m_EpN, "N"_a = p.m_N),
      "material"_a = py::str(Cp1251ToUtf8(p.m_material)), "free"_a = py::tuple(freeNames),
      "uncertainty"_a = uncertainty, "interval"_a = interval, "interval_one_sided"_a = oneSided,
      "covariance"_a = NamedMatrix(r, r.covariance), "correlation"_a = NamedMatrix(r, r.correlation),
      "at_bound"_a = py::tuple(py::cast(r.atBound)), "warnings"_a = py::tuple(py::cast(r.warnings)),
      "residuals"_a = py::dict("energy"_a = ToArray(energy), "measured"_a = ToArray(measured),
                               "model"_a = ToArray(model), "residual"_a = ToArray(residual)),
      "backscatter"_a = OptionalFloat(r.backscatter), "rms"_a = r.rms, "max_residual"_a = r.maxResidual,
      "chi2"_a = r.chi2, "reduced_chi2"_a = OptionalFloat(r.reducedChi2), "aic"_a = r.aic, "bic"_a = r.bic,
      "points"_a = r.points, "range"_a = py::make_tuple(r.from, r.to), "converged"_a = r.converged,
      "success"_a = evaluated || r.converged, "status"_a = status, "message"_a = message,
      "nfev"_a = r.evaluations, "evaluations"_a = r.evaluations, "starts"_a = r.startsRun,
      "best_start"_a = r.bestStart,
      "characteristics"_a = py::dict("model"_a = ToDict(r.model), "data"_a = ToDict(r.data)),
      "E1_error_percent"_a = OptionalFloat(r.E1ErrorPercent),
      "residual_std_E1_to_Epmax"_a = OptionalFloat(r.residualStdE1ToEpmax));
}

py::dict FitCurve(const DoubleArray& energies, const DoubleArray& yields, const std::string& free,
                  const std::optional<std::map<std::string, std::pair<double, double>>>& bounds, bool backscatter,
                  long long starts, std::optional<std::pair<double, double>> range,
                  const std::optional<DoubleArray>& sigma, const std::string& method, double Ep0, double EpN,
                  long long N, double Eo, double Ef, double W, double phase, long long iterations,
                  const std::string& material, std::optional<long long> threads) {
  const curves::MeasuredCurve curve = CurveFromArrays(energies, yields, sigma);
  EmissionParams start = SweepParams(Ep0, EpN, N, Eo, Ef, W, phase, iterations);
  start.m_material = Utf8ToCp1251(material);
  fit::FitOptions options;
  options.backscatter = backscatter;
  options.model = Converged(method, "method") ? fit::FitModel::Converged : fit::FitModel::Specified;
  options.starts = ToCount("starts", starts, 1, fit::kMaxStarts);
  options.threads = ToThreads(threads);
  if (range) {
    options.from = range->first;
    options.to = range->second;
  }
  try {
    options.free.clear();
    if (!free.empty()) options.free = fit::ParseFreeList(free);
    for (const auto& [name, lohi] : bounds.value_or(std::map<std::string, std::pair<double, double>>{})) {
      const std::optional<fit::Param> q = fit::ParamFromName(name);
      if (!q) throw py::value_error("bounds: unknown parameter " + py::repr(py::str(name)).cast<std::string>() +
                                    "; use W, Ef, phase or Eo");
      if (!(lohi.first < lohi.second)) {
        throw py::value_error("bounds: " + name + " needs low below high");
      }
      options.bounds[static_cast<size_t>(*q)] = fit::Bounds{lohi.first, lohi.second};
    }
    std::optional<fit::FitResult> result = RunInterruptible([&](const std::atomic<bool>* cancel) {
      fit::FitOptions withCancel = options;
      withCancel.cancel = cancel;
      return fit::Fit(curve, start, withCancel);
    });
    if (!result) throw std::runtime_error("the fit was cancelled");
    return FitAsDict(*result, options.free.empty() && !backscatter);
  } catch (const fit::FitError& e) {
    if (e.usage()) throw py::value_error(e.what());
    throw std::runtime_error(e.what());
  }
}

}  // namespace
}  // namespace zelvor::python

namespace {
// A keyword argument with the form's default, shown in help() as the form shows it.
// arg_v keeps a pointer to its description, so the texts live as long as the module.
const char* Kept(std::string text) {
  static std::list<std::string> texts;
  return texts.emplace_back(std::move(text)).c_str();
}
py::arg_v Field(const char* name, float value) {
  return py::arg_v(name, static_cast<double>(value), Kept(zelvor::ShowFloatField(value)));
}
py::arg_v Field(const char* name, int32_t value) {
  return py::arg_v(name, value, Kept(zelvor::ShowIntField(value)));
}
}  // namespace

PYBIND11_MODULE(_zelvor, m) {
  using namespace zelvor::python;
  const zelvor::EmissionParams& d = kDefaults;
  m.doc() = "Coefficient of true secondary electron emission, computed as Zelvor's form does.";

  m.def("sweep", &Sweep, Field("Ep0", d.m_Ep0), Field("EpN", d.m_EpN), Field("N", d.m_N), Field("Eo", d.m_Eo),
        Field("Ef", d.m_Ef), Field("W", d.m_W), Field("phase", d.m_phase), Field("iterations", d.m_iterations),
        "threads"_a = py::none(), "method"_a = "specified",
        R"(The form's energy sweep: N primary energies from Ep0 in steps of |EpN / N|.

Returns (energies, coefficients) as float32 arrays, bit for bit what the form
and `zelvor-cli calc` compute. With method="converged" the coefficients are
the limit of that computation as the steps grow (float64; `iterations` plays
no part), as `zelvor-cli calc --format json` reports them. Runs on `threads`
threads (None: every core) with the GIL released; Ctrl+C interrupts it.)");

  m.def("coefficient", &Coefficient, "energies"_a, py::kw_only(), Field("Eo", d.m_Eo), Field("Ef", d.m_Ef),
        Field("W", d.m_W), Field("phase", d.m_phase), Field("iterations", d.m_iterations), "threads"_a = py::none(),
        "method"_a = "specified",
        R"(The coefficient at each of `energies` (converted to float32), in an array of
the same shape: float32 as the form computes it, or float64 with method="converged".)");

  m.def("read_curve", &ReadCurve, "path"_a, "column"_a = py::none(), "angle"_a = py::none(),
        "sigma_column"_a = py::none(),
        R"(A measured curve read as `zelvor-cli curve` reads it: (energies, yields) as
float64 arrays sorted by energy, plus sigmas when `sigma_column` is given.)");

  m.def("characteristics", &Characteristics, "energies"_a, "values"_a,
        R"(dmax, Epmax, E1, E2 and max_at_end of a curve given by points, as a dict; None for no point.)");

  m.def("model_characteristics", &ModelCharacteristics, "range"_a = py::none(), py::kw_only(), Field("Ep0", d.m_Ep0),
        Field("EpN", d.m_EpN), Field("N", d.m_N), Field("Eo", d.m_Eo), Field("Ef", d.m_Ef), Field("W", d.m_W),
        Field("phase", d.m_phase), Field("iterations", d.m_iterations), "threads"_a = py::none(),
        R"(The characteristic points of the computed curve, refined on the coefficient between
sweep points: over the sweep's own points and range by default (as `zelvor-cli calc
--format json`), or over `range` = (lo, hi) sampled afresh.)");

  m.def("fit", &FitCurve, "energies"_a, "yields"_a, py::kw_only(), "free"_a = "W,Ef,phase,Eo",
        "bounds"_a = py::none(), "backscatter"_a = false, "starts"_a = 16, "range"_a = py::none(),
        "sigma"_a = py::none(), "method"_a = "specified", Field("Ep0", d.m_Ep0), Field("EpN", d.m_EpN),
        Field("N", d.m_N), Field("Eo", d.m_Eo), Field("Ef", d.m_Ef), Field("W", d.m_W), Field("phase", d.m_phase),
        Field("iterations", d.m_iterations), "material"_a = "", "threads"_a = py::none(),
        (std::string(R"(Fits the free parameters to a measured curve, as `zelvor-cli fit` does; returns
its JSON fields as a dict. free: comma-separated names, "" to evaluate the model
at the given values only. The other parameters keep the values given, which are
also the first start; Ep0, EpN, N and material only travel into the result's
sweep and material. bounds: {"W": (8, 30), ...}; range: (from, to) in eV; sigma:
uncertainties, weighting the residuals by 1/sigma; method: "specified" (the
coefficient calc computes) or "converged" (its limit as the steps grow). At most
)") + std::to_string(zelvor::fit::kMaxStarts) + " starts. " + std::string(zelvor::fit::kBoundsHelp)).c_str());

  m.def("report", &Report, "kind"_a = "file", "material"_a = "", py::kw_only(), Field("Ep0", d.m_Ep0),
        Field("EpN", d.m_EpN), Field("N", d.m_N), Field("Eo", d.m_Eo), Field("Ef", d.m_Ef), Field("W", d.m_W), Field("phase", d.m_phase),
        Field("iterations", d.m_iterations), "threads"_a = py::none(),
        R"(The report of one calculation as CP1251 bytes: kind "file" gives the bytes a saved
report holds (as `zelvor-cli calc --format file`), "screen" the form's screen text.)");

  AddModels(m);
}
