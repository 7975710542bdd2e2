/*
 * Reads numbers from field text and writes numbers as text, the same way under any process locale.
 * Both readers limit the input to a fixed length, skip blanks, scan the number by hand and accept
 * it only if nothing but blanks follows. A zero result doubles as the mark of a failed conversion,
 * so it counts only when the number itself starts with the digit 0. The writers format through
 * to_chars, after NaN and the infinities are handled apart.
 */
#include "text/FieldText.h"

#include <charconv>
#include <clocale>
#include <cstdlib>
#include <locale.h>
#include <cmath>
#include <limits>

namespace zelvor {

namespace {

constexpr size_t kFieldChars = 31;

// Created once and kept, since plain strtod would take its decimal point from the process locale.
locale_t CLocale() {
  static const locale_t c = newlocale(LC_ALL_MASK, "C", locale_t{});
  return c;
}

bool IsBlank(char c) { return c == ' ' || c == '\t'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The cut comes before the blanks are skipped, so leading blanks use up part of the 31 characters.
// Whatever lies beyond is dropped unseen and cannot make a field fail.
std::string_view Frame(std::string_view text, size_t& pos) {
  text = text.substr(0, kFieldChars);
  pos = 0;
  while (pos < text.size() && IsBlank(text[pos])) ++pos;
  return text;
}

bool OnlyBlanksFrom(std::string_view text, size_t pos) {
  for (; pos < text.size(); ++pos)
    if (!IsBlank(text[pos])) return false;
  return true;
}

// The special values keep their printf spelling, but NaN loses its sign.
const char* SpecialText(double value) {
  if (std::isnan(value)) return "nan";
  if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
  return nullptr;
}

}  // namespace

std::optional<float> ReadFloatField(std::string_view input) {
  size_t pos = 0;
  const std::string_view text = Frame(input, pos);
  const size_t first = pos;
  // Scan the longest prefix that has the form of a decimal number.
  std::string number;
  size_t p = pos;
  if (p < text.size() && (text[p] == '+' || text[p] == '-')) {
    if (text[p] == '-') number += '-';
    ++p;
  }
  size_t digits = 0;
  bool point = false;
  while (p < text.size()) {
    const char c = text[p];
    if (IsDigit(c)) {
      ++digits;
    } else if (c == '.' && !point) {
      point = true;
    } else {
      break;
    }
    number += c;
    ++p;
  }
  double value = 0.0;
  size_t end = first;  // nothing converted
  if (digits > 0) {
    end = p;
    if (p < text.size() && (text[p] == 'e' || text[p] == 'E' || text[p] == 'd' || text[p] == 'D')) {
      size_t q = p + 1;
      std::string exponent = "e";
      if (q < text.size() && (text[q] == '+' || text[q] == '-')) exponent += text[q++];
      const size_t expDigitsStart = q;
      while (q < text.size() && IsDigit(text[q])) exponent += text[q++];
      // A marker without digits is not consumed: for "1e" `end` stays at the 'e' and the trailing
      // check rejects the field. With digits, "1d3" reaches strtod as "1e3".
      if (q > expDigitsStart) {
        number += exponent;
        end = q;
      }
    }
    // The scan above admits only decimal text, so the C-locale strtod sees
    // nothing it could read differently; it also gives HUGE_VAL on overflow
    // and zero on underflow, as the field rules expect.
    value = strtod_l(number.c_str(), nullptr, CLocale());
  }
  // Turns away empty text and a lone sign, but also "-0", ".0" and "1e-400", which underflows; "0"
  // and "0.0" pass.
  if (value == 0.0 && !(first < text.size() && text[first] == '0')) return std::nullopt;
  if (!OnlyBlanksFrom(text, end)) return std::nullopt;
  return static_cast<float>(value);
}

std::optional<int32_t> ReadIntField(std::string_view input) {
  size_t pos = 0;
  const std::string_view text = Frame(input, pos);
  const size_t first = pos;
  size_t p = pos;
  bool negative = false;
  if (p < text.size() && (text[p] == '+' || text[p] == '-')) negative = text[p++] == '-';
  int64_t magnitude = 0;
  const int64_t limit = negative ? int64_t{1} << 31 : (int64_t{1} << 31) - 1;
  size_t digits = 0;
  while (p < text.size() && IsDigit(text[p])) {
    magnitude = magnitude * 10 + (text[p] - '0');
    // The sum never exceeds limit * 10 + 9, about 2.1e10, which 64 bits hold. 99999999999 becomes
    // 2147483647, and with a minus -2147483648.
    if (magnitude > limit) magnitude = limit;  // saturate, and keep the sum small
    ++digits;
    ++p;
  }
  const size_t end = digits > 0 ? p : first;
  const int64_t value = negative ? -magnitude : magnitude;
  if (value == 0 && !(first < text.size() && text[first] == '0')) return std::nullopt;
  if (!OnlyBlanksFrom(text, end)) return std::nullopt;
  return static_cast<int32_t>(value);
}

std::string ShowFloatField(float value) {
  const double v = value;
  if (const char* s = SpecialText(v)) return s;
  char buf[64];
  // Six significant digits hide the tail that widening exposes: 0.1f is about 0.1000000015 as a
  // double and shows as 0.1.
  const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::general, 6);
  return std::string(buf, r.ptr);
}

std::string ShowIntField(int32_t value) {
  char buf[16];
  const auto r = std::to_chars(buf, buf + sizeof buf, value);
  return std::string(buf, r.ptr);
}

std::string FormatFixed(double value, int precision, int width) {
  std::string text;
  if (const char* s = SpecialText(value)) {
    text = s;
  } else {
    // A double needs at most 309 integer digits; the precision adds the rest.
    std::string buf(static_cast<size_t>(330 + precision), '\0');
    const auto r = std::to_chars(buf.data(), buf.data() + buf.size(), value,
                                 std::chars_format::fixed, precision);
    text.assign(buf.data(), r.ptr);
  }
  // Special values are padded too, and nothing is cut: 3.14159 at precision 2 and width 8 gets
  // four blanks before 3.14, while longer text runs past the width.
  if (static_cast<int>(text.size()) < width)
    text.insert(0, static_cast<size_t>(width) - text.size(), ' ');
  return text;
}

}  // namespace zelvor
