#pragma once
// The graph window: a modal plot of its own copy of the result points, with a
// menu that loads the picture named by its picture path and switches the
// ticks and the point indices, and a context menu on the plot that saves it
// as a PNG picture or its points as CSV.
#include <QMenu>
#include <QPointer>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "curves/Characteristics.h"
#include "curves/MeasuredCurve.h"
#include "fit/Fit.h"
#include "graph/CompareDialog.h"
#include "graph/FitDialog.h"
#include "model/Params.h"
#include "platform/Dialog.h"
#include "platform/PaintContext.h"

class QImage;

namespace zelvor {

// Commands of the plot's context menu (the menu bar keeps its three).
inline constexpr unsigned ID_SAVE_PICTURE = 32781;
inline constexpr unsigned ID_SAVE_POINTS = 32782;
inline constexpr unsigned ID_LOAD_MEASURED = 32783;
inline constexpr unsigned ID_REMOVE_MEASURED = 32784;
inline constexpr unsigned ID_CHARACTERISTICS = 32785;
inline constexpr unsigned ID_EXACT_CURVE = 32786;
inline constexpr unsigned ID_FIT = 32787;
inline constexpr unsigned ID_COMPARE = 32788;
inline constexpr unsigned ID_SPECTRUM = 32789;
inline constexpr unsigned ID_ALL_ANGLES = 32790;

struct PlotOverlay;
struct PlotLine;

class CGraphDlg : public CDialog {
 public:
  explicit CGraphDlg(CDialog* parent = nullptr);
  ~CGraphDlg() override;

  // Takes the window's own copy of the points; m_plotCount follows it.
  void SetPoints(std::vector<ResultPoint> points);

  std::vector<ResultPoint> m_plotPoints;
  int32_t m_plotCount = 0;
  uint8_t m_fontHeight = 12;
  std::string m_picturePath;  // UTF-8, as the file system names it; empty: none chosen
  int32_t m_cx = 0;
  int32_t m_cy = 0;
  int32_t m_showCoordinates = 1;
  int32_t m_showNumbers = 0;

  // The parameters the points were calculated with: the computed curve's
  // characteristic points, the converged curve and the fit's start use them.
  EmissionParams m_params;
  // "Перенести в форму" hands the fitted record here; the opener sets it.
  std::function<void(const EmissionParams&)> m_transferToForm;

  // A measured curve over the plot, its file name, and the curves drawn
  // beside the computed one (graph/MeasuredCurveMenu.cpp).
  std::optional<curves::MeasuredCurve> m_measured;
  std::string m_measuredName;  // UTF-8
  std::string m_measuredPath;  // the file it was read from (UTF-8); empty when shown without one
  std::optional<curves::Characteristics> m_computedMarks, m_measuredMarks;  // marked while a curve is loaded
  // The fit's true-secondary K (without eta) and its residuals at the points used.
  std::vector<double> m_fitTrueValue, m_residualEnergy, m_residual;
  bool m_showExact = false;
  std::vector<double> m_exactEnergy, m_exactValue;
  std::optional<fit::FitResult> m_fit;
  std::vector<double> m_fitEnergy, m_fitValue;
  // The last comparison of "Сравнить модели…" and the curves of it shown
  // over the plot (graph/CompareDialog.cpp).
  std::optional<CompareState> m_comparison;
  struct ComparedCurve {
    std::string legend;  // UTF-8
    size_t row = 0;      // in the comparison, best first: keeps its colour (PictureCurveColor) when others are switched off
    std::vector<double> energy, value;
  };
  std::vector<ComparedCurve> m_compared;
  // The fit dialog's fields as they were left (graph/FitDialog.cpp).
  std::optional<FitSettings> m_fitSettings;

  // What the opener keeps between openings: the measured curve, its file
  // name and its fit. Set before DoModal, it is shown again (the marks
  // against the points shown now); Kept() gives it back after.
  struct KeptMeasurement {
    curves::MeasuredCurve curve;
    std::string name;  // UTF-8
    std::optional<fit::FitResult> fit;
    std::optional<CompareState> comparison;
    std::optional<FitSettings> fitSettings;
    std::string path;  // the file, for "Все углы…"
  };
  std::optional<KeptMeasurement> m_kept;
  std::optional<KeptMeasurement> Kept() const;

  const MessageMap* GetMessageMap() const override;
  void DoDataExchange(CDataExchange* pDX) override;
  // Also makes the client area white and gives it the context menu.
  bool OnInitDialog() override;

  void OnPaint(PaintContext& dc);
  void OnSize(unsigned nType, int cx, int cy);
  void OnLoadGraph();
  void OnCoordinates();
  void OnPoints();
  void OnSavePicture();
  void OnSavePoints();
  void OnLoadMeasured();
  void OnRemoveMeasured();
  // Shows `curve` as the measurement, with no fit.
  void ShowMeasured(curves::MeasuredCurve curve, std::string nameUtf8);
  void OnCharacteristics();
  void OnExactCurve();
  void OnFit();
  void OnCompare();
  // "Спектр вторичных…" (graph/SpectrumDialog.cpp).
  void OnSpectrum();
  // "Все углы…": every angle of the measured file in one fit (graph/AngleDialog.cpp).
  void OnAllAngles();

  // Shows a fit's curve over the plot (the fit dialog calls it).
  void ShowFit(const fit::FitResult& result);
  // Shows the rows of a comparison that are switched on (the comparison dialog calls it).
  void ShowComparison(const CompareState& state);
  // The text "Характерные точки…" shows (UTF-8).
  std::string CharacteristicsText() const;

  // The plot as the window shows it now: its client size (at least 1 x 1),
  // white background, the current flags; on a screen of device pixel ratio
  // `ratio`, that many image pixels per pixel of the client, drawn as the
  // window draws there. Throws std::bad_alloc when no image of that size can
  // be had.
  QImage PlotImage(double ratio = 1) const;
  // What is drawn over the plot; empty (the plain plot) with nothing loaded
  // or shown. The overlay's spans point into the window and into `lines`.
  PlotOverlay Overlay(std::vector<PlotLine>& lines) const;
  // The plot's context menu; null while the window does not exist.
  QMenu* ContextMenu() const { return m_contextMenu; }

 private:
  std::span<const ResultPoint> PlottedPoints() const;
  // Drops what was made on the measured curve: the fit, the comparison, their curves.
  void ForgetCurveResults();
  void AddCurveCommands(QMenu* menu);
  void UpdateCurveCommands();
  // The compared curves shown, after the others.
  void AddComparedLines(std::vector<PlotLine>& lines) const;
  QPointer<QMenu> m_contextMenu;  // owned by the window
};

}  // namespace zelvor
