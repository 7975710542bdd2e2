#include "graph/CompareDialog.h"

#include "graph/Graph.h"
#include "graph/Plot.h"

#include <QCheckBox>
#include <QDialog>
#include <QLabel>
#include <QWidget>
#include <atomic>
#include <charconv>
#include <cmath>
#include <exception>

#include "models/Export.h"
#include "models/Solids.h"
#include "platform/DataExchange.h"
#include "platform/FileDialog.h"
#include "platform/MessageBox.h"
#include "platform/Progress.h"
#include "platform/Seam.h"
#include "text/Cp1251.h"
#include "text/FieldText.h"

namespace zelvor {
namespace {

// The guide's advice: below about 250 eV the theory diverges.
constexpr float kDefaultFrom = 250.0f;
// Exported curves: one point per eV over the compared range.
constexpr double kExportStep = 1.0;

std::string Significant(double v) {
  char buf[32];
  const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::general, 4);
  return std::string(buf, r.ptr);
}

bool EndsWith(const std::string& s, const char* tail) {
  const std::string t(tail);
  if (s.size() < t.size()) return false;
  for (size_t i = 0; i < t.size(); ++i) {
    char c = s[s.size() - t.size() + i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != t[i]) return false;
  }
  return true;
}

}  // namespace

const DialogTemplate& CompareDialogTemplate() {
  static const DialogTemplate t = [] {
    DialogTemplate d{IDD_COMPARE, "Сравнение моделей", 0, 0, 330, 214, "MS Sans Serif", 8,
                     kSysMenu | kModalFrame | kCentered, nullptr, {}};
    auto& c = d.controls;
    c.push_back({ControlKind::Static, IDC_STATIC, 7, 9, 62, 8, "Энергии, эВ:"});
    c.push_back({ControlKind::Edit, IDC_CMP_FROM, 72, 7, 45, 12});
    c.push_back({ControlKind::Edit, IDC_CMP_TO, 122, 7, 45, 12});
    c.push_back({ControlKind::Static, IDC_STATIC, 172, 9, 37, 8, "Вещество:"});
    c.push_back({ControlKind::Edit, IDC_CMP_SOLID, 210, 7, 33, 12});
    c.push_back({ControlKind::DefPushButton, IDC_CMP_RUN, 249, 7, 74, 14, "Сравнить"});
    c.push_back({ControlKind::Static, IDC_STATIC, 7, 27, 100, 8, "Показать на графике:"});
    for (int k = 0; k < kCompareRows; ++k) {
      static constexpr const char* kRow[kCompareRows] = {"1.", "2.", "3.", "4.", "5.", "6.", "7.", "8."};
      c.push_back({ControlKind::CheckBox, IDC_CMP_SHOW + k, 7, 38 + 14 * k, 20, 12, kRow[k]});
    }
    c.push_back({ControlKind::Static, IDC_CMP_TABLE, 30, 39, 293, 112, ""});
    c.push_back({ControlKind::Static, IDC_STATIC, 7, 175, 90, 8, "Экспортировать строку:"});
    c.push_back({ControlKind::Edit, IDC_CMP_ROW, 100, 173, 25, 12});
    c.push_back({ControlKind::PushButton, IDC_CMP_EXPORT, 130, 172, 74, 14, "Экспорт кривой…"});
    c.push_back({ControlKind::PushButton, IDCANCEL, 249, 193, 74, 14, "Закрыть"});
    return d;
  }();
  return t;
}

CCompareDlg::CCompareDlg(CDialog* parent, const curves::MeasuredCurve& curve)
    : CDialog(CompareDialogTemplate(), parent), m_curve(curve) {
  float lo = kDefaultFrom, hi = kDefaultFrom;
  if (!curve.energy.empty()) {
    hi = static_cast<float>(curve.energy.back());
    if (hi < lo) lo = static_cast<float>(curve.energy.front());
  }
  m_from = lo;
  m_to = hi;
  m_show.fill(1);
}

const MessageMap* CCompareDlg::GetMessageMap() const {
  static const MessageMap map(&CDialog::BaseMessageMap(), [] {
    std::vector<MessageEntry> entries = {CommandEntry(IDC_CMP_RUN, &CCompareDlg::OnRun),
                                         CommandEntry(IDC_CMP_EXPORT, &CCompareDlg::OnExport)};
    for (int k = 0; k < kCompareRows; ++k) entries.push_back(CommandEntry(IDC_CMP_SHOW + k, &CCompareDlg::OnShowRow));
    return entries;
  }());
  return &map;
}

void CCompareDlg::DoDataExchange(CDataExchange* pDX) {
  CDialog::DoDataExchange(pDX);
  DDX_Text(pDX, IDC_CMP_FROM, m_from);
  DDX_Text(pDX, IDC_CMP_TO, m_to);
  DDX_Text(pDX, IDC_CMP_ROW, m_row);
  DDX_Text(pDX, IDC_CMP_SOLID, m_solid);
  for (int k = 0; k < kCompareRows; ++k) DDX_Check(pDX, IDC_CMP_SHOW + k, m_show[k]);
}

bool CCompareDlg::OnInitDialog() {
  const bool focus = CDialog::OnInitDialog();
  if (QWidget* e = GetDlgItem(IDC_CMP_EXPORT)) e->setEnabled(false);
  // The rows' check boxes switch the plot at once, through the command table.
  for (int k = 0; k < kCompareRows; ++k) {
    if (auto* box = qobject_cast<QCheckBox*>(GetDlgItem(IDC_CMP_SHOW + k))) {
      const unsigned id = static_cast<unsigned>(IDC_CMP_SHOW + k);
      QObject::connect(box, &QCheckBox::clicked, box, [this, id] { SendCommand(id); });
    }
  }
  return focus;
}

void CCompareDlg::OnOK() { OnRun(); }

void CCompareDlg::ShowWarning(const std::string& textUtf8) {
  MessageBoxRequest box;
  box.caption = BoxCaption(Window());
  box.text = textUtf8;
  box.icon = BoxIcon::Warning;
  CurrentSeam().ShowMessageBox(box, Window());
}

void CCompareDlg::OnRun() {
  if (!UpdateData(true)) return;
  if (!(m_from <= m_to)) return ShowWarning("Начало диапазона энергий должно быть не больше его конца.");
  fit::CompareRequest request;
  request.from = m_from;
  request.to = m_to;
  if (!m_solid.empty()) {
    request.solid = models::FindSolid(m_solid);
    if (request.solid == nullptr) {
      return ShowWarning("Вещество «" + Cp1251ToUtf8(m_solid) + "» не найдено; известны " + models::SolidSymbols() + ".");
    }
  }
  std::atomic<bool> cancel{false};
  std::atomic<int32_t> done{0};
  request.engine.cancel = &cancel;
  request.fitsDone = &done;
  std::optional<std::vector<fit::ModelFitResult>> results;
  bool finished = false;
  try {
    finished = RunWithProgress(
        this, [&] { results = m_comparer(m_curve, request); }, done,
        static_cast<int32_t>(fit::ComparedRequests(request).size()), cancel);
  } catch (const fit::ModelFitError& e) {
    return ShowWarning(std::string("Сравнение невозможно: ") + e.what());
  } catch (const std::exception& e) {
    return ShowWarning(std::string("Сравнение не удалось: ") + e.what());
  }
  if (!finished) return;  // cancelled: the last comparison stays
  if (!results) return;
  m_results = std::move(results);
  if (auto* label = qobject_cast<QLabel*>(GetDlgItem(IDC_CMP_TABLE))) {
    label->setText(QString::fromStdString(TableText(*m_results)));
  }
  if (QWidget* e = GetDlgItem(IDC_CMP_EXPORT)) e->setEnabled(true);
  if (m_onShow) m_onShow(*m_results, m_show);
}

void CCompareDlg::OnShowRow() {
  if (!UpdateData(true)) return;
  if (m_results && m_onShow) m_onShow(*m_results, m_show);
}

void CCompareDlg::OnExport() {
  if (!UpdateData(true) || !m_results) return;
  if (m_row < 1 || m_row > static_cast<int32_t>(m_results->size())) {
    return ShowWarning("Номер строки должен быть от 1 до " + std::to_string(m_results->size()) + ".");
  }
  CFileDialog fd(false, "txt", "*.txt", OFN_OVERWRITEPROMPT,
                 Cp1251Literal("Таблица CST (*.txt)|*.txt|VSim (*.vsim)|*.vsim|PyECLOUD (*.mat)|*.mat|"
                               "EEmiLib (*.csv)|*.csv||"),
                 this);
  if (fd.DoModal() != IDOK) return;
  const fit::ModelFitResult& r = (*m_results)[static_cast<size_t>(m_row - 1)];
  const models::EnergyGrid grid{r.from, r.to, kExportStep};
  const models::NamedCurve& curve = r.curve;
  const WriteOutcome written = models::ExportCurve(
      FormatForPath(fd.GetPathName()), grid,
      [&curve](const double* E, models::YieldValue* y, size_t n) { curve.Many(E, y, n); }, fd.GetPathName(),
      r.label + " curve written by Zelvor");
  if (!written.ok()) ShowWarning("Невозможно записать файл " + fd.GetPathName() + ": " + written.reason);
}

std::string CCompareDlg::TableText(const std::vector<fit::ModelFitResult>& results) {
  std::string text;
  for (size_t k = 0; k < results.size() && k < kCompareRows; ++k) {
    const fit::ModelFitResult& r = results[k];
    text += std::to_string(k + 1) + ". " + r.label + ": параметров " + std::to_string(r.engine.freeCount) + ", СКО " +
            Significant(r.engine.rms) + ", AIC " + FormatFixed(r.engine.aic, 1);
    if (r.characteristics) {
      text += ", δmax " + FormatFixed(r.characteristics->dmax, 3) + " при " + FormatFixed(r.characteristics->Epmax, 0) +
              " эВ";
    }
    if (!r.warnings.empty()) text += ", предупреждений: " + std::to_string(r.warnings.size());
    text += "\n";
  }
  return text;
}

models::ExportFormat CCompareDlg::FormatForPath(const std::string& path) {
  if (EndsWith(path, ".mat")) return models::ExportFormat::Pyecloud;
  if (EndsWith(path, ".vsim")) return models::ExportFormat::Vsim;
  if (EndsWith(path, ".csv")) return models::ExportFormat::Eemilib;
  return models::ExportFormat::CstTable;
}

}  // namespace zelvor

// The graph window's side: the dialog and the compared curves on the plot.
namespace zelvor {
namespace {

// One colour per row, apart from the computed (red), measured (green),
// converged and fitted curves.
constexpr Color kComparedColors[kCompareRows] = {{0, 0, 200},   {200, 100, 0}, {140, 0, 160}, {0, 150, 150},
                                                 {120, 80, 40}, {200, 0, 120}, {90, 90, 0},   {60, 60, 60}};
constexpr int kComparedSamples = 400;

}  // namespace

void CGraphDlg::OnCompare() {
  if (!m_measured) return;
  CCompareDlg dlg(this, *m_measured);
  dlg.m_onShow = [this](const std::vector<fit::ModelFitResult>& results, const std::array<int32_t, kCompareRows>& show) {
    m_compared.clear();
    for (size_t k = 0; k < results.size() && k < kCompareRows; ++k) {
      if (show[k] == 0) continue;
      const fit::ModelFitResult& r = results[k];
      ComparedCurve c;
      c.legend = std::to_string(k + 1) + ". " + r.label;
      c.row = k;
      c.energy.resize(kComparedSamples);
      for (int i = 0; i < kComparedSamples; ++i) c.energy[i] = r.from + (r.to - r.from) * i / (kComparedSamples - 1);
      std::vector<models::YieldValue> y(c.energy.size());
      r.curve.Many(c.energy.data(), y.data(), y.size());
      for (const models::YieldValue& v : y) c.value.push_back(v.total);
      m_compared.push_back(std::move(c));
    }
    Invalidate(true);
  };
  dlg.DoModal();
}

void CGraphDlg::AddComparedLines(std::vector<PlotLine>& lines) const {
  for (const ComparedCurve& c : m_compared) {
    lines.push_back({c.energy, c.value, kComparedColors[c.row % kCompareRows], c.legend.c_str()});
  }
}

}  // namespace zelvor
