/*
 * Compares model fits of one measured curve in a table, a details pane and a picture, and exports
 * the chosen fit. OnRun fetches the results, SampleRows turns them into drawable curves, and
 * FillTable shows them and refreshes the other two panes. One row index ties together the results,
 * the shown flags, the sampled curves and the colours, so these must be replaced together. Ticks
 * and selections pass through ShowRow and ChooseRow, which report a CompareState to the graph
 * window. That window keeps the state, draws the shown curves on its own plot and hands the state
 * back when the dialog is next opened.
 */
#include "graph/CompareDialog.h"

#include "graph/Graph.h"
#include "graph/PictureSave.h"
#include "graph/Plot.h"
#include "graph/SolidName.h"

#include <QAbstractItemView>
#include <QByteArray>
#include <QDialog>
#include <QHeaderView>
#include <QLabel>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QTableWidget>
#include <QWidget>
#include <algorithm>
#include <atomic>
#include <charconv>
#include <cmath>
#include <exception>

#include "fit/FitText.h"
#include "io/AtomicFile.h"
#include "fit/IdentifiabilityText.h"
#include "models/Export.h"
#include "models/Solids.h"
#include "platform/DataExchange.h"
#include "platform/FileDialog.h"
#include "platform/MessageBox.h"
#include "platform/Progress.h"
#include "platform/QtPaintContext.h"
#include "platform/Seam.h"
#include "text/Cp1251.h"
#include "text/FieldText.h"
#include "text/NumberText.h"

namespace zelvor {
namespace {

// The rows at the bottom of the template, moved with the window's bottom edge.
constexpr int kBottomRowY = 350;

// The guide's advice: below about 250 eV the theory diverges.
constexpr float kDefaultFrom = 250.0f;
// What the simulation codes read: from 0 to 2000 eV, one point per eV.
constexpr float kExportTo = 2000.0f, kExportStep = 1.0f;

// In the order of CompareColumn.
constexpr const char* kHeaders[kCompareColumns] = {"№",         "Модель", "Парам.", "СКО",          "χ²/ст. св.",
                                                   "AIC",       "ΔAIC",   "Epmax, эВ", "δmax",      "E1, эВ",
                                                   "Ошибка E1, %", "Откл. Фила", "Предупр."};

// A field's float as the shortest decimal that reads back as it, so that a
// step typed as 0.1 is 0.1 in the grid, not 0.100000001.
double Typed(float v) {
  // Widening the float 0.1 directly gives about 0.1000000015; going through the text "0.1" gives
  // the double nearest to 0.1. If the text cannot be parsed, from_chars leaves d at the widened
  // value.
  const std::string text = ShowFloatField(v);
  double d = v;
  std::from_chars(text.data(), text.data() + text.size(), d);
  return d;
}

QString Q(const std::string& utf8) { return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size())); }

// The solid a theory row was fitted with, from its label ("theory, Cu + constant").
const models::Solid* RowSolid(const fit::ModelFitResult& r) {
  // Rows of reference models are excluded first, as their labels are not read for a solid.
  if (r.curve.reference) return nullptr;
  const size_t comma = r.label.find(", ");
  if (comma == std::string::npos) return nullptr;
  // In "theory, Cu + constant" the comma is at 6, the name starts at 8 and the next space is at
  // 10, so the length is 10 - 6 - 2 = 2 and "Cu" is looked up. Without a later space the rest of
  // the label is taken.
  const size_t end = r.label.find(' ', comma + 2);
  return models::FindSolid(r.label.substr(comma + 2, end == std::string::npos ? std::string::npos : end - comma - 2));
}

using fit::SymbolRu;  // the window's name of a fitted quantity

// The picture pane: the painter draws it through the Qt context, so it is
// solid at any device pixel ratio.
class PictureView : public QWidget {
 public:
  explicit PictureView(QWidget* parent) : QWidget(parent) {}
  // The pane's own copy: UpdatePicture assigns it and then asks for a repaint, so painting does
  // not reach back into the dialog.
  FitsPicture picture;

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.fillRect(rect(), Qt::white);
    QtPaintContext dc(painter);
    PaintFitsPicture(dc, picture, width(), height());
  }
};

}  // namespace

// The table and picture statics are placeholders that OnInitDialog replaces with real widgets at
// the same geometry. The details pane ends at 160 + (350 - 166) = 344 units, 6 above the bottom
// row, and the dialog is 372 units high.
const DialogTemplate& CompareDialogTemplate() {
  static const DialogTemplate t = [] {
    DialogTemplate d{IDD_COMPARE, "Сравнение моделей", 0, 0, 600, kBottomRowY + 22, "MS Sans Serif", 8,
                     kSysMenu | kModalFrame | kSizingBorder | kCentered, nullptr, {}};
    auto& c = d.controls;
    const int b = kBottomRowY;
    c.push_back({ControlKind::Static, IDC_STATIC, 7, 9, 50, 8, "Энергии, эВ:"});
    c.push_back({ControlKind::Edit, IDC_CMP_FROM, 60, 7, 40, 12});
    c.push_back({ControlKind::Edit, IDC_CMP_TO, 104, 7, 40, 12});
    c.push_back({ControlKind::Static, IDC_STATIC, 154, 9, 38, 8, "Вещество:"});
    c.push_back({ControlKind::Edit, IDC_CMP_SOLID, 194, 7, 60, 12});
    c.push_back({ControlKind::DefPushButton, IDC_CMP_RUN, 519, 6, 74, 14, "Сравнить"});
    c.push_back({ControlKind::Static, IDC_CMP_TABLE, 7, 26, 586, 130, ""});
    c.push_back({ControlKind::Static, IDC_CMP_DETAILS, 7, 160, 232, b - 166, ""});
    c.push_back({ControlKind::Static, IDC_CMP_PICTURE, 243, 160, 350, b - 166, ""});
    c.push_back({ControlKind::Static, IDC_STATIC, 7, b + 3, 58, 8, "Экспорт, эВ: от"});
    c.push_back({ControlKind::Edit, IDC_CMP_EXPORT_FROM, 66, b + 1, 36, 12});
    c.push_back({ControlKind::Static, IDC_STATIC, 106, b + 3, 12, 8, "до"});
    c.push_back({ControlKind::Edit, IDC_CMP_EXPORT_TO, 120, b + 1, 36, 12});
    c.push_back({ControlKind::Static, IDC_STATIC, 160, b + 3, 16, 8, "шаг"});
    c.push_back({ControlKind::Edit, IDC_CMP_EXPORT_STEP, 178, b + 1, 30, 12});
    c.push_back({ControlKind::PushButton, IDC_CMP_EXPORT, 214, b, 74, 14, "Экспорт кривой…"});
    c.push_back({ControlKind::PushButton, IDC_CMP_SAVE_PICTURE, 422, b, 90, 14, "Сохранить рисунок…"});
    c.push_back({ControlKind::PushButton, IDCANCEL, 519, b, 74, 14, "Закрыть"});
    return d;
  }();
  return t;
}

CCompareDlg::CCompareDlg(CDialog* parent, const curves::MeasuredCurve& curve, const std::optional<CompareState>& kept)
    : CDialog(CompareDialogTemplate(), parent), m_curve(curve) {
  // A curve ending at 1500 eV starts with the range 250 to 1500. One ending at 200 eV lies wholly
  // below the default start, so its full range is taken instead. The first and last energies serve
  // as the ends, which relies on ascending order. An empty curve leaves 250 to 250.
  float lo = kDefaultFrom, hi = kDefaultFrom;
  if (!curve.energy.empty()) {
    hi = static_cast<float>(curve.energy.back());
    if (hi < lo) lo = static_cast<float>(curve.energy.front());
  }
  m_from = lo;
  m_to = hi;
  m_exportTo = kExportTo;
  m_exportStep = kExportStep;
  if (kept) {
    m_from = kept->from;
    m_to = kept->to;
    m_solid = kept->solid;
    m_results = kept->results;
    m_show = kept->shown;
    // Rows without a stored flag count as shown, here and in the other places that read the flags.
    m_show.resize(kept->results.size(), 1);
    // The inner max keeps the upper limit at 0 when there are no results; otherwise it would be
    // -1, below the lower limit, which std::clamp does not allow.
    m_row = std::clamp(kept->chosen, 0, std::max(0, static_cast<int32_t>(kept->results.size()) - 1));
    m_exportFrom = kept->exportFrom;
    m_exportTo = kept->exportTo;
    m_exportStep = kept->exportStep;
  }
  // The measured points are set once here. UpdatePicture clears the fitted curves and residuals
  // but leaves these alone.
  m_picture.measuredEnergy = curve.energy;
  m_picture.measuredYield = curve.yield;
  // Must follow the restoring of m_results above, since it samples whatever that holds.
  SampleRows();
}

const MessageMap* CCompareDlg::GetMessageMap() const {
  static const MessageMap map(&CDialog::BaseMessageMap(), {CommandEntry(IDC_CMP_RUN, &CCompareDlg::OnRun),
                                                           CommandEntry(IDC_CMP_EXPORT, &CCompareDlg::OnExport),
                                                           CommandEntry(IDC_CMP_SAVE_PICTURE, &CCompareDlg::OnSavePicture),
                                                           SizeEntry(&CCompareDlg::OnSize)});
  return &map;
}

// OnRun and OnExport both pull all six fields through here and stop when UpdateData returns false,
// so an exchange that fails for an export field stops a comparison too. The solid's name is kept
// in the dialog's code page and converted where it is used.
void CCompareDlg::DoDataExchange(CDataExchange* pDX) {
  CDialog::DoDataExchange(pDX);
  DDX_Text(pDX, IDC_CMP_FROM, m_from);
  DDX_Text(pDX, IDC_CMP_TO, m_to);
  DDX_Text(pDX, IDC_CMP_SOLID, m_solid);
  DDX_Text(pDX, IDC_CMP_EXPORT_FROM, m_exportFrom);
  DDX_Text(pDX, IDC_CMP_EXPORT_TO, m_exportTo);
  DDX_Text(pDX, IDC_CMP_EXPORT_STEP, m_exportStep);
}

bool CCompareDlg::OnInitDialog() {
  const bool focus = CDialog::OnInitDialog();
  QWidget* client = ClientWidget();
  if (QWidget* place = GetDlgItem(IDC_CMP_TABLE)) {
    // The placeholder is hidden, not deleted: it supplies the geometry, and OnSize passes over
    // hidden widgets.
    place->hide();
    m_table = new QTableWidget(0, kCompareColumns, client);
    m_table->setGeometry(place->geometry());
    QStringList headers;
    for (const char* h : kHeaders) headers << QString::fromUtf8(h);
    m_table->setHorizontalHeaderLabels(headers);
    m_table->verticalHeader()->hide();
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_table->setSelectionMode(QAbstractItemView::SingleSelection);
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->setWordWrap(false);
    m_table->show();
    // Qt emits itemChanged for changes made by code as well as by the user. The m_filling flag
    // tells them apart, and column 0 is the one that carries the check box.
    QObject::connect(m_table, &QTableWidget::itemChanged, m_table, [this](QTableWidgetItem* item) {
      if (m_filling || item->column() != 0) return;
      ShowRow(item->row(), item->checkState() == Qt::Checked);
    });
    // The row is -1 when the table has no current cell, for example once it is emptied.
    QObject::connect(m_table, &QTableWidget::currentCellChanged, m_table, [this](int row, int, int, int) {
      if (!m_filling && row >= 0) ChooseRow(row);
    });
  }
  // The chosen row in full: selectable, and scrolled when it is long.
  if (auto* details = qobject_cast<QLabel*>(GetDlgItem(IDC_CMP_DETAILS))) {
    // The label's geometry has to be read before setWidget, which moves the label inside the
    // scroll area's viewport. OnSize later climbs those same two levels to find the scroll area
    // again.
    auto* scroll = new QScrollArea(client);
    scroll->setGeometry(details->geometry());
    scroll->setWidgetResizable(true);
    details->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    details->setWordWrap(true);
    details->setContentsMargins(3, 2, 3, 2);
    scroll->setWidget(details);
    scroll->show();
  }
  if (QWidget* place = GetDlgItem(IDC_CMP_PICTURE)) {
    place->hide();
    // Created before FillTable runs below, because that call also pushes the picture into this
    // pane.
    m_picturePane = new PictureView(client);
    m_picturePane->setGeometry(place->geometry());
    m_picturePane->show();
  }
  // Export and saving need results, so they start enabled just when a kept comparison was
  // restored; otherwise OnRun enables them.
  for (int id : {IDC_CMP_EXPORT, IDC_CMP_SAVE_PICTURE})
    if (QWidget* e = GetDlgItem(id)) e->setEnabled(m_results.has_value());
  // Larger, not smaller, than its template: the fields keep their places.
  Window()->setMinimumSize(Window()->size());
  // Comes after the table, details and picture widgets are in place, as it fills all three.
  FillTable();
  OnSize(0, client->width(), client->height());
  return focus;
}

// Lays out the window for a client area of cx by cy pixels. It runs on resizing and also after
// FillTable, because the table's height depends on its rows and columns.
void CCompareDlg::OnSize(unsigned type, int cx, int cy) {
  CDialog::OnSize(type, cx, cy);
  // Until OnInitDialog has made the table there is nothing to lay out.
  if (!m_table) return;
  // The table and the details take what the window gives; the rows of
  // fields stay at the top and the bottom.
  const DialogTemplate& t = Template();
  const int margin = DuToPixelsX(7), gap = DuToPixelsY(4);
  const int top = DuToPixelsY(26), bottomRow = DuToPixelsY(t.cy - kBottomRowY);
  const int width = std::max(cx - 2 * margin, 50);
  // The height shared by the table and the lower panes, with a floor of 80 pixels so that a very
  // small window cannot make it negative.
  const int room = std::max(cy - top - bottomRow - 2 * gap, 80);
  // The table as tall as its rows (room for seven while empty), the details below take the rest.
  const int rows = m_table->rowCount() > 0 ? m_table->rowCount() : 7;
  int wanted = m_table->horizontalHeader()->sizeHint().height() + 2 * m_table->frameWidth() + 2;
  for (int r = 0; r < rows; ++r)
    wanted += m_table->rowCount() > 0 ? m_table->rowHeight(r) : m_table->verticalHeader()->defaultSectionSize();
  int columns = 0;
  for (int c = 0; c < m_table->columnCount(); ++c) columns += m_table->columnWidth(c);
  // Columns wider than the window bring up a horizontal scroll bar, which takes its height from
  // the rows; the table is made taller by that much so the last row stays visible.
  if (columns + 2 * m_table->frameWidth() > width) wanted += m_table->horizontalScrollBar()->sizeHint().height();
  // About 100 dialog units are kept for the lower panes. With a room of 400 pixels, a gap of 6 and
  // 160 pixels for those units the limit is 234, so a wanted height of 180 is used as it is and
  // 300 is cut to 234. The inner max keeps the upper limit from falling below 40, as std::clamp
  // requires.
  const int tableHeight = std::clamp(wanted, 40, std::max(40, room - gap - DuToPixelsY(100)));
  const int lowerTop = top + tableHeight + gap, lowerHeight = room - tableHeight - gap;
  // The details on the left, the picture on the right with more room.
  const int detailsWidth = std::max((width - gap) * 2 / 5, 20);
  m_table->setGeometry(margin, top, width, tableHeight);
  if (QWidget* details = GetDlgItem(IDC_CMP_DETAILS)) {
    // The label's parent is the viewport and the viewport's parent is the scroll area. The cast
    // confirms this, so a label that is not inside a scroll area has nothing resized.
    if (QWidget* scroll = details->parentWidget() ? details->parentWidget()->parentWidget() : nullptr;
        qobject_cast<QScrollArea*>(scroll))
      scroll->setGeometry(margin, lowerTop, detailsWidth, lowerHeight);
  }
  if (m_picturePane) {
    m_picturePane->setGeometry(margin + detailsWidth + gap, lowerTop, std::max(width - detailsWidth - gap, 20),
                               lowerHeight);
  }
  // How much taller the client area is than the template; 0 at template size, and the same for
  // every control that moves with the bottom edge.
  const int shift = cy - DuToPixelsY(t.cy);
  // Direct children only: the inner widgets of the table and the scroll area are placed by their
  // owners.
  for (QWidget* w : ClientWidget()->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
    // Everything laid out below the details keeps its distance from the bottom.
    if (w == m_table || w == m_picturePane || qobject_cast<QScrollArea*>(w) || w->isHidden()) continue;
    // The first y seen is stored on the widget and later calls start from it. Without that the
    // shift would add up: a control at 560 with a shift of 40 belongs at 600, but a second call
    // would take it to 640.
    const int templateY = w->property("zelvorTemplateY").isValid() ? w->property("zelvorTemplateY").toInt() : w->y();
    if (!w->property("zelvorTemplateY").isValid()) w->setProperty("zelvorTemplateY", templateY);
    // The limit is 342 units, just above the bottom row, whose controls sit at 350 to 353; the
    // fields at the top have y below 10 and stay in place.
    if (templateY >= DuToPixelsY(kBottomRowY - 8)) w->move(w->x(), templateY + shift);
  }
  // The closing button is placed before the picture button, because that one is positioned from
  // its new x.
  if (QWidget* close = GetDlgItem(IDCANCEL)) close->move(cx - margin - close->width(), close->y());
  if (QWidget* save = GetDlgItem(IDC_CMP_SAVE_PICTURE); save && GetDlgItem(IDCANCEL))
    save->move(std::max(GetDlgItem(IDCANCEL)->x() - DuToPixelsX(7) - save->width(), save->x()), save->y());
  if (QWidget* run = GetDlgItem(IDC_CMP_RUN)) run->move(cx - margin - run->width(), run->y());
}

// Replaces the base behaviour without calling it, so confirming the dialog starts a comparison and
// does not close it.
void CCompareDlg::OnOK() { OnRun(); }

void CCompareDlg::ShowWarning(const std::string& textUtf8) {
  ShowWarningBox(*this, textUtf8);
}

void CCompareDlg::OnRun() {
  if (!UpdateData(true)) return;
  // Written as a negated comparison so that NaN, for which each comparison is false, is refused as
  // well. Equal ends pass.
  if (!(m_from <= m_to)) return ShowWarning("Начало диапазона энергий должно быть не больше его конца.");
  fit::CompareRequest request;
  request.from = m_from;
  request.to = m_to;
  // An empty field is allowed and leaves request.solid as it was constructed. A name that is given
  // but unknown stops the run before any fitting starts.
  if (!m_solid.empty()) {
    request.solid = FindSolidRu(Cp1251ToUtf8(m_solid));
    if (request.solid == nullptr) {
      return ShowWarning("Вещество «" + Cp1251ToUtf8(m_solid) + "» не найдено; известны " + SolidListRu() + ".");
    }
  }
  std::atomic<bool> cancel{false};
  std::atomic<int32_t> done{0};
  // The request points at these locals while the comparer runs, so they must outlive it. The
  // cancel flag and the counter are atomic because the progress dialog and the fitting share them.
  request.engine.cancel = &cancel;
  request.fitsDone = &done;
  std::optional<std::vector<fit::ModelFitResult>> results;
  // The progress total is the size of the list that ComparedRequests builds from the same request,
  // so the request has to be complete by now.
  const bool finished = RunFitWithProgress<fit::ModelFitError>(
      this, [&] { results = m_comparer(m_curve, request); }, done,
      static_cast<int32_t>(fit::ComparedRequests(request).size()), cancel, "Подобрано моделей",
      [this](const std::string& text) { ShowWarning(text); }, "Сравнение невозможно: ", "Сравнение не удалось: ");
  if (!finished) return;  // cancelled: the last comparison stays
  if (!results) return;
  // From here the order matters: results, flags and chosen row must agree before SampleRows reads
  // the results, and FillTable then draws from the sampled curves. A new comparison shows all rows
  // and chooses the first.
  m_results = std::move(results);
  m_show.assign(m_results->size(), 1);
  m_row = 0;
  SampleRows();
  FillTable();
  for (int id : {IDC_CMP_EXPORT, IDC_CMP_SAVE_PICTURE})
    if (QWidget* e = GetDlgItem(id)) e->setEnabled(true);
  Notify();
}

void CCompareDlg::FillTable() {
  if (!m_table) return;
  // Filling cells and selecting a row fire the signals connected in OnInitDialog. With the flag
  // set they are ignored; otherwise a half-filled table would reach ShowRow and ChooseRow, which
  // notify the graph window.
  m_filling = true;
  const size_t n = m_results ? m_results->size() : 0;
  m_table->setRowCount(static_cast<int>(n));
  for (size_t k = 0; k < n; ++k) {
    for (int c = 0; c < kCompareColumns; ++c) {
      auto* item = new QTableWidgetItem(Q(CellText(*m_results, k, static_cast<CompareColumn>(c))));
      Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
      // The first column doubles as the switch for drawing the row's curve. A missing flag shows
      // as unticked here, so m_show should cover all results by the time the table is filled.
      if (c == 0) {
        flags |= Qt::ItemIsUserCheckable;
        item->setCheckState(k < m_show.size() && m_show[k] != 0 ? Qt::Checked : Qt::Unchecked);
      }
      item->setFlags(flags);
      if (c != static_cast<int>(CompareColumn::Model)) item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
      // The table takes ownership of the item and deletes the one it replaces, so nothing is freed
      // here.
      m_table->setItem(static_cast<int>(k), c, item);
    }
  }
  m_table->resizeColumnsToContents();
  m_table->resizeRowsToContents();
  if (n > 0) m_table->setCurrentCell(std::clamp(m_row, 0, static_cast<int32_t>(n) - 1), 0);
  m_filling = false;
  // The selection above was made with signals ignored, so ChooseRow did not run and the details
  // and picture are refreshed explicitly.
  ShowDetails();
  UpdatePicture();
  // New contents change the row heights and column widths from which OnSize computes the table's
  // height.
  if (QWidget* client = ClientWidget()) OnSize(0, client->width(), client->height());
}

// Samples each fit once per comparison, so ticking or choosing a row reuses the curve. Hidden rows
// are sampled too, which keeps m_rowCurves[k] aligned with m_results[k].
void CCompareDlg::SampleRows() {
  m_rowCurves.clear();
  if (!m_results) return;
  for (size_t k = 0; k < m_results->size(); ++k) {
    const fit::ModelFitResult& r = (*m_results)[k];
    m_rowCurves.push_back(SampledFit(r.curve, r.from, r.to, RowLegend(*m_results, k)));
    // The colour belongs to the row and does not change when other rows are hidden.
    m_rowCurves.back().colour = PictureCurveColor(k);
  }
}

// Rebuilds the shown curves and the residuals from the flags and the chosen row. The residual
// strip holds one row: the chosen one if it is shown, otherwise the first shown. With row 0 chosen
// but hidden, row 1's residuals appear; choosing a visible row 2 switches to that row's.
void CCompareDlg::UpdatePicture() {
  m_picture.curves.clear();
  m_picture.residualEnergy.clear();
  m_picture.residual.clear();
  std::optional<size_t> residualRow;
  // A row beyond the end of the flags counts as shown.
  const auto shown = [this](size_t k) { return k >= m_show.size() || m_show[k] != 0; };
  for (size_t k = 0; k < m_rowCurves.size(); ++k) {
    if (!shown(k)) continue;
    m_picture.curves.push_back(m_rowCurves[k]);
    if (!residualRow) residualRow = k;
  }
  if (m_row >= 0 && static_cast<size_t>(m_row) < m_rowCurves.size() && shown(static_cast<size_t>(m_row)))
    residualRow = static_cast<size_t>(m_row);
  // With all rows hidden the residuals stay empty, as cleared above. A value here implies a
  // sampled row, and therefore results, so the dereference of m_results below is covered.
  if (residualRow) {
    const fit::ModelFitResult& r = (*m_results)[*residualRow];
    SetResiduals(m_picture, m_curve, r.curve, r.from, r.to);
  }
  // PictureView has no Q_OBJECT macro, so qobject_cast cannot name it and dynamic_cast is used. It
  // also yields null before the pane exists, and then just m_picture is updated.
  if (auto* pane = dynamic_cast<PictureView*>(m_picturePane.data())) {
    pane->picture = m_picture;
    pane->update();
  }
}

// Takes the pane's current size and pixel ratio, so a saved picture matches the screen. Without a
// pane it falls back to 600 by 400 at ratio 1.
QImage CCompareDlg::PictureImage() const {
  const QSize size = m_picturePane ? m_picturePane->size() : QSize(600, 400);
  const qreal ratio = m_picturePane ? m_picturePane->devicePixelRatioF() : 1.0;
  return FitsPictureImage(m_picture, std::max(size.width(), 1), std::max(size.height(), 1), ratio);
}

void CCompareDlg::OnSavePicture() {
  if (!m_results) return;
  const std::optional<std::string> path = AskPngPath(this);
  if (!path) return;
  std::optional<QByteArray> bytes;
  try {
    // The PNG is completed in memory before the file is touched, so running out of memory or a
    // failed encoding leaves an existing file as it was.
    bytes = PngBytes(PictureImage());
  } catch (const std::bad_alloc&) {
    return ShowWarning("Недостаточно памяти для рисунка.");
  }
  if (!bytes) return ShowWarning("Не удалось составить рисунок PNG.");
  const WriteOutcome written = WriteFileAtomically(*path, BytesView(*bytes));
  if (!written.ok()) ShowWarning("Невозможно записать файл " + *path + ": " + written.reason);
}

void CCompareDlg::ShowDetails() {
  auto* details = qobject_cast<QLabel*>(GetDlgItem(IDC_CMP_DETAILS));
  if (!details) return;
  // The text is cleared when no valid row is chosen, so details of an earlier comparison cannot
  // linger.
  const bool any = m_results && m_row >= 0 && static_cast<size_t>(m_row) < m_results->size();
  details->setText(any ? Q(DetailsText(*m_results, static_cast<size_t>(m_row))) : QString());
}

// Called by the table's check box and usable from code; both ways end with the flag, the box, the
// picture and the graph window in agreement. Rows out of range are ignored.
void CCompareDlg::ShowRow(int k, bool shown) {
  if (!m_results || k < 0 || static_cast<size_t>(k) >= m_results->size()) return;
  m_show.resize(m_results->size(), 1);
  m_show[static_cast<size_t>(k)] = shown ? 1 : 0;
  if (m_table && m_table->item(k, 0)) {
    // Setting the box emits itemChanged, which would call this method again; the flag breaks that
    // loop.
    m_filling = true;
    m_table->item(k, 0)->setCheckState(shown ? Qt::Checked : Qt::Unchecked);
    m_filling = false;
  }
  UpdatePicture();
  Notify();
}

void CCompareDlg::ChooseRow(int k) {
  if (!m_results || k < 0 || static_cast<size_t>(k) >= m_results->size()) return;
  m_row = k;
  // When the table's own signal led here, the current row is already k and nothing is moved. A
  // call from code moves the selection, with signals ignored so that the method does not enter
  // itself.
  if (m_table && m_table->currentRow() != k) {
    m_filling = true;
    m_table->setCurrentCell(k, 0);
    m_filling = false;
  }
  ShowDetails();
  UpdatePicture();
  Notify();
}

// A full copy of what the constructor needs to restore the dialog. The fields are taken as of the
// last data exchange, so text typed since then is not included.
CompareState CCompareDlg::State() const {
  CompareState s;
  s.from = m_from;
  s.to = m_to;
  s.solid = m_solid;
  if (m_results) s.results = *m_results;
  s.shown = m_show;
  // Brings the flags to the length of the results: missing ones become shown, and without results
  // the list is empty.
  s.shown.resize(s.results.size(), 1);
  s.chosen = m_row;
  s.exportFrom = m_exportFrom;
  s.exportTo = m_exportTo;
  s.exportStep = m_exportStep;
  return s;
}

void CCompareDlg::Notify() {
  // Before the first comparison there is nothing to report, so opening and closing the dialog
  // leaves the graph window's state alone.
  if (m_results && m_onShow) m_onShow(State());
}

// Writes the chosen row's curve over the grid in the export fields. The checks run before the file
// dialog opens, so an unusable grid is reported before a path is asked for.
void CCompareDlg::OnExport() {
  if (!UpdateData(true) || !m_results || m_results->empty()) return;
  // The results are known not to be empty here, so the upper limit is at least 0.
  const size_t row = static_cast<size_t>(std::clamp(m_row, 0, static_cast<int32_t>(m_results->size()) - 1));
  const models::EnergyGrid grid{Typed(m_exportFrom), Typed(m_exportTo), Typed(m_exportStep)};
  if (const models::GridCheck check = models::CheckGrid(grid); !check.problem.empty()) {
    return ShowWarning("Энергии экспорта не годятся: " + check.problem);
  }
  const fit::ModelFitResult& chosen = (*m_results)[row];
  // Reference models may start at 0 eV, a theory curve may not. The negated test also refuses NaN.
  if (!chosen.curve.reference && !(grid.from > 0)) {
    return ShowWarning("У теории нет значения при 0 эВ: начните экспорт выше нуля, например с " +
                       ShowFloatField(m_exportStep) + " эВ.");
  }
  // The filters in the order of kCompareExportFormats.
  CFileDialog fd(false, "txt", "*.txt", OFN_OVERWRITEPROMPT,
                 Cp1251Literal("Таблица CST (*.txt)|*.txt|VSim (*.vsim)|*.vsim|PyECLOUD (*.mat)|*.mat|"
                               "EEmiLib (*.csv)|*.csv||"),
                 this);
  if (fd.DoModal() != IDOK) return;
  const int filter = fd.GetFilterIndex();
  // The filter index counts from zero here and selects the format whatever extension was typed. An
  // index outside the table falls back to judging by the path.
  const models::ExportFormat format = filter >= 0 && filter < static_cast<int>(std::size(kCompareExportFormats))
                                          ? kCompareExportFormats[filter]
                                          : FormatForPath(fd.GetPathName());
  const fit::ModelFitResult& r = chosen;
  models::YieldDomainFault refused;
  const WriteOutcome written = models::ExportCurve(format, grid, r.curve, fd.GetPathName(),
                                                   r.label + " curve written by Zelvor", &refused);
  // Tested before the write outcome, so that energies the curve refuses are explained as such and
  // not reported as a file that could not be written.
  if (refused.runCount > 0) return ShowWarning("Экспорт невозможен: " + models::YieldDomainTextRu(refused) + ".");
  if (!written.ok()) ShowWarning("Невозможно записать файл " + fd.GetPathName() + ": " + written.reason);
}

// Judges by the ending alone, ignoring case: "A.MAT" gives Pyecloud. Endings that match none of
// the three, ".txt" included, give the CST table.
models::ExportFormat CCompareDlg::FormatForPath(const std::string& path) {
  const auto ends = [&path](std::string_view tail) {
    if (path.size() < tail.size()) return false;
    // Compares the last tail.size() characters. Just the path's letters are lowered, so the tails
    // passed in must be lower case. Only A to Z are folded, which leaves the bytes of other
    // scripts untouched and does not depend on the locale.
    for (size_t i = 0; i < tail.size(); ++i) {
      char c = path[path.size() - tail.size() + i];
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
      if (c != tail[i]) return false;
    }
    return true;
  };
  if (ends(".mat")) return models::ExportFormat::Pyecloud;
  if (ends(".vsim")) return models::ExportFormat::Vsim;
  if (ends(".csv")) return models::ExportFormat::Eemilib;
  return models::ExportFormat::CstTable;
}

std::string CCompareDlg::ModelNameRu(const fit::ModelFitResult& r) {
  if (r.curve.reference) {
    switch (*r.curve.reference) {
      case models::ModelKind::Vaughan: return "модель Вогана";
      case models::ModelKind::Spark3dVaughan: return "модель Вогана (SPARK3D)";
      case models::ModelKind::FurmanPivi: return "Фурман–Пиви";
      case models::ModelKind::Ecloud: return "ECLOUD";
    }
    // Reached for a reference kind without a case above; the fit's own label then serves as the
    // name.
    return r.label;
  }
  // A theory name is put together from the converged flag, the solid, if the label names a known
  // one, and the backscatter term.
  std::string name = r.curve.converged ? "теория (сошедшаяся)" : "теория";
  if (const models::Solid* s = RowSolid(r)) name += ", " + SolidNameRu(*s);
  switch (r.curve.backscatter) {
    case models::Backscatter::None: break;
    case models::Backscatter::Constant: name += " + постоянный фон"; break;
    case models::Backscatter::FurmanPivi: name += " + отражение Фурмана–Пиви"; break;
    case models::Backscatter::EcloudElastic: name += " + отражение ECLOUD"; break;
  }
  return name;
}

// Numbers count from one, so index 0 reads "1. …". ShowComparison uses the same legend, which lets
// a curve on the main plot be found in the table by its number.
std::string CCompareDlg::RowLegend(const std::vector<fit::ModelFitResult>& results, size_t row) {
  return std::to_string(row + 1) + ". " + ModelNameRu(results[row]);
}

// Text of one cell. A dash marks a value the fit does not have, which keeps it distinct from a
// computed zero.
std::string CCompareDlg::CellText(const std::vector<fit::ModelFitResult>& results, size_t row, CompareColumn column) {
  const fit::ModelFitResult& r = results[row];
  const std::optional<curves::Characteristics>& c = r.characteristics;
  switch (column) {
    case CompareColumn::Rank: return std::to_string(row + 1);
    case CompareColumn::Model: return ModelNameRu(r);
    case CompareColumn::Free: return std::to_string(r.engine.freeCount);
    case CompareColumn::Rms: return text::Significant(r.engine.rms, 3);
    case CompareColumn::ReducedChi2: return r.engine.reducedChi2 ? text::Significant(*r.engine.reducedChi2, 3) : "—";
    case CompareColumn::Aic: return FormatFixed(r.engine.aic, 1);
    // Measured from the first row, whatever its rank: with 100.0 in row 0, a row at 103.2 shows
    // 3.2. A row with a lower AIC than the first would show a negative difference.
    case CompareColumn::DeltaAic: return row == 0 ? "0" : FormatFixed(r.engine.aic - results[0].engine.aic, 1);
    case CompareColumn::Epmax: return c ? FormatFixed(c->Epmax, 0) : "—";
    case CompareColumn::Dmax: return c ? FormatFixed(c->dmax, 3) : "—";
    case CompareColumn::E1: return c && c->E1 ? FormatFixed(*c->E1, 1) : "—";
    case CompareColumn::E1Error: return r.E1ErrorPercent ? FormatFixed(*r.E1ErrorPercent, 1) : "—";
    case CompareColumn::FilDeviation: return r.residualStdE1ToEpmax ? text::Significant(*r.residualStdE1ToEpmax, 3) : "—";
    case CompareColumn::Warnings: return std::to_string(WarningsRu(r).size());
  }
  // Reached for a column value outside the enumeration's cases; the cell is then left blank.
  return {};
}

std::vector<std::string> CCompareDlg::WarningsRu(const fit::ModelFitResult& r) { return fit::Russian(r.warnings); }

// Writes the chosen row in full: a heading, the parameters, the work function for theory rows, the
// fit statistics, then identifiability and warnings.
std::string CCompareDlg::DetailsText(const std::vector<fit::ModelFitResult>& results, size_t row) {
  const fit::ModelFitResult& r = results[row];
  const fit::EngineResult& e = r.engine;
  std::string t = std::to_string(row + 1) + ". " + ModelNameRu(r) + ": точек " + std::to_string(e.points) + ", от " +
                  FormatFixed(r.from, 1) + " до " + FormatFixed(r.to, 1) + " эВ, свободных параметров " +
                  std::to_string(e.freeCount) + "\n";
  for (const auto& [name, value] : r.parameters) {
    // The value is stored as a double like the other parameters, but it is a count, so it is
    // printed as a whole number without an interval.
    if (name == "iterations") {
      t += "  шагов интегрирования: " + std::to_string(static_cast<long long>(value)) + "\n";
      continue;
    }
    if (name == "workfunction") continue;  // its own line below
    t += "  " + SymbolRu(name) + " = ";
    // The position in r.free is the index into the interval, sigma and sigmaHolds lists. A
    // parameter that is not in r.free was held fixed and has none of these.
    const auto f = std::find(r.free.begin(), r.free.end(), name);
    if (f == r.free.end()) {
      t += fit::ShortestText(value) + " (закреплён)";
    } else {
      const size_t j = static_cast<size_t>(f - r.free.begin());
      // Those lists may be shorter than r.free, for instance when no interval was found, so each
      // is checked before it is read.
      const std::optional<fit::Interval> in = j < e.interval.size() ? std::optional(e.interval[j]) : std::nullopt;
      const std::optional<double> sigma = j < e.sigma.size() ? e.sigma[j] : std::nullopt;
      t += fit::IntervalText(value, in, sigma, true, j < e.sigmaHolds.size() && e.sigmaHolds[j]);
      if (std::find(e.atBound.begin(), e.atBound.end(), name) != e.atBound.end()) t += " — на границе";
    }
    t += "\n";
  }
  if (!r.curve.reference) {
    // Computed from the curve's own constants, with m_W widened first so that the subtraction is
    // done in double.
    const double wf = static_cast<double>(r.curve.theory.m_W) - r.curve.theory.m_Ef;
    t += "  W − Ef = " + FormatFixed(wf, 3) + " эВ";
    // The parameter loop skipped "workfunction", so its bound mark has to be added here or it
    // would be lost.
    if (std::find(e.atBound.begin(), e.atBound.end(), "workfunction") != e.atBound.end()) t += " — на границе";
    t += "\n";
    // Stored as a fraction and printed as a percentage: 0.85 becomes 85.0.
    if (r.trueShareAtEpmax) {
      t += "  доля истинно вторичных при Epmax: " + FormatFixed(100 * *r.trueShareAtEpmax, 1) + " %\n";
    }
  }
  t += "СКО " + text::Significant(e.rms, 3) + ", AIC " + FormatFixed(e.aic, 1);
  if (e.reducedChi2) t += ", χ²/ст. св. " + text::Significant(*e.reducedChi2, 3);
  t += "\n";
  if (e.identifiability) {
    const std::vector<std::string> lines = fit::IdentifiabilityLines(*e.identifiability, r.free, true);
    // The first line stands at the margin and the following ones are indented beneath it.
    for (size_t k = 0; k < lines.size(); ++k) t += (k ? "  " : "") + lines[k] + "\n";
  }
  const std::vector<std::string> warnings = WarningsRu(r);
  if (warnings.empty()) {
    t += "Предупреждений нет.";
  } else {
    t += "Предупреждения (" + std::to_string(warnings.size()) + "):";
    for (const std::string& w : warnings) t += "\n  • " + w;
  }
  return t;
}

}  // namespace zelvor

// The graph window's side: the dialog and the compared curves on the plot.
namespace zelvor {

void CGraphDlg::OnCompare() {
  if (!m_measured) return;
  // Passing m_comparison reopens the dialog on the last comparison. The dialog is modal and local,
  // so the callback that captures this window is gone before the function returns.
  CCompareDlg dlg(this, *m_measured, m_comparison);
  dlg.m_onShow = [this](const CompareState& state) { ShowComparison(state); };
  dlg.DoModal();
}

// Receives the dialog's state after a run, a tick or a selection, and rebuilds the plot's curves
// while the dialog is still open.
void CGraphDlg::ShowComparison(const CompareState& state) {
  m_comparison = state;
  m_compared.clear();
  for (size_t k = 0; k < state.results.size(); ++k) {
    // Hidden rows are skipped, but k is stored with each curve, so its number and colour still
    // match the dialog's table.
    if (k < state.shown.size() && state.shown[k] == 0) continue;
    const fit::ModelFitResult& r = state.results[k];
    PictureCurve sampled = SampledFit(r.curve, r.from, r.to, CCompareDlg::RowLegend(state.results, k));
    m_compared.push_back({std::move(sampled.legend), k, std::move(sampled.energy), std::move(sampled.value)});
  }
  // The plot picks up the new curves when it is redrawn.
  Invalidate(true);
}

void CGraphDlg::AddComparedLines(std::vector<PlotLine>& lines) const {
  for (const ComparedCurve& c : m_compared) {
    // The colour comes from the stored row, not from the position in m_compared, which differs
    // once a row is hidden. The pointer from c_str() is good until ShowComparison next clears
    // m_compared.
    lines.push_back({c.energy, c.value, PictureCurveColor(c.row), c.legend.c_str()});
  }
}

}  // namespace zelvor
