/*
 * Turns an Identifiability record into display lines in English or Russian. IdentifiabilityLines
 * builds the summary first, then a line for each flat direction, and ends with the fold when one
 * is recorded. Each direction passes through ShownSteps before DirectionText words it, so the
 * caller's record stays unchanged. Nothing is kept between calls.
 */
#include "fit/IdentifiabilityText.h"

#include <cmath>

#include "fit/Warning.h"
#include "text/NumberText.h"

namespace zelvor::fit {
namespace {

constexpr const char* kMinus = "\xE2\x88\x92";  // U+2212

// The sign is written apart from the magnitude, so a negative number carries U+2212 rather than a
// hyphen; zero gets "+".
std::string Signed(double v) { return std::string(v < 0 ? kMinus : "+") + text::Significant(std::abs(v), 3); }

}  // namespace

std::vector<double> ShownSteps(const FlatDirection& f) {
  std::vector<double> s = f.step;
  for (size_t j = 0; j < s.size(); ++j) {
    // An index past the end of `involves` counts as taking no part, so a shorter list is accepted.
    const bool in = j < f.involves.size() && f.involves[j];
    if (!in && static_cast<int>(j) != f.lead) s[j] = 0;
  }
  return s;
}

std::vector<std::string> IdentifiabilityLines(const Identifiability& id, const std::vector<std::string>& names,
                                              bool russian) {
  std::string values;
  for (double s : id.singularValues) values += (values.empty() ? "" : ", ") + text::Significant(s, 3);
  const std::string counts = std::to_string(id.determined) + (russian ? " из " : " of ") + std::to_string(id.of);
  // Those on a bound are held there and take no part.
  const size_t onBound = names.size() > static_cast<size_t>(id.of) ? names.size() - static_cast<size_t>(id.of) : 0;
  std::vector<std::string> notes;
  // With five names and id.of = 3, onBound is 2. The comparison before the subtraction keeps the
  // unsigned difference from wrapping when there are fewer names than id.of.
  if (onBound > 0) {
    notes.push_back(russian ? "параметров на границе, которые здесь не учтены: " + std::to_string(onBound)
                            : std::to_string(onBound) + (onBound == 1 ? " parameter" : " parameters") +
                                  " on a bound left out");
  }
  if (!values.empty()) notes.push_back((russian ? "сингулярные числа " : "singular values ") + values);
  // The first note opens the bracket and later ones follow a semicolon; with no notes the text
  // stays empty and no bracket is closed.
  std::string note;
  for (const std::string& n : notes) note += (note.empty() ? " (" : "; ") + n;
  if (!note.empty()) note += ")";
  std::vector<std::string> out;
  out.push_back(russian ? "Определимость: данные определяют " + counts + " комбинаций параметров" + note
                        : "identifiability: " + counts + " combinations determined" + note);
  for (const FlatDirection& f : id.flatDirections) {
    std::string line = (russian ? "не определена комбинация вдоль " : "flat along ") +
                       DirectionText(names, ShownSteps(f), russian);
    // A negative lead becomes a huge index here and fails the size test below, so the range is
    // left out.
    const size_t l = static_cast<size_t>(f.lead);
    if (f.lo && f.hi && l < names.size()) {
      const std::string lead = russian ? SymbolRu(names[l]) : names[l];
      line += russian ? "; в пределах порога интервала " + lead + " от " + Signed(*f.lo) + " до " + Signed(*f.hi)
                      : "; within the interval threshold " + lead + " moves " + Signed(*f.lo) + " to " + Signed(*f.hi);
    }
    out.push_back(std::move(line));
  }
  // FinalIntervals sets foldParameter and foldAt together, the latter in the parameter's own
  // units: mid 10, half 4 and at 0.5 give 12. The sign is tested before the cast, so a negative
  // index adds no line.
  if (id.foldParameter >= 0 && static_cast<size_t>(id.foldParameter) < names.size()) {
    const std::string& n = names[static_cast<size_t>(id.foldParameter)];
    const std::string at = text::Significant(id.foldAt, 3);
    out.push_back(russian ? "интервалы вдоль неё рассчитаны от сгиба при " + SymbolRu(n) + " = " + at +
                                " (порог Δχ² 0,23 у сгиба, до 1 вдали от него; по Фельдману и Казинсу)"
                          : "the intervals along it are measured from its fold at " + n + " = " + at +
                                " (a threshold of 0.23 in chi2 there, rising to 1 away from it; Feldman-Cousins)");
  }
  return out;
}

}  // namespace zelvor::fit
