#include "app/ZelvorDlg.h"

#include <algorithm>
#include <atomic>
#include <optional>

#include "app/AboutDlg.h"
#include "base/ThreadTeam.h"
#include "graph/Graph.h"
#include "io/AtomicFile.h"
#include "model/Converged.h"
#include "model/Drift.h"
#include "platform/Aside.h"
#include "platform/DataExchange.h"
#include "platform/FileDialog.h"
#include "platform/MessageBox.h"
#include "platform/PaintContext.h"
#include "platform/Progress.h"
#include "platform/WriteFailure.h"
#include "report/AccuracyText.h"
#include "report/Report.h"
#include "resources/Resources.h"
#include "text/Cp1251.h"

namespace zelvor {

namespace {

// Tab goes as the eye does: the fields top to bottom with the picture's
// path and its "Обзор", the report below them, then the buttons on the
// right top to bottom ("Стереть все" is command 2, "Выход" command 1), and
// round to the first field. The template's own order jumps between the
// columns; the form still opens on "Выход", its first control.
const std::vector<int> kVisualTabOrder = {
    IDC_EP0,      IDC_EPN,          IDC_N,      IDC_EO,     IDC_EF,   IDC_W,     IDC_PHASE, IDC_ITERATIONS, IDC_MATERIAL,
    IDC_PICTURE_PATH, IDC_BROWSE,   IDC_REPORT, IDC_CALC,   IDC_ABOUT, IDC_SAVE, IDCANCEL,  IDC_GRAPH,      IDOK,
};

}  // namespace

// The parameters start at their defaults (model/Params.h), the texts empty.
CZelvorDlg::CZelvorDlg(CDialog* pParent)
    : CDialog(DialogResource(IDD_ZELVOR_DIALOG), pParent), m_hIcon(IconResource(IDR_MAINFRAME)) {}

const MessageMap* CZelvorDlg::GetMessageMap() const {
  static const MessageMap map(&CDialog::BaseMessageMap(),
                              {
                                  SysCommandEntry(&CZelvorDlg::OnSysCommand),
                                  PaintEntry(&CZelvorDlg::OnPaint),
                                  QueryDragIconEntry(&CZelvorDlg::OnQueryDragIcon),
                                  CommandEntry(IDC_CALC, &CZelvorDlg::OnCalc),
                                  CommandEntry(IDC_SAVE, &CZelvorDlg::OnSave),
                                  CommandEntry(IDC_BROWSE, &CZelvorDlg::OnGraph),
                                  CommandEntry(IDC_ABOUT, &CZelvorDlg::OnAbout),
                                  CommandEntry(IDCANCEL, &CZelvorDlg::OnClear),
                                  CommandEntry(IDC_GRAPH, &CZelvorDlg::OnGraphi),
                              });
  return &map;
}

void CZelvorDlg::DoDataExchange(CDataExchange* pDX) {
  CDialog::DoDataExchange(pDX);
  DDX_Text(pDX, IDC_EF, m_Ef, m_fullEf);
  DDX_Text(pDX, IDC_EO, m_Eo, m_fullEo);
  DDX_Text(pDX, IDC_EP0, m_Ep0);
  DDX_Text(pDX, IDC_EPN, m_EpN);
  DDX_Text(pDX, IDC_N, m_N);
  DDX_Text(pDX, IDC_ITERATIONS, m_iterations);
  DDX_Text(pDX, IDC_REPORT, m_screenReport);
  DDX_Text(pDX, IDC_W, m_W, m_fullW);
  DDX_Text(pDX, IDC_PHASE, m_phase, m_fullPhase);
  DDX_Text(pDX, IDC_MATERIAL, m_material);
  DDX_Path(pDX, IDC_PICTURE_PATH, m_picturePath);
}

bool CZelvorDlg::OnInitDialog() {
  CDialog::OnInitDialog();
  if (SystemMenu* menu = GetSystemMenu(false)) {
    const std::string about = StringResource(IDS_ABOUTBOX);
    if (!about.empty()) {
      menu->AppendMenu(MF_SEPARATOR);
      menu->AppendMenu(MF_STRING, IDM_ABOUTBOX, about);
    }
  }
  SetIcon(m_hIcon, true);
  SetIcon(m_hIcon, false);
  SetTabOrder(kVisualTabOrder);
  return true;
}

void CZelvorDlg::OnSysCommand(unsigned nID, intptr_t lParam) {
  if ((nID & 0xFFF0) == IDM_ABOUTBOX) {
    CAboutDlg dlgAbout;
    dlgAbout.DoModal();
  } else {
    CDialog::OnSysCommand(nID, lParam);
  }
}

void CZelvorDlg::OnPaint(PaintContext& dc) {
  if (!IsIconic()) return CDialog::OnPaint(dc);
  const QSize client = GetClientSize();
  const int x = (client.width() - SM_CXICON + 1) / 2;
  const int y = (client.height() - SM_CYICON + 1) / 2;
  DrawIcon(dc, x, y, m_hIcon);
}

HICON CZelvorDlg::OnQueryDragIcon() { return m_hIcon; }

void CZelvorDlg::OnCalc() {
  // A field that does not convert has shown its message and holds the focus,
  // its text selected: nothing is calculated from values the user did not type.
  if (!UpdateData(true)) return;
  const EmissionParams params = *this;
  const SweepState before = *this;
  const size_t screenBefore = m_screenReport.size(), fileBefore = m_fileReport.size();
  std::atomic<int32_t> done{0};
  std::atomic<int32_t> permille{0};
  std::atomic<bool> cancel{false};
  std::optional<SweepResult> result;
  std::optional<DriftAssessment> drift;
  // Nothing changes past reading the form unless the calculation ends whole.
  const auto rollBack = [&] {
    m_screenReport.resize(screenBefore);
    m_fileReport.resize(fileBefore);
  };
  // The reports are composed and appended on the worker too, under the same
  // progress and cancel: the form's handlers do not run until it has ended.
  // A failure (std::bad_alloc: "Out of memory.") comes back here.
  bool finished = false;
  try {
    finished = RunWithProgress(
        this,
        [&] {
          SweepOptions options;
          options.done = &done;
          options.cancel = &cancel;
          options.permille = &permille;
          std::optional<SweepResult> sweep = RunSweep(params, before, options);
          if (!sweep || cancel.load()) return;
          // Both reports grow, or neither (out of memory, cancelled); how far
          // the float sums stray from the integrals they stand for is judged
          // meanwhile, since appending mostly waits for fresh memory.
          bool appended = false;
          RunInParts(2, [&](size_t k) {
            if (k == 0) {
              appended = AppendCalculationReport(m_screenReport, m_fileReport, params, sweep->points, 0, &cancel);
            } else {
              ConvergedOptions convergedOptions;
              convergedOptions.cancel = &cancel;
              drift = AssessSweepDrift(params, sweep->points, convergedOptions);
            }
          });
          if (!appended || !drift || cancel.load()) return;
          result = std::move(sweep);
        },
        done, m_N, cancel, &permille);
  } catch (...) {
    rollBack();
    throw;
  }
  if (!finished || !result) return rollBack();
  m_points = std::move(result->points);
  static_cast<SweepState&>(*this) = result->state;
  // The report area still shows the text before this calculation: only the new rows go in.
  UpdateData(false);
  // Once, after the report is in; the report itself stays as computed.
  const std::string warning = AccuracyWarningTextRu(params, *drift);
  if (!warning.empty()) AfxMessageBox(Utf8ToCp1251(warning), MB_OK | MB_ICONWARNING);
}

void CZelvorDlg::OnSave() {
  CFileDialog fd(false, "txt", "*.txt", OFN_OVERWRITEPROMPT, Cp1251Literal("Текстовый документ (*.txt)|*.txt||"));
  if (fd.DoModal() != IDOK) return;
  // A report of a hundred megabytes takes most of a second to write: not on
  // the window's thread. The form's handlers do not run meanwhile.
  WriteOutcome outcome;
  RunAside([&] { outcome = WriteFileAtomically(fd.GetPathName(), FileReportBytes(m_fileReport)); });
  ReportWriteFailure(outcome);
}

// "Обзор": the open-file dialog that chooses the graph picture's file.
void CZelvorDlg::OnGraph() {
  CFileDialog fd(true, "gif", "*.gif", 0, Cp1251Literal("Рисунок (*.gif)|*.gif||"));
  if (fd.DoModal() == IDOK) m_picturePath = fd.GetPathName();
  UpdateData(false);
}

void CZelvorDlg::OnAbout() {
  CAboutDlg dlg;
  dlg.DoModal();
}

void CZelvorDlg::OnClear() {
  m_fileReport.clear();
  m_screenReport.clear();
  UpdateData(false);
}

// "График": the graph window with the last calculation's points.
void CZelvorDlg::OnGraphi() {
  CGraphDlg Cw(nullptr);
  std::vector<ResultPoint> points(m_points.size());
  for (size_t i = 0; i < m_points.size(); ++i) {
    points[i].energy = m_points[i].energy;
    points[i].coeff = m_points[i].coeff;
  }
  Cw.SetPoints(std::move(points));
  if (!m_picturePath.empty()) Cw.m_picturePath = m_picturePath;
  Cw.m_params = *this;
  // A fit's values go into the fields; the reports wait for "Вычислить".
  // The fields' six digits would round a fitted value, so all of it is
  // shown, and stays shown across calculations until someone types there:
  // every calculation reads back the very float the fit gave.
  Cw.m_transferToForm = [this](const EmissionParams& values) {
    m_W = values.m_W;
    m_Ef = values.m_Ef;
    m_phase = values.m_phase;
    m_Eo = values.m_Eo;
    UpdateData(false);
    CDataExchange show(this, false);
    DDX_FullFloat(&show, IDC_W, m_W, m_fullW);
    DDX_FullFloat(&show, IDC_EF, m_Ef, m_fullEf);
    DDX_FullFloat(&show, IDC_PHASE, m_phase, m_fullPhase);
    DDX_FullFloat(&show, IDC_EO, m_Eo, m_fullEo);
  };
  Cw.m_kept = m_keptMeasurement;
  Cw.DoModal();
  m_keptMeasurement = Cw.Kept();
  if (m_picturePath.empty()) m_picturePath = Cw.m_picturePath;
  UpdateData(false);
}

}  // namespace zelvor
