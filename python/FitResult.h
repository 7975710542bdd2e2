#pragma once
// Every fit as Python sees it: zelvor-cli's one JSON object of the fit
// (cli/ModelOutput.h FitJson), turned into Python values, with SciPy's names.
#include <pybind11/pybind11.h>

#include "fit/ModelFit.h"

namespace zelvor::python {

// The JSON's keys and values (objects as dicts, arrays as tuples, null as
// None), except: "parameters" holds only what the model's functions take (the
// theory's are coefficient()'s keywords), the backscatter term's values are
// "backscatter_parameters", "derived" maps each derived name to its value,
// and "residuals" is a dict of arrays (energy, measured, model, residual).
// Added: x, x_names, success, status (0 not converged, 1 converged, 2
// nothing was free), message and nfev; fun and jac are the package's.
pybind11::dict FitResultDict(const fit::ModelFitResult& r);

}  // namespace zelvor::python
