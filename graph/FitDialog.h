#pragma once
// "Подбор параметров": which of W, Ef, phase and Eo to free and within which
// bounds, the energy range, the backscatter term, the number of starts and
// a solid whose constants are held; the fit runs off the window's thread
// with the progress dialog, and its values, uncertainties, RMS and every
// warning are shown in the dialog, in a box that scrolls and can be copied. The graph window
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
inline constexpr int IDC_FIT_SOLID = 1138;
inline constexpr int IDC_FIT_STEPS = 1139;

// The dialog's fields as the user left them; the graph window keeps them
// between openings.
struct FitSettings {
  std::array<int32_t, fit::kParamCount> free{};
  std::array<float, fit::kParamCount> lo{};
  std::array<float, fit::kParamCount> hi{};
  float from = 0, to = 0;
  int32_t backscatter = 0;
  int32_t starts = 16;
  std::string solid;  // CP1251, as typed
};

const DialogTemplate& FitDialogTemplate();

class CFitDlg : public CDialog {
 public:
  using Fitter = std::function<std::optional<fit::FitResult>(const curves::MeasuredCurve&, const EmissionParams&,
                                                             const fit::FitOptions&)>;

  // Fields start at: every parameter free within its default bounds, the
  // range where the measurements and the plotted sweep overlap (the whole
  // measurement when that holds too few points to fit), no backscatter, 16
  // starts, no solid; or at `kept`, and with `result` shown, when given.
  // `curve` must outlive the dialog.
  CFitDlg(CDialog* parent, const curves::MeasuredCurve& curve, const EmissionParams& start, double sweepLo,
          double sweepHi, const std::optional<FitSettings>& kept = {},
          const std::optional<fit::FitResult>& result = {});

  std::array<int32_t, fit::kParamCount> m_free{};
  std::array<float, fit::kParamCount> m_lo{};
  std::array<float, fit::kParamCount> m_hi{};
  float m_from = 0;
  float m_to = 0;
  int32_t m_backscatter = 0;
  int32_t m_starts = 16;
  // A solid of the built-in table (symbol, English or Russian name, CP1251):
  // its Fermi energy and work function are then held. Empty: none.
  std::string m_solid;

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
  void OnSize(unsigned type, int cx, int cy);

  // The fields as they are now, for the next opening.
  FitSettings Settings() const;

  // The result as the dialog shows it (UTF-8).
  static std::string ResultText(const fit::FitResult& r);

 private:
  // The options the fields ask for, or a message (UTF-8) saying what is wrong.
  std::optional<fit::FitOptions> Options(std::string& problem) const;
  void ShowWarning(const std::string& textUtf8);

  void ShowResult();

  const curves::MeasuredCurve& m_curve;
  EmissionParams m_start;  // the form's record; a solid's constants replace its W and Ef
};

}  // namespace zelvor
