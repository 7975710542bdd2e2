// The one way numbers are written for a person: each function on the values
// that tell them apart, zeros of either sign and the non-finite among them.
#include "text/NumberText.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace zelvor::text {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

TEST(NumberText, ShortestReadsBackAndWritesZeroAndNonFiniteOneWay) {
  const struct {
    double v;
    const char* text;
  } cases[] = {{0.1, "0.1"}, {-0.0, "0"}, {0.0, "0"}, {1e-300, "1e-300"}, {kNaN, "nan"}, {-kNaN, "nan"},
               {kInf, "inf"}, {-kInf, "-inf"}, {11.649999618530273, "11.649999618530273"}};
  for (const auto& c : cases) EXPECT_EQ(Shortest(c.v), c.text) << c.text;
  EXPECT_EQ(Shortest(11.65f), "11.65");
  EXPECT_EQ(Shortest(-0.0f), "0");
  EXPECT_EQ(Shortest(std::nanf("")), "nan");
}

TEST(NumberText, FixedAndSignificantRoundAsWritten) {
  const struct {
    double v;
    int n;
    const char* fixed;
    const char* significant;
  } cases[] = {
      {0.0167166, 4, "0.0167", "0.01672"},
      {-0.00004, 2, "0.00", "-4e-05"},  // a negative that rounds to zero is zero
      {86396.0, 3, "86396.000", "86400"},
      {3.6e-6, 2, "0.00", "3.6e-06"},
      {1.0, 3, "1.000", "1"},
      {442.25, 3, "442.250", "442"},
      {kNaN, 2, "nan", "nan"},
      {-kInf, 2, "-inf", "-inf"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fixed);
    EXPECT_EQ(Fixed(c.v, c.n == 4 ? 4 : c.n == 2 ? 2 : 3), c.fixed);
    EXPECT_EQ(Significant(c.v, c.n), c.significant);
  }
  EXPECT_EQ(Fixed(-0.0, 1), "0.0");
}

TEST(NumberText, DecimalsShowTwoDigitsOfASpread) {
  const struct {
    double spread;
    int decimals;
  } cases[] = {{0.034, 3}, {2.1, 1}, {0.1, 2}, {0.09999999999, 2}, {25, 0}, {1e-20, 12}, {0, 0}, {-1, 0}, {kNaN, 0}};
  for (const auto& c : cases) EXPECT_EQ(DecimalsFor(c.spread), c.decimals) << c.spread;
}

}  // namespace
}  // namespace zelvor::text
