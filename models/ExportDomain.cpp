/*
 * Finds where a yield curve cannot be exported and puts that into words, in English or Russian.
 * YieldDomainCheck is fed one energy at a time, in ascending order, and sorts them into runs of
 * failing energies and stretches of good ones, remembering the longest good stretch. Fault then
 * gives the summary that DomainText turns into a sentence. Separately, ExtrapolationBeyond
 * compares a grid with the range a curve was fitted on, and BeyondText words the result.
 */
#include "models/ExportDomain.h"

#include <charconv>
#include <cmath>

#include "text/NumberText.h"

namespace zelvor::models {
namespace {

// Energies as the grid gives them, never in exponent form: "200000", "0.25".
std::string Energy(double v) {
  // Fixed notation can need 309 digits before the point, or over 320 characters for a tiny value,
  // hence the large buffer.
  char buf[400];
  return std::string(buf, std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed).ptr);
}


std::string Range(double from, double to, const char* dash, const char* unit) {
  return from == to ? Energy(from) + " " + unit : Energy(from) + dash + Energy(to) + " " + unit;
}

// Sentence pieces for one language. The tables below fill them by position, so a field added or
// moved here must change in both, and the spaces inside the pieces are the only ones at those
// joints.
struct Words {
  const char* opening;
  const char* dash;
  const char* unit;
  const char* undefined;
  const char* notFinite;
  const char* negative;
  const char* downTo;
  const char* alsoOne;
  const char* alsoMore;
  const char* moreRun;
  const char* moreRuns;
  const char* instead;
  const char* none;
};

constexpr Words kEnglish = {"the yield is not finite and non-negative at ",
                            " to ",
                            "eV",
                            "the theory is undefined at Ep = 0",
                            "not a number",
                            "negative",
                            ", down to ",
                            " and ",
                            " and ",
                            " more range",
                            " more ranges",
                            " can be exported instead",
                            "; no energy of the grid has such a yield"};
constexpr Words kRussian = {"выход не конечен или отрицателен при ",
                            "–",
                            "эВ",
                            "теория не определена при Ep = 0",
                            "не число",
                            "отрицателен",
                            ", до ",
                            " и ",
                            " и ещё в ",
                            " диапазоне",
                            " диапазонах",
                            " можно экспортировать вместо этого",
                            "; ни при одной энергии сетки выход не годится"};

std::string DomainText(const YieldDomainFault& f, const Words& w) {
  std::string out = w.opening;
  for (size_t k = 0; k < f.runs.size(); ++k) {
    const YieldFaultRun& r = f.runs[k];
    // "and" goes before the last run only when every run is named. With 3 of 5 named, commas join
    // the three and the "and" is left for the count that follows.
    if (k > 0) out += k + 1 == f.runs.size() && f.runCount == f.runs.size() ? w.alsoOne : ", ";
    out += Range(r.from, r.to, w.dash, w.unit) + " (";
    std::string why;
    // One run can fail for several reasons, for example some values infinite and others negative;
    // they are joined with "; " inside one pair of brackets.
    const auto add = [&why](const std::string& part) { why += (why.empty() ? "" : "; ") + part; };
    if (r.undefined) add(w.undefined);
    if (r.notFinite) add(w.notFinite);
    if (r.negative) add(std::string(w.negative) + w.downTo + text::Significant(r.lowest, 3));
    out += why + ")";
  }
  if (f.runCount > f.runs.size()) {
    const size_t more = f.runCount - f.runs.size();
    out += w.alsoMore + std::to_string(more) + (more % 10 == 1 && more % 100 != 11 ? w.moreRun : w.moreRuns);
  }
  if (f.usable) {
    out += "; " + Range(f.usable->first, f.usable->second, w.dash, w.unit) + w.instead;
  } else {
    out += w.none;
  }
  return out;
}

// The slash appears only when both ends are passed, as in "extrapolated below 50 eV / above 1000
// eV".
std::string BeyondText(const BeyondFittedRange& e, const char* opening, const char* below, const char* above,
                       const char* unit, const char* closing) {
  std::string out = opening;
  if (e.below) out += std::string(below) + Energy(*e.below) + " " + unit;
  if (e.below && e.above) out += " / ";
  if (e.above) out += std::string(above) + Energy(*e.above) + " " + unit;
  return out + closing;
}

}  // namespace

// `y` holds the m values belonging to one energy, and a single bad one fails that energy. At most
// one of inFault_ and inGood_ is set after a call, and runs are built from neighbouring calls, so
// energies out of order would give meaningless ranges.
void YieldDomainCheck::Take(double E, const double* y, size_t m) {
  bool undefined = theory_ && !(E > 0), notFinite = false, negative = false;
  double lowest = 0;
  for (size_t k = 0; k < m; ++k) {
    if (!std::isfinite(y[k])) {
      notFinite = true;
    } else if (y[k] < 0) {
      negative = true;
      lowest = std::min(lowest, y[k]);
    }
  }
  const bool bad = undefined || notFinite || negative;
  if (bad) {
    // Ep = 0, where the theory has no value, is named apart from the values that fail.
    if (inFault_ && undefined != run_.undefined) {
      // The run was counted when it opened, so closing it leaves runCount alone; the next block
      // opens a new one at this energy. If the theory also fails at 1 and 2 eV, a grid of 0, 1, 2
      // gives two runs: 0, and 1 to 2.
      if (fault_.runs.size() < YieldDomainFault::kRunsNamed) fault_.runs.push_back(run_);
      inFault_ = false;
    }
    if (!inFault_) {
      inFault_ = true;
      run_ = YieldFaultRun{E, E};
      // Counted even when the list of named runs is full, so the text can say how many more there
      // are.
      ++fault_.runCount;
    }
    if (inGood_) {
      inGood_ = false;
      // Length is measured in eV, not points, and must be strictly greater, so the earlier of two
      // equal stretches is kept. The stretch ends at last_, the energy before this one.
      if (last_ - goodFrom_ > bestLength_) {
        bestLength_ = last_ - goodFrom_;
        fault_.usable = std::pair{goodFrom_, last_};
      }
    }
    run_.to = E;
    run_.undefined = run_.undefined || undefined;
    // At Ep = 0 the theory's value is no figure of its own.
    run_.notFinite = run_.notFinite || (notFinite && !undefined);
    if (negative && !undefined) {
      // The first negative value sets the figure, later ones can only lower it: -0.02, -0.05,
      // -0.01 leaves -0.05.
      run_.lowest = run_.negative ? std::min(run_.lowest, lowest) : lowest;
      run_.negative = true;
    }
  } else {
    if (inFault_) {
      inFault_ = false;
      if (fault_.runs.size() < YieldDomainFault::kRunsNamed) fault_.runs.push_back(run_);
    }
    if (!inGood_) {
      inGood_ = true;
      goodFrom_ = E;
    }
  }
  // Updated last, because the code above needs the previous energy as the end of a good stretch.
  last_ = E;
}

// Whatever is still open at the last energy is closed in a copy, so the check itself is unchanged
// and can take more energies. An open run is already in runCount.
YieldDomainFault YieldDomainCheck::Fault() const {
  YieldDomainFault f = fault_;
  if (inFault_ && f.runs.size() < YieldDomainFault::kRunsNamed) f.runs.push_back(run_);
  if (inGood_ && last_ - goodFrom_ > bestLength_) f.usable = std::pair{goodFrom_, last_};
  return f;
}

std::string YieldDomainText(const YieldDomainFault& fault) { return DomainText(fault, kEnglish); }
std::string YieldDomainTextRu(const YieldDomainFault& fault) { return DomainText(fault, kRussian); }

// Reports the fitted ends that the grid passes, not the grid's own: a fit on 50 to 1000 with a
// grid from 0 to 2000 gives below = 50 and above = 1000. A grid that just touches an end is within
// the range.
std::optional<BeyondFittedRange> ExtrapolationBeyond(double gridFrom, double gridTo, double fittedFrom,
                                                     double fittedTo) {
  BeyondFittedRange e;
  if (gridFrom < fittedFrom) e.below = fittedFrom;
  if (gridTo > fittedTo) e.above = fittedTo;
  if (!e.below && !e.above) return std::nullopt;
  return e;
}

std::string ExtrapolationText(const BeyondFittedRange& e) {
  return BeyondText(e, "extrapolated ", "below ", "above ", "eV",
                    ", beyond the range it was fitted on: there the curve is no prediction");
}

std::string ExtrapolationTextRu(const BeyondFittedRange& e) {
  return BeyondText(e, "экстраполировано ", "ниже ", "выше ", "эВ",
                    ", за пределы диапазона подгонки: там кривая не предсказание");
}

}  // namespace zelvor::models
