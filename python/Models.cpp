// The reference models, the comparison and the exports in Python: a thin
// face over models/ and fit/.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <algorithm>
#include <cmath>
#include <cstring>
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
#include "base/ThreadTeam.h"
#include "io/AtomicFile.h"
#include "io/OwnedTemporaries.h"
#include "python/Arguments.h"
#include "python/FitResult.h"
#include "python/Interrupt.h"

namespace py = pybind11;
using namespace py::literals;

namespace zelvor::python {
namespace {

using Values = std::map<std::string, double>;

// An absent name means Backscatter::None, but a name that is given and not recognised raises
// ValueError instead of falling back to it. The kinds in the message are written out by hand, so
// they have to be kept in step with what BackscatterFromName accepts.
models::Backscatter BackscatterKind(py::handle value) {
  const std::optional<std::string> name = OptionalString("backscatter", value);
  if (!name) return models::Backscatter::None;
  const auto b = models::BackscatterFromName(*name);
  if (!b) throw py::value_error("backscatter: unknown kind '" + *name + "'; use none, constant, furman-pivi or ecloud-elastic");
  return *b;
}

// A null result only ever means that no solid was named: an unknown symbol raises ValueError, so
// callers can store the pointer without another check. Nothing here takes ownership of it.
const models::Solid* SolidNamed(py::handle value) {
  const std::optional<std::string> name = OptionalString("solid", value);
  if (!name) return nullptr;
  const models::Solid* s = models::FindSolid(*name);
  if (s == nullptr) throw py::value_error("solid: unknown '" + *name + "'; use one of " + models::SolidSymbols());
  return s;
}

// Without a range both ends keep what the request already held, and with one both are set, so a
// request never gets just one end from here.
void SetRange(py::handle value, std::optional<double>& from, std::optional<double>& to) {
  if (const std::optional<Range> r = RangeArgument(value)) {
    from = r->lo;
    to = r->hi;
  }
}

// Runs `work` on a copy of `request` that Ctrl+C cancels, with the GIL
// released; a refused request is a ValueError.
template <class Request, class Work>
auto Interruptible(const Request& request, Work work) {
  try {
    // The work returns an optional: a value is the result, an empty one means it gave up before
    // finishing.
    auto r = RunInterruptible([&](const std::atomic<bool>* cancel) {
      // The cancel flag lives in RunInterruptible's own frame, so its address goes into a copy
      // that ends with the work. The caller's request never keeps a pointer to a flag that is
      // gone.
      Request withCancel = request;
      withCancel.engine.cancel = cancel;
      return work(withCancel);
    });
    // Ctrl+C has normally raised inside RunInterruptible before this point; this covers work that
    // came back empty without a pending Python error.
    if (!r) throw std::runtime_error("cancelled");
    return std::move(*r);
  } catch (const fit::ModelFitError& e) {
    // An exception thrown on the worker is carried by the future and rethrown on the calling
    // thread, which is why it can be caught and translated here.
    throw py::value_error(e.what());
  }
}

// The cancel pointer is left alone here; Interruptible fills it in when the work starts.
fit::EngineOptions Engine(py::handle startsArg, py::handle threadsArg) {
  fit::EngineOptions o;
  const long long starts = IntegerArgument("starts", startsArg);
  // Checked while still a long long, so that a huge count is refused and cannot wrap into range in
  // the cast to int below.
  if (starts < 1 || starts > fit::kMaxStarts) {
    throw py::value_error("starts: must be from 1 to " + std::to_string(fit::kMaxStarts) + ", got " +
                          std::to_string(starts));
  }
  o.starts = static_cast<int>(starts);
  o.threads = ThreadsArgument(threadsArg);
  return o;
}

// Reads every argument while the GIL is held, because the fit itself runs without it. The first
// bad argument raises, so the order of these lines decides which error a caller sees when several
// are wrong.
fit::ModelFitRequest FitRequest(py::handle model, py::handle backscatter, py::handle solid, py::handle free,
                               py::handle bounds, py::handle values, py::handle range, py::handle starts,
                               py::handle threads) {
  fit::ModelFitRequest req;
  req.model = StringArgument("model", model);
  req.backscatter = BackscatterKind(backscatter);
  req.solid = SolidNamed(solid);
  req.free = NamesArgument("free", free);
  for (const auto& [name, lohi] : BoundsArgument(bounds)) req.bounds.push_back({name, lohi.first, lohi.second});
  for (const auto& [name, v] : ValuesArgument("values", values)) req.values.emplace_back(name, v);
  SetRange(range, req.from, req.to);
  req.engine = Engine(starts, threads);
  return req;
}

// The comparison's counterpart of FitRequest, shared by Compare and CompareMany so that both
// refuse the same arguments with the same messages.
fit::CompareRequest CompareRequestOf(py::handle solid, py::handle range, py::handle starts, py::handle threads,
                                     py::handle iterations, py::handle converged) {
  fit::CompareRequest req;
  req.solid = SolidNamed(solid);
  const long long steps = IntegerArgument("iterations", iterations);
  // The upper limit also guarantees that the cast to int32_t on the next line loses nothing.
  if (steps < 1 || steps > 1000000) throw py::value_error("iterations: must be from 1 to 1000000");
  req.iterations = static_cast<int32_t>(steps);
  req.converged = BoolArgument("converged", converged);
  SetRange(range, req.from, req.to);
  req.engine = Engine(starts, threads);
  return req;
}

// Creates Python objects, so it must run with the GIL held, after Interruptible has returned. The
// dicts keep the order of the fits.
py::list FitResultList(const std::vector<fit::ModelFitResult>& fits) {
  py::list out;
  for (const fit::ModelFitResult& f : fits) out.append(FitResultDict(f));
  return out;
}

py::dict FitModel(py::object energies, py::object yields, py::object model, py::object backscatter, py::object solid,
                  py::object free, py::object bounds, py::object values, py::object range, py::object starts,
                  py::object sigma, py::object threads) {
  const fit::ModelFitRequest req = FitRequest(model, backscatter, solid, free, bounds, values, range, starts, threads);
  const curves::MeasuredCurve curve = MeasuredArgument(energies, yields, sigma);
  // The lambda may hold the curve by reference because RunInterruptible joins its worker before it
  // returns or throws, so the curve outlives every use. The result becomes a dict only once the
  // GIL is held again.
  return FitResultDict(Interruptible(req, [&curve](const fit::ModelFitRequest& r) { return fit::FitNamedModel(curve, r); }));
}

py::list Compare(py::object energies, py::object yields, py::object solid, py::object range, py::object starts,
                 py::object sigma, py::object threads, py::object iterations, py::object converged) {
  const fit::CompareRequest req = CompareRequestOf(solid, range, starts, threads, iterations, converged);
  const curves::MeasuredCurve curve = MeasuredArgument(energies, yields, sigma);
  // Same path as FitModel, except that one curve yields several fits and so a list of dicts.
  return FitResultList(
      Interruptible(req, [&curve](const fit::CompareRequest& r) { return fit::CompareModels(curve, r); }));
}

// Each of a list of curves, an (energies, yields) pair as read_curve returns
// it or an (energies, yields, sigma) triple, checked as one curve is, all
// before any fit; the message names the one at fault.
std::vector<curves::MeasuredCurve> CurveList(py::handle list) {
  // Only a real list or tuple is taken; a generator or an array is refused, since the code below
  // needs a size and access by index.
  if (!PyList_Check(list.ptr()) && !PyTuple_Check(list.ptr())) {
    throw py::type_error("curves: must be a list of (energies, yields) pairs");
  }
  const py::sequence items = py::reinterpret_borrow<py::sequence>(list);
  std::vector<curves::MeasuredCurve> out;
  out.reserve(items.size());
  for (size_t k = 0; k < items.size(); ++k) {
    // The index counts from 0, as in Python: a fault in the third curve is reported as "curves[2]:
    // " followed by the message.
    const std::string at = "curves[" + std::to_string(k) + "]: ";
    const py::object item = items[k];
    // Checking the type before the length keeps out a string such as "ab", which would otherwise
    // pass as a pair of two items.
    if (!PyList_Check(item.ptr()) && !PyTuple_Check(item.ptr())) {
      throw py::type_error(at + "expected an (energies, yields) pair, got " + std::string(Py_TYPE(item.ptr())->tp_name));
    }
    const py::sequence pair = py::reinterpret_borrow<py::sequence>(item);
    if (pair.size() != 2 && pair.size() != 3) {
      throw py::type_error(at + "expected an (energies, yields) pair, got " + std::to_string(pair.size()) + " items");
    }
    try {
      // A pair passes None for sigma, and a triple passes its third item.
      out.push_back(MeasuredArgument(pair[0], pair[1], pair.size() == 3 ? py::object(pair[2]) : py::none()));
    } catch (const py::type_error& e) {
      // Rethrown as the same Python type, so that only the index is added and callers can still
      // tell a wrong type from a wrong value.
      throw py::type_error(at + e.what());
    } catch (const py::value_error& e) {
      throw py::value_error(at + e.what());
    }
  }
  return out;
}

// One curve's entry: its result as the one-curve call makes it, or
// {"error": why} for a curve that could not be fitted.
template <class Result, class Make>
py::list Entries(const std::vector<fit::BatchEntry<Result>>& entries, const Make& make) {
  // There is one item for each entry, in the same order, so a failed curve does not shift the
  // results after it.
  py::list out;
  for (const fit::BatchEntry<Result>& e : entries) {
    if (e.result) {
      out.append(make(*e.result));
    } else {
      // An entry with neither a result nor a recorded failure still gets a text, so the "error"
      // key is never empty-handed.
      out.append(py::dict("error"_a = e.failure ? e.failure->detail : std::string("not fitted")));
    }
  }
  return out;
}

py::list FitModelMany(py::object curveList, py::object model, py::object backscatter, py::object solid,
                      py::object free, py::object bounds, py::object values, py::object range, py::object starts,
                      py::object threads) {
  const fit::ModelFitRequest req = FitRequest(model, backscatter, solid, free, bounds, values, range, starts, threads);
  // A request wrong for every curve is the one-curve call's ValueError, not an error entry for each.
  try {
    fit::CheckModelFitRequest(req);
  } catch (const fit::ModelFitError& e) {
    throw py::value_error(e.what());
  }
  // All curves are converted before the worker starts, so one malformed curve raises for the whole
  // call. Only a failure during the fitting itself becomes an error entry.
  const std::vector<curves::MeasuredCurve> list = CurveList(curveList);
  const auto entries = Interruptible(req, [&list](const fit::ModelFitRequest& r) {
    // The result is wrapped in an optional because Interruptible expects one; here it is never
    // empty, so a cancelled batch surfaces as the exception RunInterruptible throws. The inner
    // lambda hands out a copy of curve k and only reads the list.
    return std::optional(fit::FitEach(list.size(), [&list](size_t k) { return list[k]; }, r));
  });
  return Entries(entries, [](const fit::ModelFitResult& r) { return FitResultDict(r); });
}

py::list CompareMany(py::object curveList, py::object solid, py::object range, py::object starts, py::object threads,
                     py::object iterations, py::object converged) {
  const fit::CompareRequest req = CompareRequestOf(solid, range, starts, threads, iterations, converged);
  const std::vector<curves::MeasuredCurve> list = CurveList(curveList);
  const auto entries = Interruptible(req, [&list](const fit::CompareRequest& r) {
    return std::optional(fit::CompareEach(list.size(), [&list](size_t k) { return list[k]; }, r));
  });
  // A fitted curve's item is itself a list of dicts, as Compare returns it, whereas a failed one
  // is a single dict with "error".
  return Entries(entries, [](const std::vector<fit::ModelFitResult>& fits) { return FitResultList(fits); });
}

models::NamedCurve CurveNamed(py::handle model, py::handle backscatter, py::handle parameters) {
  const std::string name = StringArgument("model", model);
  const models::Backscatter kind = BackscatterKind(backscatter);
  std::vector<std::pair<std::string, double>> given;
  for (const auto& [key, v] : ValuesArgument("parameters", parameters)) given.emplace_back(key, v);
  models::NamedCurve c;
  // MakeNamedCurve reports trouble as text and an empty text means success, so the curve is
  // returned only once it has been filled in.
  if (std::string problem = models::MakeNamedCurve(name, kind, given, c); !problem.empty()) {
    throw py::value_error(problem);
  }
  return c;
}

// A failed write as the OSError open() raises for its errno (FileNotFoundError,
// PermissionError, IsADirectoryError...), with errno and the path as given.
[[noreturn]] void RaiseWriteError(const WriteOutcome& written, py::handle filename) {
  if (written.error != 0) {
    // Calling OSError with an errno lets Python choose the subclass: ENOENT, for example, gives a
    // FileNotFoundError object.
    py::object error = py::handle(PyExc_OSError)(written.error, std::strerror(written.error), filename);
    // The error is set with the object's own type, not plain OSError, so that the chosen subclass
    // is what Python code catches.
    PyErr_SetObject(reinterpret_cast<PyObject*>(Py_TYPE(error.ptr())), error.ptr());
  } else {
    // Without an errno there is nothing to choose a subclass by, so a plain OSError carries the
    // writer's reason.
    PyErr_SetString(PyExc_OSError, written.reason.c_str());
  }
  // This exception takes over the pending Python error, so one of the branches above must have set
  // it first, with the GIL held.
  throw py::error_already_set();
}

// The text of a parameter format (cst-vaughan, spark3d-vaughan).
std::string VaughanText(models::ExportFormat f, const models::NamedCurve& c, const std::string& format,
                        py::handle temperatureArg) {
  // Past the check below the curve is one of two kinds, so a false value means Spark3dVaughan. The
  // kind fixes the layout of c.values: sigma_max, Emax, E0, ks for Vaughan, and three values for
  // the other.
  const bool vaughan = c.reference == models::ModelKind::Vaughan;
  if (!vaughan && c.reference != models::ModelKind::Spark3dVaughan) {
    throw py::value_error("format: " + format + " holds a Vaughan curve, not one of " + c.ModelName());
  }
  if (f == models::ExportFormat::CstVaughan) {
    const std::optional<double> temperature =
        temperatureArg.is_none() ? std::nullopt : std::optional<double>(RealArgument("temperature", temperatureArg));
    // Written as a negated comparison so that NaN is refused along with zero and negative
    // temperatures.
    if (!temperature || !(*temperature > 0)) throw py::value_error("temperature: cst-vaughan needs T above 0 eV");
    // E0 is a placeholder that both branches overwrite; ks stays 1.0 for a SPARK3D curve, which
    // has no such value of its own.
    models::VaughanParams v{c.values[0], c.values[1], 0, 1.0};
    if (vaughan) {
      v.E0 = c.values[2];
      v.ks = c.values[3];
    } else {
      // The SPARK3D form has no E0 among its values, so the threshold is worked out from the three
      // it does have.
      v.E0 = models::Spark3dThreshold({c.values[0], c.values[1], c.values[2]});
      if (v.E0 < 0) throw py::value_error("this SPARK3D curve's threshold is negative, which CST cannot take");
    }
    return models::CstVaughanLine(v, *temperature);
  }
  // From here the target is the SPARK3D text; a curve already in that form is written with its
  // values unchanged.
  if (!vaughan) return models::Spark3dVaughanText({c.values[0], c.values[1], c.values[2]});
  const models::VaughanParams v{c.values[0], c.values[1], c.values[2], c.values[3]};
  // SPARK3D takes the first crossover where Vaughan has E0, so it is computed. A curve peaking at
  // 0.9 never reaches a yield of 1 and has none, hence the ValueError.
  const std::optional<double> E1 = models::VaughanFirstCrossover(v);
  if (!E1) throw py::value_error("a Vaughan curve with sigma_max <= 1 has no first crossover for SPARK3D");
  return models::Spark3dVaughanText({v.sigma_max, v.Emax, *E1});
}

models::EnergyGrid GridArgument(py::handle energies, const std::string& format) {
  if (energies.is_none()) throw py::value_error("energies: (start, stop, step) in eV is required for " + format);
  // A string such as "abc" is also a sequence of length 3, so it is ruled out first. The length is
  // asked for last because py::len raises on an object that has none.
  if (PyUnicode_Check(energies.ptr()) || !PySequence_Check(energies.ptr()) || py::len(energies) != 3) {
    throw py::type_error("energies: must be (start, stop, step) in eV");
  }
  const py::sequence e = py::reinterpret_borrow<py::sequence>(energies);
  const models::EnergyGrid grid{RealArgument("energies", e[0]), RealArgument("energies", e[1]),
                                RealArgument("energies", e[2])};
  if (const models::GridCheck g = models::CheckGrid(grid); !g.problem.empty()) throw py::value_error("energies: " + g.problem);
  return grid;
}

// Tabulated formats evaluate the curve over an energy grid on a worker, while parameter formats
// only build a short text. Temperature is therefore read only for the latter, and energies and
// threads only for the former.
void Export(py::object model, py::bytes pathBytes, py::object filename, py::object formatArg, py::object energies,
            py::object parameters, py::object backscatter, py::object temperature, py::object threads) {
  const std::string format = StringArgument("format", formatArg);
  const auto f = models::ExportFormatFromName(format);
  if (!f) throw py::value_error("format: unknown '" + format + "'; use " + models::ExportFormatNames());
  // The bytes are what the file is opened by; filename is the caller's own object and is used only
  // in the OSError.
  const std::string path = pathBytes;
  // A C file call stops at the first null byte, so a longer name would otherwise silently become a
  // shorter one.
  if (path.find('\0') != std::string::npos) throw py::value_error("path: embedded null byte");
  const models::NamedCurve c = CurveNamed(model, backscatter, parameters);
  // An ending signal (SIGTERM, SIGHUP) left at its default removes the
  // writer's temporary file before the process ends; Ctrl+C cancels below.
  static const bool guarded = (RemoveTemporariesOnSignals(), true);
  (void)guarded;
  WriteOutcome written;
  if (models::Tabulated(*f)) {
    const models::EnergyGrid grid = GridArgument(energies, format);
    models::CurveRunOptions run;
    run.threads = ThreadsArgument(threads);
    const std::string title = c.ModelName() + " curve written by zelvor";
    // Filled in by the worker and read after RunInterruptible has joined it, so it needs no lock.
    models::YieldDomainFault refused;
    const std::optional<WriteOutcome> done = RunInterruptible([&](const std::atomic<bool>* cancel) {
      run.cancel = cancel;
      try {
        return std::optional<WriteOutcome>(models::ExportCurve(*f, grid, c, path, title, &refused, run));
      } catch (const models::ExportCancelled&) {
        // Cancellation becomes an empty optional, which keeps it apart from a failed write, whose
        // outcome comes back as a value.
        return std::optional<WriteOutcome>();
      }
    });
    if (!done) throw std::runtime_error("the export was cancelled");
    // A value error, as for any other value the export cannot take.
    if (refused.runCount > 0) throw py::value_error(done->reason);
    written = *done;
  } else {
    // Built before the GIL is released, since it reads the temperature from a Python object.
    const std::string text = VaughanText(*f, c, format, temperature);
    py::gil_scoped_release unlocked;
    // The GIL comes back at the end of this block, before RaiseWriteError needs it.
    written = WriteFileAtomically(path, text);
  }
  if (!written.ok()) RaiseWriteError(written, filename);
}

py::array_t<double> Yield(py::object model, py::object energiesArg, py::object backscatter, py::object parameters,
                          py::object threads) {
  const models::NamedCurve c = CurveNamed(model, backscatter, parameters);
  const DoubleArray energies = NumericArray("energies", energiesArg);
  models::CurveRunOptions run;
  run.threads = ThreadsArgument(threads);
  const size_t n = static_cast<size_t>(energies.size());
  // The result takes the shape of the energies, while the computation below runs over both as flat
  // arrays of n elements.
  py::array_t<double> out(energies.request().shape);
  // The raw pointers are taken while the GIL is held, so that the work handles plain memory and no
  // Python object.
  const double* E = energies.data();
  double* o = out.mutable_data();
  // In blocks, so that the parts beside the totals stay a few MiB however
  // many energies there are.
  constexpr size_t kBlock = size_t{1} << 22;
  // Up to 64 energies count as brief and run on the calling thread, where no signal is polled and
  // the flag stays false. Larger arrays go to a worker that Ctrl+C can cancel.
  const bool ok = RunInterruptible(
      [&](const std::atomic<bool>* cancel) {
        run.cancel = cancel;
        // One buffer, no larger than a block, serves all blocks in turn.
        std::vector<models::YieldValue> y(std::min(n, kBlock));
        for (size_t at = 0; at < n; at += kBlock) {
          // The last block may be short: with blocks of 4194304, 10000000 energies are done as
          // 4194304, 4194304 and 1611392. With no energies the loop does not run and the result is
          // an empty array.
          const size_t m = std::min(kBlock, n - at);
          // Stopping here leaves the rest of the output unwritten, which is why the caller throws
          // on false instead of returning the array.
          if (!c.Many(E + at, y.data(), m, run)) return false;
          for (size_t k = 0; k < m; ++k) o[at + k] = y[k].total;
        }
        return true;
      },
      n <= 64);
  if (!ok) throw std::runtime_error("cancelled");
  return out;
}

}  // namespace

// None of the arguments has a default here, so the Python side has to pass every one. The names
// are matched to the C++ parameters by position alone: changing the order in a function means
// changing it here too, or values would land under the wrong name without any compile error.
void AddModels(py::module_& m) {
  // The public signatures and help are the package's Python functions'.
  m.def("model_yield", &Yield, "model"_a, "energies"_a, "backscatter"_a, "parameters"_a, "threads"_a);
  m.def("fit_model", &FitModel, "energies"_a, "yields"_a, "model"_a, "backscatter"_a, "solid"_a, "free"_a, "bounds"_a,
        "values"_a, "range"_a, "starts"_a, "sigma"_a, "threads"_a);
  m.def("compare", &Compare, "energies"_a, "yields"_a, "solid"_a, "range"_a, "starts"_a, "sigma"_a, "threads"_a,
        "iterations"_a, "converged"_a);
  m.def("fit_model_many", &FitModelMany, "curves"_a, "model"_a, "backscatter"_a, "solid"_a, "free"_a, "bounds"_a,
        "values"_a, "range"_a, "starts"_a, "threads"_a);
  m.def("compare_many", &CompareMany, "curves"_a, "solid"_a, "range"_a, "starts"_a, "threads"_a, "iterations"_a,
        "converged"_a);
  m.def("export", &Export, "model"_a, "path"_a, "filename"_a, "format"_a, "energies"_a, "parameters"_a,
        "backscatter"_a, "temperature"_a, "threads"_a);
}

}  // namespace zelvor::python
