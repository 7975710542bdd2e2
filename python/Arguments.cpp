/*
 * Turns Python arguments into C++ values, and raises an error that names the argument when one
 * does not fit. Arrays go through NumericArray, then VectorArgument when they must be
 * one-dimensional, and MeasuredArgument builds a curve from such vectors. Ranges and bounds go
 * through Pair, which reads each side with RealArgument. Type checks come before conversions, so
 * the message is the one written here and not NumPy's or pybind11's.
 */
#include "python/Arguments.h"

#include <cmath>
#include <limits>
#include <string>

namespace py = pybind11;

namespace zelvor::python {
namespace {

std::string TypeName(py::handle value) { return py::str(py::type::handle_of(value).attr("__name__")); }

bool IsText(py::handle value) { return PyUnicode_Check(value.ptr()) || PyBytes_Check(value.ptr()); }

// It does not return, which is why BoolArgument can end on a call to it.
[[noreturn]] void WrongType(const char* name, const std::string& what, py::handle value) {
  throw py::type_error(std::string(name) + ": must be " + what + ", got " + TypeName(value));
}

// NumPy's own byte order: raw reads and pybind11's casts see the values, not
// the swapped bytes of a '>f8' array from FITS, HDF5 or np.fromfile.
py::array Native(py::array a) {
  if (a.dtype().attr("isnative").cast<bool>()) return a;
  // astype converts the values into a new array; relabelling the dtype alone would leave the bytes
  // swapped.
  return a.attr("astype")(a.dtype().attr("newbyteorder")("="));
}

// A (low, high) pair, either side None where `open` allows it.
std::pair<std::optional<double>, std::optional<double>> Pair(const char* name, py::handle value, bool open,
                                                             const char* what) {
  // A string of two characters is a sequence of length 2 as well, so text is refused first.
  if (IsText(value) || !PySequence_Check(value.ptr()) || py::len(value) != 2) WrongType(name, what, value);
  const py::sequence pair = py::reinterpret_borrow<py::sequence>(value);
  const auto side = [&](py::handle v) -> std::optional<double> {
    // When `open` is false, None goes on to RealArgument and is refused there, so both sides of
    // the result then hold a value.
    if (open && v.is_none()) return std::nullopt;
    return RealArgument(name, v);
  };
  return {side(pair[0]), side(pair[1])};
}

}  // namespace

// NaN and the infinities pass, and so does a bool (True gives 1.0). Callers that need a finite
// number check it themselves.
double RealArgument(const char* name, py::handle value) {
  if (value.is_none() || IsText(value) || PyComplex_Check(value.ptr()) || !PyNumber_Check(value.ptr())) {
    WrongType(name, "a real number", value);
  }
  const double v = PyFloat_AsDouble(value.ptr());
  // -1.0 is a valid value and also the failure mark, so the error indicator decides. It is cleared
  // before the TypeError takes its place.
  if (v == -1.0 && PyErr_Occurred()) {
    PyErr_Clear();
    WrongType(name, "a real number", value);
  }
  return v;
}

long long IntegerArgument(const char* name, py::handle value) {
  // A Python bool has __index__ too, so it has to be refused by name.
  if (value.is_none() || PyBool_Check(value.ptr()) || !PyIndex_Check(value.ptr())) {
    WrongType(name, "an integer", value);
  }
  // PyNumber_Index returns a new reference, hence the steal; null means that __index__ raised, and
  // that error is passed on.
  py::int_ index = py::reinterpret_steal<py::int_>(PyNumber_Index(value.ptr()));
  if (!index) throw py::error_already_set();
  int overflow = 0;
  const long long v = PyLong_AsLongLongAndOverflow(index.ptr(), &overflow);
  // Integers beyond 64 bits are clamped to the nearest limit, so a caller's range check still
  // refuses them: 2**70 as `threads` becomes 9223372036854775807, which is above 256.
  if (overflow != 0) return overflow > 0 ? std::numeric_limits<long long>::max() : std::numeric_limits<long long>::min();
  return v;
}

std::optional<long long> OptionalInteger(const char* name, py::handle value) {
  if (value.is_none()) return std::nullopt;
  return IntegerArgument(name, value);
}

bool BoolArgument(const char* name, py::handle value) {
  if (PyBool_Check(value.ptr())) return value.ptr() == Py_True;
  // NumPy's bool is not a subclass of Python's, so it needs its own test. The integers 0 and 1 are
  // refused.
  if (py::isinstance(value, py::module_::import("numpy").attr("bool_"))) return value.cast<bool>();
  WrongType(name, "True or False", value);
}

std::string StringArgument(const char* name, py::handle value) {
  if (!PyUnicode_Check(value.ptr())) WrongType(name, "a string", value);
  return value.cast<std::string>();
}

std::optional<std::string> OptionalString(const char* name, py::handle value) {
  if (value.is_none()) return std::nullopt;
  if (!PyUnicode_Check(value.ptr())) WrongType(name, "None or a string", value);
  return value.cast<std::string>();
}

std::vector<std::string> NamesArgument(const char* name, py::handle value) {
  // Without the text check the string "Ef" would be read as the two names "E" and "f".
  if (IsText(value) || !PySequence_Check(value.ptr())) WrongType(name, "a list of names", value);
  std::vector<std::string> names;
  for (py::handle item : py::reinterpret_borrow<py::sequence>(value)) {
    if (!PyUnicode_Check(item.ptr())) WrongType(name, "a list of names (strings)", item);
    names.push_back(item.cast<std::string>());
  }
  return names;
}

py::array NumericArray(const char* name, py::handle value) {
  constexpr const char* what = "a number or an array of numbers";
  if (value.is_none() || IsText(value)) WrongType(name, what, value);
  py::array a = py::module_::import("numpy").attr("asarray")(value);
  const char kind = a.dtype().kind();
  // Only signed, unsigned and floating dtypes pass. Arrays of bools, complex numbers or Python
  // objects are refused, with their dtype in the message.
  if (kind != 'i' && kind != 'u' && kind != 'f') {
    throw py::type_error(std::string(name) + ": must be " + what + ", got an array of " +
                         py::str(a.dtype()).cast<std::string>());
  }
  return Native(a);
}

DoubleArray VectorArgument(const char* name, py::handle value) {
  // The conversion gives contiguous float64 values, so callers may read data() as a plain run of
  // size() doubles. A single number has no dimensions and fails the next check.
  DoubleArray a = NumericArray(name, value);
  if (a.ndim() != 1) {
    throw py::value_error(std::string(name) + ": must be one-dimensional, got " + std::to_string(a.ndim()) +
                          " dimensions");
  }
  return a;
}

curves::MeasuredCurve MeasuredArgument(py::handle energiesArg, py::handle yieldsArg, py::handle sigmaArg) {
  const DoubleArray energies = VectorArgument("energies", energiesArg);
  const DoubleArray yields = VectorArgument("yields", yieldsArg);
  // Both arrays are read up to the one length n below, so this check must come first.
  if (energies.size() != yields.size()) throw py::value_error("energies and yields: must be of one length");
  curves::MeasuredCurve curve;
  const size_t n = static_cast<size_t>(energies.size());
  curve.energy.assign(energies.data(), energies.data() + n);
  curve.yield.assign(yields.data(), yields.data() + n);
  for (size_t k = 0; k < n; ++k) {
    if (!std::isfinite(curve.energy[k]) || curve.energy[k] < 0 || !std::isfinite(curve.yield[k])) {
      throw py::value_error("energies and yields: must be finite, energies 0 or more (point " + std::to_string(k) + ")");
    }
    // Equal neighbours are refused as well: 1, 2, 2 fails at the third point.
    if (k > 0 && !(curve.energy[k] > curve.energy[k - 1])) throw py::value_error("energies: must be strictly rising");
    // Lines count from 1, while the point number in the message above counts from 0.
    curve.line.push_back(static_cast<int>(k + 1));
  }
  // With None, curve.sigma stays empty.
  if (!sigmaArg.is_none()) {
    const DoubleArray sigma = VectorArgument("sigma", sigmaArg);
    if (static_cast<size_t>(sigma.size()) != n) throw py::value_error("sigma: must be as long as the yields");
    curve.sigma.assign(sigma.data(), sigma.data() + n);
    for (const double v : curve.sigma) {
      if (!(std::isfinite(v) && v > 0)) throw py::value_error("sigma: every uncertainty must be finite and above 0");
    }
  }
  return curve;
}

std::optional<Range> RangeArgument(py::handle value) {
  if (value.is_none()) return std::nullopt;
  const auto [lo, hi] = Pair("range", value, true, "None or (low, high) in eV, None for an open side");
  // An infinite side is refused here; an open side is written as None.
  for (const std::optional<double>& v : {lo, hi}) {
    if (v && !std::isfinite(*v)) throw py::value_error("range: the energies must be finite");
  }
  // Order matters only when both sides are given; (5, 5) is refused, (5, None) is not.
  if (lo && hi && !(*lo < *hi)) throw py::value_error("range: low must lie below high");
  return Range{lo, hi};
}

std::map<std::string, std::pair<double, double>> BoundsArgument(py::handle value) {
  std::map<std::string, std::pair<double, double>> out;
  if (value.is_none()) return out;
  if (!PyDict_Check(value.ptr())) WrongType("bounds", "None or {name: (low, high)}", value);
  for (const auto& [key, pair] : py::reinterpret_borrow<py::dict>(value)) {
    if (!PyUnicode_Check(key.ptr())) WrongType("bounds", "keyed by parameter names (strings)", key);
    const std::string name = key.cast<std::string>();
    const std::string what = "(low, high) for " + name;
    const auto [lo, hi] = Pair("bounds", pair, false, what.c_str());
    // The negated test also refuses NaN, which compares false. An infinite side passes, as in (0,
    // inf).
    if (!(*lo < *hi)) throw py::value_error("bounds: " + name + " needs low below high");
    out[name] = {*lo, *hi};
  }
  return out;
}

std::map<std::string, double> ValuesArgument(const char* name, py::handle value) {
  std::map<std::string, double> out;
  if (value.is_none()) return out;
  if (!PyDict_Check(value.ptr())) WrongType(name, "None or {name: number}", value);
  for (const auto& [key, v] : py::reinterpret_borrow<py::dict>(value)) {
    if (!PyUnicode_Check(key.ptr())) WrongType(name, "keyed by parameter names (strings)", key);
    // The key becomes part of the argument's name, so a bad value is reported as name['Ef'] and
    // not just by the dict.
    const std::string item = std::string(name) + "[" + py::repr(key).cast<std::string>() + "]";
    out[key.cast<std::string>()] = RealArgument(item.c_str(), v);
  }
  return out;
}

unsigned ThreadsArgument(py::handle threads) {
  if (threads.is_none()) return 0;  // every core
  const long long n = IntegerArgument("threads", threads);
  // 0 is refused from Python, since inside it stands for every core. The check comes before the
  // cast, which would turn -1 into a huge count.
  if (n < 1 || n > 256) throw py::value_error("threads: must be between 1 and 256, got " + std::to_string(n));
  return static_cast<unsigned>(n);
}

}  // namespace zelvor::python
