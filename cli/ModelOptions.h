#pragma once
// Options that `compare`, `export` and `fit --model` share.
#include <optional>
#include <string>

#include "cli/CommandLine.h"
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
// A decimal number, finite, read without the locale.
std::optional<double> ReadDecimal(const std::string& text);

}  // namespace zelvor::cli
