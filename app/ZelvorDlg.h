#pragma once
// The main form: the parameter record, the calculation and its reports and
// the picture path.
#include <optional>
#include <string>
#include <vector>

#include "graph/Graph.h"
#include "model/Params.h"
#include "model/Sweep.h"
#include "platform/DataExchange.h"
#include "platform/Dialog.h"

namespace zelvor {

// The parameter record (m_Ep0 ... m_material) and the sweep's working members
// (m_step, m_Ep, m_K, m_count) are the form's own members through its bases.
class CZelvorDlg : public CDialog, public EmissionParams, public SweepState {
 public:
  explicit CZelvorDlg(CDialog* pParent = nullptr);

  const MessageMap* GetMessageMap() const override;
  void DoDataExchange(CDataExchange* pDX) override;
  bool OnInitDialog() override;

  void OnSysCommand(unsigned nID, intptr_t lParam);
  void OnPaint(PaintContext& dc);
  HICON OnQueryDragIcon();
  void OnCalc();
  void OnSave();
  void OnGraph();   // "Обзор": chooses the picture file
  void OnAbout();
  void OnClear();
  void OnGraphi();  // "График": opens the graph window

  std::string m_fileReport;    // CP1251, lines ended by CR
  std::string m_screenReport;  // CP1251, lines ended by CR LF
  std::string m_picturePath;   // UTF-8, as the file system gives it
  // The graph window's measurement and fit, shown again when it reopens.
  std::optional<CGraphDlg::KeptMeasurement> m_keptMeasurement;
  std::vector<ResultPoint> m_points;  // the last calculation's; empty before the first
  // The fields a fit wrote in full, kept in full until changed (DDX_Text).
  std::optional<FullFloatShown> m_fullW, m_fullEf, m_fullPhase, m_fullEo;
  HICON m_hIcon;
};

}  // namespace zelvor
