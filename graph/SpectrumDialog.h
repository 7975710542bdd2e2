#pragma once
// "Спектр вторичных электронов": a measured spectrum of emitted-electron
// energies with every spectrum model fitted to it, drawn by the graph
// window's own painter (the points, each fit, the best fit's residuals),
// and the table of the fits with their warnings in the window's words.
// "Сохранить рисунок…" writes the picture as a PNG.
#include <QImage>
#include <string>
#include <vector>

#include "curves/Spectrum.h"
#include "fit/SpectrumFit.h"
#include "graph/ComparePicture.h"
#include "platform/Dialog.h"

namespace zelvor {

inline constexpr int IDD_SPECTRUM = 142;
inline constexpr int IDC_SPEC_PLOT = 1301;
inline constexpr int IDC_SPEC_TABLE = 1302;
inline constexpr int IDC_SPEC_SAVE = 1303;

const DialogTemplate& SpectrumDialogTemplate();

class CSpectrumDlg : public CDialog {
 public:
  CSpectrumDlg(CDialog* parent, curves::MeasuredSpectrum spectrum, std::string nameUtf8, fit::SpectrumFits fits);

  const curves::MeasuredSpectrum& Spectrum() const { return m_spectrum; }
  const fit::SpectrumFits& Fits() const { return m_fits; }

  const MessageMap* GetMessageMap() const override;
  bool OnInitDialog() override;
  void OnSavePicture();

  // The plot of the spectrum and its fits on a white width x height image,
  // drawn for a screen of device pixel ratio `ratio` (that many image pixels
  // per pixel). Throws std::bad_alloc when no image of that size can be had.
  QImage PlotImage(int width, int height, double ratio = 1) const;
  // The table the dialog shows (UTF-8), the warnings in fit::Russian's words.
  static std::string TableText(const fit::SpectrumFits& fits);

 private:
  curves::MeasuredSpectrum m_spectrum;
  std::string m_name;
  fit::SpectrumFits m_fits;
  FitsPicture m_picture;  // what PlotImage draws
};

// "Спектр вторичных…": asks for a spectrum file, fits every model to it with
// the progress dialog and shows the result; a refused file or fit is told in
// a box and nothing opens.
void OpenSpectrum(CDialog& owner);

}  // namespace zelvor
