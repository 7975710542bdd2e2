#pragma once
// The solver's own log (glog, on standard error).

namespace zelvor::fit {

// Keeps the solver's log off standard error: what it would print (a
// covariance that cannot be had, for one) the fit's result already says,
// as absent uncertainties and warnings. Our own programs call it once at
// start-up, before any thread; a host that loads the Python module keeps
// its logging as it set it.
void QuietSolverLog();

}  // namespace zelvor::fit
