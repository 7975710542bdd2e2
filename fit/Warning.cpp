// The one place a fit's warnings become words (see Warning.h).
#include "fit/Warning.h"

#include <charconv>
#include <cmath>

#include "fit/FitText.h"

namespace zelvor::fit {
namespace {

double Figure(const Warning& w, size_t k) { return k < w.figures.size() ? w.figures[k] : NAN; }
const std::string& Name(const Warning& w, size_t k) {
  static const std::string none;
  return k < w.names.size() ? w.names[k] : none;
}

// Three significant digits, for the steps of a direction.
std::string Digits3(double v) {
  if (v == 0) return "0";
  char buf[32];
  const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::general, 3);
  return std::string(buf, r.ptr);
}

// "dW:dEf:dphase:dEo = 0.14:0.15:0.064:1", and the lead's name.
std::string Direction(const Warning& w, const char* minus, std::string& lead) {
  const size_t n = w.names.size();
  std::string names, steps;
  for (size_t j = 0; j < n; ++j) {
    const double s = Figure(w, 2 + j);
    if (s == 0) continue;
    names += (names.empty() ? "d" : ":d") + w.names[j];
    const std::string t = Digits3(std::abs(s));
    steps += (steps.empty() ? "" : ":") + std::string(s < 0 ? minus : "") + t;
  }
  const double l = Figure(w, 2 + n);
  lead = l >= 0 && static_cast<size_t>(l) < n ? w.names[static_cast<size_t>(l)] : "";
  return names + " = " + steps;
}

// The reach along a direction, "−13 to +2.6", when known.
std::string Reach(const Warning& w, const char* minus, const char* to) {
  const size_t n = w.names.size();
  const double lo = Figure(w, 3 + n), hi = Figure(w, 4 + n);
  if (!std::isfinite(lo) || !std::isfinite(hi)) return "";
  const auto signed3 = [minus](double v) { return std::string(v < 0 ? minus : "+") + Digits3(std::abs(v)); };
  return signed3(lo) + to + signed3(hi);
}

}  // namespace

std::string English(const Warning& w) {
  switch (w.kind) {
    case WarningKind::NotConvergedIterations:
      return "the fit did not converge: the solver ran out of iterations";
    case WarningKind::NotConvergedNotMinimum:
      return "the fit did not converge: the best point found is not a minimum";
    case WarningKind::MissedLower:
      return "holding a parameter fixed found a lower cost than the fit: the fit is not at the best minimum";
    case WarningKind::AtBound: {
      const bool upper = Figure(w, 1) != 0;
      return Name(w, 0) + " is on its " + (upper ? "upper" : "lower") + " bound " + ShortestText(Figure(w, 0)) +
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
      return Name(w, 0) + " and " + Name(w, 1) + " are correlated (r = " + FixedText(Figure(w, 0), 4) +
             "): the data determine only " +
             DeterminedCombination(Name(w, 0), Name(w, 1), Figure(w, 1), Figure(w, 2), Figure(w, 3)) +
             ", not each on its own";
    case WarningKind::Undetermined: {
      std::string lead;
      const std::string dir = Direction(w, "-", lead);
      const std::string reach = Reach(w, "-", " to ");
      return "the data determine " + ShortestText(Figure(w, 0)) + " of " + ShortestText(Figure(w, 1)) +
             " combinations of the parameters: along " + dir + " they do not" +
             (reach.empty() ? "" : ", and the fit stays within the interval threshold from " + lead + " " + reach) +
             "; the parameters' intervals follow that valley";
    }
    case WarningKind::RoundingCoarse:
      return "the model's rounding moves the cost by up to " + FixedText(Figure(w, 0), 2) +
             " of the interval step: the intervals are coarse";
    case WarningKind::RoundingUntrusted:
      return "the model's rounding moves the cost by up to " + FixedText(Figure(w, 0), 2) +
             " times the interval step: the intervals cannot be trusted for the values reported (they are those "
             "of the model's smooth double-precision form), and values well outside them may fit as well";
    case WarningKind::IntervalModelFails:
      return "the interval of " + Name(w, 0) + " could not be found: the model fails along its profile";
    case WarningKind::IntervalRounding:
      return "the interval of " + Name(w, 0) + " could not be found: the model's rounding is as large as the interval";
    case WarningKind::WorkFunctionLow:
      return "the work function W - Ef = " + FixedText(Figure(w, 0), 3) +
             " eV is below 1 eV, unphysical for a metal (copper's is about 4.6 eV)";
    case WarningKind::NoMaximumInRange:
      return "the fitted curve has no maximum inside " + ShortestText(Figure(w, 0)) + ".." + ShortestText(Figure(w, 1)) +
             " eV: its largest value is at an end of the range";
    case WarningKind::NoFermiEnergy:
      return Name(w, 0) + " has no trustworthy free-electron Fermi energy in the table; Ef is " +
             ShortestText(Figure(w, 0)) + " eV as given";
  }
  return "";
}

std::string Russian(const Warning& w) {
  switch (w.kind) {
    case WarningKind::NotConvergedIterations:
    case WarningKind::NotConvergedNotMinimum:
      return "Подбор не сошёлся: найденные значения могут быть не лучшими.";
    case WarningKind::MissedLower:
      return "При закреплённом параметре найдена сумма квадратов меньше, чем у подбора: подбор не в лучшем минимуме.";
    case WarningKind::AtBound:
      return "Параметр " + Name(w, 0) + " упёрся в границу: данные тянут его дальше, интервал односторонний.";
    case WarningKind::NoDegreesOfFreedom:
      return "Параметров столько же, сколько точек: погрешность указать нельзя.";
    case WarningKind::NoDerivative:
      return "Ковариацию вычислить не удалось: у модели нет производной в найденной точке.";
    case WarningKind::Singular:
      return "Ковариацию вычислить не удалось: данные определяют не все свободные параметры.";
    case WarningKind::Correlated:
      return Name(w, 0) + " и " + Name(w, 1) + " связаны (r = " + FixedText(Figure(w, 0), 4) +
             "): данные определяют только " +
             DeterminedCombination(Name(w, 0), Name(w, 1), Figure(w, 1), Figure(w, 2), Figure(w, 3), "−") +
             ", а не каждый по отдельности.";
    case WarningKind::Undetermined: {
      std::string lead;
      const std::string dir = Direction(w, "−", lead);
      const std::string reach = Reach(w, "−", " до ");
      return "Данные определяют " + ShortestText(Figure(w, 0)) + " из " + ShortestText(Figure(w, 1)) +
             " комбинаций параметров: вдоль " + dir + " подбор не определён" +
             (reach.empty() ? "" : " (в пределах порога интервала " + lead + " от " + reach + ")") + ".";
    }
    case WarningKind::RoundingCoarse:
      return "Округление модели сдвигает сумму квадратов на " + FixedText(Figure(w, 0), 2) +
             " шага интервала: интервалы грубые.";
    case WarningKind::RoundingUntrusted:
      return "Округление модели сдвигает сумму квадратов в " + FixedText(Figure(w, 0), 2) +
             " раза больше шага интервала: интервалам доверять нельзя, значения далеко за ними могут "
             "подходить не хуже.";
    case WarningKind::IntervalModelFails:
      return "Интервал параметра " + Name(w, 0) + " найти не удалось: модель не вычисляется вдоль профиля.";
    case WarningKind::IntervalRounding:
      return "Интервал параметра " + Name(w, 0) + " найти не удалось: округление модели не меньше самого интервала.";
    case WarningKind::WorkFunctionLow:
      return "Работа выхода W − Ef = " + FixedText(Figure(w, 0), 3) +
             " эВ меньше 1 эВ — для металла это нефизично (у меди около 4,6 эВ).";
    case WarningKind::NoMaximumInRange:
      return "У подобранной кривой нет максимума внутри " + ShortestText(Figure(w, 0)) + ".." +
             ShortestText(Figure(w, 1)) + " эВ: наибольшее значение на краю диапазона.";
    case WarningKind::NoFermiEnergy:
      return "Для " + Name(w, 0) + " в таблице нет надёжной энергии Ферми; Ef = " + ShortestText(Figure(w, 0)) +
             " эВ, как задано.";
  }
  return "";
}

std::vector<std::string> English(const std::vector<Warning>& ws) {
  std::vector<std::string> out;
  out.reserve(ws.size());
  for (const Warning& w : ws) out.push_back(English(w));
  return out;
}

}  // namespace zelvor::fit
