// The built-in solids' table and the reader that checks it.
#include <gtest/gtest.h>

#include <string>

#include "models/Solids.h"

namespace zelvor::models {
namespace {

TEST(Solids, BuiltInValuesWithSources) {
  struct Case {
    const char* symbol;
    double fermi;  // 0: no trustworthy value
    double workFunction;
  };
  const Case cases[] = {{"Cu", 7.00, 4.65}, {"Ag", 5.49, 4.26}, {"Au", 5.53, 5.10}, {"Al", 11.7, 4.28},
                        {"Nb", 5.32, 4.30}, {"Ti", 0, 4.33},    {"Fe", 11.1, 4.5},  {"Ni", 0, 5.15},
                        {"Mo", 0, 4.60},    {"W", 0, 4.55}};
  // Together with the lookup of each symbol below, the equal size rules out extra rows in the
  // built-in table.
  ASSERT_EQ(Solids().size(), std::size(cases));
  for (const Case& c : cases) {
    const Solid* s = FindSolid(c.symbol);
    ASSERT_NE(s, nullptr) << c.symbol;
    EXPECT_EQ(s->workFunction, c.workFunction) << c.symbol;
    EXPECT_NE(s->workFunctionSource.find("Michaelson 1977"), std::string::npos);
    // The 0 in this test's table stands for an empty optional; the solid itself must hold no value
    // rather than a zero.
    if (c.fermi == 0) {
      EXPECT_FALSE(s->fermiEnergy) << c.symbol;
    } else {
      EXPECT_EQ(s->fermiEnergy, c.fermi) << c.symbol;
      EXPECT_NE(s->fermiSource.find("Ashcroft & Mermin"), std::string::npos);
    }
  }
  // These compare pointers: symbol and name, in whatever case, must lead to the same entry.
  EXPECT_EQ(FindSolid("copper"), FindSolid("cu"));
  EXPECT_EQ(FindSolid("COPPER"), FindSolid("Cu"));
  EXPECT_EQ(FindSolid("Xx"), nullptr);
  // The list keeps the order of the table, so moving a row changes this text.
  EXPECT_EQ(SolidSymbols(), "Cu, Ag, Au, Al, Nb, Ti, Fe, Ni, Mo, W");
}

TEST(Solids, ReaderRefusesWhatItCannotVouchFor) {
  struct Case {
    const char* text;
    const char* message;
  };
  const Case cases[] = {
      {"Cu\tcopper\t7.00\tA&M\n", "solids table, line 1: expected 6 tab-separated fields, found 4"},
      {"# c\nCu\tcopper\t7,00\tA&M\t4.65\tM\n", "solids table, line 2: the Fermi energy '7,00' is not a positive number"},
      {"Cu\tcopper\t7.00\t-\t4.65\tM\n", "solids table, line 1: the Fermi energy of Cu has no source"},
      {"Cu\tcopper\t-\t-\t4.65\t\n", "solids table, line 1: the work function of Cu has no source"},
      {"Cu\tcopper\t-\t-\t-4\tM\n", "solids table, line 1: the work function '-4' is not a positive number"},
      {"Cu\tcopper\t-\t-\t4\tM\ncu\tkupfer\t-\t-\t4\tM\n", "solids table, line 2: cu is listed twice"},
  };
  for (const Case& c : cases) {
    try {
      ParseSolids(c.text);
      ADD_FAILURE() << c.text;
    } catch (const SolidsError& e) {
      EXPECT_EQ(std::string(e.what()), c.message);
    }
  }
  // Blank and comment lines are skipped, and the last line needs no newline. A dash for the Fermi
  // energy is accepted with a dash as its source.
  const std::vector<Solid> one = ParseSolids("\n# note\nX\tx\t-\t-\t4.5\tsomewhere");
  ASSERT_EQ(one.size(), 1u);
  EXPECT_FALSE(one[0].fermiEnergy);
}

}  // namespace
}  // namespace zelvor::models
