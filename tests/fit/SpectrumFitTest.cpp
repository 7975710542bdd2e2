// The spectrum models fitted to spectra made from their own formulas with
// noise: each gives back its parameter within its interval, and the peak
// and mean energies follow. Then the refusals and the warnings.
#include "fit/SpectrumFit.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "tests/support/SyntheticSpectrum.h"

namespace zelvor::fit {
namespace {

using models::SpectrumModel;
using testing_support::MakeSpectrum;
using testing_support::SyntheticSpectrum;

const SpectrumFitResult& Of(const SpectrumFits& fits, SpectrumModel m) {
  for (const SpectrumFitResult& f : fits.fits)
    if (f.model == m) return f;
  throw std::runtime_error("no fit of that model");
}

TEST(FitSpectrum, GivesBackTheParameterOfEachModel) {
  struct Case {
    SpectrumModel model;
    double parameter;
  };
  const Case cases[] = {
      {SpectrumModel::ChungEverhart, 4.65},  // copper's work function
      {SpectrumModel::Maxwellian, 3.0},
      {SpectrumModel::CstGamma, 2.5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(models::SpectrumModelName(c.model)));
    SyntheticSpectrum s;
    s.model = c.model;
    s.parameter = c.parameter;
    const std::optional<SpectrumFits> fits = FitSpectrum(MakeSpectrum(s), {});
    ASSERT_TRUE(fits);
    ASSERT_EQ(fits->fits.size(), 3u);
    const SpectrumFitResult& f = Of(*fits, c.model);
    ASSERT_EQ(f.engine.interval.size(), 2u);
    const Interval& in = f.engine.interval[1];
    ASSERT_TRUE(in.found);
    EXPECT_LE(in.lo, c.parameter);
    EXPECT_GE(in.hi, c.parameter);
    // The noise is 2 % of the peak over 160 points: the interval is narrow.
    EXPECT_LT(in.hi - in.lo, 0.05 * c.parameter);
    EXPECT_NEAR(f.amplitude, s.amplitude, 0.02 * s.amplitude);
    EXPECT_TRUE(f.engine.converged);
    EXPECT_TRUE(f.warnings.empty()) << SpectrumWarningText(f.warnings.front());
    // The true model wins on AIC over the other two shapes.
    EXPECT_EQ(fits->fits[fits->best].model, c.model);
    EXPECT_DOUBLE_EQ(f.peak, models::SpectrumPeakFactor(c.model) * f.parameter);
    ASSERT_TRUE(f.peakInterval && f.meanInterval);
    EXPECT_DOUBLE_EQ(f.peakInterval->lo, models::SpectrumPeakFactor(c.model) * in.lo);
    EXPECT_DOUBLE_EQ(f.meanInterval->hi, models::SpectrumMeanFactor(c.model) * in.hi);
    // The model's mean over the measured range agrees with the data's.
    ASSERT_TRUE(f.meanInRange && fits->dataMean);
    EXPECT_NEAR(*f.meanInRange, *fits->dataMean, 0.02 * *fits->dataMean);
  }
}

TEST(FitSpectrum, FitsOnlyTheModelsAskedInTheirOrder) {
  SpectrumFitRequest r;
  r.models = {SpectrumModel::CstGamma, SpectrumModel::ChungEverhart};
  const auto fits = FitSpectrum(MakeSpectrum({}), r);
  ASSERT_TRUE(fits);
  ASSERT_EQ(fits->fits.size(), 2u);
  EXPECT_EQ(fits->fits[0].model, SpectrumModel::CstGamma);
  EXPECT_EQ(fits->fits[0].names, (std::vector<std::string>{"amplitude", "T"}));
  EXPECT_EQ(fits->fits[1].names, (std::vector<std::string>{"amplitude", "phi"}));
  EXPECT_EQ(fits->best, 1u);
}

TEST(FitSpectrum, RefusesWhatItCannotFit) {
  const curves::MeasuredSpectrum s = MakeSpectrum({});
  struct Case {
    const char* what;
    SpectrumFitRequest request;
    std::string message;
  };
  SpectrumFitRequest two, empty, inverted;
  two.from = 1.0;
  two.to = 1.25;
  empty.from = 100;
  inverted.from = 5;
  inverted.to = 4;
  const Case cases[] = {
      {"two points", two, "2 points in range, not more than the 2 parameters fitted"},
      {"none", empty, "0 points in range, not more than the 2 parameters fitted"},
      {"inverted", inverted, "empty energy range: from 5 is above to 4"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    try {
      FitSpectrum(s, c.request);
      ADD_FAILURE() << "no refusal";
    } catch (const SpectrumFitError& e) {
      EXPECT_EQ(std::string(e.what()), c.message);
    }
  }
}

TEST(FitSpectrum, WarnsOfAPeakBeyondTheRangeAndOfNegativeIntensities) {
  // Only the tail above 10 eV: the peak at phi/3 = 1.55 eV is extrapolated.
  SyntheticSpectrum s;
  s.noise = 0.002;
  curves::MeasuredSpectrum tail = MakeSpectrum(s);
  tail.intensity.back() = -1;  // a background subtracted
  SpectrumFitRequest r;
  r.models = {SpectrumModel::ChungEverhart};
  r.from = 10;
  const auto fits = FitSpectrum(tail, r);
  ASSERT_TRUE(fits);
  ASSERT_EQ(fits->warnings.size(), 1u);
  EXPECT_EQ(fits->warnings[0].kind, SpectrumWarning::Kind::NegativeIntensity);
  EXPECT_EQ(SpectrumWarningText(fits->warnings[0]),
            "1 point has a negative intensity (a subtracted background?); they are fitted as they are");
  const SpectrumFitResult& f = fits->fits[0];
  bool outside = false;
  for (const SpectrumWarning& w : f.warnings) outside = outside || w.kind == SpectrumWarning::Kind::PeakOutside;
  EXPECT_TRUE(outside);
  EXPECT_NEAR(f.parameter, 4.65, 0.3);
}

TEST(FitSpectrum, ARisingSpectrumPutsPhiOnItsBoundAndSaysSo) {
  // f = E up to 10 eV: no peak to find, phi runs to its upper bound.
  curves::MeasuredSpectrum rising;
  for (int i = 1; i <= 40; ++i) {
    rising.energy.push_back(0.25 * i);
    rising.intensity.push_back(0.25 * i);
  }
  SpectrumFitRequest r;
  r.models = {SpectrumModel::ChungEverhart};
  const auto fits = FitSpectrum(rising, r);
  ASSERT_TRUE(fits);
  const SpectrumFitResult& f = fits->fits[0];
  EXPECT_EQ(f.parameter, kSpectrumParameterHi);
  std::vector<std::string> texts;
  for (const SpectrumWarning& w : f.warnings) texts.push_back(SpectrumWarningText(w));
  EXPECT_EQ(texts, (std::vector<std::string>{
                       "phi = 200 is on a bound of 0.01..200: the data pull it further, and its interval is one-sided",
                       "the fitted peak at 66.667 eV lies outside the points used, 0.25..10 eV: it is extrapolated"}));
}

}  // namespace
}  // namespace zelvor::fit
