#pragma once
// A fitted value written with the digits its interval supports: the smaller
// distance to an interval end gets two significant digits and the value is
// rounded to the same decimal place, "13.2 (+2.1 −1.9)". Numbers are written
// without the locale. The minus sign is U+2212, as in print.
#include <optional>
#include <string>

#include "fit/Interval.h"

namespace zelvor::fit {

// Decimal places that show two significant digits of `spread` (> 0); at most 12.
int DecimalsFor(double spread);
// `value` rounded to `decimals` places, in the C format.
std::string FixedText(double value, int decimals);
// The shortest text that reads back as `v` ("0" for either zero), for messages.
std::string ShortestText(double v);

// "13.2 (+2.1 −1.9)", or with an end at a bound "1 (−0.12, up to the bound 1)"
// and "0 (+0.05, down to the bound 0)". Without a usable interval, the value
// with the digits of the linearised sigma when there is one ("13.16 (σ 0.23,
// linearised)"), else its shortest text.
// An interval in two pieces (either side of a fold) reads "6.1 (+2.7 −1.5;
// or 19.5 to 23.3)": the value's own piece, then the other.
// `russian`: the window's words for the one-sided ends, "до границы"/"от границы".
// Without `sigmaHolds` the sigma is not shown: the value has four significant
// digits and the text says that the linearisation does not hold.
std::string IntervalText(double value, const std::optional<Interval>& interval,
                         const std::optional<double>& sigma, bool russian = false, bool sigmaHolds = true);

// "W - 0.96*Ef": the combination of a and b the data fix best, the direction
// of least variance of their 2 x 2 covariance (caa, cbb, cab), led by b when
// b weighs over ten times a, so that no coefficient exceeds 10 (three
// significant digits). `minus` is the sign written for a difference.
std::string DeterminedCombination(const std::string& a, const std::string& b, double caa, double cbb, double cab,
                                  const char* minus = "-");

}  // namespace zelvor::fit
