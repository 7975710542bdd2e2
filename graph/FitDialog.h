#pragma once
// "Подбор параметров": which of W, Ef, phase and Eo to free and within which
// bounds, the energy range, the backscatter term and the number of starts;
// the fit runs off the window's thread with the progress dialog, and its
// values, uncertainties and RMS are shown in the dialog. The graph window
// shows the fitted curve; "Перенести в форму" hands the fitted record on.
#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "curves/MeasuredCurve.h"
#include "fit/Fit.h"
#include "model/Params.h"
#include "platform/Dialog.h"

namespace zelvor {

inline constexpr int IDD_FIT = 140;

// Controls, by parameter in the order of fit::kAllParams.
inline constexpr int IDC_FIT_FREE = 1101;  // + parameter index: check box
inline constexpr int IDC_FIT_LO = 1111;    // + parameter index: low bound
inline constexpr int IDC_FIT_HI = 1121;    // + parameter index: high bound
inline constexpr int IDC_FIT_FROM = 1131;
inline constexpr int IDC_FIT_TO = 1132;
inline constexpr int IDC_FIT_BACKSCATTER = 1133;
inline constexpr int IDC_FIT_STARTS = 1134;
inline constexpr int IDC_FIT_RESULT = 1135;
inline constexpr int IDC_FIT_RUN = 1136;
inline constexpr int IDC_FIT_TRANSFER = 1137;

const DialogTemplate& FitDialogTemplate();

class CFitDlg : public CDialog {
 public:
  using Fitter = std::function<std::optional<fit::FitResult>(const curves::MeasuredCurve&, const EmissionParams&,
                                                             const fit::FitOptions&)>;

  // Fields start at: every parameter free within its default bounds, the
  // range where the measurements and the plotted sweep overlap, no
  // backscatter, 16 starts. `curve` and `start` must outlive the dialog.
  CFitDlg(CDialog* parent, const curves::MeasuredCurve& curve, const EmissionParams& start, double sweepLo,
          double sweepHi);

  std::array<int32_t, fit::kParamCount> m_free{};
  std::array<float, fit::kParamCount> m_lo{};
  std::array<float, fit::kParamCount> m_hi{};
  float m_from = 0;
  float m_to = 0;
  int32_t m_backscatter = 0;
  int32_t m_starts = 16;

  std::optional<fit::FitResult> m_result;  // the last fit that ran to its end
  // Called with every fit that ran to its end.
  std::function<void(const fit::FitResult&)> m_onFitted;
  // "Перенести в форму"; the button is disabled while this is unset or no fit is done.
  std::function<void(const EmissionParams&)> m_onTransfer;
  // The fit itself, run on the worker; tests put their own in.
  Fitter m_fitter = [](const curves::MeasuredCurve& c, const EmissionParams& p, const fit::FitOptions& o) {
    return fit::Fit(c, p, o);
  };

  const MessageMap* GetMessageMap() const override;
  void DoDataExchange(CDataExchange* pDX) override;
  bool OnInitDialog() override;
  // Enter runs the fit instead of closing the dialog.
  void OnOK() override;

  void OnRun();
  void OnTransfer();

  // The result as the dialog shows it (UTF-8).
  static std::string ResultText(const fit::FitResult& r);

 private:
  // The options the fields ask for, or a message (UTF-8) saying what is wrong.
  std::optional<fit::FitOptions> Options(std::string& problem) const;
  void ShowWarning(const std::string& textUtf8);

  const curves::MeasuredCurve& m_curve;
  const EmissionParams& m_start;
};

}  // namespace zelvor
