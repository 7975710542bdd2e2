// The spectrum models fitted to spectra made from their own formulas with
// noise: each gives back its parameter within its interval, and the peak
// and mean energies follow. Then the refusals, the warnings and their words.
#include "fit/SpectrumFit.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "fit/Warning.h"
#include "tests/support/SyntheticSpectrum.h"

namespace zelvor::fit {
namespace {

using models::SpectrumModel;
using testing_support::MakeSpectrum;
using testing_support::SyntheticSpectrum;

// Looks a fit up by model, so callers needn't know its place in the list. The reference points
// into the caller's SpectrumFits, which has to outlive it. A missing model throws, which fails the
// test instead of handing back a fit of another model.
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
    // The empty request asks for no model by name and gets all three, so the AIC comparison below
    // has rivals to beat.
    ASSERT_EQ(fits->fits.size(), 3u);
    const SpectrumFitResult& f = Of(*fits, c.model);
    // Intervals run in the order of the parameters, amplitude first and the model's own parameter
    // second. The size is asserted because index 1 is read next.
    ASSERT_EQ(f.engine.interval.size(), 2u);
    const Interval& in = f.engine.interval[1];
    ASSERT_TRUE(in.found);
    EXPECT_LE(in.lo, c.parameter);
    EXPECT_GE(in.hi, c.parameter);
    // The noise is 2 % of the peak over 160 points: the interval is narrow.
    EXPECT_LT(in.hi - in.lo, 0.05 * c.parameter);
    // For phi = 4.65 the width allowed above is 0.2325 eV; the amplitude is held to 2 % of the
    // value that made the spectrum.
    EXPECT_NEAR(f.amplitude, s.amplitude, 0.02 * s.amplitude);
    EXPECT_TRUE(f.engine.converged);
    // The streamed text is evaluated only when the check fails, so front() is never called on an
    // empty list.
    EXPECT_TRUE(f.warnings.empty()) << English(f.warnings.front());
    // The true model wins on AIC over the other two shapes.
    EXPECT_EQ(fits->fits[fits->best].model, c.model);
    // Peak and mean are fixed multiples of the parameter. For Chung-Everhart the peak is phi/3, so
    // 4.65 gives 1.55 eV.
    EXPECT_DOUBLE_EQ(f.peak, models::SpectrumPeakFactor(c.model) * f.parameter);
    ASSERT_TRUE(f.peakInterval && f.meanInterval);
    // The intervals scale by the same factors as the values, so a lower end stays a lower end. One
    // end of each is checked.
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
  // The extra parentheses keep the comma inside the braces from splitting the macro's arguments.
  EXPECT_EQ(fits->fits[0].names, (std::vector<std::string>{"amplitude", "T"}));
  EXPECT_EQ(fits->fits[1].names, (std::vector<std::string>{"amplitude", "phi"}));
  // best is an index into fits, not a model's number: the default spectrum is a Chung-Everhart
  // one, and that model was asked second.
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
  // This range holds two points, as many as the parameters, which would leave nothing over to
  // judge the fit by. The count has to exceed 2.
  two.from = 1.0;
  two.to = 1.25;
  // Only the lower end is set, beyond the last point, so the range is valid but holds nothing.
  empty.from = 100;
  // An inverted range also holds no points, yet it must be refused with its own message, so the
  // ends are compared before the points are counted.
  inverted.from = 5;
  inverted.to = 4;
  const Case cases[] = {
      {"two points", two, "2 points in range, not more than the 2 parameters fitted"},
      {"none", empty, "0 points in range, not more than the 2 parameters fitted"},
      {"inverted", inverted, "empty energy range: from 5 is above to 4"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Caught by hand because the message is compared too. A missing refusal is a non-fatal
    // failure, so the remaining cases still run.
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
  // The noise is kept low because the tail alone has to fix phi to within 0.3 eV, without the peak
  // to guide it.
  s.noise = 0.002;
  curves::MeasuredSpectrum tail = MakeSpectrum(s);
  tail.intensity.back() = -1;  // a background subtracted
  SpectrumFitRequest r;
  r.models = {SpectrumModel::ChungEverhart};
  r.from = 10;
  const auto fits = FitSpectrum(tail, r);
  ASSERT_TRUE(fits);
  // A negative intensity belongs to the data and is reported once for the whole run; the peak's
  // place depends on the model, so that warning sits with the model's fit.
  ASSERT_EQ(fits->warnings.size(), 1u);
  EXPECT_EQ(fits->warnings[0].kind, WarningKind::NegativeIntensity);
  EXPECT_EQ(English(fits->warnings[0]),
            "1 point has a negative intensity (a subtracted background?); they are fitted as they are");
  const SpectrumFitResult& f = fits->fits[0];
  // Only the presence of this warning is checked, so others may stand beside it.
  EXPECT_TRUE(Has(f.warnings, WarningKind::PeakOutside));
  EXPECT_NEAR(f.parameter, 4.65, 0.3);
}

TEST(FitSpectrum, ARisingSpectrumPutsPhiOnItsBoundAndSaysSo) {
  // f = E up to 10 eV: no peak to find, phi runs to its upper bound.
  curves::MeasuredSpectrum rising;
  // Forty points from 0.25 to 10 eV. The Chung-Everhart shape E/(E + phi)^4 nears a straight line
  // only as phi grows far beyond E. Even at phi = 200 the factor (1 + 10/200)^-4 is about 0.82 at
  // the last point, so a larger phi would still fit better.
  for (int i = 1; i <= 40; ++i) {
    rising.energy.push_back(0.25 * i);
    rising.intensity.push_back(0.25 * i);
  }
  SpectrumFitRequest r;
  r.models = {SpectrumModel::ChungEverhart};
  const auto fits = FitSpectrum(rising, r);
  ASSERT_TRUE(fits);
  const SpectrumFitResult& f = fits->fits[0];
  // Exact equality: the search must stop on the bound itself, not merely near it.
  EXPECT_EQ(f.parameter, kSpectrumParameterHi);
  // The whole list is compared, so the order counts and no third warning may appear. The peak
  // follows from the bound: 200/3 = 66.667 eV.
  EXPECT_EQ(English(f.warnings), (std::vector<std::string>{
                       "phi = 200 is on a bound of 0.01..200: the data pull it further, and its interval is one-sided",
                       "the fitted peak at 66.667 eV lies outside the points used, 0.25..10 eV: it is extrapolated"}));
}

// Each of the spectrum's warnings in the command's words and in the window's,
// both from its figures.
TEST(SpectrumWarning, RenderedInEnglishAndRussian) {
  // A warning carries its kind, then parameter names, then figures: value, low and high for a
  // bound; peak and the range's ends for a peak outside; r for a correlation; a count for negative
  // points. The names are the fit's own, and the Russian text turns amplitude into A and phi into
  // φ.
  const struct {
    Warning w;
    const char* english;
    const char* russian;
  } rows[] = {
      {{WarningKind::SpectrumNotConverged},
       "the fit did not converge: this is not the best the search can find",
       "Подбор не сошёлся: найденные значения могут быть не лучшими."},
      {{WarningKind::SpectrumAtBound, {"phi"}, {200, 0.01, 200}},
       "phi = 200 is on a bound of 0.01..200: the data pull it further, and its interval is one-sided",
       "Параметр φ = 200 упёрся в границу 0.01 … 200: данные тянут его дальше, интервал односторонний."},
      // The window rounds to three digits; the command gives the value as found.
      {{WarningKind::SpectrumAtBound, {"amplitude"}, {1234.5678, 0, 1234.5678}},
       "amplitude = 1234.5678 is on a bound of 0..1234.5678: the data pull it further, and its interval is one-sided",
       "Параметр A = 1230 упёрся в границу 0 … 1230: данные тянут его дальше, интервал односторонний."},
      {{WarningKind::SpectrumNoInterval, {"T"}},
       "the interval of T could not be found: the model cannot be evaluated along its profile",
       "Интервал T найти не удалось: модель не вычисляется вдоль профиля."},
      {{WarningKind::SpectrumCorrelated, {"amplitude", "T"}, {0.97}},
       "amplitude and T are correlated (r = 0.9700): the data fix their combination, not each",
       "A и T связаны (r = 0.9700): данные определяют их сочетание, а не каждый по отдельности."},
      {{WarningKind::SpectrumCorrelated, {"amplitude", "phi"}, {-0.99123}},
       "amplitude and phi are correlated (r = -0.9912): the data fix their combination, not each",
       "A и φ связаны (r = -0.9912): данные определяют их сочетание, а не каждый по отдельности."},
      {{WarningKind::SpectrumNoCovariance},
       "the covariance could not be computed: the data do not determine both parameters at the best fit",
       "Ковариацию вычислить не удалось: в найденной точке данные определяют не оба параметра."},
      {{WarningKind::PeakOutside, {}, {66.6667, 0.25, 10}},
       "the fitted peak at 66.667 eV lies outside the points used, 0.25..10 eV: it is extrapolated",
       "Пик модели при 66.667 эВ лежит вне точек 0.25 … 10 эВ: он найден экстраполяцией."},
      {{WarningKind::NegativeIntensity, {}, {1}},
       "1 point has a negative intensity (a subtracted background?); they are fitted as they are",
       "Отрицательная интенсивность в точках: 1 (вычтенный фон?); они подобраны как есть."},
      {{WarningKind::NegativeIntensity, {}, {3}},
       "3 points have a negative intensity (a subtracted background?); they are fitted as they are",
       "Отрицательная интенсивность в точках: 3 (вычтенный фон?); они подобраны как есть."},
  };
  for (const auto& row : rows) {
    // The English sentence labels the row, since several kinds appear twice with different
    // figures.
    SCOPED_TRACE(row.english);
    EXPECT_EQ(English(row.w), row.english);
    // The Russian sentence puts the count after a colon, so 1 and 3 share one wording, while the
    // English switches from "point has" to "points have".
    EXPECT_EQ(Russian(row.w), row.russian);
  }
}

}  // namespace
}  // namespace zelvor::fit
