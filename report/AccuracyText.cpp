/*
 * Turns findings about the accuracy of a coefficient curve into text: English warning lines,
 * Russian paragraphs, and fragments of JSON and CSV rows. Two kinds of input feed the warnings, a
 * count of converged statuses per curve and a drift assessment that compares the float results
 * with the converged ones. Each has an English and a Russian writer that test the same conditions
 * in the same order, so a change to one normally needs the same change in the other. An empty
 * string means there is nothing to warn about, and the functions that combine both kinds drop it.
 * The small number formatters take the decimal sign as an argument, a point for English and a
 * comma for Russian.
 */
#include "report/AccuracyText.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "model/KiveFormula.h"

namespace zelvor {

namespace {

// Works on its own copy and replaces every occurrence. With '.' for both characters the text is
// unchanged, so English callers use the same path.
std::string Replace(std::string t, char from, char to) {
  std::replace(t.begin(), t.end(), from, to);
  return t;
}

// A parameter as it was read: the shortest text of the float.
std::string Value(float v, char point) {
  // Spelled out by hand so that a NaN reads the same whatever its sign bit.
  if (std::isnan(v)) return "nan";
  if (std::isinf(v)) return v > 0 ? "inf" : "-inf";
  char buf[32];
  // Without a precision, to_chars writes the fewest digits that read back as the same float: the
  // float nearest 4.3 gives 4.3, not 4.3000002.
  const auto r = std::to_chars(buf, buf + sizeof buf, v);
  return Replace(std::string(buf, r.ptr), '.', point);
}

// Two significant digits.
std::string Short(double v, char point) {
  char buf[64];
  // General notation changes to an exponent when two digits cannot reach the units: 0.01234 gives
  // 0.012, 12.3 gives 12, and 1234 gives 1.2e+03.
  const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::general, 2);
  return Replace(std::string(buf, r.ptr), '.', point);
}

// A share as a percentage with two significant digits.
std::string Percent(double share, char point) {
  // A share that is not finite gives an empty text, without the percent sign, which the callers
  // add themselves.
  if (!std::isfinite(share)) return "";
  const double pc = share * 100;
  // Outside this band fixed notation would be a row of zeros or a very long number. A share of
  // 5e-7 is 0.00005 percent and comes out as 5e-05.
  if ((pc > 0 && pc < 1e-3) || pc >= 1e6) return Short(pc, point);
  int decimals = 0;
  // The exponent of the first digit sets the number of decimals. For 0.0456 the logarithm is about
  // -1.34, its floor -2, so three decimals give 0.046; 3.27 gets one decimal and reads 3.3. From
  // 10 up there are none, so 42.7 reads 43 and 234.6 reads 235. Zero skips the logarithm and reads
  // 0.
  if (pc > 0 && pc < 10) decimals = std::min(6, 1 - static_cast<int>(std::floor(std::log10(pc))));
  char buf[64];
  const auto r = std::to_chars(buf, buf + sizeof buf, pc, std::chars_format::fixed, decimals);
  return Replace(std::string(buf, r.ptr), '.', point);
}

std::string Int(long long v) {
  char buf[24];
  const auto r = std::to_chars(buf, buf + sizeof buf, v);
  return std::string(buf, r.ptr);
}

// The separator goes before each part except the first, so one part comes back unchanged and no
// parts give an empty string.
std::string Join(const std::vector<std::string>& parts, const char* between) {
  std::string t;
  for (size_t k = 0; k < parts.size(); ++k) t += (k ? between : "") + parts[k];
  return t;
}

struct Named {
  const char* name;
  float value;
};

// Lists the parameters for which the test holds, in a fixed order, each as name, separator and
// value: "W -1" in English, "W = -1" in Russian. An empty list tells the caller that no parameter
// is to blame.
std::vector<std::string> Those(const EmissionParams& p, bool (*fault)(float), char point, const char* between,
                               bool withPhase) {
  const Named all[] = {{"W", p.m_W}, {"Eo", p.m_Eo}, {"Ef", p.m_Ef}, {"phase", p.m_phase}};
  std::vector<std::string> r;
  for (const Named& n : all) {
    if (!withPhase && std::string_view(n.name) == "phase") continue;
    if (fault(n.value)) r.push_back(std::string(n.name) + between + Value(n.value, point));
  }
  return r;
}

bool NotFinite(float v) { return !std::isfinite(v); }
// Not the same as v <= 0: NaN counts as not positive here, and so does zero.
bool NotPositive(float v) { return !(v > 0); }

// Tells apart the two reasons for an infinite scale factor. Phase 0 gives a sine of exactly 0;
// phase 180 does not, because no double equals pi and the sine keeps a tiny remainder.
bool SineIsZero(const EmissionParams& p) { return std::sin((static_cast<double>(p.m_phase) / 180) * formula::kPi) == 0; }

const char* EndName(const DriftAssessment& a) { return a.poleEndIsW ? "W" : "Eo"; }

// Whether the advice was computed on samples of the sweep, not on all of it.
bool Sampled(const DriftAssessment& a) { return a.checkedPoints > 0 && a.checkedPoints < a.statuses.points; }

// "at 3 of 20 points (Ep 100 to 300)", or nothing when it is all of them.
std::string Where(const ConvergedStatusSummary& s, ConvergedStatus status) {
  // The summary's arrays are indexed by status code. Callers first make sure the status occurred
  // at least once, because only then do its lowest and highest energies mean anything.
  const auto k = static_cast<size_t>(status);
  if (s.count[k] == s.points) return "";
  std::string t = " at " + Int(static_cast<long long>(s.count[k])) + " of " +
                  Int(static_cast<long long>(s.points)) + " points (Ep " + Value(s.lowestEp[k], '.');
  // One energy reads "(Ep 100)"; the upper end is added only when it differs.
  if (s.highestEp[k] != s.lowestEp[k]) t += " to " + Value(s.highestEp[k], '.');
  return t + ")";
}

std::string WhereRu(const ConvergedStatusSummary& s, ConvergedStatus status) {
  const auto k = static_cast<size_t>(status);
  if (s.count[k] == s.points) return "";
  std::string t = " в " + Int(static_cast<long long>(s.count[k])) + " точках из " +
                  Int(static_cast<long long>(s.points)) + " (Ep ";
  // Russian needs different words for a span and a single energy, so both ends are written inside
  // the branch, unlike in the English text.
  if (s.highestEp[k] != s.lowestEp[k])
    t += "от " + Value(s.lowestEp[k], ',') + " до " + Value(s.highestEp[k], ',');
  else
    t += "= " + Value(s.lowestEp[k], ',');
  return t + " эВ)";
}

}  // namespace

namespace {

// A double as ConvergedNumberText spells it, quoted when JSON has no number for it.
void AppendNumber(std::string& out, double v, bool quoteNonFinite) {
  // JSON has no literal for infinity or NaN, so there they become strings such as "nan". CSV has
  // no such limit and takes the bare word.
  if (!std::isfinite(v)) {
    const char* t = std::isnan(v) ? "nan" : v > 0 ? "inf" : "-inf";
    if (quoteNonFinite) out += '"';
    out += t;
    if (quoteNonFinite) out += '"';
    return;
  }
  char buf[40];
  const auto r = std::to_chars(buf, buf + sizeof buf, v);
  out.append(buf, r.ptr);
}

}  // namespace

// The fragment starts with a comma and closes no brace, so it must follow at least one field of an
// object that is still open. Appending to the caller's buffer avoids a temporary string for every
// row.
void AppendConvergedJsonFields(std::string& out, const ConvergedValue& v) {
  out += ", \"converged\": ";
  AppendNumber(out, v.K, true);
  out += ", \"converged_error\": ";
  AppendNumber(out, v.error, true);
  out += ", \"converged_status\": \"";
  out += ConvergedStatusName(v.status);
  out += '"';
}

std::string ConvergedJsonFields(const ConvergedValue& v) {
  std::string t;
  AppendConvergedJsonFields(t, v);
  return t;
}

// Value, error and status, each after a comma, so the row must already hold an earlier column. A
// header line has to name them in this order.
void AppendConvergedCsvFields(std::string& out, const ConvergedValue& v) {
  out += ',';
  AppendNumber(out, v.K, false);
  out += ',';
  AppendNumber(out, v.error, false);
  out += ',';
  out += ConvergedStatusName(v.status);
}

std::string ConvergedCsvFields(const ConvergedValue& v) {
  std::string t;
  AppendConvergedCsvFields(t, v);
  return t;
}

// Statuses belong to single points, so several can occur in one curve and each adds its own part.
// The parts are joined with semicolons into one line.
std::string ConvergedWarningText(const EmissionParams& p, const ConvergedStatusSummary& s) {
  if (s.AllOk()) return {};
  std::vector<std::string> parts;
  if (s.Of(ConvergedStatus::NonFinite)) {
    // A parameter that is not finite spoils every point, so it is named without a location. If all
    // four are finite, the fault lies in the primary energies, and Where says at which points.
    const std::vector<std::string> bad = Those(p, NotFinite, '.', " ", true);
    parts.push_back(bad.empty() ? "the integrals are undefined: the primary energy is not finite" +
                                      Where(s, ConvergedStatus::NonFinite)
                                : "the integrals are undefined: " + Join(bad, " and ") +
                                      (bad.size() > 1 ? " are" : " is") + " not finite");
  }
  if (s.Of(ConvergedStatus::NonPositive)) {
    // The phase is left out of this list, since a zero or negative phase is not a fault of this
    // kind.
    const std::vector<std::string> bad = Those(p, NotPositive, '.', " ", false);
    parts.push_back(bad.empty() ? "the integrals are undefined: the primary energy is not positive" +
                                      Where(s, ConvergedStatus::NonPositive)
                                : "the integrals are undefined: " + Join(bad, " and ") +
                                      (bad.size() > 1 ? " are" : " is") + " not positive");
  }
  if (s.Of(ConvergedStatus::PoleInRange)) {
    parts.push_back("the integrals diverge: Ef " + Value(p.m_Ef, '.') + " lies between W " + Value(p.m_W, '.') +
                    " and Eo " + Value(p.m_Eo, '.'));
  }
  if (s.Of(ConvergedStatus::InfiniteScale)) {
    parts.push_back(SineIsZero(p) ? "the scale factor is infinite: the sine of phase " + Value(p.m_phase, '.') +
                                        " is zero"
                                  : "the scale factor is infinite: Eo " + Value(p.m_Eo, '.') +
                                        " equals 7 Ef / 5 with Ef " + Value(p.m_Ef, '.'));
  }
  if (s.Of(ConvergedStatus::Overflow))
    parts.push_back("the integrals overflow" + Where(s, ConvergedStatus::Overflow));
  if (s.Of(ConvergedStatus::BelowBarrier)) {
    parts.push_back("no secondary electron crosses the barrier: Eo " + Value(p.m_Eo, '.') + " lies below W " +
                    Value(p.m_W, '.') + ", and the sums run from W down to Eo" +
                    Where(s, ConvergedStatus::BelowBarrier));
  }
  // True when at least one point is neither Ok nor Unconverged. With 20 points, 15 Ok and 2
  // Unconverged, 17 is below 20 and the remark is added.
  const bool meaningless = s.Of(ConvergedStatus::Ok) + s.Of(ConvergedStatus::Unconverged) < s.points;
  std::string t = "warning: " + Join(parts, "; ");
  if (meaningless) t += "; the coefficients are not meaningful";
  // Handled apart from the other parts because these values still hold within their error bounds;
  // it must not fall under the remark that the coefficients mean nothing. If it is the only
  // finding, no semicolon is written after "warning: ".
  if (s.Of(ConvergedStatus::Unconverged)) {
    t += std::string(parts.empty() ? "" : "; ") + "the integrals did not reach their tolerance" +
         Where(s, ConvergedStatus::Unconverged) + ", where the converged values hold within their bounds";
  }
  return t;
}

// Energies and values belong together by index; the summary built from them decides the text.
std::string ConvergedWarningText(const EmissionParams& p, std::span<const float> energies,
                                 std::span<const ConvergedValue> values) {
  return ConvergedWarningText(p, SummarizeStatuses(energies, values));
}

// The line is built in three stages: how large the deviation is, what causes it, and what to do
// about it, either a number of steps or the reason why none helps.
std::string DriftWarningText(const DriftAssessment& a) {
  if (!a.warn) return {};
  std::string t = "warning: the coefficients ";
  if (std::isfinite(a.deviation)) {
    t += "deviate from the converged values by " + Percent(a.deviation, '.') + "% of the curve's largest value";
  } else {
    t += "are not finite where the converged values are";
  }
  // For the two rounding causes the trapezoid error is quoted to show how small it is by
  // comparison, hence "only". In the remaining case it is the cause itself, and the figure is left
  // out if it is not finite.
  if (a.cause == DriftCause::FloatRounding) {
    t += " (float rounding in the sums: the trapezoid rule alone errs by only " + Percent(a.truncation, '.') + "%)";
  } else if (a.cause == DriftCause::ScaleRounding) {
    t += " (float rounding in the scale factor: the trapezoid rule alone errs by only " + Percent(a.truncation, '.') +
         "%)";
  } else if (std::isfinite(a.truncation)) {
    t += " (too few integration steps: the trapezoid rule alone errs by " + Percent(a.truncation, '.') + "%)";
  } else {
    t += " (too few integration steps)";
  }
  // A recommendation ends the function here, so the limit below is consulted only when no number
  // of steps was found.
  if (a.recommendedSteps > 0) {
    // When the advice was checked on only some of the points, the text says so and gives the
    // deviation as an upper figure for that sample, not for the whole curve.
    if (Sampled(a)) {
      return t + "; recommended number of steps: " + Int(a.recommendedSteps) + " (computed at it on a sample of " +
             Int(static_cast<long long>(a.checkedPoints)) + " of " + Int(static_cast<long long>(a.statuses.points)) +
             " points, they deviate by up to " + Percent(a.recommendedDeviation, '.') + "%)";
    }
    return t + "; recommended number of steps: " + Int(a.recommendedSteps) + " (computed at it, they deviate by " +
           Percent(a.recommendedDeviation, '.') + "%)";
  }
  t += "; no number of steps helps: ";
  switch (a.limit) {
    case DriftLimit::PoleNearRange:
      // The casts to float let Value print the parameter in its short form, while the distance to
      // the pole is computed from the uncast values and cut to two digits.
      t += "Ef " + Value(static_cast<float>(a.Ef), '.') + " lies only " + Short(std::abs(a.Ef - a.poleEnd), '.') +
           " eV from " + EndName(a) + " " + Value(static_cast<float>(a.poleEnd), '.') +
           ", too close a pole for the float sums";
      break;
    case DriftLimit::TooManySteps:
      t += "the trapezoid rule needs more than " + Int(kMaxAdvisedSteps) + " steps over a range " +
           Short(std::abs(a.Eo - a.W), '.') + " eV wide with Ef " + Value(static_cast<float>(a.Ef), '.') +
           " at " + Short(std::abs(a.Ef - a.poleEnd), '.') + " eV from " + EndName(a);
      break;
    case DriftLimit::FloatRange: t += "the float computation overflows or underflows"; break;
    case DriftLimit::DegenerateScale: t += "the scale factor does not fit a float"; break;
    case DriftLimit::ScaleRounding:
      t += "the scale factor errs by " + Percent(a.scaleError, '.') + "% at phase " +
           Value(static_cast<float>(a.phase), '.') + ", whose angle in double keeps too few digits for its sine";
      break;
    case DriftLimit::Rounding:
    // None shares this text so that the sentence after the colon is always finished. The switch
    // has no default, so a new limit needs a case here and in the Russian version.
    case DriftLimit::None:
      t += "the float rounding stays above the level at every number of steps the trapezoid rule needs";
      break;
  }
  return t + "; trust the converged values";
}

// At most two lines, the converged statuses first and the drift second. The elements of the braced
// list are const, so the loop takes each by value and moves that copy.
std::vector<std::string> AccuracyWarnings(const EmissionParams& p, const DriftAssessment& a) {
  std::vector<std::string> lines;
  for (std::string t : {ConvergedWarningText(p, a.statuses), DriftWarningText(a)})
    if (!t.empty()) lines.push_back(std::move(t));
  return lines;
}

// Each part is a full sentence with its own full stop, so the parts are joined with spaces and
// there is no "warning:" prefix.
std::string ConvergedWarningTextRu(const EmissionParams& p, const ConvergedStatusSummary& s) {
  if (s.AllOk()) return {};
  std::vector<std::string> parts;
  if (s.Of(ConvergedStatus::NonFinite)) {
    const std::vector<std::string> bad = Those(p, NotFinite, ',', " = ", true);
    // The faulty parameters are listed after a fixed phrase, so no choice between singular and
    // plural is needed as in the English text.
    parts.push_back(bad.empty() ? "Интегралы не определены: первичная энергия не конечна" +
                                      WhereRu(s, ConvergedStatus::NonFinite) + "."
                                : "Интегралы не определены: не конечны " + Join(bad, ", ") + ".");
  }
  if (s.Of(ConvergedStatus::NonPositive)) {
    const std::vector<std::string> bad = Those(p, NotPositive, ',', " = ", false);
    parts.push_back(bad.empty() ? "Интегралы не определены: первичная энергия не положительна" +
                                      WhereRu(s, ConvergedStatus::NonPositive) + "."
                                : "Интегралы не определены: не положительны " + Join(bad, ", ") + ".");
  }
  if (s.Of(ConvergedStatus::PoleInRange)) {
    parts.push_back("Интегралы расходятся: Ef = " + Value(p.m_Ef, ',') + " лежит между W = " + Value(p.m_W, ',') +
                    " и Eo = " + Value(p.m_Eo, ',') + ".");
  }
  if (s.Of(ConvergedStatus::InfiniteScale)) {
    parts.push_back(SineIsZero(p) ? "Масштабный множитель бесконечен: синус фазы " + Value(p.m_phase, ',') +
                                        " равен нулю."
                                  : "Масштабный множитель бесконечен: Eo = " + Value(p.m_Eo, ',') +
                                        " равно 7 Ef / 5 при Ef = " + Value(p.m_Ef, ',') + ".");
  }
  if (s.Of(ConvergedStatus::Overflow))
    parts.push_back("Интегралы переполняются" + WhereRu(s, ConvergedStatus::Overflow) + ".");
  if (s.Of(ConvergedStatus::BelowBarrier)) {
    parts.push_back("Ни один вторичный электрон не преодолевает барьер: Eo = " + Value(p.m_Eo, ',') +
                    " меньше W = " + Value(p.m_W, ',') + ", и суммы берутся от W вниз до Eo" +
                    WhereRu(s, ConvergedStatus::BelowBarrier) + ".");
  }
  // The same test as in the English version. It comes before the sentence on unconverged points,
  // so that one is not read as part of the meaningless ones.
  if (s.Of(ConvergedStatus::Ok) + s.Of(ConvergedStatus::Unconverged) < s.points)
    parts.push_back("Вычисленные коэффициенты не имеют смысла.");
  if (s.Of(ConvergedStatus::Unconverged)) {
    parts.push_back("Интегралы не достигли заданной точности" + WhereRu(s, ConvergedStatus::Unconverged) +
                    "; точные значения там верны в пределах своих оценок погрешности.");
  }
  return Join(parts, " ");
}

// Follows the stages of the English text, but as separate sentences: the cause ends with a full
// stop, and the advice starts a new sentence with a leading space.
std::string DriftWarningTextRu(const DriftAssessment& a) {
  if (!a.warn) return {};
  std::string t;
  if (std::isfinite(a.deviation)) {
    t = "Вычисленные коэффициенты отклоняются от точных значений на " + Percent(a.deviation, ',') +
        " % от наибольшего значения кривой";
  } else {
    t = "Вычисленные коэффициенты не конечны там, где точные значения конечны";
  }
  if (a.cause == DriftCause::FloatRounding) {
    t += ": в суммах накапливаются ошибки округления (само правило трапеций ошибается лишь на " +
         Percent(a.truncation, ',') + " %).";
  } else if (a.cause == DriftCause::ScaleRounding) {
    t += ": масштабный множитель искажён округлением (само правило трапеций ошибается лишь на " +
         Percent(a.truncation, ',') + " %).";
  } else if (std::isfinite(a.truncation)) {
    t += ": слишком мало шагов интегрирования (само правило трапеций ошибается на " + Percent(a.truncation, ',') +
         " %).";
  } else {
    t += ": слишком мало шагов интегрирования.";
  }
  // Returns from inside the block, as in English, so the sentence that no number of steps helps
  // never follows a recommendation.
  if (a.recommendedSteps > 0) {
    if (Sampled(a)) {
      return t + " Рекомендуемое число шагов: " + Int(a.recommendedSteps) + "; при нём отклонение на выборке из " +
             Int(static_cast<long long>(a.checkedPoints)) + " точек из " +
             Int(static_cast<long long>(a.statuses.points)) + " — до " + Percent(a.recommendedDeviation, ',') + " %.";
    }
    return t + " Рекомендуемое число шагов: " + Int(a.recommendedSteps) + "; при нём отклонение " +
           Percent(a.recommendedDeviation, ',') + " %.";
  }
  t += " Никакое число шагов не поможет: ";
  switch (a.limit) {
    case DriftLimit::PoleNearRange:
      t += "Ef = " + Value(static_cast<float>(a.Ef), ',') + " лежит всего в " +
           Short(std::abs(a.Ef - a.poleEnd), ',') + " эВ от " + EndName(a) + " = " +
           Value(static_cast<float>(a.poleEnd), ',') + ", и суммы в float не передают такой близкий полюс.";
      break;
    case DriftLimit::TooManySteps:
      t += "правилу трапеций нужно больше " + Int(kMaxAdvisedSteps) + " шагов на диапазоне шириной " +
           Short(std::abs(a.Eo - a.W), ',') + " эВ при Ef = " + Value(static_cast<float>(a.Ef), ',') + " в " +
           Short(std::abs(a.Ef - a.poleEnd), ',') + " эВ от " + EndName(a) + ".";
      break;
    case DriftLimit::FloatRange: t += "вычисление в float выходит за пределы диапазона чисел."; break;
    case DriftLimit::DegenerateScale: t += "масштабный множитель не помещается в float."; break;
    case DriftLimit::ScaleRounding:
      t += "масштабный множитель ошибается на " + Percent(a.scaleError, ',') + " % при фазе " +
           Value(static_cast<float>(a.phase), ',') + ": её угол в double сохраняет слишком мало знаков для синуса.";
      break;
    // The same fallback as in English, which keeps the sentence complete when no particular limit
    // is set.
    case DriftLimit::Rounding:
    case DriftLimit::None:
      t += "ошибки округления превышают порог при любом числе шагов, нужном правилу трапеций.";
      break;
  }
  return t + " Доверяйте точным значениям.";
}

// One string for display, where AccuracyWarnings gives a list: the two texts become paragraphs
// with a blank line between them, and a missing one leaves no gap.
std::string AccuracyWarningTextRu(const EmissionParams& p, const DriftAssessment& a) {
  std::vector<std::string> parts;
  for (std::string t : {ConvergedWarningTextRu(p, a.statuses), DriftWarningTextRu(a)})
    if (!t.empty()) parts.push_back(std::move(t));
  return Join(parts, "\n\n");
}

}  // namespace zelvor
