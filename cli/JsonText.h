#pragma once
// Pieces of the JSON the commands print: numbers in the C format whatever the
// locale, the shortest text that reads back as the same value, and the
// non-finite values JSON has no number for as the strings "inf", "-inf" and
// "nan".
#include <optional>
#include <string>
#include <string_view>

#include "curves/Characteristics.h"
#include "model/Params.h"

namespace zelvor::cli {

// The shortest text that reads back as the same float; "inf", "-inf", "nan" otherwise.
void AppendShortest(std::string& out, float value);
void AppendJsonFloat(std::string& out, float value);
void AppendJsonDouble(std::string& out, double value);
// A double, or null when there is none.
void AppendJsonDouble(std::string& out, const std::optional<double>& value);
// A UTF-8 text as a JSON string.
void AppendJsonString(std::string& out, std::string_view utf8);
// {"Ep0": …, "EpN": …, "N": …, "Eo": …, "Ef": …, "W": …, "phase": …, "iterations": …, "material": …}
void AppendJsonParameters(std::string& out, const EmissionParams& p);
// {"dmax": …, "Epmax": …, "E1": …, "E2": …, "max_at_end": …}, each null where absent;
// for a model's points also "Epmax_resolution", "E1_resolution", "E2_resolution" (eV).
void AppendJsonCharacteristics(std::string& out, const std::optional<curves::Characteristics>& c);

}  // namespace zelvor::cli
