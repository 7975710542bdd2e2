/*
 * Pins down the wording of the accuracy messages, in English and Russian, and the JSON and CSV
 * fields that carry a converged value. The status texts start from real input: ConvergedSweep
 * computes the values, SummarizeStatuses condenses them, and the warning functions turn the result
 * into text. The drift texts start from assessments filled in by hand, so that their numbers lead
 * to a chosen wording. The last test puts both kinds together and checks their order. Deviations
 * and errors are held as fractions and shown as percentages.
 */
#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "model/Converged.h"
#include "model/Drift.h"
#include "report/AccuracyText.h"

namespace zelvor {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// Both field lists begin with a comma, so they can follow fields already written. JSON has no
// literal for infinity or NaN, so these become quoted strings there, while the CSV has them bare.
TEST(ConvergedFields, JsonAndCsvCarryValueBoundAndStatus) {
  ConvergedValue v;
  v.K = 0.25;
  v.error = 1e-12;
  EXPECT_EQ(ConvergedJsonFields(v),
            ", \"converged\": 0.25, \"converged_error\": 1e-12, \"converged_status\": \"ok\"");
  EXPECT_EQ(ConvergedCsvFields(v), ",0.25,1e-12,ok");
  v.K = kInf;
  v.error = kNaN;
  v.status = ConvergedStatus::InfiniteScale;
  EXPECT_EQ(ConvergedJsonFields(v),
            ", \"converged\": \"inf\", \"converged_error\": \"nan\", \"converged_status\": \"infinite-scale\"");
  EXPECT_EQ(ConvergedCsvFields(v), ",inf,nan,infinite-scale");
  // The header has the same leading comma and the same order as ConvergedCsvFields; the two must
  // change together.
  EXPECT_STREQ(kConvergedCsvHeader, ",converged,converged_error,converged_status");
}

// The four parameters that tell the status cases apart; the others keep the defaults of
// EmissionParams.
EmissionParams With(float W, float Eo, float Ef, float phase) {
  EmissionParams p;
  p.m_W = W;
  p.m_Eo = Eo;
  p.m_Ef = Ef;
  p.m_phase = phase;
  return p;
}

// One input and the texts it must lead to. Empty en and ru mean that no warning is due.
struct StatusCase {
  const char* name;
  EmissionParams p;
  std::vector<float> energies;
  std::string en;  // the whole English line
  std::string ru;  // a part of the Russian text
};

// The statuses as the computation gives them, and the texts that name the parameters at fault.
TEST(ConvergedWarning, SaysWhyAndNamesTheParameters) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // The numbers meet one condition without setting off another. With Eo 7 and Ef 5, 7 * 5 / 5 is
  // exactly 7, and W 6 keeps Ef outside the range from W to Eo, so the case is not taken for a
  // pole.
  const StatusCase cases[] = {
      {"ordinary", EmissionParams{}, {100, 1000}, "", ""},
      {"pole", With(5, 100, 7.04f, 12), {200, 1000},
       "warning: the integrals diverge: Ef 7.04 lies between W 5 and Eo 100; the coefficients are not meaningful",
       "Интегралы расходятся: Ef = 7,04 лежит между W = 5 и Eo = 100. Вычисленные коэффициенты не имеют смысла."},
      {"W not a number", With(nan, 100, 7.04f, 12), {200},
       "warning: the integrals are undefined: W nan is not finite; the coefficients are not meaningful",
       "не конечны W = nan."},
      {"two non-positive", With(-3, 100, -7.04f, 12), {200},
       "warning: the integrals are undefined: W -3 and Ef -7.04 are not positive; the coefficients are not "
       "meaningful",
       "не положительны W = -3, Ef = -7,04."},
      {"some energies not positive", EmissionParams{}, {-5, 0, 100},
       "warning: the integrals are undefined: the primary energy is not positive at 2 of 3 points (Ep -5 to 0); "
       "the coefficients are not meaningful",
       "первичная энергия не положительна в 2 точках из 3 (Ep от -5 до 0 эВ)."},
      {"phase 0", With(12.04f, 100, 7.04f, 0), {200},
       "warning: the scale factor is infinite: the sine of phase 0 is zero; the coefficients are not meaningful",
       "синус фазы 0 равен нулю."},
      {"Eo = 7 Ef / 5", With(6, 7, 5, 12), {200},
       "warning: the scale factor is infinite: Eo 7 equals 7 Ef / 5 with Ef 5; the coefficients are not "
       "meaningful",
       "Eo = 7 равно 7 Ef / 5 при Ef = 5."},
      {"Eo below W", With(12.04f, 10, 7.04f, 12), {200, 1000},
       "warning: no secondary electron crosses the barrier: Eo 10 lies below W 12.04, and the sums run from W "
       "down to Eo; the coefficients are not meaningful",
       "Ни один вторичный электрон не преодолевает барьер: Eo = 10 меньше W = 12,04, и суммы берутся от W вниз "
       "до Eo. Вычисленные коэффициенты не имеют смысла."},
  };
  for (const StatusCase& c : cases) {
    SCOPED_TRACE(c.name);
    // The values come from the real sweep, so a status classed differently there changes the text
    // and fails here as well.
    const std::vector<ConvergedValue> values = *ConvergedSweep(c.p, c.energies);
    const ConvergedStatusSummary s = SummarizeStatuses(c.energies, values);
    EXPECT_EQ(ConvergedWarningText(c.p, c.energies, values), c.en);
    const std::string ru = ConvergedWarningTextRu(c.p, s);
    // The empty string is found in any text, so find would pass even if a warning appeared; the
    // case without one needs an exact comparison.
    if (c.ru.empty())
      EXPECT_EQ(ru, "");
    else
      EXPECT_NE(ru.find(c.ru), std::string::npos) << ru;
  }
}

TEST(ConvergedWarning, UnconvergedPointsKeepTheirValues) {
  ConvergedStatusSummary s;
  s.Add(100, ConvergedStatus::Ok);
  s.Add(300, ConvergedStatus::Unconverged);
  // 200 comes after 300 on purpose: the text must read "200 to 300", so the summary has to keep
  // the smallest and largest energy, not the first and last.
  s.Add(200, ConvergedStatus::Unconverged);
  EXPECT_EQ(ConvergedWarningText(EmissionParams{}, s),
            "warning: the integrals did not reach their tolerance at 2 of 3 points (Ep 200 to 300), where the "
            "converged values hold within their bounds");
  // Unconverged values still hold within their bounds, so the verdict used for undefined or
  // divergent integrals must not appear.
  EXPECT_EQ(ConvergedWarningTextRu(EmissionParams{}, s).find("не имеют смысла"), std::string::npos);
}

// An assessment with the warning switched on. Both numbers are fractions of the curve's largest
// value: 0.0523 is shown as 5.2%.
DriftAssessment Warned(double deviation, DriftCause cause, double truncation) {
  DriftAssessment a;
  a.warn = true;
  a.deviation = deviation;
  a.cause = cause;
  a.truncation = truncation;
  return a;
}

TEST(DriftWarning, GivesTheMeasuredCauseAndTheCheckedAdvice) {
  DriftAssessment a = Warned(0.0523, DriftCause::TooFewSteps, 0.0521);
  a.recommendedSteps = 300;
  // As a percentage this is 0.0025, the figure both languages quote for the recommended number of
  // steps.
  a.recommendedDeviation = 2.5e-5;
  EXPECT_EQ(DriftWarningText(a),
            "warning: the coefficients deviate from the converged values by 5.2% of the curve's largest value "
            "(too few integration steps: the trapezoid rule alone errs by 5.2%); recommended number of steps: 300 "
            "(computed at it, they deviate by 0.0025%)");
  EXPECT_EQ(DriftWarningTextRu(a),
            "Вычисленные коэффициенты отклоняются от точных значений на 5,2 % от наибольшего значения кривой: "
            "слишком мало шагов интегрирования (само правило трапеций ошибается на 5,2 %). Рекомендуемое число "
            "шагов: 300; при нём отклонение 0,0025 %.");

  a = Warned(11.2, DriftCause::FloatRounding, 3e-12);
  a.limit = DriftLimit::PoleNearRange;
  // The distance in the text is worked out from these floats: 17.7128239 - 17.7081833 is about
  // 0.0046. Setting poleEnd to Eo makes Eo the end that is named.
  a.Ef = 17.7128239f;
  a.poleEnd = a.Eo = 17.7081833f;
  // Gives the width of the range in the TooManySteps text: 17.7081833 - 17.2881833 is 0.42 eV.
  a.W = 17.2881833f;
  EXPECT_EQ(DriftWarningText(a),
            "warning: the coefficients deviate from the converged values by 1120% of the curve's largest value "
            "(float rounding in the sums: the trapezoid rule alone errs by only 3e-10%); no number of steps "
            "helps: Ef 17.712824 lies only 0.0046 eV from Eo 17.708183, too close a pole for the float sums; "
            "trust the converged values");
  EXPECT_NE(DriftWarningTextRu(a).find("Никакое число шагов не поможет: Ef = 17,712824 лежит всего в 0,0046 эВ "
                                       "от Eo = 17,708183"),
            std::string::npos)
      << DriftWarningTextRu(a);

  // Each text is what must directly follow "no number of steps helps: " for its limit. Where it
  // ends in a semicolon, the end of the reason is checked too.
  const std::pair<DriftLimit, const char*> limits[] = {
      {DriftLimit::TooManySteps,
       "the trapezoid rule needs more than 3000000 steps over a range 0.42 eV wide with Ef 17.712824 at 0.0046 eV "
       "from Eo;"},
      {DriftLimit::FloatRange, "the float computation overflows or underflows"},
      {DriftLimit::DegenerateScale, "the scale factor does not fit a float"},
      {DriftLimit::Rounding, "the float rounding stays above the level"},
      {DriftLimit::ScaleRounding,
       "the scale factor errs by 97% at phase 8.841997e+17, whose angle in double keeps too few digits for its sine"},
      {DriftLimit::PoleNearRange, "Ef 17.712824 lies only 0.0046 eV from Eo 17.708183, too close a pole"},
  };
  // Phase and scale error appear in the ScaleRounding text; 0.97 is shown as 97%. The rest of the
  // assessment carries over from above, and the loop changes nothing but the limit.
  a.phase = 8.841997e17f;
  a.scaleError = 0.97;
  for (const auto& [limit, text] : limits) {
    a.limit = limit;
    EXPECT_NE(DriftWarningText(a).find(std::string("no number of steps helps: ") + text), std::string::npos)
        << DriftWarningText(a);
    EXPECT_TRUE(DriftWarningText(a).ends_with("; trust the converged values")) << DriftWarningText(a);
    EXPECT_NE(DriftWarningTextRu(a).find("Никакое число шагов не поможет: "), std::string::npos);
    // The Russian says the same: trust the converged values.
    EXPECT_TRUE(DriftWarningTextRu(a).ends_with(". Доверяйте точным значениям.")) << DriftWarningTextRu(a);
    // Advice to take more steps would contradict the statement that no number of steps helps.
    EXPECT_EQ(DriftWarningText(a).find("recommended"), std::string::npos);
  }

  // Advice computed on samples of a long sweep says so.
  a = Warned(0.0523, DriftCause::TooFewSteps, 0.0521);
  a.recommendedSteps = 5000;
  a.recommendedDeviation = 1.1e-4;
  a.checkedPoints = 800127;
  // Adds 2000 statuses and then sets the total by hand, which gives a sweep of two million points
  // without adding each one. The sample wording depends on checkedPoints being below this total.
  for (int k = 0; k < 2000000; k += 1000) a.statuses.Add(static_cast<float>(k), ConvergedStatus::Ok);
  a.statuses.points = 2000000;
  EXPECT_TRUE(DriftWarningText(a).ends_with("; recommended number of steps: 5000 (computed at it on a sample of "
                                            "800127 of 2000000 points, they deviate by up to 0.011%)"))
      << DriftWarningText(a);
  EXPECT_TRUE(DriftWarningTextRu(a).ends_with(" Рекомендуемое число шагов: 5000; при нём отклонение на выборке из "
                                              "800127 точек из 2000000 — до 0,011 %."))
      << DriftWarningTextRu(a);
  // With as many points checked as the sweep has, the wording goes back to the plain one: no
  // sample and no "up to".
  a.checkedPoints = 2000000;
  EXPECT_TRUE(DriftWarningText(a).ends_with("(computed at it, they deviate by 0.011%)")) << DriftWarningText(a);

  // An infinite deviation with a finite truncation error still quotes the latter: 7.97e17 as a
  // percentage, to two digits, is 8e+19.
  a = Warned(kInf, DriftCause::TooFewSteps, 7.97e17);
  EXPECT_NE(DriftWarningText(a).find("the trapezoid rule alone errs by 8e+19%"), std::string::npos)
      << DriftWarningText(a);
  // With the truncation infinite as well there is no number to quote, so the parentheses hold the
  // cause alone.
  a = Warned(kInf, DriftCause::TooFewSteps, kInf);
  a.recommendedSteps = 70;
  EXPECT_NE(DriftWarningText(a).find("are not finite where the converged values are (too few integration steps); "),
            std::string::npos)
      << DriftWarningText(a);
  EXPECT_NE(DriftWarningTextRu(a).find("не конечны"), std::string::npos);
  // The other fields stay filled in: warn alone decides whether there is a text.
  a.warn = false;
  EXPECT_EQ(DriftWarningText(a), "");
  EXPECT_EQ(DriftWarningTextRu(a), "");
}

TEST(AccuracyWarnings, StatusFirstThenDrift) {
  DriftAssessment a = Warned(0.002, DriftCause::TooFewSteps, 0.002);
  a.recommendedSteps = 300;
  a.statuses.Add(100, ConvergedStatus::Ok);
  // One faulty point gives a single energy, "Ep -1", instead of a range.
  a.statuses.Add(-1, ConvergedStatus::NonPositive);
  const std::vector<std::string> lines = AccuracyWarnings(EmissionParams{}, a);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_NE(lines[0].find("primary energy is not positive at 1 of 2 points (Ep -1)"), std::string::npos) << lines[0];
  EXPECT_NE(lines[1].find("deviate"), std::string::npos);
  // English gives one string per warning, Russian a single text with a blank line between the two
  // paragraphs.
  const std::string ru = AccuracyWarningTextRu(EmissionParams{}, a);
  EXPECT_NE(ru.find("не имеют смысла.\n\nВычисленные коэффициенты отклоняются"), std::string::npos) << ru;
  a.warn = false;
  // Both sources have to be cleared, since the statuses give a warning of their own whatever warn
  // says.
  a.statuses = {};
  EXPECT_TRUE(AccuracyWarnings(EmissionParams{}, a).empty());
  EXPECT_EQ(AccuracyWarningTextRu(EmissionParams{}, a), "");
}

}  // namespace
}  // namespace zelvor
