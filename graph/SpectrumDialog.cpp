/*
 * Takes a spectrum file through choosing, reading, fitting and showing. OpenSpectrum runs these
 * steps in order and returns at the first one that is cancelled or refused, so the dialog is built
 * only from a finished set of fits, which it then owns together with the spectrum. The dialog
 * prepares its picture once, at construction, and both the label and the saved PNG are drawn from
 * it. The table text is made from the fits alone.
 */
#include "graph/SpectrumDialog.h"

#include <QByteArray>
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
#include "fit/Warning.h"
#include "graph/Graph.h"
#include "graph/PictureSave.h"
#include "graph/Plot.h"
#include "graph/SpectrumPicture.h"
#include "io/AtomicFile.h"
#include "text/FieldText.h"
#include "platform/FileDialog.h"
#include "platform/Progress.h"
#include "platform/QtPaintContext.h"
#include "platform/Seam.h"
#include "platform/WriteFailure.h"
#include "text/Cp1251.h"
#include "text/NumberText.h"

namespace zelvor {
namespace {

// An index past the end of the engine's interval list gives no interval instead of reading beyond
// it.
std::optional<fit::Interval> IntervalAt(const fit::EngineResult& e, size_t k) {
  if (k < e.interval.size()) return e.interval[k];
  return std::nullopt;
}

}  // namespace

// Built on first use and kept until the program ends, so the returned reference stays valid for
// each dialog.
const DialogTemplate& SpectrumDialogTemplate() {
  static const DialogTemplate t = [] {
    DialogTemplate d{IDD_SPECTRUM, "Спектр вторичных электронов", 0, 0, 400, 336, "MS Sans Serif", 8,
                     kSysMenu | kModalFrame | kCentered, nullptr, {}};
    auto& c = d.controls;
    c.push_back({ControlKind::Static, IDC_SPEC_PLOT, 7, 7, 386, 180, ""});
    c.push_back({ControlKind::Static, IDC_SPEC_TABLE, 7, 192, 386, 120, ""});
    c.push_back({ControlKind::PushButton, IDC_SPEC_SAVE, 7, 316, 90, 14, "Сохранить рисунок…"});
    c.push_back({ControlKind::DefPushButton, IDCANCEL, 319, 316, 74, 14, "Закрыть"});
    return d;
  }();
  return t;
}

// The picture is made from the members because the arguments have been moved from by then. Members
// are initialised in order of declaration, so m_picture has to stay declared after m_spectrum and
// m_fits.
CSpectrumDlg::CSpectrumDlg(CDialog* parent, curves::MeasuredSpectrum spectrum, std::string nameUtf8,
                           fit::SpectrumFits fits)
    : CDialog(SpectrumDialogTemplate(), parent),
      m_spectrum(std::move(spectrum)),
      m_name(std::move(nameUtf8)),
      m_fits(std::move(fits)),
      m_picture(SpectrumPicture(m_spectrum, m_fits)) {}

const MessageMap* CSpectrumDlg::GetMessageMap() const {
  static const MessageMap map(&CDialog::BaseMessageMap(), {CommandEntry(IDC_SPEC_SAVE, &CSpectrumDlg::OnSavePicture)});
  return &map;
}

bool CSpectrumDlg::OnInitDialog() {
  const bool focus = CDialog::OnInitDialog();
  SetWindowText(Utf8ToCp1251("Спектр вторичных электронов: " + m_name));
  if (auto* plot = qobject_cast<QLabel*>(GetDlgItem(IDC_SPEC_PLOT))) {
    try {
      // Drawn for the screen's pixels, so that its lines stay solid there.
      plot->setPixmap(QPixmap::fromImage(
          PlotImage(std::max(plot->width(), 1), std::max(plot->height(), 1), plot->devicePixelRatioF())));
    } catch (const std::bad_alloc&) {
      // Too little memory costs only the picture: the label says so, and the table below is still
      // filled in.
      plot->setText(QString::fromUtf8("Недостаточно памяти для рисунка."));
    }
  }
  if (auto* table = qobject_cast<QLabel*>(GetDlgItem(IDC_SPEC_TABLE))) {
    table->setText(QString::fromStdString(TableText(m_fits)));
    table->setTextInteractionFlags(Qt::TextSelectableByMouse);
    table->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    table->setWordWrap(true);
  }
  return focus;
}

QImage CSpectrumDlg::PlotImage(int width, int height, double ratio) const {
  return FitsPictureImage(m_picture, width, height, ratio);
}

// Draws the picture anew instead of saving the label's pixmap, at the label's size and with the
// default ratio of 1. On a screen of ratio 2, a label of 600 x 300 shows 1200 x 600 image pixels,
// yet the PNG has 600 x 300.
void CSpectrumDlg::OnSavePicture() {
  const std::optional<std::string> path = AskPngPath(this);
  if (!path) return;
  const QWidget* plot = GetDlgItem(IDC_SPEC_PLOT);
  const QSize size = plot != nullptr ? plot->size() : QSize(600, 400);
  const std::optional<QByteArray> bytes = PngBytes(PlotImage(std::max(size.width(), 1), std::max(size.height(), 1)));
  if (!bytes) {
    // Without PNG bytes no file is touched; an outcome is made up by hand so that this failure is
    // told the same way as a failed write.
    WriteOutcome failed;
    failed.status = WriteStatus::CannotWrite;
    return ReportWriteFailure(failed);
  }
  ReportWriteFailure(WriteFileAtomically(*path, BytesView(*bytes)));
}

// One heading line for the data, the general warnings, then a numbered entry per fit with its own
// warnings indented. A mean that could not be given shows as a dash.
std::string CSpectrumDlg::TableText(const fit::SpectrumFits& s) {
  std::string text = "Точек: " + std::to_string(s.points) + ", от " + zelvor::text::Significant(s.from, 3) + " до " + zelvor::text::Significant(s.to, 3) +
                     " эВ; пик данных при " + zelvor::text::Significant(s.dataPeak, 3) + " эВ, средняя энергия " +
                     (s.dataMean ? FormatFixed(*s.dataMean, 3) + " эВ" : std::string("—")) + "\n";
  for (const std::string& w : fit::Russian(s.warnings)) text += w + "\n";
  for (size_t k = 0; k < s.fits.size(); ++k) {
    const fit::SpectrumFitResult& f = s.fits[k];
    const fit::EngineResult& e = f.engine;
    text += std::to_string(k + 1) + ". " + SpectrumModelNameRu(f.model) + (k == s.best ? " (наименьший AIC)" : "") + ": ";
    // Parameters are listed from last to first, and only index 0 goes without a unit and a comma.
    // With two names, index 1 is written first, followed by "эВ, ", then index 0 closes the list.
    // The test comes before the decrement takes effect in the body, so the unsigned index stops at
    // 0 and an empty list writes nothing.
    for (size_t j = f.names.size(); j-- > 0;) {
      text += fit::SymbolRu(f.names[j]) + " = " +
              fit::IntervalText(e.x[j], IntervalAt(e, j), j < e.sigma.size() ? e.sigma[j] : std::nullopt, true) +
              (j == 0 ? "" : " эВ, ");
    }
    text += "; СКО " + zelvor::text::Significant(e.rms, 3) + ", AIC " + FormatFixed(e.aic, 1);
    text += "\n   пик " + fit::IntervalText(f.peak, f.peakInterval, std::nullopt, true) + " эВ, средняя энергия " +
            fit::IntervalText(f.mean, f.meanInterval, std::nullopt, true) + " эВ";
    if (f.meanInRange) text += " (в диапазоне точек " + FormatFixed(*f.meanInRange, 3) + " эВ)";
    text += "\n";
    for (const std::string& w : fit::Russian(f.warnings)) text += "   " + w + "\n";
  }
  return text;
}

void OpenSpectrum(CDialog& owner) {
  CFileDialog fd(true, "csv", "", OFN_FILEMUSTEXIST,
                 Cp1251Literal("Спектры (*.csv *.txt *.dat)|*.csv *.txt *.dat|Все файлы (*)|*||"), &owner);
  if (fd.DoModal() != IDOK) return;
  const std::string path = fd.GetPathName();
  curves::MeasuredSpectrum spectrum;
  try {
    spectrum = curves::ReadSpectrumFile(path);
  } catch (const curves::CurveError& e) {
    return ShowWarningBox(owner, std::string("Не удалось загрузить спектр.\n") + e.what());
  }
  fit::SpectrumFitRequest request;
  // The request holds plain pointers to these two, and the progress call takes them as well, so
  // they must outlive the fit.
  std::atomic<bool> cancel{false};
  std::atomic<int32_t> done{0};
  request.engine.cancel = &cancel;
  request.engine.progress = &done;
  std::optional<fit::SpectrumFits> fits;
  const bool finished = RunFitWithProgress<fit::SpectrumFitError>(
      &owner, [&] { fits = fit::FitSpectrum(spectrum, request); }, done, fit::SpectrumProgressSteps(request), cancel,
      nullptr, [&owner](const std::string& text) { ShowWarningBox(owner, text); }, "Подбор спектра невозможен: ",
      "Подбор спектра не удался: ");
  // The optional is tested too, since it is filled only if FitSpectrum returned normally and is
  // dereferenced below.
  if (!finished || !fits) return;  // cancelled
  // The fit reads the spectrum by reference, so it is moved into the dialog only after that call
  // has returned.
  CSpectrumDlg dlg(&owner, std::move(spectrum), std::filesystem::path(path).filename().string(), std::move(*fits));
  dlg.DoModal();
}

void CGraphDlg::OnSpectrum() { OpenSpectrum(*this); }

}  // namespace zelvor
