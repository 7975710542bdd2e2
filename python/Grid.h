#pragma once
// The coefficient over energies and parameters broadcast together by NumPy's
// rules: every element is what the call with those scalars gives, and the
// whole grid runs on the thread team with the GIL released.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <atomic>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "model/Converged.h"
#include "model/Params.h"
#include "python/Arguments.h"

namespace zelvor::python {

struct GridRequest {
  pybind11::object energies, Eo, Ef, W, phase, iterations;
  unsigned threads = 0;     // 0: every core the process may use
  bool converged = false;   // the converged values instead of the specified float computation
  bool withErrors = false;  // with converged: the error bounds and statuses too
};

struct GridResult {
  pybind11::array value;   // float32 (specified) or float64 (converged), the broadcast shape
  pybind11::array error;   // float64 bounds, with withErrors
  pybind11::array status;  // uint8 ConvergedStatus codes, with withErrors
  // What the command would say on standard error, for the caller to warn with.
  std::vector<std::string> warnings;
};

// What `zelvor-cli calc` says on standard error about a sweep's points, line
// by line without the program's name: the drift of the float computation and
// the points whose converged value is not ok. Nothing when cancelled.
std::optional<std::vector<std::string>> SweepWarnings(const EmissionParams& p, std::span<const ResultPoint> points,
                                                      unsigned threads, const std::atomic<bool>* cancel);
// The lines about the points whose converged value is not ok.
std::vector<std::string> StatusWarnings(const EmissionParams& p, std::span<const float> energies,
                                        std::span<const ConvergedStatus> statuses);

// Raises ValueError (shapes that do not broadcast, a value out of range) or
// TypeError (not numbers) naming the argument; KeyboardInterrupt on Ctrl+C.
GridResult ComputeGrid(const GridRequest& request);

}  // namespace zelvor::python
