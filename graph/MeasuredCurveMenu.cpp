// The plot's commands for measured curves and the curves drawn beside the
// computed one: loading and removing a measured curve, the characteristic
// points of every curve shown, the converged curve and the fit.
#include <QAction>
#include <QDialog>
#include <QMenu>
#include <algorithm>
#include <cmath>
#include <filesystem>
#include <thread>
#include <utility>

#include "graph/FitDialog.h"
#include "graph/Graph.h"
#include "graph/Plot.h"
#include "model/Converged.h"
#include "text/FieldText.h"
#include "model/KiveKernel.h"
#include "base/ThreadTeam.h"
#include "platform/FileDialog.h"
#include "platform/MessageBox.h"
#include "platform/Seam.h"
#include "text/Cp1251.h"

namespace zelvor {
namespace {

// Samples of the converged and of the fitted curve over their ranges.
constexpr int kCurveSamples = 401;

constexpr Color kExactColor{230, 120, 0};
constexpr Color kFitColor{150, 0, 190};
constexpr Color kFitTrueColor{40, 150, 200};

void ShowBox(CDialog& owner, const std::string& textUtf8, BoxIcon icon) {
  MessageBoxRequest box;
  box.caption = BoxCaption(owner.Window());
  box.text = textUtf8;
  box.icon = icon;
  CurrentSeam().ShowMessageBox(box, owner.Window());
}

// The plotted sweep, finite points only, sorted by energy, one per energy.
struct Sweep {
  std::vector<float> energy, value;
};
Sweep FiniteSweep(std::span<const ResultPoint> points) {
  std::vector<ResultPoint> sorted;
  // Non-finite points are dropped before the sort, because a NaN energy would break the ordering
  // std::stable_sort requires.
  for (const ResultPoint& p : points)
    if (std::isfinite(p.energy) && std::isfinite(p.coeff)) sorted.push_back(p);
  std::stable_sort(sorted.begin(), sorted.end(),
                   [](const ResultPoint& a, const ResultPoint& b) { return a.energy < b.energy; });
  Sweep s;
  for (const ResultPoint& p : sorted) {
    // The stable sort keeps equal energies in plotted order, so the point plotted first wins:
    // (200, 1.1), (100, 0.8), (200, 1.3) becomes (100, 0.8), (200, 1.1).
    if (!s.energy.empty() && s.energy.back() == p.energy) continue;
    s.energy.push_back(p.energy);
    s.value.push_back(p.coeff);
  }
  return s;
}

// kCurveSamples float energies evenly over [lo, hi] (one when they agree).
std::vector<float> Grid(double lo, double hi) {
  std::vector<float> e;
  // The negated test also catches a NaN bound. A single sample has no segment, so the plot draws
  // no line for it.
  if (!(lo < hi)) {
    e.push_back(static_cast<float>(lo));
    return e;
  }
  // The product is a double before the division, so no step is truncated: from 0 to 1000 the
  // samples lie 2.5 apart and the last index, 400, lands on hi.
  for (int i = 0; i < kCurveSamples; ++i) e.push_back(static_cast<float>(lo + (hi - lo) * i / (kCurveSamples - 1)));
  return e;
}

// Relies on the order FiniteSweep leaves, since the first and last energies serve as the range. An
// empty sweep has no ends to read and gives none.
std::optional<curves::Characteristics> ComputedCharacteristics(const EmissionParams& p, const Sweep& s) {
  if (s.energy.empty()) return std::nullopt;
  return curves::ModelCharacteristics(p, s.energy.front(), s.energy.back(), s.energy, s.value);
}

std::string Yield(double v) { return FormatFixed(v, 4); }
std::string Energy(double e) { return FormatFixed(e, 1); }

// The lines of one curve's characteristic points.
std::string Describe(const std::optional<curves::Characteristics>& c) {
  if (!c) return "  нет точек\n";
  std::string t = "  δmax = " + Yield(c->dmax) + " при Epmax = " + Energy(c->Epmax) + " эВ";
  if (c->maxAtEnd) t += " (на краю диапазона: внутреннего максимума нет)";
  t += "\n";
  t += c->E1 ? "  E1 = " + Energy(*c->E1) + " эВ\n" : std::string("  E1: нет (кривая не поднимается через 1)\n");
  t += c->E2 ? "  E2 = " + Energy(*c->E2) + " эВ\n" : std::string("  E2: нет (кривая не опускается через 1)\n");
  return t;
}

}  // namespace

// Each action carries its command id as data, which is how UpdateCurveCommands finds it later.
// That method works on m_contextMenu and not on `menu`, so the first enabling and checking reaches
// these actions only when the caller has already stored this menu there.
void CGraphDlg::AddCurveCommands(QMenu* menu) {
  menu->addSeparator();
  const struct {
    unsigned id;
    const char* text;
    bool checkable;
  } items[] = {
      {ID_LOAD_MEASURED, "Загрузить измерения…", false}, {ID_REMOVE_MEASURED, "Убрать измерения", false},
      {ID_CHARACTERISTICS, "Характерные точки…", false}, {ID_EXACT_CURVE, "Точная кривая", true},
      {ID_FIT, "Подобрать параметры…", false},        {ID_COMPARE, "Сравнить модели…", false},
      {ID_SPECTRUM, "Спектр вторичных…", false},      {ID_ALL_ANGLES, "Все углы…", false},
  };
  for (const auto& item : items) {
    QAction* a = menu->addAction(QString::fromUtf8(item.text));
    a->setData(item.id);
    a->setCheckable(item.checkable);
    // Copied because the lambda runs after `items` has gone out of scope. Window() as the context
    // object ends the connection when the window is destroyed.
    const unsigned id = item.id;
    QObject::connect(a, &QAction::triggered, Window(), [this, id] { SendCommand(id); });
  }
  UpdateCurveCommands();
}

void CGraphDlg::UpdateCurveCommands() {
  if (!m_contextMenu) return;
  for (QAction* a : m_contextMenu->actions()) {
    switch (a->data().toUInt()) {
      case ID_REMOVE_MEASURED:
      case ID_FIT:
      case ID_COMPARE:
        a->setEnabled(m_measured.has_value());
        break;
      case ID_ALL_ANGLES:  // a file with an angle line and more than one angle
        a->setEnabled(m_measured && m_measured->angles.size() > 1 && !m_measuredPath.empty());
        break;
      case ID_EXACT_CURVE:
        // A click has already flipped the check mark by itself, so it is set again from
        // m_showExact. setChecked does not emit triggered, so this sends no command.
        a->setChecked(m_showExact);
        break;
      default:
        break;
    }
  }
}

PlotOverlay CGraphDlg::Overlay(std::vector<PlotLine>& lines) const {
  PlotOverlay o;
  lines.clear();
  lines.reserve(2);  // the spans below point into it
  if (m_measured) {
    o.measuredEnergy = m_measured->energy;
    o.measuredYield = m_measured->yield;
    o.computed = m_computedMarks;
    o.measured = m_measuredMarks;
  }
  // The order of the pushes is the order of the legend's rows: exact, fitted, true secondaries,
  // then the compared lines.
  if (m_showExact && !m_exactEnergy.empty()) lines.push_back({m_exactEnergy, m_exactValue, kExactColor, "точная"});
  // With a fitted background the true-secondary K is a curve of its own; without, it is the fitted one.
  const bool background = m_fit && m_fit->backscatter && !m_fitTrueValue.empty();
  if (m_fit && !m_fitEnergy.empty())
    lines.push_back({m_fitEnergy, m_fitValue, kFitColor, background ? "подбор K+фон" : "подбор"});
  if (background) lines.push_back({m_fitEnergy, m_fitTrueValue, kFitTrueColor, "истинные K"});
  AddComparedLines(lines);
  // Set after the last push: the curves can outgrow the reserved two, and growth moves the
  // elements. The caller's vector has to outlive the returned overlay and stay unchanged while
  // that is in use.
  o.lines = lines;
  if (m_fit) {
    o.residualEnergy = m_residualEnergy;
    o.residual = m_residual;
  }
  return o;
}

void CGraphDlg::OnLoadMeasured() {
  CFileDialog fd(true, "csv", "", OFN_FILEMUSTEXIST,
                 Cp1251Literal("Измерения (*.csv *.txt *.dat)|*.csv *.txt *.dat|Все файлы (*)|*||"), this);
  if (fd.DoModal() != IDOK) return;
  const std::string path = fd.GetPathName();
  curves::MeasuredCurve curve;
  try {
    curve = curves::ReadCurveFile(path);
  } catch (const curves::CurveError& e) {
    // The reader's message names the file and the line; what was shown stays.
    ShowBox(*this, std::string("Не удалось загрузить измерения.\n") + e.what(), BoxIcon::Warning);
    return;
  }
  ShowMeasured(std::move(curve), std::filesystem::path(path).filename().string());
  // ShowMeasured clears the path, so it can only be stored afterwards. The commands then need a
  // second update, because ID_ALL_ANGLES depends on the path.
  m_measuredPath = path;
  UpdateCurveCommands();
}

void CGraphDlg::ShowMeasured(curves::MeasuredCurve curve, std::string nameUtf8) {
  // Both sets of characteristic points are worked out before any member changes, so an exception
  // here leaves the earlier curve and its results whole. The measured ones also have to be read
  // from `curve` before it is moved away.
  const Sweep sweep = FiniteSweep(PlottedPoints());
  std::optional<curves::Characteristics> computed = ComputedCharacteristics(m_params, sweep);
  std::optional<curves::Characteristics> measured = curves::SampledCharacteristics(curve.energy, curve.yield);

  m_measured = std::move(curve);
  m_measuredName = std::move(nameUtf8);
  m_measuredPath.clear();
  m_computedMarks = computed;
  m_measuredMarks = measured;
  ForgetCurveResults();
  UpdateCurveCommands();
  Invalidate(true);
}

// Leaves the exact curve alone: it is computed from m_params and the sweep, not from the
// measurement.
void CGraphDlg::ForgetCurveResults() {
  // A fit, a comparison and the fit dialog's range belong to the curve they were made on.
  m_fit.reset();
  m_fitSettings.reset();
  m_comparison.reset();
  m_compared.clear();
  m_fitEnergy.clear();
  m_fitValue.clear();
  m_fitTrueValue.clear();
  m_residualEnergy.clear();
  m_residual.clear();
}

// Copies the curve with its name, path and results. The marks and the drawn samples are left out,
// as ShowMeasured and ShowFit can work them out again.
std::optional<CGraphDlg::KeptMeasurement> CGraphDlg::Kept() const {
  if (!m_measured) return std::nullopt;
  return KeptMeasurement{*m_measured, m_measuredName, m_fit, m_comparison, m_fitSettings, m_measuredPath};
}

void CGraphDlg::OnRemoveMeasured() {
  m_measured.reset();
  m_measuredName.clear();
  m_measuredPath.clear();
  m_computedMarks.reset();
  m_measuredMarks.reset();
  ForgetCurveResults();
  UpdateCurveCommands();
  Invalidate(true);
}

// Works from the current sweep and not from m_computedMarks, which is filled only while a measured
// curve is loaded. Each section ends with a newline, and the last one is dropped at the end.
std::string CGraphDlg::CharacteristicsText() const {
  const Sweep sweep = FiniteSweep(PlottedPoints());
  std::string t = "Расчёт";
  if (!sweep.energy.empty()) t += " (" + Energy(sweep.energy.front()) + " … " + Energy(sweep.energy.back()) + " эВ)";
  t += ":\n" + Describe(ComputedCharacteristics(m_params, sweep));
  if (m_measured) {
    t += "Измерения (" + m_measuredName + "):\n" + Describe(curves::SampledCharacteristics(m_measured->energy, m_measured->yield));
  } else {
    t += "Измерения: не загружены\n";
  }
  if (m_showExact) t += "Точная кривая:\n" + Describe(curves::SampledCharacteristics(m_exactEnergy, m_exactValue));
  if (m_fit) t += "Подобранная кривая:\n" + Describe(m_fit->model);
  if (!t.empty() && t.back() == '\n') t.pop_back();
  return t;
}

void CGraphDlg::OnCharacteristics() { ShowBox(*this, CharacteristicsText(), BoxIcon::Information); }

void CGraphDlg::OnExactCurve() {
  // The samples are computed at the first showing and kept, so later switching only flips the
  // flag. When ConvergedSweep returns none, nothing is stored and the next switching on tries
  // again.
  if (!m_showExact && m_exactEnergy.empty()) {
    const Sweep sweep = FiniteSweep(PlottedPoints());
    if (!sweep.energy.empty()) {
      const std::vector<float> grid = Grid(sweep.energy.front(), sweep.energy.back());
      const std::optional<std::vector<ConvergedValue>> values = ConvergedSweep(m_params, grid);
      if (values) {
        std::vector<double> energy(grid.begin(), grid.end()), value;
        value.reserve(values->size());
        for (const ConvergedValue& v : *values) value.push_back(v.K);
        m_exactEnergy = std::move(energy);
        m_exactValue = std::move(value);
      }
    }
  }
  m_showExact = !m_showExact;
  UpdateCurveCommands();
  Invalidate(true);
}

void CGraphDlg::OnFit() {
  if (!m_measured) return;
  const Sweep sweep = FiniteSweep(PlottedPoints());
  const double lo = sweep.energy.empty() ? NAN : sweep.energy.front();
  const double hi = sweep.energy.empty() ? NAN : sweep.energy.back();
  CFitDlg dlg(this, *m_measured, m_params, lo, hi, m_fitSettings, m_fit);
  dlg.m_onFitted = [this](const fit::FitResult& r) { ShowFit(r); };
  dlg.m_onTransfer = m_transferToForm;
  dlg.DoModal();
  // Kept however the dialog was closed, so the next one is given them, until ForgetCurveResults
  // drops them.
  m_fitSettings = dlg.Settings();
}

// Builds the new curves in locals and replaces the members together at the end, so each energy
// vector stays as long as its values.
void CGraphDlg::ShowFit(const fit::FitResult& result) {
  const std::vector<float> grid = Grid(result.from, result.to);
  std::vector<float> K(grid.size());
  std::vector<double> energy(grid.begin(), grid.end()), value(grid.size());
  KiveBatchOptions options;
  options.threads = UsableCores();  // many steps make each point slow
  // A failed batch turns every sample into NaN, which the plot's polyline skips; the residuals
  // come from the result and are still shown.
  const bool ok = KiveBatch(result.params, grid.data(), K.data(), grid.size(), options);
  // Without a background eta is 0 and both curves agree, so Overlay draws just one. With K = 0.9
  // and a background of 0.2 the fitted value is 1.1 and the true one stays 0.9.
  const double eta = result.backscatter.value_or(0.0);
  std::vector<double> trueValue(grid.size());
  for (size_t i = 0; i < K.size(); ++i) {
    trueValue[i] = ok ? static_cast<double>(K[i]) : NAN;
    value[i] = trueValue[i] + eta;
  }
  std::vector<double> residualEnergy, residual;
  for (const fit::FitResidual& r : result.residuals) {
    residualEnergy.push_back(r.energy);
    residual.push_back(r.residual);
  }
  m_fit = result;
  m_fitEnergy = std::move(energy);
  m_fitValue = std::move(value);
  m_fitTrueValue = std::move(trueValue);
  m_residualEnergy = std::move(residualEnergy);
  m_residual = std::move(residual);
  Invalidate(true);
}

}  // namespace zelvor
