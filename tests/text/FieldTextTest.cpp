/*
 * Checks how form-field text is read into float and int32 values and how numbers are written back
 * as text. Two tables pair an input with the expected value, and three helpers run the tables and
 * the formatting checks. The helpers are plain functions so that the last test can repeat the same
 * expectations after switching the process locale.
 */
#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <optional>
#include <string>

#include "text/FieldText.h"

namespace zelvor {
namespace {

struct FloatCase {
  const char* text;
  std::optional<float> value;
};

// Zero depends on spelling: "0", "00" and "0e5" read as 0, while "-0", "+0" and ".0" give no
// value. Overflow gives an infinity, but "1e-999" is refused although "1e-320" reads as 0.
const FloatCase kFloatCases[] = {
    {"", std::nullopt},        {"-0", std::nullopt},       {".0", std::nullopt},
    {"+0", std::nullopt},      {"0", 0.0f},                {"0.0", 0.0f},
    {"00", 0.0f},              {"7,04", std::nullopt},     {"  12.5\t ", 12.5f},
    {".5", 0.5f},              {"5.", 5.0f},               {"1e3", 1000.0f},
    {"1E3", 1000.0f},          {"1d3", 1000.0f},           {"1D3", 1000.0f},
    {"1e", std::nullopt},      {"1e-999", std::nullopt},   {"abc", std::nullopt},
    {"7.04", 7.04f},           {"+7.04", 7.04f},           {"-12", -12.0f},
    {"1.2.3", std::nullopt},   {".", std::nullopt},        {"1e+2", 100.0f},
    {"0x10", std::nullopt},    {"inf", std::nullopt},      {"nan", std::nullopt},
    {"1 2", std::nullopt},     {"\t-0.5", -0.5f},          {"0e5", 0.0f},
    // Only the first 31 characters count: the 32nd, a letter, is never seen.
    {"1234567890123456789012345678901x", 1234567890123456789012345678901.0f},
    {"1e999", INFINITY},       {"-1e999", -INFINITY},      {"1e-320", 0.0f},
};

// Out-of-range integers clamp to the nearest limit, so 2147483648, one past the maximum, reads as
// 2147483647.
const struct IntCase {
  const char* text;
  std::optional<int32_t> value;
} kIntCases[] = {
    {"20", 20},           {"20.0", std::nullopt}, {"-5", -5},       {"007", 7},
    {"99999999999", 2147483647}, {"-99999999999", -2147483647 - 1},
    {"", std::nullopt},   {"-0", std::nullopt},   {"+0", std::nullopt}, {"0", 0},
    {" 12 ", 12},         {"1e3", std::nullopt},  {"+", std::nullopt},  {"- 5", std::nullopt},
    {"abc", std::nullopt}, {"2147483648", 2147483647},
};

void CheckFloatCases() {
  for (const auto& c : kFloatCases) {
    const auto got = ReadFloatField(c.text);
    // ASSERT leaves this helper at the first mismatch, skipping the later rows; the calling test
    // carries on.
    ASSERT_EQ(got.has_value(), c.value.has_value()) << '"' << c.text << '"';
    if (got) {
      EXPECT_EQ(*got, *c.value) << '"' << c.text << '"';
    }
  }
}

void CheckIntCases() {
  for (const auto& c : kIntCases) {
    EXPECT_EQ(ReadIntField(c.text), c.value) << '"' << c.text << '"';
  }
}

void CheckShowCases() {
  EXPECT_EQ(ShowFloatField(*ReadFloatField("7.040")), "7.04");
  EXPECT_EQ(ShowFloatField(0.1f), "0.1");
  EXPECT_EQ(ShowFloatField(1234567.0f), "1.23457e+06");
  EXPECT_EQ(ShowFloatField(12.04f), "12.04");
  EXPECT_EQ(ShowFloatField(100.0f), "100");
  // This text does not read back: the float table refuses "-0".
  EXPECT_EQ(ShowFloatField(-0.0f), "-0");
  EXPECT_EQ(ShowFloatField(1e-5f), "1e-05");
  EXPECT_EQ(ShowFloatField(INFINITY), "inf");
  EXPECT_EQ(ShowFloatField(-INFINITY), "-inf");
  EXPECT_EQ(ShowFloatField(-NAN), "nan");
  // Written as a subtraction because 2147483648 does not fit in an int.
  EXPECT_EQ(ShowIntField(-2147483647 - 1), "-2147483648");
  EXPECT_EQ(FormatFixed(100.0, 1, 6), " 100.0");
  EXPECT_EQ(FormatFixed(7.0399999618530273, 3, 6), " 7.040");
  EXPECT_EQ(FormatFixed(1234567.0, 3), "1234567.000");
  EXPECT_EQ(FormatFixed(-0.25, 4), "-0.2500");
  EXPECT_EQ(FormatFixed(-INFINITY, 3, 6), "  -inf");
  // 1e300 has 301 digits before the point, so a shortened result would fail here.
  EXPECT_EQ(FormatFixed(1e300, 0).size(), 301u);
}

TEST(FieldText, FloatFields) { CheckFloatCases(); }
TEST(FieldText, IntegerFields) { CheckIntCases(); }
TEST(FieldText, ShownForms) { CheckShowCases(); }

// Qt sets the process locale from the environment; a decimal-comma locale
// must change nothing.
TEST(FieldText, SameAnswersUnderADecimalCommaLocale) {
  // Copied because a later setlocale call may overwrite the returned string.
  const std::string saved = std::setlocale(LC_ALL, nullptr);
  if (!std::setlocale(LC_ALL, "ru_RU.UTF-8")) GTEST_SKIP() << "ru_RU.UTF-8 is not installed";
  CheckFloatCases();
  CheckIntCases();
  CheckShowCases();
  std::setlocale(LC_ALL, saved.c_str());
}

}  // namespace
}  // namespace zelvor
