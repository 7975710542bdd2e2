#include "text/NumberText.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace zelvor::text {
namespace {

// NaN and the infinities, one way everywhere; nothing for a finite value.
const char* NonFinite(double v) {
  if (std::isnan(v)) return "nan";
  if (std::isinf(v)) return v > 0 ? "inf" : "-inf";
  return nullptr;
}

// "-0", "-0.00" and "-0e+00" are a zero: written without the sign.
std::string Unsigned(std::string t) {
  if (!t.empty() && t[0] == '-' && t.find_first_of("123456789") == std::string::npos) t.erase(0, 1);
  return t;
}

}  // namespace

std::string Shortest(double v) {
  if (const char* n = NonFinite(v)) return n;
  char buf[32];
  const auto r = std::to_chars(buf, buf + sizeof buf, v == 0 ? 0.0 : v);
  return std::string(buf, r.ptr);
}

std::string Shortest(float v) {
  if (const char* n = NonFinite(v)) return n;
  char buf[32];
  const auto r = std::to_chars(buf, buf + sizeof buf, v == 0 ? 0.0f : v);
  return std::string(buf, r.ptr);
}

std::string Fixed(double v, int decimals) {
  if (const char* n = NonFinite(v)) return n;
  char buf[400];
  const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, std::clamp(decimals, 0, 17));
  return Unsigned(std::string(buf, r.ptr));
}

std::string Significant(double v, int digits) {
  if (const char* n = NonFinite(v)) return n;
  if (v == 0) return "0";
  digits = std::clamp(digits, 1, 17);
  const double a = std::abs(v);
  char buf[64];
  if (a >= 1e-4 && a < 1e6) {
    // Plain notation: as many decimals as the digits need, then trailing zeros off.
    const int exponent = static_cast<int>(std::floor(std::log10(a)));
    const int decimals = digits - 1 - exponent;
    if (decimals < 0) {
      // Past the decimal point: 86396 to three digits is 86400.
      const double unit = std::pow(10.0, -decimals);
      return Fixed(std::round(v / unit) * unit, 0);
    }
    std::string t = Fixed(v, decimals);
    if (t.find('.') != std::string::npos) {
      t.erase(t.find_last_not_of('0') + 1);
      if (t.back() == '.') t.pop_back();
    }
    return t;
  }
  const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific, digits - 1);
  std::string t(buf, r.ptr);
  // "3.60e-06" -> "3.6e-06"
  const size_t e = t.find('e');
  std::string mantissa = t.substr(0, e);
  if (mantissa.find('.') != std::string::npos) {
    mantissa.erase(mantissa.find_last_not_of('0') + 1);
    if (mantissa.back() == '.') mantissa.pop_back();
  }
  return mantissa + t.substr(e);
}

int DecimalsFor(double spread) {
  if (!(spread > 0) || !std::isfinite(spread)) return 0;
  // A spread a rounding below a power of ten counts as that power.
  const int exponent = static_cast<int>(std::floor(std::log10(spread * (1 + 1e-9))));
  return std::clamp(1 - exponent, 0, 12);
}

}  // namespace zelvor::text
