// The spectrum reader: the curve reader's layouts, with messages that name
// the intensity, and a spectrum with nothing above zero refused.
#include "curves/Spectrum.h"

#include <gtest/gtest.h>

#include <string>

namespace zelvor::curves {
namespace {

TEST(ParseSpectrum, ReadsAsTheCurveReaderDoes) {
  const MeasuredSpectrum s = ParseSpectrum("# counts of a run\nE;counts;err\n2;30;5\n1;10;3\n", "s.csv", {1, {}, 2});
  EXPECT_EQ(s.energy, (std::vector<double>{1, 2}));
  EXPECT_EQ(s.intensity, (std::vector<double>{10, 30}));
  EXPECT_EQ(s.sigma, (std::vector<double>{3, 5}));
  EXPECT_EQ(s.line, (std::vector<int>{4, 3}));
  // A subtracted background may leave a point below zero.
  EXPECT_EQ(ParseSpectrum("1 5\n2 -0.5\n", "s").intensity, (std::vector<double>{5, -0.5}));
}

TEST(ParseSpectrum, RefusesNamingTheIntensity) {
  struct Case {
    const char* text;
    const char* message;
  };
  const Case cases[] = {
      {"1,2\n2,x\n", "s.csv:2: intensity 'x' is not a number"},
      {"1\n2\n", "s.csv:2: expected an energy and at least one intensity, found 1 column"},
      {"1,0\n2,0\n3,-1\n", "s.csv: no positive intensity"},
      {"-1,3\n", "s.csv:1: energy '-1' is negative"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    try {
      ParseSpectrum(c.text, "s.csv");
      ADD_FAILURE() << "no refusal";
    } catch (const CurveError& e) {
      EXPECT_EQ(std::string(e.what()), c.message);
    }
  }
  try {
    ParseSpectrum("1,2\n", "s.csv", {3, {}, {}});
    ADD_FAILURE() << "no refusal";
  } catch (const CurveError& e) {
    EXPECT_EQ(std::string(e.what()), "s.csv:1: column 3 asked, the file has 1 intensity column");
  }
}

}  // namespace
}  // namespace zelvor::curves
