// The free list and bound texts the command line hands to the fit.
#include <gtest/gtest.h>

#include <charconv>
#include <string>
#include <vector>

#include "fit/Fit.h"

namespace zelvor::fit {
namespace {

// The list comes back as written, so "Eo,W" puts Eo first. Fit sorts its own report differently:
// given phase then W, it lists W first.
TEST(ParseFreeList, TakesNamesInTheGivenOrder) {
  EXPECT_EQ(ParseFreeList("W,Ef,phase,Eo"),
            (std::vector<Param>{Param::W, Param::Ef, Param::phase, Param::Eo}));
  EXPECT_EQ(ParseFreeList("Eo,W"), (std::vector<Param>{Param::Eo, Param::W}));
  EXPECT_EQ(ParseFreeList("phase"), (std::vector<Param>{Param::phase}));
}

// Names are matched to the letter: case counts, spaces stay part of the name, and an empty piece,
// as after the comma in "W,", is a name of length zero and is refused.
TEST(ParseFreeList, RefusesUnknownEmptyAndRepeatedNames) {
  const struct {
    const char* text;
    const char* message;
  } cases[] = {
      {"", "unknown parameter \"\""},
      {"W,,Ef", "unknown parameter \"\""},
      {"W,", "unknown parameter \"\""},
      {"w", "unknown parameter \"w\""},
      {"W, Ef", "unknown parameter \" Ef\""},
      {"W,Ef,phi", "unknown parameter \"phi\" in the free list \"W,Ef,phi\""},
      {"W,Eo,W", "parameter W is named twice"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    try {
      ParseFreeList(c.text);
      // ADD_FAILURE doesn't leave the test, so a text that is wrongly accepted still lets the
      // remaining rows run.
      ADD_FAILURE() << "accepted";
    } catch (const FitError& e) {
      EXPECT_TRUE(e.usage());
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
    }
  }
}

// The ends are compared exactly, which works because values such as 0.5, 179.5 and 0.25 have exact
// doubles. A leading plus must be read too, though std::from_chars alone refuses one.
TEST(ParseBound, ReadsNameAndEndsWithoutTheLocale) {
  const struct {
    const char* text;
    Param param;
    double lo, hi;
  } cases[] = {
      {"W=8:30", Param::W, 8, 30},
      {"phase=0.5:179.5", Param::phase, 0.5, 179.5},
      {"Eo=+5:1e3", Param::Eo, 5, 1000},
      {"Ef=-1:.25", Param::Ef, -1, 0.25},  // the fit, not the parser, checks the domain
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const BoundSpec b = ParseBound(c.text);
    EXPECT_EQ(b.param, c.param);
    EXPECT_EQ(b.bounds.lo, c.lo);
    EXPECT_EQ(b.bounds.hi, c.hi);
  }
}

// The message tells which check refused the text. "=1:2" has the right form and fails on its empty
// name, 1e999 overflows a double and counts as not finite, and equal ends are refused like
// reversed ones.
TEST(ParseBound, RefusesMalformedTexts) {
  const struct {
    const char* text;
    const char* message;
  } cases[] = {
      {"W8:30", "not of the form NAME=LO:HI"},
      {"W=8", "not of the form NAME=LO:HI"},
      {"X=1:2", "unknown parameter \"X\""},
      {"=1:2", "unknown parameter \"\""},
      {"W=a:3", "finite decimal numbers"},
      {"W=:3", "finite decimal numbers"},
      {"W=8,5:30", "finite decimal numbers"},  // no decimal comma, whatever the locale
      {"W=8:30x", "finite decimal numbers"},
      {"W=8:inf", "finite decimal numbers"},
      {"W=8:1e999", "finite decimal numbers"},
      {"W=30:8", "the low end must be below the high end"},
      {"W=8:8", "the low end must be below the high end"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    try {
      ParseBound(c.text);
      ADD_FAILURE() << "accepted";
    } catch (const FitError& e) {
      EXPECT_TRUE(e.usage());
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
    }
  }
}

// The defaults must lie strictly inside, since Fit refuses a start outside its bounds, and the
// phase must end below 180, where the model's range ends.
TEST(DefaultBounds, HoldTheFormDefaultsAndKeepTheModelFinite) {
  const EmissionParams p;
  for (Param q : kAllParams) {
    SCOPED_TRACE(std::string(ParamName(q)));
    const Bounds b = DefaultBounds(q);
    EXPECT_GT(b.lo, 0);
    EXPECT_LT(b.lo, GetParam(p, q));
    EXPECT_GT(b.hi, GetParam(p, q));
    EXPECT_EQ(ParamFromName(ParamName(q)), q);
  }
  EXPECT_LT(DefaultBounds(Param::phase).hi, 180);
}

TEST(DefaultBounds, AreTheOnesTheHelpTextStates) {
  for (Param q : kAllParams) {
    const Bounds b = DefaultBounds(q);
    char buf[64];
    // This to_chars overload writes the shortest text that reads back to the same double, at most
    // 24 characters, so two numbers and the colon fit in 64 bytes. It adds no terminating null,
    // hence the string built from buf to end.
    char* end = std::to_chars(buf, buf + sizeof buf, b.lo).ptr;
    *end++ = ':';
    end = std::to_chars(end, buf + sizeof buf, b.hi).ptr;
    const std::string stated = std::string(ParamName(q)) + " " + std::string(buf, end);
    EXPECT_NE(kBoundsHelp.find(stated), std::string_view::npos) << stated;
  }
}

}  // namespace
}  // namespace zelvor::fit
