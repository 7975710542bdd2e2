#pragma once
// Numbers as a person reads them, written without the locale: the shortest
// text that reads back to the same value where the bits matter, a fixed
// number of decimals or of significant digits where they do not. Every
// function writes a zero of either sign as "0" (or "0.00"), NaN as "nan"
// and the infinities as "inf" and "-inf".
#include <string>

namespace zelvor::text {

// The shortest text that reads back as v.
std::string Shortest(double v);
std::string Shortest(float v);
// v rounded to `decimals` places (0..17), "12.30".
std::string Fixed(double v, int decimals);
// v with `digits` significant digits (1..17), trailing zeros dropped, in
// plain notation from 1e-4 to 1e6 and scientific outside: "0.0167", "3.6e-06".
std::string Significant(double v, int digits);
// The decimal places that show two significant digits of `spread` (> 0 and
// finite; 0 otherwise), at most 12: 0.034 gives 3, 2.1 gives 1.
int DecimalsFor(double spread);

}  // namespace zelvor::text
