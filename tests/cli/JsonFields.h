#pragma once
// Reading single values out of the flat JSON the commands print.
#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <string>

namespace zelvor::testing_support {

// The text after `"key": ` (from `from` on) up to the next ',', '}' or ']'; empty when absent.
inline std::string JsonValue(const std::string& json, const std::string& key, size_t from = 0) {
  const std::string mark = "\"" + key + "\": ";
  const size_t at = json.find(mark, from);
  if (at == std::string::npos) return {};
  const size_t begin = at + mark.size();
  return json.substr(begin, json.find_first_of(",}]", begin) - begin);
}

// A decimal number, all of `text`; NaN and a test failure otherwise.
inline double ParseDouble(const std::string& text) {
  double v = std::nan("");
  const auto r = std::from_chars(text.data(), text.data() + text.size(), v);
  EXPECT_TRUE(r.ec == std::errc() && r.ptr == text.data() + text.size()) << "not a number: '" << text << "'";
  return v;
}

}  // namespace zelvor::testing_support
