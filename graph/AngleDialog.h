#pragma once
// "Все углы…": every incidence angle of the measured file fitted as one
// parameter set with a reference model's own angle law, and drawn by the
// graph window's own painter: each angle's points and its fitted curve in
// the angle's colour, a legend by angle, the residuals of every angle, and
// the table of the fit with its warnings in the window's words.
#include <QImage>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "fit/AngleFit.h"
#include "graph/ComparePicture.h"
#include "platform/Dialog.h"

namespace zelvor {

inline constexpr int IDD_ANGLES = 143;
inline constexpr int IDC_ANG_PLOT = 1401;
inline constexpr int IDC_ANG_TABLE = 1402;
inline constexpr int IDC_ANG_VAUGHAN = 1403;
inline constexpr int IDC_ANG_FURMAN = 1404;
inline constexpr int IDC_ANG_ECLOUD = 1405;

const DialogTemplate& AnglesDialogTemplate();

// The picture of a fit over several angles: angle k's points as crosses and
// its fitted curve (the model at that angle, at the points used) in
// PictureCurveColor(k), named "0°" and "0°, модель Вогана"; the residuals of
// every angle in the strip.
FitsPicture AnglesPicture(const std::vector<fit::AngleCurve>& curves, const fit::ModelFitResult& result);

class CAnglesDlg : public CDialog {
 public:
  using Fitter = std::function<std::optional<fit::ModelFitResult>(const std::vector<fit::AngleCurve>&,
                                                                  const fit::ModelFitRequest&)>;

  // `curves` are the file's angles; no fit is shown until a model is chosen.
  CAnglesDlg(CDialog* parent, std::vector<fit::AngleCurve> curves, std::string nameUtf8);

  // The fit itself, run on the worker; tests put their own in.
  Fitter m_fitter = [](const std::vector<fit::AngleCurve>& c, const fit::ModelFitRequest& r) {
    return fit::FitAngles(c, r);
  };

  const MessageMap* GetMessageMap() const override;
  bool OnInitDialog() override;

  // Fits `model` ("vaughan", "furman-pivi", "ecloud") over every angle with
  // the progress dialog, as its button does; a refused fit is told in a box
  // and the last result stays.
  void RunFit(const std::string& model);
  void OnVaughan() { RunFit("vaughan"); }
  void OnFurmanPivi() { RunFit("furman-pivi"); }
  void OnEcloud() { RunFit("ecloud"); }

  const std::vector<fit::AngleCurve>& Curves() const { return m_curves; }
  const std::optional<fit::ModelFitResult>& Result() const { return m_result; }
  const FitsPicture& Picture() const { return m_picture; }
  // The plot on a white width x height image for a screen of device pixel
  // ratio `ratio`. Throws std::bad_alloc when no image of that size can be had.
  QImage PlotImage(int width, int height, double ratio = 1) const;
  // The table the dialog shows (UTF-8): the parameters with their intervals,
  // the RMS overall and per angle, AIC and BIC, and every warning in Russian.
  static std::string TableText(const fit::ModelFitResult& r);

 private:
  void ShowResult();

  std::vector<fit::AngleCurve> m_curves;
  std::string m_name;
  std::optional<fit::ModelFitResult> m_result;
  FitsPicture m_picture;
};

}  // namespace zelvor
