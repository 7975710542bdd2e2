#pragma once
// "Сравнение моделей": the theory and the reference models fitted to the
// loaded measurement over one energy range, ranked by AIC, in a table of one
// row per model. Each row's check box switches its curve on the plot; the
// chosen row's parameters and warnings are shown in full under the table,
// beside the picture compare --plot draws (the measured points, the curves
// switched on, the chosen row's residuals), which "Сохранить рисунок…"
// writes as a PNG; "Экспорт кривой…" writes the chosen row's curve over the
// energies asked for, in the format of the file dialog's chosen filter. The
// fits run off the window's thread with the progress dialog.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <QImage>
#include <QPointer>
#include <QTableWidget>

#include "curves/MeasuredCurve.h"
#include "fit/Compare.h"
#include "graph/ComparePicture.h"
#include "models/Export.h"
#include "platform/Dialog.h"

namespace zelvor {

inline constexpr int IDD_COMPARE = 141;

inline constexpr int IDC_CMP_FROM = 1201;
inline constexpr int IDC_CMP_TO = 1202;
inline constexpr int IDC_CMP_RUN = 1203;
inline constexpr int IDC_CMP_EXPORT = 1204;
inline constexpr int IDC_CMP_TABLE = 1206;  // where the table is placed
inline constexpr int IDC_CMP_SOLID = 1207;
inline constexpr int IDC_CMP_DETAILS = 1208;  // the chosen row in full
inline constexpr int IDC_CMP_PICTURE = 1209;  // where the picture is placed
inline constexpr int IDC_CMP_SAVE_PICTURE = 1210;
inline constexpr int IDC_CMP_EXPORT_FROM = 1211;
inline constexpr int IDC_CMP_EXPORT_TO = 1212;
inline constexpr int IDC_CMP_EXPORT_STEP = 1213;

// The table's columns, in order.
enum class CompareColumn {
  Rank, Model, Free, Rms, ReducedChi2, Aic, DeltaAic, Epmax, Dmax, E1, E1Error, FilDeviation, Warnings
};
inline constexpr int kCompareColumns = 13;

// The exports "Экспорт кривой…" offers, in the order of its filters.
inline constexpr models::ExportFormat kCompareExportFormats[] = {
    models::ExportFormat::CstTable, models::ExportFormat::Vsim, models::ExportFormat::Pyecloud,
    models::ExportFormat::Eemilib};

// The last comparison and what was shown of it: the graph window keeps it
// between openings of the dialog and of the window.
struct CompareState {
  float from = 0, to = 0;
  std::string solid;  // CP1251, as typed
  std::vector<fit::ModelFitResult> results;  // best first
  std::vector<int32_t> shown;                // by row: its curve is on the plot
  int32_t chosen = 0;                        // the row shown in full and exported, from 0
  float exportFrom = 0, exportTo = 2000, exportStep = 1;
};

const DialogTemplate& CompareDialogTemplate();

class CCompareDlg : public CDialog {
 public:
  using Comparer = std::function<std::optional<std::vector<fit::ModelFitResult>>(const curves::MeasuredCurve&,
                                                                                  const fit::CompareRequest&)>;

  // The range starts at 250 eV (or the first point above it) and ends at
  // the last point. `curve` must outlive the dialog. `kept`, when given,
  // is shown again: its fields, its table and its switches.
  CCompareDlg(CDialog* parent, const curves::MeasuredCurve& curve, const std::optional<CompareState>& kept = {});

  float m_from = 0;
  float m_to = 0;
  // A solid of the built-in table, by symbol or by its English or Russian
  // name ("Cu", "copper", "медь"), CP1251: adds the theory with its Fermi
  // energy and work function held. Empty: none.
  std::string m_solid;
  // The exported curve's energies, eV.
  float m_exportFrom = 0, m_exportTo = 2000, m_exportStep = 1;

  std::optional<std::vector<fit::ModelFitResult>> m_results;  // the last comparison, best first
  std::vector<int32_t> m_show;  // by row
  int32_t m_row = 0;            // the chosen row, from 0
  // Called after each comparison, each switch and each choice of a row.
  std::function<void(const CompareState&)> m_onShow;
  Comparer m_comparer = [](const curves::MeasuredCurve& c, const fit::CompareRequest& r) {
    return fit::CompareModels(c, r);
  };

  const MessageMap* GetMessageMap() const override;
  void DoDataExchange(CDataExchange* pDX) override;
  bool OnInitDialog() override;
  void OnOK() override;  // Enter compares

  void OnRun();
  void OnExport();
  void OnSavePicture();
  void OnSize(unsigned type, int cx, int cy);
  // Switches row k's curve on the plot, as its check box does.
  void ShowRow(int k, bool shown);
  // Makes row k the chosen one, as a click on it does.
  void ChooseRow(int k);

  // The table and the picture's pane (null while the window does not exist).
  QTableWidget* Table() const { return m_table; }
  QWidget* PicturePane() const { return m_picturePane; }
  // What the dialog holds now, as the graph window keeps it.
  CompareState State() const;
  // The picture shown beside the details: the measured points, the curves
  // of the rows switched on in their rows' colours, and the residuals of the
  // chosen row (of the best row switched on, when the chosen one is off).
  const FitsPicture& Picture() const { return m_picture; }
  // The picture as the window shows it and "Сохранить рисунок…" writes it:
  // its pane's size, at the pane's device pixel ratio. Throws std::bad_alloc
  // when no image of that size can be had.
  QImage PictureImage() const;

  // A table cell's text (UTF-8).
  static std::string CellText(const std::vector<fit::ModelFitResult>& results, size_t row, CompareColumn column);
  // The model's name in the window ("модель Вогана", "теория + ECLOUD").
  static std::string ModelNameRu(const fit::ModelFitResult& r);
  // Row `row`'s legend on the plots: its rank and model ("2. модель Вогана").
  static std::string RowLegend(const std::vector<fit::ModelFitResult>& results, size_t row);
  // Row `row` in full (UTF-8): its parameters, "на границе" where one is on
  // its bound, W − Ef and the true-secondary share for the theory, and every
  // warning, in Russian.
  static std::string DetailsText(const std::vector<fit::ModelFitResult>& results, size_t row);
  // The format a file name's suffix asks for, when the filter chosen is not
  // known: .mat PyECLOUD, .vsim VSim, .csv EEmiLib, anything else CST's table.
  static models::ExportFormat FormatForPath(const std::string& path);
  // The warnings of a fit in the window's words, one per warning it carries.
  static std::vector<std::string> WarningsRu(const fit::ModelFitResult& r);

 private:
  void ShowWarning(const std::string& textUtf8);
  void FillTable();
  void ShowDetails();
  void Notify();
  // Samples every row's curve once per comparison; the switches only pick.
  void SampleRows();
  void UpdatePicture();
  const curves::MeasuredCurve& m_curve;
  std::vector<PictureCurve> m_rowCurves;  // by row
  FitsPicture m_picture;
  QPointer<QTableWidget> m_table;
  QPointer<QWidget> m_picturePane;
  bool m_filling = false;  // the table is being filled: its signals are not the user's
};

}  // namespace zelvor
