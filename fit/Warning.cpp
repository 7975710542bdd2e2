// The one place a fit's warnings become words (see Warning.h).
#include "fit/Warning.h"

#include <algorithm>
#include <cmath>

#include "fit/FitText.h"
#include "text/NumberText.h"

namespace zelvor::fit {
namespace {

// Spelled as its three UTF-8 bytes, so the glyph doesn't depend on how the source is read or on an
// eye telling it from a hyphen. The Russian texts use it where the English ones use an ASCII "-".
constexpr const char* kMinusRu = "\xE2\x88\x92";  // U+2212

// Which figure means what depends on the warning's kind, so the cases below and whatever builds
// the warning must agree on the order. A missing figure reads as NaN instead of past the end;
// Lead, Reach and DirectionText test for that and leave out what depends on it.
double Figure(const Warning& w, size_t k) { return k < w.figures.size() ? w.figures[k] : NAN; }
// Returns a reference, so the fallback has to be a static: a temporary empty string would be gone
// before the caller used it. Otherwise the reference points into w and lasts only as long as
// w.names is left alone.
const std::string& Name(const Warning& w, size_t k) {
  static const std::string none;
  return k < w.names.size() ? w.names[k] : none;
}


// Keeps the order of names, which is also the order of the steps in an Undetermined warning.
std::string Joined(const std::vector<std::string>& names, bool russian) {
  std::string out;
  for (const std::string& n : names) out += (out.empty() ? "" : ", ") + (russian ? SymbolRu(n) : n);
  return out;
}

// Undetermined's figures: {determined, of, a step per name, the lead's index, lo, hi}.
std::vector<double> Steps(const Warning& w) {
  // The steps begin at figure 2, after the two counts, and there are as many as names. One that is
  // missing becomes NaN, which DirectionText then skips.
  std::vector<double> s;
  for (size_t j = 0; j < w.names.size(); ++j) s.push_back(Figure(w, 2 + j));
  return s;
}
// The name whose range Reach gives. Its index sits right after the steps: with three names the
// steps are figures 2 to 4, the lead is figure 5, and lo and hi are figures 6 and 7.
std::string Lead(const Warning& w, bool russian) {
  const double l = Figure(w, 2 + w.names.size());
  // Written as !(l >= 0) rather than l < 0 so that NaN is turned away too. This has to come before
  // the cast, since converting NaN or a negative value to size_t is undefined.
  if (!(l >= 0) || static_cast<size_t>(l) >= w.names.size()) return "";
  const std::string& n = w.names[static_cast<size_t>(l)];
  return russian ? SymbolRu(n) : n;
}

// The reach along a direction, "-13 to +2.6", when known.
std::string Reach(const Warning& w, const char* minus, const char* to) {
  const size_t n = w.names.size();
  const double lo = Figure(w, 3 + n), hi = Figure(w, 4 + n);
  // Both ends or nothing: the empty string tells the Undetermined cases to drop the whole clause,
  // not to print half a range.
  if (!std::isfinite(lo) || !std::isfinite(hi)) return "";
  // The sign is written apart from the digits, because the minus differs by language and a plus is
  // wanted as well. Zero counts as positive and gets "+".
  const auto signed3 = [minus](double v) { return std::string(v < 0 ? minus : "+") + text::Significant(std::abs(v), 3); };
  return signed3(lo) + to + signed3(hi);
}

}  // namespace

// Matches whole names exactly; whatever isn't listed, such as Ef, passes through unchanged. It
// works one way only: phase and phi both become φ, so a symbol can't be turned back into a name.
std::string SymbolRu(const std::string& name) {
  if (name == "phase") return "φ";
  // kMinusRu is a plain pointer and can't be added to a literal, hence the std::string around it.
  // The spaces in this symbol are what make DirectionText put it in brackets.
  if (name == "workfunction") return "W " + std::string(kMinusRu) + " Ef";
  if (name == "eta") return "η";
  if (name == "phi") return "φ";
  if (name == "amplitude") return "A";
  return name;
}

// Writes a direction as a ratio of changes: names Ef and phase with steps 1 and -0.5 give
// dEf:dphase on the left, and 1 to -0.5 on the right. If one list is longer, its extra entries are
// ignored.
std::string DirectionText(const std::vector<std::string>& names, const std::vector<double>& steps, bool russian) {
  std::string left, right;
  for (size_t j = 0; j < names.size() && j < steps.size(); ++j) {
    const double s = steps[j];
    // A parameter that doesn't move along the direction is left out of both sides. NaN needs its
    // own test because it doesn't compare equal to 0.
    if (s == 0 || !std::isfinite(s)) continue;
    std::string symbol = russian ? SymbolRu(names[j]) : names[j];
    // Without brackets "dW − Ef" would read as dW less Ef; with them it is d(W − Ef), the change
    // of the difference.
    if (symbol.find(' ') != std::string::npos) symbol = "(" + symbol + ")";
    left += (left.empty() ? "d" : ":d") + symbol;
    // left and right grow together, once per name kept, so the k-th number always belongs to the
    // k-th symbol. The magnitude is formatted alone so that the minus can be the one the language
    // uses.
    right += (right.empty() ? "" : ":") + std::string(s < 0 ? (russian ? kMinusRu : "-") : "") + text::Significant(std::abs(s), 3);
  }
  return left + " = " + right;
}

namespace {
// Declared ahead because English and Russian call these before their bodies appear. The unnamed
// namespace reopened further down is the same one, so the definitions there match.
std::string EnglishWords(const Warning& w);
std::string RussianWords(const Warning& w);
}  // namespace

// The angle prefix is added here once, so no case below has to deal with it. The English texts
// start in lower case and have no final full stop, which lets them follow "at ...°: " or stand in
// a longer line.
std::string English(const Warning& w) {
  return w.angle ? "at " + text::Shortest(*w.angle) + "°: " + EnglishWords(w) : EnglishWords(w);
}

// Unlike the English texts, the Russian ones are whole sentences with a capital and a full stop,
// and they stay so after the angle prefix.
std::string Russian(const Warning& w) {
  return w.angle ? "Угол " + text::Shortest(*w.angle) + "°: " + RussianWords(w) : RussianWords(w);
}

namespace {

// Each case reads the figures and names in its own order, and RussianWords reads the same warning,
// so a change of layout must be made in both. The switch has no default: a kind without a case
// ends at the empty string after it.
std::string EnglishWords(const Warning& w) {
  using text::Fixed;
  using text::Shortest;
  switch (w.kind) {
    case WarningKind::NotConvergedIterations:
      return "the fit did not converge: the solver ran out of iterations";
    case WarningKind::NotConvergedNotMinimum:
      return "the fit did not converge: the best point found is not a minimum";
    case WarningKind::MissedLower:
      return "holding a parameter fixed found a lower cost than the fit: the fit is not at the best minimum";
    case WarningKind::AtBound: {
      // Figure 1 is a flag, not a quantity: 0 means the lower bound, anything else the upper.
      // Figure 0 is the value of that bound.
      const bool upper = Figure(w, 1) != 0;
      return Name(w, 0) + " is on its " + (upper ? "upper" : "lower") + " bound " + Shortest(Figure(w, 0)) +
             ": the data would take it further, and its interval is one-sided";
    }
    case WarningKind::NoDegreesOfFreedom:
      return "as many parameters as points: no uncertainty can be given";
    case WarningKind::NoDerivative:
      return "the covariance could not be computed: the model has no derivative at the best fit";
    case WarningKind::Singular:
      return "the covariance could not be computed: the data do not determine every free parameter "
             "(the Jacobian is singular)";
    case WarningKind::Correlated:
      // Four decimals keep a strong correlation from rounding to 1: r = 0.9996 would read 1.00
      // with two. Figures 1 to 3 go unchanged to DeterminedCombination, which words the
      // combination.
      return Name(w, 0) + " and " + Name(w, 1) + " are correlated (r = " + Fixed(Figure(w, 0), 4) +
             "): the data determine only " +
             DeterminedCombination(Name(w, 0), Name(w, 1), Figure(w, 1), Figure(w, 2), Figure(w, 3)) +
             ", not each on its own";
    case WarningKind::Undetermined: {
      // Built first because the sentence must know whether a range exists: if it is empty, the
      // clause naming the lead goes with it, and the rest still reads as a sentence.
      const std::string reach = Reach(w, "-", " to ");
      return "the data determine " + Shortest(Figure(w, 0)) + " of " + Shortest(Figure(w, 1)) + " combinations of " +
             Joined(w.names, false) + "; along " + DirectionText(w.names, Steps(w), false) + " they do not" +
             (reach.empty() ? "" : ", and the fit stays within the interval threshold from " + Lead(w, false) + " " + reach) +
             "; the parameters' intervals follow that valley";
    }
    case WarningKind::RoundingCoarse:
      // Here figure 0 is read as a part of the interval step, in RoundingUntrusted as a multiple
      // of it. 0.4 gives "0.40 of", 3 gives "3.00 times"; the kind alone picks the wording, and
      // the size isn't checked here.
      return "the model's rounding moves the cost by up to " + Fixed(Figure(w, 0), 2) +
             " of the interval step: the intervals are coarse";
    case WarningKind::RoundingUntrusted:
      return "the model's rounding moves the cost by up to " + Fixed(Figure(w, 0), 2) +
             " times the interval step: the intervals cannot be trusted for the values reported (they are those "
             "of the model's smooth double-precision form), and values well outside them may fit as well";
    case WarningKind::IntervalModelFails:
      return "the interval of " + Name(w, 0) + " could not be found: the model fails along its profile";
    case WarningKind::IntervalRounding:
      return "the interval of " + Name(w, 0) + " could not be found: the model's rounding is as large as the interval";
    case WarningKind::WorkFunctionLow: {
      // Whether a name is present decides what figure 1 means: without one, figures 1 and 2 are
      // the ends of a range for metals; with one, figure 1 is that material's own value and figure
      // 2 isn't read.
      const std::string compare = w.names.empty() ? "a metal's lies between about " + Shortest(Figure(w, 1)) + " and " +
                                                        Shortest(Figure(w, 2)) + " eV"
                                                  : Name(w, 0) + "'s is " + Shortest(Figure(w, 1)) + " eV";
      return "the work function W - Ef = " + Fixed(Figure(w, 0), 3) + " eV is below 1 eV, unphysical for a metal (" +
             compare + ")";
    }
    case WarningKind::NoMaximumInRange:
      return "the fitted curve has no maximum inside " + Shortest(Figure(w, 0)) + ".." + Shortest(Figure(w, 1)) +
             " eV: its largest value is at an end of the range";
    case WarningKind::NoFermiEnergy:
      return Name(w, 0) + " has no trustworthy free-electron Fermi energy in the table; Ef is " +
             Shortest(Figure(w, 0)) + " eV as given";
    case WarningKind::ModelVanishes:
      // The largest value is given in significant digits, not fixed decimals, because a curve that
      // has vanished may peak at something like 1e-9, which fixed decimals would show as zero.
      return "the fitted curve vanishes over " + Shortest(Figure(w, 0)) + ".." + Shortest(Figure(w, 1)) +
             " eV (its largest value is " + text::Significant(Figure(w, 2), 2) +
             "): the model has no value there, and this is no fit";
    case WarningKind::NotConverged:
      return "the fit did not converge: this is not the best the search can find";
    case WarningKind::Drift:
      // The text arrives ready-made: names[0] holds the English wording and names[1] the Russian
      // one, so whoever raises this kind must fill both.
      return Name(w, 0);
    case WarningKind::ElasticUndetermined:
      return "the elastic term's " + Name(w, 0) + " is undetermined: the data fit as well with any value in " +
             Shortest(Figure(w, 0)) + ".." + Shortest(Figure(w, 1)) + ", so the true-secondary share says nothing";
    case WarningKind::PeakFloor:
      return "with " + Name(w, 0) + "'s constants the theory's peak cannot lie below " + Fixed(Figure(w, 0), 0) +
             " eV; the data peak at " + Fixed(Figure(w, 1), 0) + " eV";
    case WarningKind::SpectrumNotConverged:
      return "the fit did not converge: this is not the best the search can find";
    case WarningKind::SpectrumAtBound:
      // Figures are the value and then both bounds, not the bound and a side flag as in AtBound,
      // so the two kinds can't share a case.
      return Name(w, 0) + " = " + Shortest(Figure(w, 0)) + " is on a bound of " + Shortest(Figure(w, 1)) + ".." +
             Shortest(Figure(w, 2)) + ": the data pull it further, and its interval is one-sided";
    case WarningKind::SpectrumNoInterval:
      return "the interval of " + Name(w, 0) + " could not be found: the model cannot be evaluated along its profile";
    case WarningKind::SpectrumCorrelated:
      return Name(w, 0) + " and " + Name(w, 1) + " are correlated (r = " + Fixed(Figure(w, 0), 4) +
             "): the data fix their combination, not each";
    case WarningKind::SpectrumNoCovariance:
      return "the covariance could not be computed: the data do not determine both parameters at the best fit";
    case WarningKind::PeakOutside:
      return "the fitted peak at " + Fixed(Figure(w, 0), 3) + " eV lies outside the points used, " +
             Shortest(Figure(w, 1)) + ".." + Shortest(Figure(w, 2)) + " eV: it is extrapolated";
    case WarningKind::NegativeIntensity:
      // The count is stored as a double like every other figure; zero decimals print it as a whole
      // number, and exactly 1 takes the singular.
      return Fixed(Figure(w, 0), 0) + (Figure(w, 0) == 1 ? " point has" : " points have") +
             " a negative intensity (a subtracted background?); they are fitted as they are";
  }
  return "";
}

std::string RussianWords(const Warning& w) {
  using text::Fixed;
  using text::Shortest;
  // For parameter names only. Materials and ready-made texts go through Name directly, so that
  // SymbolRu can't replace them with a symbol.
  const auto name = [&w](size_t k) { return SymbolRu(Name(w, k)); };
  switch (w.kind) {
    case WarningKind::NotConvergedIterations:
    case WarningKind::NotConvergedNotMinimum:
      // Two kinds share this sentence, so a Russian reader isn't told whether the iterations ran
      // out or the point is no minimum; the English text does say which.
      return "Подбор не сошёлся: найденные значения могут быть не лучшими.";
    case WarningKind::MissedLower:
      return "При закреплённом параметре найдена сумма квадратов меньше, чем у подбора: подбор не в лучшем минимуме.";
    case WarningKind::AtBound:
      return "Параметр " + name(0) + " упёрся в границу: данные тянут его дальше, интервал односторонний.";
    case WarningKind::NoDegreesOfFreedom:
      return "Параметров столько же, сколько точек: погрешность указать нельзя.";
    case WarningKind::NoDerivative:
      return "Ковариацию вычислить не удалось: у модели нет производной в найденной точке.";
    case WarningKind::Singular:
      return "Ковариацию вычислить не удалось: данные определяют не все свободные параметры.";
    case WarningKind::Correlated:
      // The names are already symbols here, and the Russian minus is passed in so that the
      // combination matches the rest of the sentence.
      return name(0) + " и " + name(1) + " связаны (r = " + Fixed(Figure(w, 0), 4) + "): данные определяют только " +
             DeterminedCombination(name(0), name(1), Figure(w, 1), Figure(w, 2), Figure(w, 3), kMinusRu) +
             ", а не каждый по отдельности.";
    case WarningKind::Undetermined: {
      const std::string reach = Reach(w, kMinusRu, " до ");
      return "Данные определяют " + Shortest(Figure(w, 0)) + " из " + Shortest(Figure(w, 1)) + " комбинаций " +
             Joined(w.names, true) + ": вдоль " + DirectionText(w.names, Steps(w), true) + " подбор не определён" +
             (reach.empty() ? "" : " (в пределах порога интервала " + Lead(w, true) + " от " + reach + ")") +
             "; интервалы параметров идут вдоль этой долины.";
    }
    case WarningKind::RoundingCoarse:
      return "Округление модели сдвигает сумму квадратов на " + Fixed(Figure(w, 0), 2) +
             " шага интервала: интервалы грубые.";
    case WarningKind::RoundingUntrusted:
      return "Округление модели сдвигает сумму квадратов в " + Fixed(Figure(w, 0), 2) +
             " раза больше шага интервала: интервалам доверять нельзя, значения далеко за ними могут "
             "подходить не хуже.";
    case WarningKind::IntervalModelFails:
      return "Интервал параметра " + name(0) + " найти не удалось: модель не вычисляется вдоль профиля.";
    case WarningKind::IntervalRounding:
      return "Интервал параметра " + name(0) + " найти не удалось: округление модели не меньше самого интервала.";
    case WarningKind::WorkFunctionLow: {
      // The same choice as in the English case. The material's name is printed as given, not as a
      // symbol.
      const std::string compare = w.names.empty() ? "у металлов она от " + Shortest(Figure(w, 1)) + " до " +
                                                        Shortest(Figure(w, 2)) + " эВ"
                                                  : "у " + Name(w, 0) + " " + Shortest(Figure(w, 1)) + " эВ";
      return "Работа выхода W − Ef = " + Fixed(Figure(w, 0), 3) + " эВ меньше 1 эВ — для металла это нефизично (" +
             compare + ").";
    }
    case WarningKind::NoMaximumInRange:
      return "У подобранной кривой нет максимума внутри " + Shortest(Figure(w, 0)) + ".." + Shortest(Figure(w, 1)) +
             " эВ: наибольшее значение на краю диапазона.";
    case WarningKind::NoFermiEnergy:
      return "Для " + Name(w, 0) + " в таблице нет надёжной энергии Ферми; Ef = " + Shortest(Figure(w, 0)) +
             " эВ, как задано.";
    case WarningKind::ModelVanishes:
      return "Подобранная кривая обращается в нуль на " + Shortest(Figure(w, 0)) + ".." + Shortest(Figure(w, 1)) +
             " эВ (наибольшее значение " + text::Significant(Figure(w, 2), 2) +
             "): у модели там нет значения, и это не подбор.";
    case WarningKind::NotConverged:
      return "Подбор не сошёлся: это не лучшее, что может найти поиск.";
    case WarningKind::Drift:
      // The second name, not the first: names[0] is the English wording of the same warning.
      return Name(w, 1);
    case WarningKind::ElasticUndetermined:
      return "Параметр отражения " + name(0) + " не определён: данные подходят так же при любом значении от " +
             Shortest(Figure(w, 0)) + " до " + Shortest(Figure(w, 1)) +
             ", и доля истинно вторичных ничего не говорит.";
    case WarningKind::PeakFloor:
      return "С постоянными " + Name(w, 0) + " максимум теории не может лежать ниже " + Fixed(Figure(w, 0), 0) +
             " эВ, а данные достигают максимума при " + Fixed(Figure(w, 1), 0) + " эВ.";
    case WarningKind::SpectrumNotConverged:
      return "Подбор не сошёлся: найденные значения могут быть не лучшими.";
    case WarningKind::SpectrumAtBound:
      return "Параметр " + name(0) + " = " + text::Significant(Figure(w, 0), 3) + " упёрся в границу " +
             text::Significant(Figure(w, 1), 3) + " … " + text::Significant(Figure(w, 2), 3) +
             ": данные тянут его дальше, интервал односторонний.";
    case WarningKind::SpectrumNoInterval:
      return "Интервал " + name(0) + " найти не удалось: модель не вычисляется вдоль профиля.";
    case WarningKind::SpectrumCorrelated:
      return name(0) + " и " + name(1) + " связаны (r = " + Fixed(Figure(w, 0), 4) +
             "): данные определяют их сочетание, а не каждый по отдельности.";
    case WarningKind::SpectrumNoCovariance:
      return "Ковариацию вычислить не удалось: в найденной точке данные определяют не оба параметра.";
    case WarningKind::PeakOutside:
      return "Пик модели при " + Fixed(Figure(w, 0), 3) + " эВ лежит вне точек " + text::Significant(Figure(w, 1), 3) +
             " … " + text::Significant(Figure(w, 2), 3) + " эВ: он найден экстраполяцией.";
    case WarningKind::NegativeIntensity:
      // The count stands after the noun and a colon, so the noun needn't agree with the number,
      // which in Russian would take more than one plural form.
      return "Отрицательная интенсивность в точках: " + Fixed(Figure(w, 0), 0) +
             " (вычтенный фон?); они подобраны как есть.";
  }
  return "";
}

}  // namespace

// One text per warning in the same order, so index i here is warning i. A kind without words still
// takes its place, as an empty string.
std::vector<std::string> English(const std::vector<Warning>& ws) {
  std::vector<std::string> out;
  out.reserve(ws.size());
  for (const Warning& w : ws) out.push_back(English(w));
  return out;
}

std::vector<std::string> Russian(const std::vector<Warning>& ws) {
  std::vector<std::string> out;
  out.reserve(ws.size());
  for (const Warning& w : ws) out.push_back(Russian(w));
  return out;
}

// Compares the kind alone, whatever the angle, names or figures; an empty list gives false. Asking
// this way keeps callers from searching the worded texts, some of which are the same for different
// kinds.
bool Has(const std::vector<Warning>& ws, WarningKind kind) {
  return std::any_of(ws.begin(), ws.end(), [kind](const Warning& w) { return w.kind == kind; });
}

}  // namespace zelvor::fit
