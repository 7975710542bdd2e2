// The spectrum shapes against their closed forms: the peak where the
// derivative vanishes with the amplitude as its height, the mean over all
// energies, and the derivatives the fit is given.
#include "models/Spectrum.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace zelvor::models {
namespace {

TEST(Spectrum, PeaksAtItsFactorWithTheAmplitudeAsHeight) {
  for (SpectrumModel m : kSpectrumModels) {
    SCOPED_TRACE(std::string(SpectrumModelName(m)));
    const double p = 4.65, A = 7.0, peak = SpectrumPeakFactor(m) * p;
    EXPECT_NEAR(SpectrumValue(m, A, p, peak), A, 1e-12 * A);
    EXPECT_LT(SpectrumValue(m, A, p, 0.99 * peak), A);
    EXPECT_LT(SpectrumValue(m, A, p, 1.01 * peak), A);
    EXPECT_EQ(SpectrumValue(m, A, p, 0.0), 0.0);
  }
}

TEST(Spectrum, MeanOverAllEnergiesIsItsFactor) {
  // Chung-Everhart's tail falls as E^-3: its mean needs a far upper end,
  // and even 1e7 phi leaves 2 / (1e7) of it out.
  for (SpectrumModel m : kSpectrumModels) {
    SCOPED_TRACE(std::string(SpectrumModelName(m)));
    const double p = 2.0;
    const std::optional<double> mean = SpectrumMeanOver(m, p, 0.0, 2e7 * p);
    ASSERT_TRUE(mean);
    EXPECT_NEAR(*mean, SpectrumMeanFactor(m) * p, 1e-5 * p);
  }
}

TEST(Spectrum, DerivativesMatchDifferences) {
  const double energies[] = {0.1, 1.0, 4.65, 30.0};
  for (SpectrumModel m : kSpectrumModels) {
    for (double E : energies) {
      SCOPED_TRACE(std::string(SpectrumModelName(m)) + " at " + std::to_string(E));
      const double A = 3.0, p = 4.0, h = 1e-6;
      double dA = 0, dp = 0;
      SpectrumValue(m, A, p, E, &dA, &dp);
      const double numeric = (SpectrumValue(m, A, p + h, E) - SpectrumValue(m, A, p - h, E)) / (2 * h);
      EXPECT_NEAR(dp, numeric, 1e-7 * std::max(1.0, std::fabs(numeric)));
      EXPECT_NEAR(dA, SpectrumValue(m, 1.0, p, E), 1e-15);
    }
  }
}

TEST(Spectrum, NamesReadBack) {
  for (SpectrumModel m : kSpectrumModels) EXPECT_EQ(SpectrumModelFromName(SpectrumModelName(m)), m);
  EXPECT_FALSE(SpectrumModelFromName("gamma"));
}

TEST(SampledMeanEnergy, TrapezoidsOfAStraightLine) {
  // f = E at 0, 1, 2: trapezoids give the area 2 and the moment
  // (0 + 1)/2 + (1 + 4)/2 = 3, so 1.5 (the exact curve's is 4/3).
  const double E[] = {0, 1, 2}, f[] = {0, 1, 2};
  EXPECT_DOUBLE_EQ(*SampledMeanEnergy(E, f), 1.5);
  const double zero[] = {0, 0, 0};
  EXPECT_FALSE(SampledMeanEnergy(E, zero));
}

}  // namespace
}  // namespace zelvor::models
