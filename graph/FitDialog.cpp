#include "graph/FitDialog.h"

#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QWidget>
#include <algorithm>
#include <atomic>
#include <charconv>
#include <cmath>

#include "fit/FitText.h"
#include "platform/DataExchange.h"
#include "platform/MessageBox.h"
#include "platform/Progress.h"
#include "platform/Seam.h"
#include "text/FieldText.h"

namespace zelvor {
namespace {

using fit::Param;

// Labels of the parameters' check boxes and of their values in the result.
constexpr const char* kCheckText[fit::kParamCount] = {"W, эВ", "Ef, эВ", "φ, град", "Eo, эВ"};
constexpr const char* kSymbol[fit::kParamCount] = {"W", "Ef", "φ", "Eo"};
constexpr double kFitFrom = 250;  // eV
constexpr long kFitFromPoints = 8;
constexpr const char* kUnit[fit::kParamCount] = {" эВ", " эВ", "°", " эВ"};

// Two significant digits, as uncertainties and residuals are quoted; no locale.
std::string Significant(double v) {
  char buf[32];
  const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::general, 2);
  return std::string(buf, r.ptr);
}

std::string Energy(double e) { return FormatFixed(e, 1); }

}  // namespace

const DialogTemplate& FitDialogTemplate() {
  static const DialogTemplate t = [] {
    DialogTemplate d{IDD_FIT, "Подбор параметров", 0, 0, 251, 222, "MS Sans Serif", 8,
                     kSysMenu | kModalFrame | kCentered, nullptr, {}};
    auto& c = d.controls;
    c.push_back({ControlKind::Static, IDC_STATIC, 7, 6, 60, 8, "Параметр"});
    c.push_back({ControlKind::Static, IDC_STATIC, 72, 6, 45, 8, "от"});
    c.push_back({ControlKind::Static, IDC_STATIC, 122, 6, 45, 8, "до"});
    for (int i = 0; i < fit::kParamCount; ++i) {
      const int y = 18 + 16 * i;
      c.push_back({ControlKind::CheckBox, IDC_FIT_FREE + i, 7, y, 62, 12, kCheckText[i]});
      c.push_back({ControlKind::Edit, IDC_FIT_LO + i, 72, y, 45, 12});
      c.push_back({ControlKind::Edit, IDC_FIT_HI + i, 122, y, 45, 12});
    }
    c.push_back({ControlKind::Static, IDC_STATIC, 7, 88, 62, 8, "Энергии, эВ:"});
    c.push_back({ControlKind::Edit, IDC_FIT_FROM, 72, 86, 45, 12});
    c.push_back({ControlKind::Edit, IDC_FIT_TO, 122, 86, 45, 12});
    c.push_back({ControlKind::CheckBox, IDC_FIT_BACKSCATTER, 7, 104, 160, 12, "Фон отражённых электронов η"});
    c.push_back({ControlKind::Static, IDC_STATIC, 7, 124, 64, 8, "Число запусков:"});
    c.push_back({ControlKind::Edit, IDC_FIT_STARTS, 72, 122, 45, 12});
    c.push_back({ControlKind::DefPushButton, IDC_FIT_RUN, 170, 7, 74, 14, "Подобрать"});
    c.push_back({ControlKind::PushButton, IDC_FIT_TRANSFER, 170, 25, 74, 14, "Перенести в форму"});
    c.push_back({ControlKind::PushButton, IDCANCEL, 170, 43, 74, 14, "Закрыть"});
    c.push_back({ControlKind::Static, IDC_FIT_RESULT, 7, 142, 237, 74, ""});
    return d;
  }();
  return t;
}

CFitDlg::CFitDlg(CDialog* parent, const curves::MeasuredCurve& curve, const EmissionParams& start, double sweepLo,
                 double sweepHi)
    : CDialog(FitDialogTemplate(), parent), m_curve(curve), m_start(start) {
  for (Param p : fit::kAllParams) {
    const int i = static_cast<int>(p);
    const fit::Bounds b = fit::DefaultBounds(p);
    m_free[i] = 1;
    m_lo[i] = static_cast<float>(b.lo);
    m_hi[i] = static_cast<float>(b.hi);
  }
  // The measurements where the sweep has values too: below the sweep the
  // theory may diverge, and nothing there was looked at.
  double lo = curve.energy.empty() ? 0 : curve.energy.front();
  double hi = curve.energy.empty() ? 0 : curve.energy.back();
  if (std::isfinite(sweepLo) && std::isfinite(sweepHi) && sweepLo < sweepHi && sweepLo < hi && sweepHi > lo) {
    lo = std::max(lo, sweepLo);
    hi = std::min(hi, sweepHi);
  }
  // Below about 250 eV the theory leaves the measurements (the guide's
  // advice): start there when enough points lie above it to fit.
  const auto above = std::count_if(curve.energy.begin(), curve.energy.end(),
                                   [&](double e) { return e >= std::max(lo, kFitFrom) && e <= hi; });
  if (above >= kFitFromPoints) lo = std::max(lo, kFitFrom);
  m_from = static_cast<float>(lo);
  m_to = static_cast<float>(hi);
}

const MessageMap* CFitDlg::GetMessageMap() const {
  static const MessageMap map(&CDialog::BaseMessageMap(), {
                                                              CommandEntry(IDC_FIT_RUN, &CFitDlg::OnRun),
                                                              CommandEntry(IDC_FIT_TRANSFER, &CFitDlg::OnTransfer),
                                                          });
  return &map;
}

void CFitDlg::DoDataExchange(CDataExchange* pDX) {
  CDialog::DoDataExchange(pDX);
  for (int i = 0; i < fit::kParamCount; ++i) {
    DDX_Check(pDX, IDC_FIT_FREE + i, m_free[i]);
    DDX_Text(pDX, IDC_FIT_LO + i, m_lo[i]);
    DDX_Text(pDX, IDC_FIT_HI + i, m_hi[i]);
  }
  DDX_Text(pDX, IDC_FIT_FROM, m_from);
  DDX_Text(pDX, IDC_FIT_TO, m_to);
  DDX_Check(pDX, IDC_FIT_BACKSCATTER, m_backscatter);
  DDX_Text(pDX, IDC_FIT_STARTS, m_starts);
}

bool CFitDlg::OnInitDialog() {
  const bool focus = CDialog::OnInitDialog();
  if (QWidget* transfer = GetDlgItem(IDC_FIT_TRANSFER)) transfer->setEnabled(false);
  return focus;
}

void CFitDlg::OnOK() { OnRun(); }

void CFitDlg::ShowWarning(const std::string& textUtf8) {
  MessageBoxRequest box;
  box.caption = BoxCaption(Window());
  box.text = textUtf8;
  box.icon = BoxIcon::Warning;
  CurrentSeam().ShowMessageBox(box, Window());
}

std::optional<fit::FitOptions> CFitDlg::Options(std::string& problem) const {
  fit::FitOptions o;
  o.free.clear();
  for (Param p : fit::kAllParams) {
    const int i = static_cast<int>(p);
    if (m_free[i] == 0) continue;
    const std::string name = kSymbol[i];
    if (!(m_lo[i] < m_hi[i])) {
      problem = "Нижняя граница " + name + " должна быть меньше верхней.";
      return std::nullopt;
    }
    const float v = fit::GetParam(m_start, p);
    if (!(v >= m_lo[i] && v <= m_hi[i])) {
      problem = "Начальное значение " + name + " = " + ShowFloatField(v) + " лежит вне границ " +
                ShowFloatField(m_lo[i]) + " … " + ShowFloatField(m_hi[i]) + ".";
      return std::nullopt;
    }
    o.free.push_back(p);
    o.bounds[i] = fit::Bounds{m_lo[i], m_hi[i]};
  }
  o.backscatter = m_backscatter != 0;
  if (o.free.empty() && !o.backscatter) {
    problem = "Отметьте хотя бы один параметр или фон отражённых электронов.";
    return std::nullopt;
  }
  if (!(m_from <= m_to)) {
    problem = "Начало диапазона энергий должно быть не больше его конца.";
    return std::nullopt;
  }
  if (m_starts < 1) {
    problem = "Число запусков должно быть не меньше 1.";
    return std::nullopt;
  }
  int inRange = 0;
  for (double e : m_curve.energy) inRange += e > 0 && e >= m_from && e <= m_to;
  const int unknowns = static_cast<int>(o.free.size()) + (o.backscatter ? 1 : 0);
  if (inRange < unknowns) {
    problem = "В диапазоне энергий точек измерений: " + std::to_string(inRange) + ", а подбираемых величин: " +
              std::to_string(unknowns) + ".";
    return std::nullopt;
  }
  o.from = m_from;
  o.to = m_to;
  o.starts = m_starts;
  return o;
}

void CFitDlg::OnRun() {
  if (!UpdateData(true)) return;
  std::string problem;
  std::optional<fit::FitOptions> options = Options(problem);
  if (!options) return ShowWarning(problem);

  std::atomic<bool> cancel{false};
  std::atomic<int32_t> done{0};
  options->cancel = &cancel;
  options->progress = &done;
  std::optional<fit::FitResult> result;
  bool finished = false;
  try {
    finished = RunWithProgress(
        this, [&] { result = m_fitter(m_curve, m_start, *options); }, done, fit::ProgressSteps(*options), cancel);
  } catch (const fit::FitError& e) {
    return ShowWarning(std::string(e.usage() ? "Подбор невозможен: " : "Подбор не удался: ") + e.what());
  }
  if (!finished) return;  // cancelled: the last result and the plot stay as they were
  if (!result) return;

  m_result = std::move(result);
  if (auto* label = qobject_cast<QLabel*>(GetDlgItem(IDC_FIT_RESULT)))
    label->setText(QString::fromStdString(ResultText(*m_result)));
  if (QWidget* transfer = GetDlgItem(IDC_FIT_TRANSFER)) transfer->setEnabled(static_cast<bool>(m_onTransfer));
  if (m_onFitted) m_onFitted(*m_result);
}

void CFitDlg::OnTransfer() {
  if (m_result && m_onTransfer) m_onTransfer(m_result->params);
}

namespace {

// The window's name of a fitted quantity.
std::string Symbol(const std::string& name) {
  for (Param p : fit::kAllParams) {
    if (fit::ParamName(p) == name) return kSymbol[static_cast<int>(p)];
  }
  return name == "eta" ? "η" : name;
}

// The fit's warnings in the window's words, from the result's own figures.
std::vector<std::string> WarningsRu(const fit::FitResult& r) {
  std::vector<std::string> out;
  if (!r.converged && !r.names.empty()) out.push_back("Подбор не сошёлся: найденные значения могут быть не лучшими.");
  for (const std::string& name : r.atBound) {
    out.push_back("Параметр " + Symbol(name) + " упёрся в границу: данные тянут его дальше, интервал односторонний.");
  }
  const size_t p = r.names.size();
  for (size_t j = 0; j < p && !r.correlation.empty(); ++j) {
    for (size_t k = j + 1; k < p; ++k) {
      const double c = r.correlation[j * p + k];
      if (!(std::abs(c) > fit::kDegenerateCorrelation)) continue;
      out.push_back(Symbol(r.names[j]) + " и " + Symbol(r.names[k]) + " связаны (r = " + FormatFixed(c, 4) +
                    "): данные определяют только " +
                    fit::DeterminedCombination(Symbol(r.names[j]), Symbol(r.names[k]), r.covariance[j * p + j],
                                               r.covariance[k * p + k], r.covariance[j * p + k], "−") +
                    ", а не каждый по отдельности.");
    }
  }
  if (r.roundingShare > 1) {
    out.push_back("Округление модели сдвигает сумму квадратов в " + FormatFixed(r.roundingShare, 2) +
                  " раза больше шага интервала: интервалам доверять нельзя, значения далеко за ними могут "
                  "подходить не хуже.");
  } else if (r.roundingShare > fit::kCoarseShare) {
    out.push_back("Округление модели сдвигает сумму квадратов на " + FormatFixed(r.roundingShare, 2) +
                  " шага интервала: интервалы грубые.");
  }
  for (const fit::Interval& in : r.interval) {
    if (!in.found) {
      out.push_back("Интервал одного из параметров найти не удалось: модель не вычисляется вдоль профиля.");
      break;
    }
  }
  const bool workFree = std::find(r.free.begin(), r.free.end(), Param::W) != r.free.end() ||
                        std::find(r.free.begin(), r.free.end(), Param::Ef) != r.free.end();
  const double work = static_cast<double>(r.params.m_W) - r.params.m_Ef;
  if (workFree && work < 1.0) {
    out.push_back("Работа выхода W − Ef = " + FormatFixed(work, 3) +
                  " эВ меньше 1 эВ — для металла это нефизично (у меди около 4.6 эВ).");
  }
  return out;
}

}  // namespace

std::string CFitDlg::ResultText(const fit::FitResult& r) {
  std::string text;
  size_t j = 0;
  for (Param p : fit::kAllParams) {
    const int i = static_cast<int>(p);
    const bool free = std::find(r.free.begin(), r.free.end(), p) != r.free.end();
    text += std::string(kSymbol[i]) + " = ";
    if (free && j < r.values.size()) {
      const std::optional<fit::Interval> in =
          j < r.interval.size() ? std::optional<fit::Interval>(r.interval[j]) : std::nullopt;
      text += fit::IntervalText(r.values[j], in, r.sigma[j], true);
      ++j;
    } else {
      text += ShowFloatField(fit::GetParam(r.params, p));
    }
    text += kUnit[i];
    if (!free) text += " (закреплён)";
    text += "\n";
  }
  if (r.backscatter) {
    const std::optional<fit::Interval> in =
        j < r.interval.size() ? std::optional<fit::Interval>(r.interval[j]) : std::nullopt;
    text += "η = " + fit::IntervalText(*r.backscatter, in, j < r.sigma.size() ? r.sigma[j] : std::nullopt, true);
    text += "\n";
  }
  text += "СКО = " + Significant(r.rms) + ", наибольшее отклонение = " + Significant(r.maxResidual) + "\n";
  text += "Точек: " + std::to_string(r.points) + ", от " + Energy(r.from) + " до " + Energy(r.to) + " эВ\n";
  text += r.converged ? "Решение сошлось." : "Решение не сошлось.";
  for (const std::string& w : WarningsRu(r)) text += "\n" + w;
  return text;
}

}  // namespace zelvor
