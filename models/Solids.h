#pragma once
// The constants of the solids the fits can take instead of free values: the
// Fermi energy and the work function, each with its source, from the table
// shipped with the program (models/solids.tsv, built in).
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace zelvor::models {

struct Solid {
  std::string symbol;  // "Cu"
  std::string name;    // "copper"
  std::optional<double> fermiEnergy;  // eV; absent where no trustworthy value is known
  std::string fermiSource;
  double workFunction = 0;  // eV
  std::string workFunctionSource;
};

class SolidsError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Parses the table's text; throws SolidsError naming the line at fault.
std::vector<Solid> ParseSolids(std::string_view text);

// The built-in table.
std::span<const Solid> Solids();
// By symbol or name, case-insensitive ("Cu", "copper"); nothing if unknown.
const Solid* FindSolid(std::string_view name);
// "Cu, Ag, ...", for help texts and refusals.
std::string SolidSymbols();

}  // namespace zelvor::models
