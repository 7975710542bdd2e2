#pragma once
// "Сравнение моделей": the theory and the reference models fitted to the
// loaded measurement over one energy range, ranked by AIC, one row each;
// each row's curve is switched on the plot by its check box, and "Экспорт
// кривой…" writes the curve of the row chosen by number. The fits run off
// the window's thread with the progress dialog.
#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "curves/MeasuredCurve.h"
#include "fit/Compare.h"
#include "platform/Dialog.h"

namespace zelvor {

inline constexpr int IDD_COMPARE = 141;
inline constexpr int kCompareRows = 8;  // room for every fit compare makes

inline constexpr int IDC_CMP_FROM = 1201;
inline constexpr int IDC_CMP_TO = 1202;
inline constexpr int IDC_CMP_RUN = 1203;
inline constexpr int IDC_CMP_EXPORT = 1204;
inline constexpr int IDC_CMP_ROW = 1205;
inline constexpr int IDC_CMP_TABLE = 1206;
inline constexpr int IDC_CMP_SOLID = 1207;
inline constexpr int IDC_CMP_SHOW = 1210;  // + row: check box

const DialogTemplate& CompareDialogTemplate();

class CCompareDlg : public CDialog {
 public:
  using Comparer = std::function<std::optional<std::vector<fit::ModelFitResult>>(const curves::MeasuredCurve&,
                                                                                  const fit::CompareRequest&)>;

  // The range starts at 250 eV (or the first point above it) and ends at
  // the last point. `curve` must outlive the dialog.
  CCompareDlg(CDialog* parent, const curves::MeasuredCurve& curve);

  float m_from = 0;
  float m_to = 0;
  int32_t m_row = 1;  // the row "Экспорт кривой…" writes, from 1
  // A solid of the built-in table ("Cu", "copper"): adds the theory with its
  // Fermi energy and work function held. Empty: none.
  std::string m_solid;
  std::array<int32_t, kCompareRows> m_show{};

  std::optional<std::vector<fit::ModelFitResult>> m_results;  // the last comparison, best first
  // Called after each comparison and each switch of a row.
  std::function<void(const std::vector<fit::ModelFitResult>&, const std::array<int32_t, kCompareRows>&)> m_onShow;
  Comparer m_comparer = [](const curves::MeasuredCurve& c, const fit::CompareRequest& r) {
    return fit::CompareModels(c, r);
  };

  const MessageMap* GetMessageMap() const override;
  void DoDataExchange(CDataExchange* pDX) override;
  bool OnInitDialog() override;
  void OnOK() override;  // Enter compares

  void OnRun();
  void OnShowRow();
  void OnExport();

  // One line per fit (UTF-8): rank, model, free count, RMS, AIC, dmax, Epmax
  // and the warnings' count.
  static std::string TableText(const std::vector<fit::ModelFitResult>& results);
  // The export format a chosen file name asks for: .mat PyECLOUD, .vsim VSim,
  // .csv EEmiLib, anything else CST's table.
  static models::ExportFormat FormatForPath(const std::string& path);

 private:
  void ShowWarning(const std::string& textUtf8);
  const curves::MeasuredCurve& m_curve;
};

}  // namespace zelvor
