#pragma once
// Every fit as Python sees it: zelvor-cli's one JSON object of the fit
// (cli/ModelOutput.h FitJson), turned into Python values, with SciPy's names.
#include <pybind11/pybind11.h>

#include "fit/ModelFit.h"

namespace zelvor::python {

// The JSON's keys and values (objects as dicts, arrays as tuples, null as
// None), except: the theory's "parameters" are coefficient()'s keywords, its
// backscatter term's values "backscatter_parameters" and W - Ef
// "workfunction"; "residuals" is a dict of arrays (energy, measured, model,
// residual).
// Added: x, x_names, success, status (0 not converged, 1 converged, 2
// nothing was free), message and nfev; fun and jac are the package's.
pybind11::dict FitResultDict(const fit::ModelFitResult& r);

}  // namespace zelvor::python
