#include <gtest/gtest.h>

#include <string>

#include "text/Cp1251.h"

namespace zelvor {
namespace {

TEST(Cp1251, RussianRoundTrips) {
  const std::string utf8 = "Энергия Ферми (Ef): ё Ё №";
  const std::string cp = Utf8ToCp1251(utf8);
  EXPECT_EQ(cp, "\xDD\xED\xE5\xF0\xE3\xE8\xFF \xD4\xE5\xF0\xEC\xE8 (Ef): \xB8 \xA8 \xB9");
  EXPECT_EQ(Cp1251ToUtf8(cp), utf8);
}

TEST(Cp1251, UnrepresentableAndBrokenInputBecomeQuestionMarks) {
  const struct {
    std::string in, out;
  } cases[] = {
      {"a\xE2\x82\xACz", "a\x88z"},     // the euro sign exists in CP1251
      {"a\xE4\xB8\xADz", "a?z"},        // a CJK character does not
      {"\xF0\x9F\x98\x80", "?"},        // nor an emoji
      {"a\xFFz", "a?z"},                // a stray byte
      {"ab\xD0", "ab?"},                // a cut sequence at the end
      {"\xC2\xA0", "\xA0"},             // the no-break space
  };
  for (const auto& c : cases) EXPECT_EQ(Utf8ToCp1251(c.in), c.out) << c.in;
}

TEST(Cp1251, EveryByteDecodes) {
  std::string all;
  for (int b = 1; b < 256; ++b) all += static_cast<char>(b);
  const std::string back = Utf8ToCp1251(Cp1251ToUtf8(all));
  // 0x98 is unassigned in CP1251 and comes back as '?'.
  std::string expected = all;
  expected[0x98 - 1] = '?';
  EXPECT_EQ(back, expected);
}

TEST(Cp1251, LiteralsAreCached) {
  const std::string& a = Cp1251Literal("б");
  EXPECT_EQ(a, "\xE1");
  EXPECT_EQ(&a, &Cp1251Literal("б"));
}

}  // namespace
}  // namespace zelvor
