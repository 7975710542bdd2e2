#pragma once
// Options that `compare`, `export` and `fit --model` share.
#include <functional>
#include <optional>
#include <string>

#include "cli/CommandLine.h"
#include "cli/CurveInput.h"
#include "curves/MeasuredCurve.h"
#include "fit/Engine.h"
#include "models/Solids.h"

namespace zelvor::cli {

// --from E and --to E, energies in eV read without the locale.
void AddRangeOptions(CommandLine& line, std::optional<double>& from, std::optional<double>& to);
// --solid NAME: a symbol or name of the built-in table.
void AddSolidOption(CommandLine& line, const models::Solid*& solid);
// --starts K (1..kMaxStarts) and --threads K.
void AddEngineOptions(CommandLine& line, fit::EngineOptions& engine);
// --format text|json and --output PATH.
void AddFormatOutput(CommandLine& line, bool& json, std::optional<std::string>& output);
// Reads the curve `data` as `input` asks and runs `work` on it; ends the
// command as every fitting command does: a missing --data, a bad request
// or a bad file is refused (exit 2), an unreadable file or a lack of memory
// is exit 1.
int RunOnCurve(const CommandLine& line, const std::string& data, const CurveInput& input,
               const std::function<int(const curves::MeasuredCurve&)>& work);
// A decimal number, finite, read without the locale.
std::optional<double> ReadDecimal(const std::string& text);

}  // namespace zelvor::cli
