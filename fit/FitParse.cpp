// Names, bounds and the texts the command line hands over.
#include <array>
#include <charconv>
#include <cmath>
#include <string>
#include <system_error>

#include "fit/Fit.h"
#include "models/ModelSet.h"

namespace zelvor::fit {
namespace {

// Turns command-line text into parameters and bounds, and maps each Param to its name, its default
// box and its field in EmissionParams. ParseFreeList and ParseBound cut the text into views, look
// names up through ParamFromName and report bad input through Usage, which throws. This array is
// indexed by Param's value, so its order must follow the enum.
constexpr std::array<std::string_view, kParamCount> kNames = {"W", "Ef", "phase", "Eo"};

// Being noreturn, it lets the parsers dereference an optional right after the check that calls it.
[[noreturn]] void Usage(const std::string& what) { throw FitError(FitError::Kind::Usage, what); }

// A whole decimal number, without the locale; nothing else may follow.
std::optional<double> Number(std::string_view text) {
  double value = 0;
  const char* first = text.data();
  const char* last = first + text.size();
  if (first != last && *first == '+') ++first;  // from_chars takes no plus sign
  if (first == last) return std::nullopt;
  const auto [end, ec] = std::from_chars(first, last, value, std::chars_format::general);
  // from_chars stops at the first character it can't use, so "5eV" is caught by `end != last`. It
  // also reads "inf" and "nan" without error, hence the finite test.
  if (ec != std::errc() || end != last || !std::isfinite(value)) return std::nullopt;
  return value;
}

std::string Quote(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  out.push_back('"');
  out.append(text);
  out.push_back('"');
  return out;
}

}  // namespace

std::string_view ParamName(Param p) { return kNames[static_cast<int>(p)]; }

std::optional<Param> ParamFromName(std::string_view name) {
  for (Param p : kAllParams) {
    if (kNames[static_cast<int>(p)] == name) return p;
  }
  return std::nullopt;
}

float GetParam(const EmissionParams& p, Param which) {
  switch (which) {
    case Param::W: return p.m_W;
    case Param::Ef: return p.m_Ef;
    case Param::phase: return p.m_phase;
    case Param::Eo: return p.m_Eo;
  }
  // Reached just for a value outside the enum; SetParam leaves the record unchanged in that case.
  return 0.0f;
}

void SetParam(EmissionParams& p, Param which, float value) {
  switch (which) {
    case Param::W: p.m_W = value; break;
    case Param::Ef: p.m_Ef = value; break;
    case Param::phase: p.m_phase = value; break;
    case Param::Eo: p.m_Eo = value; break;
  }
}

// The one table's, in the same order as Param.
Bounds DefaultBounds(Param p) {
  const models::ParamSpec& spec = models::TheoryParams()[static_cast<size_t>(p)];
  return {spec.lo, spec.hi};
}

// Names must match exactly, with no trimming: "W, Ef" fails on " Ef". Empty text and a trailing
// comma both yield an empty name, which is refused as unknown. The result keeps the order typed.
std::vector<Param> ParseFreeList(std::string_view text) {
  std::vector<Param> out;
  size_t pos = 0;
  while (true) {
    const size_t comma = text.find(',', pos);
    const std::string_view name =
        text.substr(pos, comma == std::string_view::npos ? std::string_view::npos : comma - pos);
    const std::optional<Param> p = ParamFromName(name);
    if (!p) {
      Usage("unknown parameter " + Quote(name) + " in the free list " + Quote(text) +
            " (expected W, Ef, phase or Eo)");
    }
    for (Param q : out) {
      if (q == *p) Usage("parameter " + std::string(name) + " is named twice in the free list");
    }
    out.push_back(*p);
    if (comma == std::string_view::npos) break;
    pos = comma + 1;
  }
  return out;
}

BoundSpec ParseBound(std::string_view text) {
  const size_t eq = text.find('=');
  // Without '=' this carries npos over, so the one test below covers both missing separators.
  // Searching after '=' ignores an earlier colon.
  const size_t colon = eq == std::string_view::npos ? eq : text.find(':', eq + 1);
  if (colon == std::string_view::npos) {
    Usage("bound " + Quote(text) + " is not of the form NAME=LO:HI");
  }
  const std::string_view name = text.substr(0, eq);
  const std::optional<Param> p = ParamFromName(name);
  if (!p) {
    Usage("unknown parameter " + Quote(name) + " in the bound " + Quote(text) +
          " (expected W, Ef, phase or Eo)");
  }
  // For "W=4:5.5", eq is 1 and colon is 3, giving "4" and "5.5". A second colon stays in the high
  // part, where Number refuses it.
  const std::optional<double> lo = Number(text.substr(eq + 1, colon - eq - 1));
  const std::optional<double> hi = Number(text.substr(colon + 1));
  if (!lo || !hi) Usage("bound " + Quote(text) + ": LO and HI must be finite decimal numbers");
  // Equal ends are refused too, so the box always has some width.
  if (!(*lo < *hi)) Usage("bound " + Quote(text) + ": the low end must be below the high end");
  return {*p, {*lo, *hi}};
}

}  // namespace zelvor::fit
