// x^0.5 and x^1.5 with the bits of glibc's pow, from sqrt and FMA.
//
// Built with FMA enabled; called only when the CPU has it (model/KivePow.cpp).
// Everything here has internal linkage or is a plain function of our own,
// and only compiler builtins are used: an inline function of a library
// header emitted here could be picked by the linker for code that runs on
// any CPU.
//
// Why the bits are pow's. glibc's pow (sysdeps/ieee754/dbl-64/e_pow.c, the
// Arm optimized-routines algorithm, in glibc since 2.28) is documented
// there with "Worst-case error: 0.54 ULP" in round-to-nearest, the only
// rounding mode this program uses. Let t be the true value of x^0.5 or
// x^1.5 and a the double nearest to it. If t lies within 0.46 ULP of a,
// that is more than 0.04 ULP from the midpoint between a and a neighbour,
// then every other double is more than 1 - 0.46 = 0.54 ULP from t, so a
// result within 0.54 ULP can only be a: pow returns a, and so do we. In
// every other case we call pow itself. Where a is a power of two the ULP
// below it is half the one above, so those cases call pow too.
//
// The true value to spare. s = sqrt(x) is correctly rounded, and
// r = fma(-s, s, x) = x - s^2 exactly; then sqrt(x) - s = r / (s + sqrt(x))
// with s + sqrt(x) = 2s to a relative 2^-53, so |sqrt(x) - s| < 0.46 ULP(s)
// follows from |r| < 0.46 ULP(s) * 2s with the bound reduced by 2^-40 ULP.
// For x^1.5 = x * sqrt(x) = x*s + x*(sqrt(x) - s): p = x*s and
// pe = fma(x, s, -p) = x*s - p exactly, and x*(sqrt(x) - s) = r*s/2 to a
// relative 2^-51 (x/s^2 differs from 1 by as little), so with
// d = pe + (r*s)*0.5 and a = p + d, the true value minus a is (p - a) + d
// (p - a exact) to a few 2^-50 ULP. The test against 0.46 ULP keeps
// 2^-40 ULP for these errors of the estimate. There is no division.
//
// Cubes of a double y, the same way: p = y*y and pe = fma(y, y, -p) give
// y^2 = p + pe exactly; q = p*y and qe = fma(p, y, -q) give
// y^3 = q + qe + pe*y, where pe*y is rounded once, to far below 2^-50 ULP;
// a and the test follow as for x^1.5. (Squares need no route: compilers
// turn pow(y, 2) into y*y, in the literal code too.)
//
// The range. Only 2^-500 < x < 2^500 and x != 1 take this route for the
// half powers (2^-300 < |y| < 2^300 for cubes), so that every value and residual stays a normal double; 0,
// subnormals, infinities, NaN, negative x, x = 1 and the far ranges go to
// pow.
#include <math.h>

#include <cstddef>
#include <cstdint>

#include "model/KivePow.h"

namespace zelvor::detail {

namespace {

constexpr double kNear = 0.46 - 0x1p-40;  // ULP from the nearest double
constexpr uint64_t kExponent = 0x7FF0000000000000u;
constexpr uint64_t kMantissa = 0x000FFFFFFFFFFFFFu;

inline uint64_t Bits(double v) { return __builtin_bit_cast(uint64_t, v); }

// The ULP of a positive normal double above 2^-970 (an exact power of two).
inline double Ulp(double v) {
  return __builtin_bit_cast(double, (Bits(v) & kExponent) - (uint64_t{52} << 52));
}

// Whether |e| is clearly less than 0.46 ULP of v times `scale`, and v is no
// power of two.
inline bool Near(double e, double scale, double v) {
  return __builtin_fabs(e) < (kNear * scale) * Ulp(v) && (Bits(v) & kMantissa) != 0;
}

inline bool InRange(double x) { return x > 0x1p-500 && x < 0x1p500 && x != 1.0; }

}  // namespace

double Pow15Fma(double x) {
  if (!InRange(x)) return ::pow(x, 1.5);
  const double s = __builtin_sqrt(x);
  const double r = __builtin_fma(-s, s, x);
  const double p = x * s;
  const double pe = __builtin_fma(x, s, -p);
  const double d = pe + (r * s) * 0.5;
  const double a = p + d;
  return Near((p - a) + d, 1.0, a) ? a : ::pow(x, 1.5);
}

double PowCubeFma(double y) {
  const double m = __builtin_fabs(y);
  if (!(m > 0x1p-300 && m < 0x1p300)) return ::pow(y, 3.0);
  const double p = y * y;
  const double pe = __builtin_fma(y, y, -p);
  const double q = p * y;
  const double qe = __builtin_fma(p, y, -q);
  const double d = qe + pe * y;
  const double a = q + d;
  return Near((q - a) + d, 1.0, a) ? a : ::pow(y, 3.0);
}

void PowHalvesFma(const double* E, double Ep, size_t count, double* p05, double* p15) {
  for (size_t k = 0; k < count; ++k) {
    const double x = E[k] * Ep;
    if (!InRange(x)) {
      p05[k] = ::pow(x, 0.5);
      p15[k] = ::pow(x, 1.5);
      continue;
    }
    const double s = __builtin_sqrt(x);
    const double r = __builtin_fma(-s, s, x);
    p05[k] = Near(r, s + s, s) ? s : ::pow(x, 0.5);
    const double p = x * s;
    const double pe = __builtin_fma(x, s, -p);
    const double d = pe + (r * s) * 0.5;
    const double a = p + d;
    p15[k] = Near((p - a) + d, 1.0, a) ? a : ::pow(x, 1.5);
  }
}

}  // namespace zelvor::detail
