/*
 * Runs the dialog that fits emission parameters to a measured curve. The constructor fills the
 * members from default bounds and the energy ranges, or from kept settings, and the data exchange
 * copies them to and from the controls. A run reads the fields, lets a named solid replace W and
 * Ef of the start record, turns the fields into checked fit options and calls the fitter under a
 * progress dialog. Only a run that finishes with a result replaces the stored one, which is then
 * shown and passed to the callback.
 */
#include "graph/FitDialog.h"

#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QScrollArea>
#include <QWidget>
#include <algorithm>
#include <atomic>
#include <cmath>

#include "fit/FitText.h"
#include "fit/IdentifiabilityText.h"
#include "graph/PictureSave.h"
#include "graph/SolidName.h"
#include "platform/DataExchange.h"
#include "platform/MessageBox.h"
#include "platform/Progress.h"
#include "platform/Seam.h"
#include "text/Cp1251.h"
#include "text/FieldText.h"
#include "text/NumberText.h"

namespace zelvor {
namespace {

using fit::Param;

// Labels of the parameters' check boxes and of their values in the result.
constexpr const char* kCheckText[fit::kParamCount] = {"W, эВ", "Ef, эВ", "φ, град", "Eo, эВ"};
// Like kCheckText and kUnit, indexed by the integer value of fit::Param, so the entries must stay
// in that enum's order; the warnings in Options use these names too.
constexpr const char* kSymbol[fit::kParamCount] = {"W", "Ef", "φ", "Eo"};
constexpr double kFitFrom = 250;  // eV
// The default range is raised to kFitFrom only when at least this many measurements lie between
// there and its upper end; with 7 the start stays where it was.
constexpr long kFitFromPoints = 8;
// Appended straight to the number, so each unit brings its own space; the degree sign has none.
constexpr const char* kUnit[fit::kParamCount] = {" эВ", " эВ", "°", " эВ"};

std::string Energy(double e) { return FormatFixed(e, 1); }

}  // namespace

const DialogTemplate& FitDialogTemplate() {
  // The lambda runs once, at the first call, and the static keeps the template from then on, so
  // the returned reference stays valid for each dialog built from it.
  static const DialogTemplate t = [] {
    DialogTemplate d{IDD_FIT, "Подбор параметров", 0, 0, 251, 290, "MS Sans Serif", 8,
                     kSysMenu | kModalFrame | kSizingBorder | kCentered, nullptr, {}};
    auto& c = d.controls;
    c.push_back({ControlKind::Static, IDC_STATIC, 7, 6, 60, 8, "Параметр"});
    c.push_back({ControlKind::Static, IDC_STATIC, 72, 6, 45, 8, "от"});
    c.push_back({ControlKind::Static, IDC_STATIC, 122, 6, 45, 8, "до"});
    for (int i = 0; i < fit::kParamCount; ++i) {
      // Rows are 16 units apart: the four parameters sit at 18, 34, 50 and 66, which keeps them
      // clear of the energy row at 86.
      const int y = 18 + 16 * i;
      c.push_back({ControlKind::CheckBox, IDC_FIT_FREE + i, 7, y, 62, 12, kCheckText[i]});
      c.push_back({ControlKind::Edit, IDC_FIT_LO + i, 72, y, 45, 12});
      c.push_back({ControlKind::Edit, IDC_FIT_HI + i, 122, y, 45, 12});
    }
    // From here labels sit two units below the top of their edit box, 88 against 86, and the later
    // rows keep the same offset.
    c.push_back({ControlKind::Static, IDC_STATIC, 7, 88, 62, 8, "Энергии, эВ:"});
    c.push_back({ControlKind::Edit, IDC_FIT_FROM, 72, 86, 45, 12});
    c.push_back({ControlKind::Edit, IDC_FIT_TO, 122, 86, 45, 12});
    c.push_back({ControlKind::CheckBox, IDC_FIT_BACKSCATTER, 7, 104, 160, 12, "Фон отражённых электронов η"});
    c.push_back({ControlKind::Static, IDC_STATIC, 7, 124, 64, 8, "Число запусков:"});
    c.push_back({ControlKind::Edit, IDC_FIT_STARTS, 72, 122, 45, 12});
    c.push_back({ControlKind::DefPushButton, IDC_FIT_RUN, 170, 7, 74, 14, "Подобрать"});
    c.push_back({ControlKind::PushButton, IDC_FIT_TRANSFER, 170, 25, 74, 14, "Перенести в форму"});
    c.push_back({ControlKind::PushButton, IDCANCEL, 170, 43, 74, 14, "Закрыть"});
    c.push_back({ControlKind::Static, IDC_STATIC, 7, 142, 64, 8, "Вещество:"});
    c.push_back({ControlKind::Edit, IDC_FIT_SOLID, 72, 140, 45, 12});
    c.push_back({ControlKind::Static, IDC_FIT_STEPS, 7, 158, 237, 8, ""});
    // Its rectangle is only the starting place of the result: OnInitDialog puts a scroll area
    // there and moves this label into it.
    c.push_back({ControlKind::Static, IDC_FIT_RESULT, 7, 172, 237, 111, ""});
    return d;
  }();
  return t;
}

// The body sets members only; DoDataExchange copies them to the controls later. The start record
// is taken from `start` even when `kept` is given, so a kept solid acts on it again at the next
// run.
CFitDlg::CFitDlg(CDialog* parent, const curves::MeasuredCurve& curve, const EmissionParams& start, double sweepLo,
                 double sweepHi, const std::optional<FitSettings>& kept, const std::optional<fit::FitResult>& result)
    : CDialog(FitDialogTemplate(), parent), m_result(result), m_curve(curve), m_start(start) {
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
  // Taking the first and last energies as the ends relies on ascending order. An empty curve gives
  // the range 0 to 0, which Options refuses because no point lies in it.
  double hi = curve.energy.empty() ? 0 : curve.energy.back();
  // Counts by the same test as Options: positive energies, both ends included.
  const auto usable = [&curve](double from, double to) {
    return std::count_if(curve.energy.begin(), curve.energy.end(), [&](double e) { return e > 0 && e >= from && e <= to; });
  };
  // The overlap, unless it holds too few points for every parameter and
  // the backscatter term: a default the fit would refuse helps nobody.
  if (std::isfinite(sweepLo) && std::isfinite(sweepHi) && sweepLo < sweepHi && sweepLo < hi && sweepHi > lo &&
      usable(std::max(lo, sweepLo), std::min(hi, sweepHi)) > fit::kParamCount) {
    // Measurements from 100 to 2000 and a sweep from 300 to 1500 give 300 to 1500. Ranges that
    // only touch, or do not meet, keep the whole measurement.
    lo = std::max(lo, sweepLo);
    hi = std::min(hi, sweepHi);
  }
  // Below about 250 eV the theory leaves the measurements (the guide's
  // advice): start there when enough points lie above it to fit.
  const auto above = std::count_if(curve.energy.begin(), curve.energy.end(),
                                   [&](double e) { return e >= std::max(lo, kFitFrom) && e <= hi; });
  // Taking the larger value means the start only moves up: 100 becomes 250, while 300 stays 300.
  if (above >= kFitFromPoints) lo = std::max(lo, kFitFrom);
  m_from = static_cast<float>(lo);
  m_to = static_cast<float>(hi);
  // Kept fields win over every default above, including the range just derived from this curve and
  // sweep.
  if (kept) {
    m_free = kept->free;
    m_lo = kept->lo;
    m_hi = kept->hi;
    m_from = kept->from;
    m_to = kept->to;
    m_backscatter = kept->backscatter;
    m_starts = kept->starts;
    m_solid = kept->solid;
  }
}

// Returns the members, which match the controls as of the last data exchange. The initialiser is
// positional, so it must follow the field order of FitSettings.
FitSettings CFitDlg::Settings() const {
  return FitSettings{m_free, m_lo, m_hi, m_from, m_to, m_backscatter, m_starts, m_solid};
}

const MessageMap* CFitDlg::GetMessageMap() const {
  // Built once and shared by all instances, since the entries hold member function pointers and no
  // object.
  static const MessageMap map(&CDialog::BaseMessageMap(), {
                                                              CommandEntry(IDC_FIT_RUN, &CFitDlg::OnRun),
                                                              CommandEntry(IDC_FIT_TRANSFER, &CFitDlg::OnTransfer),
                                                              SizeEntry(&CFitDlg::OnSize),
                                                          });
  return &map;
}

// Serves both directions: UpdateData(true) reads the controls into the members, UpdateData(false)
// writes them back. Parameter controls are found as base id plus index, so index 2 means 1103,
// 1113 and 1123.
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
  DDX_Text(pDX, IDC_FIT_SOLID, m_solid);
}

bool CFitDlg::OnInitDialog() {
  const bool focus = CDialog::OnInitDialog();
  // The step count comes with the start record and has no edit field here, so it is only
  // displayed.
  if (auto* steps = qobject_cast<QLabel*>(GetDlgItem(IDC_FIT_STEPS))) {
    steps->setText(QString::fromUtf8("Шагов интегрирования: ") + QString::number(m_start.m_iterations) +
                   QString::fromUtf8(" (как в форме)"));
  }
  // The result scrolls, and its text can be selected and copied.
  if (auto* label = qobject_cast<QLabel*>(GetDlgItem(IDC_FIT_RESULT))) {
    auto* scroll = new QScrollArea(ClientWidget());
    scroll->setGeometry(label->geometry());
    scroll->setWidgetResizable(true);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    label->setContentsMargins(3, 2, 3, 2);
    // This makes the label a child of the scroll area's viewport and hands over its ownership, so
    // its original geometry has to be read before this call. OnSize relies on the nesting.
    scroll->setWidget(label);
    scroll->show();
  }
  // Larger, not smaller, than its template: the fields keep their places.
  Window()->setMinimumSize(Window()->size());
  // Needed without a result too, since it sets the initial state of the transfer button.
  // m_onTransfer therefore has to be set before the dialog opens.
  ShowResult();
  return focus;
}

void CFitDlg::OnSize(unsigned type, int cx, int cy) {
  CDialog::OnSize(type, cx, cy);
  // The result takes whatever room the window is given.
  QWidget* label = GetDlgItem(IDC_FIT_RESULT);
  // The label's parent is the viewport and the viewport's parent is the scroll area, hence two
  // steps up. If a size message comes before OnInitDialog has nested the label, the cast below
  // fails and nothing is moved.
  QWidget* scroll = label && label->parentWidget() ? label->parentWidget()->parentWidget() : nullptr;
  if (!qobject_cast<QScrollArea*>(scroll)) return;
  const int margin = DuToPixelsX(7);
  // Keeps the top edge and leaves one margin at the left, right and bottom. With a margin of 10, a
  // client of 400 by 500 and a top at 300, the area becomes 380 by 190; the floor of 40 pixels
  // prevents negative sizes in a tiny window.
  scroll->setGeometry(margin, scroll->y(), std::max(cx - 2 * margin, 40), std::max(cy - scroll->y() - margin, 40));
}

void CFitDlg::ShowResult() {
  if (auto* label = qobject_cast<QLabel*>(GetDlgItem(IDC_FIT_RESULT)))
    label->setText(m_result ? QString::fromStdString(ResultText(*m_result)) : QString());
  if (QWidget* transfer = GetDlgItem(IDC_FIT_TRANSFER))
    transfer->setEnabled(m_result.has_value() && static_cast<bool>(m_onTransfer));
}

void CFitDlg::OnOK() { OnRun(); }

void CFitDlg::ShowWarning(const std::string& textUtf8) {
  ShowWarningBox(*this, textUtf8);
}

// Stops at the first problem found and describes it in `problem`. It reads the members and
// m_start, so the fields must have been exchanged and a solid's constants applied before the call.
std::optional<fit::FitOptions> CFitDlg::Options(std::string& problem) const {
  fit::FitOptions o;
  // Drops whatever a default FitOptions lists as free; the ticked parameters are then added in
  // kAllParams order. Unticked ones are skipped before their bounds are checked.
  o.free.clear();
  for (Param p : fit::kAllParams) {
    const int i = static_cast<int>(p);
    if (m_free[i] == 0) continue;
    const std::string name = kSymbol[i];
    // The negated form also refuses a NaN bound, for which a plain >= test would be false. Equal
    // bounds are refused as well.
    if (!(m_lo[i] < m_hi[i])) {
      problem = "Нижняя граница " + name + " должна быть меньше верхней.";
      return std::nullopt;
    }
    const float v = fit::GetParam(m_start, p);
    // Both bounds are inclusive: within 1 … 5 a start of 5 passes and 5.1 does not. A NaN start
    // fails too.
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
  // Equal ends are allowed and select a single energy.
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
  // As many points as unknowns is enough: three freed parameters with the backscatter term need
  // four.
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
  // A failed exchange ends the run before any member is used for a fit.
  if (!UpdateData(true)) return;
  if (!m_solid.empty()) {
    // The solid's constants are held: W and Ef are not fitted.
    const models::Solid* solid = FindSolidRu(Cp1251ToUtf8(m_solid));
    if (solid == nullptr)
      return ShowWarning("Вещество «" + Cp1251ToUtf8(m_solid) + "» не найдено; известны " + SolidListRu() + ".");
    if (!solid->fermiEnergy) {
      return ShowWarning("Для вещества «" + SolidNameRu(*solid) +
                         "» в таблице нет надёжной энергии Ферми: уберите вещество и задайте Ef и W сами.");
    }
    m_start.m_Ef = static_cast<float>(*solid->fermiEnergy);
    // W is the Fermi energy plus the work function: 5.5 and 4.3 give 9.8.
    m_start.m_W = static_cast<float>(*solid->fermiEnergy + solid->workFunction);
    // Unticked before Options runs, so the solid's values are not tested against the W and Ef
    // bounds. The exchange below then shows the cleared boxes.
    m_free[static_cast<int>(Param::W)] = 0;
    m_free[static_cast<int>(Param::Ef)] = 0;
    UpdateData(false);
  }
  std::string problem;
  std::optional<fit::FitOptions> options = Options(problem);
  if (!options) return ShowWarning(problem);

  // The worker reaches these two through pointers in the options, and they live in this stack
  // frame, so RunWithProgress must not return while the fit is still running.
  std::atomic<bool> cancel{false};
  std::atomic<int32_t> done{0};
  options->cancel = &cancel;
  options->progress = &done;
  std::optional<fit::FitResult> result;
  bool finished = false;
  try {
    // The lambda runs on the worker and writes `result`, which is read here only after the call
    // has returned. A FitError from the fitter arrives in the catch below, and m_result stays
    // untouched then.
    finished = RunWithProgress(
        this, [&] { result = m_fitter(m_curve, m_start, *options); }, done, fit::ProgressSteps(*options), cancel,
        nullptr, "Шагов подбора (пуски, затем профили)");
  } catch (const fit::FitError& e) {
    return ShowWarning(std::string(e.usage() ? "Подбор невозможен: " : "Подбор не удался: ") + e.what());
  }
  if (!finished) return;  // cancelled: the last result and the plot stay as they were
  // A finished run can still be empty, because Fitter returns an optional.
  if (!result) return;

  // Stored first, because ShowResult and the callback both read m_result and `result` is moved
  // from here on.
  m_result = std::move(result);
  ShowResult();
  if (m_onFitted) m_onFitted(*m_result);
}

void CFitDlg::OnTransfer() {
  if (m_result && m_onTransfer) m_onTransfer(m_result->params);
}

std::string CFitDlg::ResultText(const fit::FitResult& r) {
  std::string text;
  // Counts free parameters only, as r.values, r.interval and r.sigma do, while i counts all of
  // them. With W and φ free, φ has i = 2 but j = 1. This relies on those arrays being in
  // kAllParams order.
  size_t j = 0;
  for (Param p : fit::kAllParams) {
    const int i = static_cast<int>(p);
    const bool free = std::find(r.free.begin(), r.free.end(), p) != r.free.end();
    text += std::string(kSymbol[i]) + " = ";
    // A free parameter without an entry in r.values falls back to the record's value, but is not
    // marked as held.
    if (free && j < r.values.size()) {
      const std::optional<fit::Interval> in =
          j < r.interval.size() ? std::optional<fit::Interval>(r.interval[j]) : std::nullopt;
      const std::vector<bool>& holds = r.full.engine.sigmaHolds;
      text += fit::IntervalText(r.values[j], in, r.sigma[j], true, j < holds.size() && holds[j]);
      ++j;
    } else {
      text += ShowFloatField(fit::GetParam(r.params, p));
    }
    text += kUnit[i];
    if (!free) text += " (закреплён)";
    text += "\n";
  }
  if (r.backscatter) {
    // After the loop j equals the number of values shown from r.values, and the backscatter term's
    // interval and sigma sit right behind those: with three, at index 3. Its value comes from
    // r.backscatter instead.
    const std::optional<fit::Interval> in =
        j < r.interval.size() ? std::optional<fit::Interval>(r.interval[j]) : std::nullopt;
    const std::vector<bool>& holds = r.full.engine.sigmaHolds;
    text += "η = " + fit::IntervalText(*r.backscatter, in, j < r.sigma.size() ? r.sigma[j] : std::nullopt, true,
                                       j < holds.size() && holds[j]);
    text += "\n";
  }
  // Two significant digits, as residuals are quoted.
  text += "СКО = " + zelvor::text::Significant(r.rms, 2) + ", наибольшее отклонение = " +
          zelvor::text::Significant(r.maxResidual, 2) + "\n";
  text += "Точек: " + std::to_string(r.points) + ", от " + Energy(r.from) + " до " + Energy(r.to) + " эВ\n";
  text += "Шагов интегрирования: " + std::to_string(r.params.m_iterations) + "\n";
  text += r.converged ? "Решение сошлось." : "Решение не сошлось.";
  // From here each line brings its own leading newline, because the convergence line ends without
  // one; the text then never closes with an empty line.
  if (const auto& id = r.full.engine.identifiability) {
    for (const std::string& line : fit::IdentifiabilityLines(*id, r.full.free, true)) text += "\n" + line;
  }
  for (const std::string& w : fit::Russian(r.full.warnings)) text += "\n" + w;
  return text;
}

}  // namespace zelvor
