/*
 * Turns a tab-separated text into a list of solids and finds solids in it by symbol or name. The
 * built-in text is parsed once, on the first call that needs it, and each lookup then walks that
 * same static vector, so a pointer from FindSolid stays good until the program ends. Parsing stops
 * with an exception at the first bad line, so a caller never gets half a table.
 */
#include "models/Solids.h"

#include <charconv>
#include <cmath>

#include "models/SolidsData.h"

namespace zelvor::models {
namespace {

constexpr size_t kFields = 6;

// Empty fields are kept: "a\t\tb" gives three, and a trailing tab adds an empty last one. The
// pieces are views into `line`.
std::vector<std::string_view> Split(std::string_view line) {
  std::vector<std::string_view> out;
  size_t at = 0;
  while (true) {
    const size_t tab = line.find('\t', at);
    out.push_back(line.substr(at, tab == std::string_view::npos ? std::string_view::npos : tab - at));
    if (tab == std::string_view::npos) return out;
    at = tab + 1;
  }
}

// The whole field has to be the number: "4.5eV" stops short of the end and is refused, and "inf"
// parses but is not finite. from_chars ignores the locale.
std::optional<double> Energy(std::string_view t) {
  double v = 0;
  const auto r = std::from_chars(t.data(), t.data() + t.size(), v);
  if (t.empty() || r.ec != std::errc() || r.ptr != t.data() + t.size() || !std::isfinite(v) || !(v > 0)) {
    return std::nullopt;
  }
  return v;
}

bool SameLetters(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    const auto low = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (low(a[i]) != low(b[i])) return false;
  }
  return true;
}

}  // namespace

std::vector<Solid> ParseSolids(std::string_view text) {
  std::vector<Solid> out;
  int number = 0;
  for (size_t at = 0; at < text.size();) {
    size_t end = text.find('\n', at);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view line = text.substr(at, end - at);
    at = end + 1;
    // Counted before the skip below, so blank and '#' lines count in the number an error names.
    ++number;
    if (line.empty() || line[0] == '#') continue;
    const auto fail = [number](const std::string& what) {
      throw SolidsError("solids table, line " + std::to_string(number) + ": " + what);
    };
    const std::vector<std::string_view> f = Split(line);
    if (f.size() != kFields) fail("expected 6 tab-separated fields, found " + std::to_string(f.size()));
    Solid s;
    s.symbol = f[0];
    s.name = f[1];
    if (s.symbol.empty() || s.name.empty()) fail("a solid needs a symbol and a name");
    // A "-" leaves the Fermi energy absent, and its source field is then not looked at.
    if (f[2] != "-") {
      s.fermiEnergy = Energy(f[2]);
      if (!s.fermiEnergy) fail("the Fermi energy '" + std::string(f[2]) + "' is not a positive number");
      if (f[3].empty() || f[3] == "-") fail("the Fermi energy of " + s.symbol + " has no source");
      s.fermiSource = f[3];
    }
    const std::optional<double> wf = Energy(f[4]);
    if (!wf) fail("the work function '" + std::string(f[4]) + "' is not a positive number");
    if (f[5].empty() || f[5] == "-") fail("the work function of " + s.symbol + " has no source");
    s.workFunction = *wf;
    s.workFunctionSource = f[5];
    for (const Solid& o : out) {
      if (SameLetters(o.symbol, s.symbol) || SameLetters(o.name, s.name)) fail(s.symbol + " is listed twice");
    }
    out.push_back(std::move(s));
  }
  return out;
}

std::span<const Solid> Solids() {
  // If parsing throws, the static stays unset and the next call parses again.
  static const std::vector<Solid> table = ParseSolids(kSolidsTable);
  return table;
}

const Solid* FindSolid(std::string_view name) {
  for (const Solid& s : Solids())
    if (SameLetters(s.symbol, name) || SameLetters(s.name, name)) return &s;
  return nullptr;
}

std::string SolidSymbols() {
  std::string out;
  for (const Solid& s : Solids()) {
    if (!out.empty()) out += ", ";
    out += s.symbol;
  }
  return out;
}

}  // namespace zelvor::models
