#pragma once
// What the data determine (Identifiability), as the short block a fit's text
// shows: a line of how many combinations of the parameters the data fix,
// then one per flat direction with its steps and how far the fit moves
// along it within the interval threshold. In English for the command, in
// Russian for the window, from the same values.
#include <string>
#include <vector>

#include "fit/Engine.h"

namespace zelvor::fit {

// `names`: the free parameters, in the engine's order.
std::vector<std::string> IdentifiabilityLines(const Identifiability& id, const std::vector<std::string>& names,
                                              bool russian);

// A flat direction's steps with the parameters that take no part in it
// (but its lead) set to 0, so that the words leave them out.
std::vector<double> ShownSteps(const FlatDirection& f);

}  // namespace zelvor::fit
