// The zelvor Python module: NumPy arrays in and out, keyword arguments named
// as zelvor-cli's options, the form's defaults.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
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
#include "fit/SolverLog.h"
#include "python/FitResult.h"
#include "base/ThreadTeam.h"
#include "model/Converged.h"
#include "text/FieldText.h"
#include "model/KiveKernel.h"
#include "model/Params.h"
#include "model/Sweep.h"
#include "python/Grid.h"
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

// Value-initialized, so each field holds the default that EmissionParams gives it. The module
// start-up reads this record to publish the defaults to Python; the functions registered there
// have no default arguments of their own.
const EmissionParams kDefaults{};

// A parameter as the form holds it: rounded to float, and finite, since no
// text the form accepts reads as infinity or NaN.
float ToField(const char* name, double value) {
  // Narrowing comes before the test, so one check covers two cases: an input that is already
  // infinite or NaN, and a finite double too large for a float. 1e39 is a valid double but becomes
  // infinity here and is refused. A tiny value such as 1e-50 rounds to 0 and passes.
  const float f = static_cast<float>(value);
  if (!std::isfinite(f)) {
    // The message shows the double as the caller passed it, since the narrowed value would read
    // only as inf.
    throw py::value_error(std::string(name) + ": must be a finite number that fits a 32-bit float, got " +
                          py::repr(py::float_(value)).cast<std::string>());
  }
  return f;
}

// Both limits are inclusive and are compared as long long, before the cast. Casting first would
// let 4294967297 wrap to 1 and pass. The cast is exact as long as lo and hi themselves fit in 32
// bits, which a new caller has to ensure.
int32_t ToCount(const char* name, long long value, long long lo, long long hi) {
  if (value < lo || value > hi) {
    throw py::value_error(std::string(name) + ": must be between " + std::to_string(lo) + " and " +
                          std::to_string(hi) + ", got " + std::to_string(value));
  }
  return static_cast<int32_t>(value);
}

// The warning every result that may mislead carries (set when the module loads).
PyObject* accuracyWarning = nullptr;

// Each line through warnings.warn, attributed to the caller of the package's
// Python function that called here.
void Warn(const std::vector<std::string>& lines) {
  // PyErr_WarnEx returns a negative value when the user's filters turn the warning into an
  // exception. That exception is then already set, so error_already_set carries it out and the
  // remaining lines are not issued. The GIL must be held here.
  for (const std::string& line : lines)
    if (PyErr_WarnEx(accuracyWarning, line.c_str(), 2) < 0) throw py::error_already_set();
}

// The parameters that shape the coefficient itself.
EmissionParams ModelParams(double Eo, double Ef, double W, double phase, long long iterations) {
  // Fields not assigned below, such as the sweep's energies, its N and the material, keep their
  // defaults; SweepParams and the callers overwrite them where they matter.
  EmissionParams p;
  p.m_Eo = ToField("Eo", Eo);
  p.m_Ef = ToField("Ef", Ef);
  p.m_W = ToField("W", W);
  p.m_phase = ToField("phase", phase);
  // The full 32-bit range is accepted, zero and negative counts included, so this check only
  // guarantees that the number fits its field.
  p.m_iterations = ToCount("iterations", iterations, std::numeric_limits<int32_t>::min(),
                           std::numeric_limits<int32_t>::max());
  return p;
}

// Adds the sweep's ends and point count to the model parameters. The model parameters are checked
// first, so when both W and Ep0 are out of range the error names W. N may be 0, and callers have
// to cope with a sweep that has no points.
EmissionParams SweepParams(double Ep0, double EpN, long long N, double Eo, double Ef, double W, double phase,
                           long long iterations) {
  EmissionParams p = ModelParams(Eo, Ef, W, phase, iterations);
  p.m_Ep0 = ToField("Ep0", Ep0);
  p.m_EpN = ToField("EpN", EpN);
  p.m_N = ToCount("N", N, 0, kMaxSweepPoints);
  return p;
}

// Converts the Python objects to numbers before SweepParams tests any range. C++ does not fix the
// order in which function arguments are evaluated, so when two of them have a wrong type, either
// one may be the one reported.
EmissionParams SweepArgs(py::handle Ep0, py::handle EpN, py::handle N, py::handle Eo, py::handle Ef, py::handle W,
                         py::handle phase, py::handle iterations) {
  return SweepParams(RealArgument("Ep0", Ep0), RealArgument("EpN", EpN), IntegerArgument("N", N),
                     RealArgument("Eo", Eo), RealArgument("Ef", Ef), RealArgument("W", W),
                     RealArgument("phase", phase), IntegerArgument("iterations", iterations));
}

// Testing the type first gives a TypeError that names the argument, in place of pybind11's general
// cast error.
std::string MethodArgument(py::handle method) {
  if (!PyUnicode_Check(method.ptr())) throw py::type_error("method: must be a string");
  return method.cast<std::string>();
}

// "specified": the form's computation, float32; "converged": its limit in double.
bool Converged(const std::string& method, const char* name = "method") {
  // The match is exact and case-sensitive. Anything else, the empty string included, ends in the
  // ValueError below.
  if (method == "specified") return false;
  if (method == "converged") return true;
  throw py::value_error(std::string(name) + ": must be \"specified\" or \"converged\", got " +
                        py::repr(py::str(method)).cast<std::string>());
}

// Copies into a fresh NumPy array that owns its memory, so the vector may be destroyed afterwards.
// Creating the array needs the GIL, so this belongs outside the functions handed to
// RunInterruptible. An empty vector gives an array of length 0.
FloatArray ToArray(const std::vector<float>& values) {
  FloatArray out(static_cast<py::ssize_t>(values.size()));
  std::copy(values.begin(), values.end(), out.mutable_data());
  return out;
}

// Runs the sweep under RunInterruptible and passes its cancel flag on to RunSweep, so that a long
// sweep can be stopped. When RunSweep yields no result, the lambda hands back an empty vector. The
// points are moved out of the result, not copied.
std::vector<ResultPoint> ComputeSweep(const EmissionParams& p, unsigned threads) {
  return RunInterruptible([&](const std::atomic<bool>* cancel) {
    SweepOptions options;
    options.threads = threads;
    options.cancel = cancel;
    std::optional<SweepResult> result = RunSweep(p, SweepState{}, options);
    return result ? std::move(result->points) : std::vector<ResultPoint>{};
  });
}

// The sweep's points and what the command says about them on standard error.
struct CheckedSweep {
  std::vector<ResultPoint> points;
  std::vector<std::string> warnings;
};

// The points must be complete before the second run starts, because SweepWarnings reads them
// through the reference. The warnings are only collected here; the callers raise them with Warn
// once their results are built.
CheckedSweep ComputeCheckedSweep(const EmissionParams& p, unsigned threads) {
  CheckedSweep s;
  s.points = ComputeSweep(p, threads);
  s.warnings = RunInterruptible([&](const std::atomic<bool>* cancel) {
    return SweepWarnings(p, s.points, threads, cancel).value_or(std::vector<std::string>{});
  });
  return s;
}

// The grid of one call with the energies and parameters as given.
GridResult Grid(py::handle energies, py::handle Eo, py::handle Ef, py::handle W, py::handle phase,
                py::handle iterations, py::handle threads, bool converged, bool withErrors) {
  // The handles own nothing, so reinterpret_borrow takes a reference of its own for each object
  // the request keeps. Only the thread count is converted here; the energies and parameters go to
  // ComputeGrid as Python objects.
  GridRequest request;
  request.energies = py::reinterpret_borrow<py::object>(energies);
  request.Eo = py::reinterpret_borrow<py::object>(Eo);
  request.Ef = py::reinterpret_borrow<py::object>(Ef);
  request.W = py::reinterpret_borrow<py::object>(W);
  request.phase = py::reinterpret_borrow<py::object>(phase);
  request.iterations = py::reinterpret_borrow<py::object>(iterations);
  request.threads = ThreadsArgument(threads);
  request.converged = converged;
  request.withErrors = withErrors;
  return ComputeGrid(request);
}

// A result of no dimensions is a NumPy scalar, as NumPy's own functions give.
py::object Shaped(const py::array& a) {
  // Indexing with an empty tuple is NumPy's a[()], which turns an array of no dimensions into a
  // scalar. A result with one or more dimensions, even one of length 1, stays an array.
  if (a.ndim() == 0) return a[py::tuple()];
  return a;
}

// Returns the pair (energies, coefficients) by one of two routes. The converged route plans the
// energies and evaluates the grid at them; the specified route runs the sweep and takes the
// energies from its points. Sweep parameters, threads and method are all checked before either
// route computes anything.
py::tuple Sweep(py::object Ep0, py::object EpN, py::object N, py::object Eo, py::object Ef, py::object W,
                py::object phase, py::object iterations, py::object threads, py::object method) {
  const EmissionParams p = SweepArgs(Ep0, EpN, N, Eo, Ef, W, phase, iterations);
  // Checked ahead of the branch so that a bad thread count fails the same way for both methods.
  // The converged route still passes the original object on, because Grid converts it itself.
  const unsigned requested = ThreadsArgument(threads);
  if (Converged(MethodArgument(method))) {
    // The array returned to the caller is the same one the grid is evaluated at, so energies and
    // values match index by index.
    const std::vector<float> energies = PlanSweep(p.m_Ep0, p.m_EpN, p.m_N).energies;
    FloatArray E = ToArray(energies);
    // The parameters are taken from p, already rounded to float, and not from the caller's
    // objects. An Eo of 0.1 therefore enters as 0.10000000149011612, the value the specified route
    // uses too, and the two methods can be compared.
    GridResult r = Grid(E, py::float_(p.m_Eo), py::float_(p.m_Ef), py::float_(p.m_W), py::float_(p.m_phase),
                        py::int_(p.m_iterations), threads, true, false);
    Warn(r.warnings);
    return py::make_tuple(E, r.value);
  }
  const CheckedSweep s = ComputeCheckedSweep(p, requested);
  FloatArray energies(static_cast<py::ssize_t>(s.points.size())), coefficients(static_cast<py::ssize_t>(s.points.size()));
  // Splits the array of points into two parallel arrays, keeping the order of the sweep.
  for (size_t k = 0; k < s.points.size(); ++k) {
    energies.mutable_data()[k] = s.points[k].energy;
    coefficients.mutable_data()[k] = s.points[k].coeff;
  }
  // Comes before the return, so if a filter turns warnings into errors the caller gets the
  // exception and no result.
  Warn(s.warnings);
  return py::make_tuple(energies, coefficients);
}

py::object Coefficient(py::object energies, py::object Eo, py::object Ef, py::object W, py::object phase,
                       py::object iterations, py::object threads, py::object method) {
  // Read first, so an unknown method is refused before the grid is computed.
  const bool converged = Converged(MethodArgument(method));
  GridResult r = Grid(energies, Eo, Ef, W, phase, iterations, threads, converged, false);
  Warn(r.warnings);
  return Shaped(r.value);
}

// (value, error, status codes) of the converged coefficient.
py::tuple ConvergedGrid(py::object energies, py::object Eo, py::object Ef, py::object W, py::object phase,
                        py::object iterations, py::object threads) {
  // The two flags ask for converged values and for their error estimates.
  GridResult r = Grid(energies, Eo, Ef, W, phase, iterations, threads, true, true);
  Warn(r.warnings);
  // The status array does not go through Shaped, so it stays an array even when value and error
  // become scalars for a single energy.
  return py::make_tuple(Shaped(r.value), Shaped(r.error), r.status);
}

// Runs the checked sweep, composes the report from its points and returns bytes, not str, because
// the material goes into the report in the Windows-1251 encoding. Only the file kind passes
// through FileReportBytes; the screen text is returned as composed.
py::bytes Report(py::object kind, py::object material, py::object Ep0, py::object EpN, py::object N, py::object Eo,
                 py::object Ef, py::object W, py::object phase, py::object iterations, py::object threads) {
  // The type test stands first in the condition, so the casts are reached only for a real string.
  // A kind that is not a string is reported with the same ValueError as an unknown word.
  if (!PyUnicode_Check(kind.ptr()) || (kind.cast<std::string>() != "file" && kind.cast<std::string>() != "screen")) {
    throw py::value_error("kind: must be \"file\" or \"screen\", got " + py::repr(kind).cast<std::string>());
  }
  if (!PyUnicode_Check(material.ptr())) throw py::type_error("material: must be a string");
  EmissionParams p = SweepArgs(Ep0, EpN, N, Eo, Ef, W, phase, iterations);
  // Set after SweepArgs, which returns a new record with the default material.
  p.m_material = Utf8ToCp1251(material.cast<std::string>());
  const CheckedSweep s = ComputeCheckedSweep(p, ThreadsArgument(threads));
  const ReportTexts texts = ComposeCalculationReport(p, s.points);
  Warn(s.warnings);
  return py::bytes(kind.cast<std::string>() == "file" ? FileReportBytes(texts.file) : texts.screen);
}

// The counterpart of the float version for curves read from files and kept in double; the element
// type of the vector picks the overload.
py::array_t<double> ToArray(const std::vector<double>& values) {
  py::array_t<double> out(static_cast<py::ssize_t>(values.size()));
  std::copy(values.begin(), values.end(), out.mutable_data());
  return out;
}

// The dictionary has the same five keys whenever it exists, with None for a crossing that was not
// found. No characteristics at all gives None in place of a dictionary.
py::object ToDict(const std::optional<curves::Characteristics>& c) {
  if (!c) return py::none();
  // Both branches are wrapped in py::object because a conditional expression needs one common
  // type, and py::float_ and py::none do not supply it.
  const auto optional = [](const std::optional<double>& v) -> py::object {
    return v ? py::object(py::float_(*v)) : py::object(py::none());
  };
  return py::dict("dmax"_a = c->dmax, "Epmax"_a = c->Epmax, "E1"_a = optional(c->E1), "E2"_a = optional(c->E2),
                  "max_at_end"_a = c->maxAtEnd);
}

// Reader errors as Python's own kinds: a file that cannot be read is the
// OSError subclass open() raises for its errno, with the file name as given;
// memory is a MemoryError, everything about the contents a ValueError.
[[noreturn]] void RaiseCurveError(const curves::CurveError& e, py::handle filename) {
  // Each branch must leave a Python error set, since the throw after the switch picks up whatever
  // is pending.
  switch (e.kind()) {
    case curves::CurveError::Kind::Io:
      // Without an errno there is nothing from which to choose a subclass, so the error is a plain
      // OSError with only the reader's message.
      if (e.osError() != 0) {
        // OSError(errno, text, filename) is constructed as the subclass for that errno.
        py::object error = py::handle(PyExc_OSError)(e.osError(), std::strerror(e.osError()), filename);
        // The type is taken from the constructed instance. For ENOENT, calling OSError builds a
        // FileNotFoundError, and Python code that catches that class then works as it does with
        // open().
        PyErr_SetObject(reinterpret_cast<PyObject*>(Py_TYPE(error.ptr())), error.ptr());
      } else {
        PyErr_SetString(PyExc_OSError, e.what());
      }
      break;
    case curves::CurveError::Kind::OutOfMemory: PyErr_SetString(PyExc_MemoryError, e.what()); break;
    default: PyErr_SetString(PyExc_ValueError, e.what()); break;
  }
  throw py::error_already_set();
}

// `path`: the file system's bytes; `filename`: the path as the caller gave it.
std::optional<int> OptionalInt(const char* name, py::handle value) {
  if (value.is_none()) return std::nullopt;
  const long long v = IntegerArgument(name, value);
  // Clamping keeps an out-of-range number out of range when it is narrowed to int. 4294967299
  // becomes 2147483647 and does not wrap to 3, and every negative value becomes -1, which fails
  // each lower limit that ReadCurve tests.
  return static_cast<int>(std::clamp<long long>(v, -1, std::numeric_limits<int>::max()));
}

// Checks all options, reads the file without the GIL and returns (energy, yield), with sigma as a
// third array only when its column was asked for. Options left as None keep the defaults of
// CurveReadOptions.
py::tuple ReadCurve(const py::bytes& pathBytes, py::object filename, py::object columnArg, py::object angleArg,
                    py::object sigmaColumnArg) {
  const std::optional<int> column = OptionalInt("column", columnArg);
  const std::optional<int> angle = OptionalInt("angle", angleArg);
  const std::optional<int> sigmaColumn = OptionalInt("sigma_column", sigmaColumnArg);
  const std::string path = pathBytes;
  // C file functions end a name at the first null byte, so such a path would silently open a
  // different file. The text matches the one Python's open() gives.
  if (path.find('\0') != std::string::npos) throw py::value_error("embedded null byte");
  curves::CurveReadOptions options;
  if (column) {
    if (*column < 1) throw py::value_error("column: must be 1 or more, got " + std::to_string(*column));
    options.column = *column;
  }
  if (angle) {
    if (*angle < 0 || *angle > 90) throw py::value_error("angle: must be 0 to 90 degrees, got " + std::to_string(*angle));
    // Column and angle are two ways to pick the same data, so they exclude each other. The angle's
    // range is tested first, and a bad angle is reported even when both are given.
    if (column) throw py::value_error("column and angle: give one of them, not both");
    options.angle = angle;
  }
  if (sigmaColumn) {
    if (*sigmaColumn < 1) throw py::value_error("sigma_column: must be 1 or more, got " + std::to_string(*sigmaColumn));
    options.sigmaColumn = sigmaColumn;
  }
  curves::MeasuredCurve curve;
  try {
    // Other Python threads can run while the file is read, so nothing in this block may touch a
    // Python object; path and options are plain C++ copies. When the reader throws, unwinding
    // destroys this guard before the handler runs, so RaiseCurveError holds the GIL again.
    py::gil_scoped_release release;
    curve = curves::ReadCurveFile(path, options);
  } catch (const curves::CurveError& e) {
    RaiseCurveError(e, filename);
  }
  if (sigmaColumn) return py::make_tuple(ToArray(curve.energy), ToArray(curve.yield), ToArray(curve.sigma));
  return py::make_tuple(ToArray(curve.energy), ToArray(curve.yield));
}

py::object Characteristics(py::object energiesArg, py::object valuesArg) {
  // The spans below point into the memory of these two arrays, which must stay alive until the
  // search ends.
  const DoubleArray energies = VectorArgument("energies", energiesArg);
  const DoubleArray values = VectorArgument("values", valuesArg);
  if (energies.size() != values.size()) throw py::value_error("energies and values: must be of one length");
  const std::span<const double> E(energies.data(), static_cast<size_t>(energies.size()));
  // Uses the length of E, which is valid only because unequal lengths were refused above.
  const std::span<const double> V(values.data(), E.size());
  // Both the rising check and the search stop on Ctrl+C.
  const auto found = RunInterruptible(
      [&](const std::atomic<bool>* cancel) -> std::optional<std::optional<curves::Characteristics>> {
        for (size_t k = 1; k < E.size(); ++k) {
          // The flag is looked at once in 65536 points, first at k = 65536, which keeps its cost
          // out of the loop.
          if ((k & 65535) == 0 && Cancelled(cancel)) return std::nullopt;
          // Written as a negation so that NaN is refused too: every comparison with NaN is false.
          // Equal neighbours are refused as well. py::value_error is a plain C++ exception until
          // pybind11 translates it, so throwing it here creates no Python object.
          if (!(E[k] > E[k - 1])) throw py::value_error("energies: must be strictly rising");
        }
        std::optional<curves::Characteristics> c = curves::SampledCharacteristics(E, V, cancel);
        // Tested again after the search, so that whatever a stopped search left in c is not taken
        // for an answer.
        if (Cancelled(cancel)) return std::nullopt;
        return c;
      },
      E.size() <= 4096);
  // The two optionals mean different things. An empty outer one is a cancelled run; an empty inner
  // one is a finished search that found no characteristics, which ToDict turns into None.
  if (!found) throw std::runtime_error("cancelled");
  return ToDict(*found);
}

// With a range, the search runs over that range of the model. Without one, the sweep is computed
// first and its points are passed to the search together with their lowest and highest energy.
py::object ModelCharacteristics(py::object rangeArg, py::object Ep0, py::object EpN, py::object N, py::object Eo,
                                py::object Ef, py::object W, py::object phase, py::object iterations,
                                py::object threads) {
  const EmissionParams p = SweepArgs(Ep0, EpN, N, Eo, Ef, W, phase, iterations);
  const unsigned requested = ThreadsArgument(threads);
  if (const std::optional<Range> range = RangeArgument(rangeArg)) {
    // An open side is the sweep's own end.
    const std::vector<float> sweep = PlanSweep(p.m_Ep0, p.m_EpN, p.m_N).energies;
    // Smallest and largest, not first and last, so the direction of the sweep does not matter. For
    // an empty sweep both iterators are the end and must not be dereferenced, which is why the
    // next two lines test for it.
    const auto [first, last] = std::minmax_element(sweep.begin(), sweep.end());
    // The given side wins, then 0 for an empty sweep, then the sweep's end. With range (None, 500)
    // and a sweep from 100 to 1000, lo is 100 and hi is 500.
    const double lo = range->lo ? *range->lo : sweep.empty() ? 0.0 : *first;
    const double hi = range->hi ? *range->hi : sweep.empty() ? 0.0 : *last;
    // The negated form also refuses NaN and a range of zero width, such as both sides open on an
    // empty sweep.
    if (!(lo < hi)) {
      throw py::value_error("range: low must lie below high (an open side is the sweep's end: " +
                            ShowFloatField(static_cast<float>(lo)) + " to " + ShowFloatField(static_cast<float>(hi)) + ")");
    }
    return ToDict(RunInterruptible([&](const std::atomic<bool>* cancel) {
      return curves::ModelCharacteristics(p, lo, hi, requested, cancel);
    }));
  }
  // The sweep's own points and range, as `zelvor-cli calc --format json` reports them.
  const std::vector<ResultPoint> points = ComputeSweep(p, requested);
  std::vector<float> energies(points.size()), values(points.size());
  for (size_t k = 0; k < points.size(); ++k) {
    energies[k] = points[k].energy;
    values[k] = points[k].coeff;
  }
  // Has to come before the ends are dereferenced. The result is the same None that ToDict gives
  // for no characteristics.
  if (points.empty()) return py::none();
  // Plain names, not structured bindings, which clang cannot capture.
  const auto ends = std::minmax_element(energies.begin(), energies.end());
  const float lo = *ends.first, hi = *ends.second;
  return ToDict(RunInterruptible([&](const std::atomic<bool>* cancel) {
    return curves::ModelCharacteristics(p, lo, hi, energies, values, requested, cancel);
  }));
}

// Works in three steps: all Python arguments become checked C++ values, the fit runs under
// RunInterruptible on those values alone, and the result becomes a dictionary. Anything that needs
// a Python object belongs in the first or last step.
py::dict FitCurve(py::object energies, py::object yields, py::object freeArg, py::object boundsArg,
                  py::object backscatterArg, py::object startsArg, py::object rangeArg, py::object sigma,
                  py::object methodArg, py::object Ep0, py::object EpN, py::object N, py::object Eo, py::object Ef,
                  py::object W, py::object phase, py::object iterations, py::object material, py::object threads) {
  const curves::MeasuredCurve curve = MeasuredArgument(energies, yields, sigma);
  EmissionParams start = SweepArgs(Ep0, EpN, N, Eo, Ef, W, phase, iterations);
  start.m_material = Utf8ToCp1251(StringArgument("material", material));
  const std::string free = StringArgument("free", freeArg);
  const bool backscatter = BoolArgument("backscatter", backscatterArg);
  fit::FitOptions options;
  options.backscatter = backscatter;
  options.model = Converged(MethodArgument(methodArg)) ? fit::FitModel::Converged : fit::FitModel::Specified;
  options.starts = ToCount("starts", IntegerArgument("starts", startsArg), 1, fit::kMaxStarts);
  options.threads = ThreadsArgument(threads);
  if (const std::optional<Range> range = RangeArgument(rangeArg)) {
    // A side left open keeps the limit that FitOptions starts with.
    if (range->lo) options.from = *range->lo;
    if (range->hi) options.to = *range->hi;
  }
  const auto bounds = BoundsArgument(boundsArg);
  try {
    // Cleared first, so an empty string means an empty list and not the default one. Parsing
    // stands inside the try so that a FitError from it is translated like those of the fit.
    options.free.clear();
    if (!free.empty()) options.free = fit::ParseFreeList(free);
    for (const auto& [name, lohi] : bounds) {
      const std::optional<fit::Param> q = fit::ParamFromName(name);
      if (!q) throw py::value_error("bounds: unknown parameter " + py::repr(py::str(name)).cast<std::string>() +
                                    "; use W, Ef, phase or Eo");
      // Bounds are stored by the number of the parameter, and parameters not named by the caller
      // keep their default bounds.
      options.bounds[static_cast<size_t>(*q)] = fit::Bounds{lohi.first, lohi.second};
    }
    std::optional<fit::FitResult> result = RunInterruptible([&](const std::atomic<bool>* cancel) {
      // The cancel flag exists only inside this call, so it goes into a copy and the outer options
      // never hold a pointer to it.
      fit::FitOptions withCancel = options;
      withCancel.cancel = cancel;
      return fit::Fit(curve, start, withCancel);
    });
    if (!result) throw std::runtime_error("the fit was cancelled");
    py::dict d = FitResultDict(result->full);
    // What the start record carried besides the model: back as given.
    d["sweep"] = py::dict("Ep0"_a = start.m_Ep0, "EpN"_a = start.m_EpN, "N"_a = start.m_N);
    d["material"] = py::str(Cp1251ToUtf8(start.m_material));
    return d;
  } catch (const fit::FitError& e) {
    // Errors in how the fit was asked for become ValueError, all others RuntimeError. The
    // ValueError for an unknown bounds name is not a FitError and passes this handler untouched.
    if (e.usage()) throw py::value_error(e.what());
    throw std::runtime_error(e.what());
  }
}

}  // namespace
}  // namespace zelvor::python

// Runs when Python imports the module. None of the registered arguments has a default, so the
// package's Python functions must pass every one. An exception thrown anywhere in here makes the
// import fail.
PYBIND11_MODULE(_zelvor, m) {
  using namespace zelvor::python;
  const zelvor::EmissionParams& d = kDefaults;
  m.doc() = "Coefficient of true secondary electron emission, computed as Zelvor's form does.";

  // The public functions, with their signatures and help, are the package's
  // Python ones; these take the arguments as given and check each by name.
  m.def("sweep", &Sweep, "Ep0"_a, "EpN"_a, "N"_a, "Eo"_a, "Ef"_a, "W"_a, "phase"_a, "iterations"_a, "threads"_a,
        "method"_a);
  m.def("coefficient", &Coefficient, "energies"_a, "Eo"_a, "Ef"_a, "W"_a, "phase"_a, "iterations"_a, "threads"_a,
        "method"_a);
  m.def("converged", &ConvergedGrid, "energies"_a, "Eo"_a, "Ef"_a, "W"_a, "phase"_a, "iterations"_a, "threads"_a);
  m.def("report", &Report, "kind"_a, "material"_a, "Ep0"_a, "EpN"_a, "N"_a, "Eo"_a, "Ef"_a, "W"_a, "phase"_a,
        "iterations"_a, "threads"_a);
  m.def("read_curve", &ReadCurve, "path"_a, "filename"_a, "column"_a, "angle"_a, "sigma_column"_a);
  m.def("characteristics", &Characteristics, "energies"_a, "values"_a);
  m.def("model_characteristics", &ModelCharacteristics, "range"_a, "Ep0"_a, "EpN"_a, "N"_a, "Eo"_a, "Ef"_a, "W"_a,
        "phase"_a, "iterations"_a, "threads"_a);

  m.def("fit", &FitCurve, "energies"_a, "yields"_a, "free"_a, "bounds"_a, "backscatter"_a, "starts"_a, "range"_a,
        "sigma"_a, "method"_a, "Ep0"_a, "EpN"_a, "N"_a, "Eo"_a, "Ef"_a, "W"_a, "phase"_a, "iterations"_a,
        "material"_a, "threads"_a);
  m.attr("max_starts") = zelvor::fit::kMaxStarts;
  m.attr("bounds_help") = std::string(zelvor::fit::kBoundsHelp);

  // The form's defaults as it shows them.
  const auto shown = [](float v) {
    // Goes through the displayed text to get the double a person would type. The float nearest 4.3
    // widens to 4.300000190734863, while the text 4.3 parses to 4.3.
    const std::string text = zelvor::ShowFloatField(v);
    double value = 0;
    std::from_chars(text.data(), text.data() + text.size(), value);
    return value;
  };
  m.attr("defaults") = py::dict("Ep0"_a = shown(d.m_Ep0), "EpN"_a = shown(d.m_EpN), "N"_a = d.m_N,
                                "Eo"_a = shown(d.m_Eo), "Ef"_a = shown(d.m_Ef), "W"_a = shown(d.m_W),
                                "phase"_a = shown(d.m_phase), "iterations"_a = d.m_iterations);
  py::list names;
  using zelvor::ConvergedStatus;
  // In the order of their codes, which the status arrays hold.
  for (const ConvergedStatus s : {ConvergedStatus::Ok, ConvergedStatus::Unconverged, ConvergedStatus::NonFinite,
                                  ConvergedStatus::NonPositive, ConvergedStatus::PoleInRange,
                                  ConvergedStatus::InfiniteScale, ConvergedStatus::Overflow,
                                  ConvergedStatus::BelowBarrier}) {
    // The list grows by one name per turn, so this demands the codes 0, 1, 2 and so on in the
    // order listed. Reordering the enum then stops the import, where otherwise the status arrays
    // would be labelled with the wrong names.
    if (static_cast<size_t>(s) != names.size()) throw std::logic_error("status codes out of order");
    names.append(zelvor::ConvergedStatusName(s));
  }
  m.attr("converged_status_names") = py::tuple(names);
  // One family, so that one filter takes them all.
  PyObject* zelvorWarning = PyErr_NewExceptionWithDoc(
      "zelvor.ZelvorWarning", "Any result of zelvor that may mislead: AccuracyWarning or FitWarning.",
      PyExc_UserWarning, nullptr);
  if (!zelvorWarning) throw py::error_already_set();
  // Both specific warnings derive from the common class, so that one has to be created first. The
  // reference is kept for the life of the process because Warn uses this pointer on later calls.
  accuracyWarning = PyErr_NewExceptionWithDoc(
      "zelvor.AccuracyWarning",
      "A result that may mislead: the float computation drifts from its converged values, or the\n"
      "converged values are not meaningful (the integrals diverge, say). The text is the line\n"
      "zelvor-cli prints on standard error.",
      zelvorWarning, nullptr);
  if (!accuracyWarning) throw py::error_already_set();
  // Only published here; Warn issues its lines as AccuracyWarning.
  PyObject* fitWarning = PyErr_NewExceptionWithDoc(
      "zelvor.FitWarning",
      "A fit result that may mislead: degenerate parameters, a bound hit, no convergence. The text\n"
      "is one of the result's warnings.",
      zelvorWarning, nullptr);
  if (!fitWarning) throw py::error_already_set();
  // Setting an attribute takes its own reference, so the pointers above remain valid even if
  // Python code later deletes the attributes.
  m.attr("ZelvorWarning") = py::handle(zelvorWarning);
  m.attr("AccuracyWarning") = py::handle(accuracyWarning);
  m.attr("FitWarning") = py::handle(fitWarning);
  // The solver's log would repeat on standard error what the results say.
  zelvor::fit::QuietSolverLog();
  m.attr("__version__") = ZELVOR_VERSION;

  AddModels(m);
}
