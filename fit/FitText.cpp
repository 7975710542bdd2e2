#include "fit/FitText.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "text/NumberText.h"

namespace zelvor::fit {
namespace {

constexpr const char* kMinus = "\xE2\x88\x92";  // U+2212

// The decimals of a value whose interval reaches `up` above and `down`
// below it: those of the nearer end, or of the other when one is 0.
int ExtentDecimals(double up, double down) {
  double spread = std::min(up > 0 ? up : INFINITY, down > 0 ? down : INFINITY);
  if (!std::isfinite(spread)) spread = std::max(up, down);
  return DecimalsFor(spread);
}

}  // namespace

std::string ShortestText(double v) { return text::Shortest(v); }

int DecimalsFor(double spread) { return text::DecimalsFor(spread); }

std::string FixedText(double value, int decimals) { return text::Fixed(value, decimals); }

std::string DeterminedCombination(const std::string& a, const std::string& b, double caa, double cbb, double cab,
                                  const char* minus) {
  const double lmin = 0.5 * (caa + cbb) - std::sqrt(0.25 * (caa - cbb) * (caa - cbb) + cab * cab);
  // (caa - l) u + cab w = 0 with u = 1.
  double w = cab != 0 ? (lmin - caa) / cab : 0.0;
  // Past a tenfold weight the heavier parameter leads: parameters of very
  // different scales would otherwise read as "W + 86396*eta" when the data
  // fix eta nearly alone.
  const bool swap = std::abs(w) > 10.0;
  if (swap) w = 1.0 / w;
  const std::string& lead = swap ? b : a;
  const std::string& other = swap ? a : b;
  const std::string sign = w < 0 ? std::string(" ") + minus + " " : " + ";
  const double k = std::abs(w);
  std::string coef;
  if (std::abs(k - 1.0) >= 5e-3) coef = text::Significant(k, 3) + "*";
  return lead + sign + coef + other;
}

std::string IntervalText(double value, const std::optional<Interval>& in, const std::optional<double>& sigma,
                         bool russian, bool sigmaHolds) {
  // Two pieces: the value's own with its extents, then the other's ends at
  // the same decimals, "6.1 (+2.7 −1.5; or 19.5 to 23.3)".
  if (in && in->found && in->pieces.size() == 2) {
    const auto& [a, b] = in->pieces[0];
    const auto& [c, d] = in->pieces[1];
    const bool first = value <= b;
    Interval own = *in;
    own.pieces.clear();
    own.lo = first ? a : c;
    own.hi = first ? b : d;
    own.loAtBound = first && in->loAtBound;
    own.hiAtBound = !first && in->hiAtBound;
    std::string out = IntervalText(value, own, sigma, russian, sigmaHolds);
    if (out.empty() || out.back() != ')') return out;
    const double lo = first ? c : a, hi = first ? d : b;
    const bool loBound = !first && in->loAtBound, hiBound = first && in->hiAtBound;
    // The digits of the value's own text.
    const int dec = ExtentDecimals(own.hi - value, value - own.lo);
    const std::string from = loBound ? (russian ? "от границы " : "the bound ") + ShortestText(lo)
                                     : (russian ? "от " : "") + FixedText(lo, dec);
    const std::string to = hiBound ? (russian ? "до границы " : "the bound ") + ShortestText(hi)
                                   : (russian ? "до " : "") + FixedText(hi, dec);
    out.pop_back();
    return out + (russian ? "; или " : "; or ") + from + (russian ? " " : " to ") + to + ")";
  }
  // An interval that leaves its value out has no signed extents to show.
  if (in && in->found && in->hi - value >= 0 && value - in->lo >= 0 && in->hi > in->lo) {
    const double up = in->hi - value, down = value - in->lo;
    if (std::max(up, down) > 0) {
      const int d = ExtentDecimals(up, down);
      std::string out = FixedText(value, d) + " (";
      const std::string plus = "+" + FixedText(up, d);
      const std::string minus = kMinus + FixedText(down, d);
      if (in->hiAtBound && in->loAtBound) return out + (russian ? "любое значение в границах)" : "any value within the bounds)");
      if (in->hiAtBound) return out + minus + (russian ? ", до границы " : ", up to the bound ") + ShortestText(in->hi) + ")";
      if (in->loAtBound) return out + plus + (russian ? ", от границы " : ", down to the bound ") + ShortestText(in->lo) + ")";
      return out + plus + " " + minus + ")";
    }
  }
  if (sigma && *sigma > 0 && !sigmaHolds) {
    return text::Significant(value, 4) +
           (russian ? " (линеаризованная оценка здесь неприменима)" : " (the linearisation does not hold)");
  }
  if (sigma && *sigma > 0) {
    const int d = DecimalsFor(*sigma);
    return FixedText(value, d) + " (\xCF\x83 " + FixedText(*sigma, d) + (russian ? ", линеаризованная)" : ", linearised)");
  }
  return ShortestText(value);
}

}  // namespace zelvor::fit
