#pragma once
// Every argument as the module takes it, checked by name: a wrong type is a
// TypeError, a wrong value a ValueError, each naming the argument, in place
// of pybind11's list of overloads.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "curves/MeasuredCurve.h"

namespace zelvor::python {

using DoubleArray = pybind11::array_t<double, pybind11::array::c_style | pybind11::array::forcecast>;

// A number as the form's fields take it: any real Python or NumPy number, not
// a string, None or a complex.
double RealArgument(const char* name, pybind11::handle value);
// An integer (anything with __index__, not a bool).
long long IntegerArgument(const char* name, pybind11::handle value);
std::optional<long long> OptionalInteger(const char* name, pybind11::handle value);
// True or False (NumPy's bools too).
bool BoolArgument(const char* name, pybind11::handle value);
std::string StringArgument(const char* name, pybind11::handle value);
std::optional<std::string> OptionalString(const char* name, pybind11::handle value);
// A sequence of strings (not one string).
std::vector<std::string> NamesArgument(const char* name, pybind11::handle value);

// An array of real numbers (any shape) in this machine's byte order.
pybind11::array NumericArray(const char* name, pybind11::handle value);
// A one-dimensional float64 array.
DoubleArray VectorArgument(const char* name, pybind11::handle value);

// Measured points: energies strictly rising and 0 or more, finite yields of
// the same length, and None or finite uncertainties above 0.
curves::MeasuredCurve MeasuredArgument(pybind11::handle energies, pybind11::handle yields, pybind11::handle sigma);

// None, or (low, high) with None for an open side.
struct Range {
  std::optional<double> lo, hi;
};
std::optional<Range> RangeArgument(pybind11::handle value);
// None, or {name: (low, high)}.
std::map<std::string, std::pair<double, double>> BoundsArgument(pybind11::handle value);
// None, or {name: number}.
std::map<std::string, double> ValuesArgument(const char* name, pybind11::handle value);

// The threads a call may use: None for every core (0), else 1..256.
unsigned ThreadsArgument(pybind11::handle threads);

}  // namespace zelvor::python
