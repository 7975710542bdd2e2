#pragma once
// How each reference model's yield changes with the incidence angle theta
// (radians from the normal), written as the normal-incidence parameters that
// give the same curve at theta, so one fit can run over several angles with
// the models' own evaluation.
#include <span>
#include <string_view>
#include <vector>

#include "models/ModelSet.h"

namespace zelvor::models {

// Whether the model has an angle law: SPARK3D's Vaughan has none.
bool HasAngleLaw(ModelKind kind);
// The law's own parameters beyond the model's (Furman-Pivi's t1..r2; none for
// Vaughan, whose ks is one of its own, and none for ECLOUD's fixed law).
std::span<const ParamSpec> AngleLawParams(ModelKind kind);
bool IsAngleLawParam(ModelKind kind, std::string_view name);
// The model's values (in its ModelSpec order) at normal incidence whose curve
// is the model's at theta; `law` in AngleLawParams' order.
std::vector<double> ValuesAtAngle(ModelKind kind, std::span<const double> values, std::span<const double> law,
                                  double theta);
double DegreesToRadians(double degrees);

}  // namespace zelvor::models
