/*
 * Fits one parameter set to a measured file's curves at several incidence angles and shows the
 * outcome as a picture and a text table. The graph window's handler at the end reads the curves
 * and opens the modal dialog, whose constructor puts the bare points into the picture. A model
 * button leads to RunFit, which runs the replaceable fitter behind a progress dialog, stores the
 * result, rebuilds the picture from it and refreshes both panes. Result and picture are replaced
 * together, after a completed fit, so a cancelled or refused one leaves the previous pair on
 * screen.
 */
#include "graph/AngleDialog.h"

#include <QDialog>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <algorithm>
#include <atomic>
#include <cmath>
#include <exception>
#include <filesystem>
#include <new>

#include "fit/FitText.h"
#include "graph/CompareDialog.h"
#include "graph/Graph.h"
#include "graph/PictureSave.h"
#include "graph/Plot.h"
#include "models/ModelSet.h"
#include "platform/MessageBox.h"
#include "platform/Progress.h"
#include "platform/QtPaintContext.h"
#include "platform/Seam.h"
#include "text/Cp1251.h"
#include "text/FieldText.h"
#include "text/NumberText.h"

namespace zelvor {
namespace {

std::string Degrees(int angle) { return std::to_string(angle) + "°"; }

// The pointer leads into r.perAngle, so it holds only while r lives and that vector is not
// changed. Null means that the result has no part for this angle.
const fit::AngleFitPart* PartAt(const fit::ModelFitResult& r, int angle) {
  for (const fit::AngleFitPart& p : r.perAngle)
    if (p.angle == angle) return &p;
  return nullptr;
}

// The progress dialog's count: the starts, then about two interval ends per
// free parameter (the law's ks among them).
int32_t ProgressTotal(const fit::ModelFitRequest& r, const std::string& model) {
  const models::ModelSpec* spec = models::FindModel(model);
  // The extra one stands for ks. With 10 starts and a model of 4 parameters the total is 10 + 2 *
  // (4 + 1) = 20; a model name that is not found counts as 4 parameters, giving 18.
  const int params = spec != nullptr ? static_cast<int>(spec->params.size()) + 1 : 4;
  return r.engine.starts + 2 * params;
}

}  // namespace

// Built on the first call and shared afterwards. The three model buttons must keep the ids that
// GetMessageMap binds; the closing button carries IDCANCEL and is left to the base map.
const DialogTemplate& AnglesDialogTemplate() {
  static const DialogTemplate t = [] {
    DialogTemplate d{IDD_ANGLES, "Все углы падения", 0, 0, 400, 336, "MS Sans Serif", 8,
                     kSysMenu | kModalFrame | kCentered, nullptr, {}};
    auto& c = d.controls;
    c.push_back({ControlKind::Static, IDC_ANG_PLOT, 7, 7, 386, 200, ""});
    c.push_back({ControlKind::Static, IDC_ANG_TABLE, 7, 212, 386, 100, ""});
    c.push_back({ControlKind::PushButton, IDC_ANG_VAUGHAN, 7, 316, 90, 14, "Подобрать: Воган"});
    c.push_back({ControlKind::PushButton, IDC_ANG_FURMAN, 101, 316, 90, 14, "Фурман–Пиви"});
    c.push_back({ControlKind::PushButton, IDC_ANG_ECLOUD, 195, 316, 60, 14, "ECLOUD"});
    c.push_back({ControlKind::DefPushButton, IDCANCEL, 319, 316, 74, 14, "Закрыть"});
    return d;
  }();
  return t;
}

FitsPicture AnglesPicture(const std::vector<fit::AngleCurve>& curves, const fit::ModelFitResult& result) {
  FitsPicture p;
  const std::string model = CCompareDlg::ModelNameRu(result);
  for (size_t k = 0; k < curves.size(); ++k) {
    const fit::AngleCurve& c = curves[k];
    // The colour follows the index in curves, not the count of fitted parts, so an angle without a
    // fit does not shift the colours of those after it.
    const Color colour = PictureCurveColor(k);
    PictureCurve points;
    points.legend = Degrees(c.angle);
    points.colour = colour;
    points.marks = true;
    points.energy = c.curve.energy;
    points.value = c.curve.yield;
    p.curves.push_back(std::move(points));
    const fit::AngleFitPart* part = PartAt(result, c.angle);
    // An angle that the fit has no part for keeps its points but gets no line and no residuals.
    if (part == nullptr) continue;
    // The model at this angle where it was fitted, in the order of energy.
    std::vector<fit::FitResidual> at = part->residuals;
    // The fitted line joins its points in the order given, so unsorted energies would make it run
    // back and forth. The sort works on a copy, and being stable it keeps repeated energies in
    // their original order.
    std::stable_sort(at.begin(), at.end(),
                     [](const fit::FitResidual& a, const fit::FitResidual& b) { return a.energy < b.energy; });
    PictureCurve fitted;
    fitted.legend = Degrees(c.angle) + ", " + model;
    fitted.colour = colour;
    for (const fit::FitResidual& r : at) {
      fitted.energy.push_back(r.energy);
      fitted.value.push_back(r.model);
      // Residuals of successive angles are appended to one list, so energies rise within an angle
      // but start over at the next: two angles at 100 and 200 eV give 100, 200, 100, 200.
      p.residualEnergy.push_back(r.energy);
      p.residual.push_back(r.residual);
    }
    p.curves.push_back(std::move(fitted));
  }
  return p;
}

// The body must read m_curves, because the curves parameter has already been moved from. The
// points are set up as AnglesPicture does it, so colours and legends stay the same once a fit
// arrives.
CAnglesDlg::CAnglesDlg(CDialog* parent, std::vector<fit::AngleCurve> curves, std::string nameUtf8)
    : CDialog(AnglesDialogTemplate(), parent), m_curves(std::move(curves)), m_name(std::move(nameUtf8)) {
  for (size_t k = 0; k < m_curves.size(); ++k) {
    PictureCurve points;
    points.legend = Degrees(m_curves[k].angle);
    points.colour = PictureCurveColor(k);
    points.marks = true;
    points.energy = m_curves[k].curve.energy;
    points.value = m_curves[k].curve.yield;
    m_picture.curves.push_back(std::move(points));
  }
}

const MessageMap* CAnglesDlg::GetMessageMap() const {
  static const MessageMap map(&CDialog::BaseMessageMap(), {CommandEntry(IDC_ANG_VAUGHAN, &CAnglesDlg::OnVaughan),
                                                           CommandEntry(IDC_ANG_FURMAN, &CAnglesDlg::OnFurmanPivi),
                                                           CommandEntry(IDC_ANG_ECLOUD, &CAnglesDlg::OnEcloud)});
  return &map;
}

bool CAnglesDlg::OnInitDialog() {
  // The base call comes first, as the controls looked up below are expected to exist after it.
  const bool focus = CDialog::OnInitDialog();
  SetWindowText(Utf8ToCp1251("Все углы падения: " + m_name));
  if (auto* table = qobject_cast<QLabel*>(GetDlgItem(IDC_ANG_TABLE))) {
    table->setTextInteractionFlags(Qt::TextSelectableByMouse);
    table->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    table->setWordWrap(true);
  }
  ShowResult();
  return focus;
}

// Redraws both panes from m_picture and m_result. It serves the opening of the dialog, when there
// is no result and a hint stands in for the table, as well as each completed fit.
void CAnglesDlg::ShowResult() {
  if (auto* plot = qobject_cast<QLabel*>(GetDlgItem(IDC_ANG_PLOT))) {
    try {
      // The lower limit of 1 keeps a label without any size from asking for an empty image.
      plot->setPixmap(QPixmap::fromImage(
          PlotImage(std::max(plot->width(), 1), std::max(plot->height(), 1), plot->devicePixelRatioF())));
    } catch (const std::bad_alloc&) {
      plot->setText(QString::fromUtf8("Недостаточно памяти для рисунка."));
    }
  }
  if (auto* table = qobject_cast<QLabel*>(GetDlgItem(IDC_ANG_TABLE))) {
    table->setText(QString::fromStdString(
        m_result ? TableText(*m_result) : std::string("Выберите модель: она будет подобрана по всем углам сразу.")));
  }
}

QImage CAnglesDlg::PlotImage(int width, int height, double ratio) const {
  return FitsPictureImage(m_picture, width, height, ratio);
}

void CAnglesDlg::RunFit(const std::string& model) {
  fit::ModelFitRequest request;
  request.model = model;
  std::atomic<bool> cancel{false};
  std::atomic<int32_t> done{0};
  // The request carries the addresses of these two locals, and the lambda below writes to result
  // by reference, so the fitter must be done with them before this method returns.
  request.engine.cancel = &cancel;
  request.engine.progress = &done;
  std::optional<fit::ModelFitResult> result;
  const auto warn = [this](const std::string& text) { ShowWarningBox(*this, text); };
  const bool finished = RunFitWithProgress<fit::ModelFitError>(
      this, [&] { result = m_fitter(m_curves, request); }, done, ProgressTotal(request, model), cancel,
      "Выполнено шагов подбора", warn, "Подбор по всем углам невозможен: ", "Подбор по всем углам не удался: ");
  // The fitter returns an optional, so a run can finish and still bring no result; both cases are
  // caught before any member changes.
  if (!finished || !result) return;  // cancelled: the last fit stays
  m_result = std::move(result);
  // Reads m_result, since the local result was moved from in the line above.
  m_picture = AnglesPicture(m_curves, *m_result);
  ShowResult();
}

std::string CAnglesDlg::TableText(const fit::ModelFitResult& r) {
  const fit::EngineResult& e = r.engine;
  std::string t = CCompareDlg::ModelNameRu(r) + " по всем углам: точек " + std::to_string(e.points) +
                  ", свободных параметров " + std::to_string(e.freeCount) + "\n  ";
  for (size_t j = 0; j < r.free.size(); ++j) {
    // Intervals and sigmas are matched to r.free by index and may be shorter than it; a missing
    // entry is passed to the renderer as absent instead of being read past the end.
    const std::optional<fit::Interval> in = j < e.interval.size() ? std::optional(e.interval[j]) : std::nullopt;
    const std::optional<double> sigma = j < e.sigma.size() ? e.sigma[j] : std::nullopt;
    double value = 0;
    // Values are looked up by name because r.parameters is not indexed like r.free. A name that is
    // not found there would be shown with the value 0.
    for (const auto& [name, v] : r.parameters)
      if (name == r.free[j]) value = v;
    t += (j == 0 ? "" : ", ") + r.free[j] + " = " + fit::IntervalText(value, in, sigma, true);
  }
  t += "\n  СКО " + text::Significant(e.rms, 3) + ", AIC " + FormatFixed(e.aic, 1) + ", BIC " + FormatFixed(e.bic, 1) + "\n";
  for (const fit::AngleFitPart& p : r.perAngle) {
    t += "  " + Degrees(p.angle) + ": точек " + std::to_string(p.points) + ", СКО " + text::Significant(p.rms, 3);
    if (p.characteristics) {
      t += ", δmax " + FormatFixed(p.characteristics->dmax, 3) + " при " + FormatFixed(p.characteristics->Epmax, 0) +
           " эВ";
    }
    t += "\n";
  }
  // Each angle's own warnings carry their angle.
  for (const std::string& w : CCompareDlg::WarningsRu(r)) t += w + "\n";
  // The lines above end in a newline; the last one is dropped so that the label gets no empty line
  // at its foot.
  if (!t.empty() && t.back() == '\n') t.pop_back();
  return t;
}

void CGraphDlg::OnAllAngles() {
  // The path is needed besides the curve in memory, because the angles are read from the file
  // again.
  if (!m_measured || m_measuredPath.empty()) return;
  std::vector<fit::AngleCurve> curves;
  try {
    curves = fit::ReadAngleCurves(m_measuredPath, *m_measured, {}, {});
  } catch (const std::exception& e) {
    return ShowWarningBox(*this, std::string("Не удалось прочесть углы файла.\n") + e.what());
  }
  CAnglesDlg dlg(this, std::move(curves), m_measuredName);
  dlg.DoModal();
}

}  // namespace zelvor
