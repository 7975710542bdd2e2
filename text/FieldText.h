#pragma once
// Text conversions of the form's number fields, shared by the form and the
// batch command. They never consult the process locale.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace zelvor {

inline constexpr std::string_view kFloatFieldMessage = "Please enter a number.";
inline constexpr std::string_view kIntFieldMessage = "Please enter an integer.";

// Reads at most the first 31 characters: blanks and tabs, a decimal number
// (sign, digits with one optional point, exponent e/E/d/D), blanks and tabs.
// Fails on trailing text, or when the value is zero and the first character
// after the blanks is not the digit 0. The value is rounded to float.
std::optional<float> ReadFloatField(std::string_view text);

// The same frame around an optional sign and decimal digits; values beyond
// 32 bits saturate to the nearest limit.
std::optional<int32_t> ReadIntField(std::string_view text);

// "%.6g" of the value widened to double.
std::string ShowFloatField(float value);

// "%d".
std::string ShowIntField(int32_t value);

// printf-style "%.*f" and "%*.*f" without locale: `width` pads with leading
// blanks. Infinite and NaN values read "inf", "-inf", "nan".
std::string FormatFixed(double value, int precision, int width = 0);

}  // namespace zelvor
