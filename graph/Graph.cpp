/*
 * Shows a plot of result points in a modal window, exports it as a picture or as CSV, and opens a
 * separate picture in a viewer. SetPoints supplies the data and OnSize records the client size;
 * OnPaint and PlotImage then pass the same members to PaintPlot, so the exported picture follows
 * the window. Menu items, both ticks and context commands, are routed through one message map.
 * OnInitDialog builds the context menu and afterwards restores a kept measurement with its fit and
 * comparison.
 */
#include "graph/Graph.h"

#include <QApplication>
#include <QByteArray>
#include <QDialog>
#include <QImage>
#include <QMenu>
#include <QPainter>
#include <QShortcut>
#include <QWidget>
#include <algorithm>
#include <cmath>
#include <filesystem>
#include <memory>
#include <new>
#include <string_view>
#include <span>
#include <system_error>

#include "graph/PictureSave.h"
#include "graph/Plot.h"
#include "image/Draw.h"
#include "image/ImageFile.h"
#include "io/AtomicFile.h"
#include "platform/QtPaintContext.h"
#include "platform/FileDialog.h"
#include "platform/MessageBox.h"
#include "platform/Seam.h"
#include "platform/WriteFailure.h"
#include "report/PointsCsv.h"
#include "resources/Resources.h"
#include "text/Cp1251.h"

namespace zelvor {
namespace {

// The picture module reports through a sink; in the window it is a warning
// in Russian with the module's report (UTF-8, it names the path) as its detail.
void ShowImageMessage(const std::string& report) {
  MessageBoxRequest box;
  box.text = "Не удалось показать рисунок.";
  box.detail = report;
  box.icon = BoxIcon::Warning;
  ShowMessageBox(std::move(box));
}

// Writes a whole exported file; a failure is told as the report's save tells it.
void SaveExport(const std::string& path, std::string_view bytes) { ReportWriteFailure(WriteFileAtomically(path, bytes)); }

}  // namespace

CGraphDlg::CGraphDlg(CDialog* parent) : CDialog(DialogResource(IDD_GRAPH), parent) {}

CGraphDlg::~CGraphDlg() = default;

void CGraphDlg::SetPoints(std::vector<ResultPoint> points) {
  m_plotPoints = std::move(points);
  m_plotCount = static_cast<int32_t>(m_plotPoints.size());
}

const MessageMap* CGraphDlg::GetMessageMap() const {
  // Context menu items arrive here as well, through SendCommand, so an item added to that menu
  // needs an entry in this table.
  static const MessageMap map(&CDialog::BaseMessageMap(),
                              {
                                  PaintEntry(&CGraphDlg::OnPaint),
                                  SizeEntry(&CGraphDlg::OnSize),
                                  CommandEntry(ID_LOAD_GRAPH, &CGraphDlg::OnLoadGraph),
                                  CommandEntry(ID_COORDINATES, &CGraphDlg::OnCoordinates),
                                  CommandEntry(ID_POINTS, &CGraphDlg::OnPoints),
                                  CommandEntry(ID_SAVE_PICTURE, &CGraphDlg::OnSavePicture),
                                  CommandEntry(ID_SAVE_POINTS, &CGraphDlg::OnSavePoints),
                                  CommandEntry(ID_LOAD_MEASURED, &CGraphDlg::OnLoadMeasured),
                                  CommandEntry(ID_REMOVE_MEASURED, &CGraphDlg::OnRemoveMeasured),
                                  CommandEntry(ID_CHARACTERISTICS, &CGraphDlg::OnCharacteristics),
                                  CommandEntry(ID_EXACT_CURVE, &CGraphDlg::OnExactCurve),
                                  CommandEntry(ID_FIT, &CGraphDlg::OnFit),
                                  CommandEntry(ID_COMPARE, &CGraphDlg::OnCompare),
                                  CommandEntry(ID_SPECTRUM, &CGraphDlg::OnSpectrum),
                                  CommandEntry(ID_ALL_ANGLES, &CGraphDlg::OnAllAngles),
                              });
  return &map;
}

void CGraphDlg::DoDataExchange(CDataExchange* pDX) { CDialog::DoDataExchange(pDX); }

bool CGraphDlg::OnInitDialog() {
  const bool focus = CDialog::OnInitDialog();
  QWidget* client = ClientWidget();
  // White, as the exported picture and the batch command's image are.
  QPalette palette = client->palette();
  palette.setColor(QPalette::Window, Qt::white);
  client->setPalette(palette);
  // Without this Qt would not fill a plain child widget from its own palette, and the white set
  // above would not show.
  client->setAutoFillBackground(true);

  // The menu is the window's child, so it goes with the window. It pops up
  // without a loop of its own; its commands run through the command table.
  m_contextMenu = new QMenu(Window());
  const struct {
    unsigned id;
    const char* text;
  } items[] = {{ID_SAVE_PICTURE, "Сохранить рисунок…"}, {ID_SAVE_POINTS, "Сохранить точки…"}};
  for (const auto& item : items) {
    QAction* a = m_contextMenu->addAction(QString::fromUtf8(item.text));
    // Copied so that the lambda holds the value itself: `items` is gone by the time a command is
    // chosen. Window() as the context object ends the connection together with the window.
    const unsigned id = item.id;
    QObject::connect(a, &QAction::triggered, Window(), [this, id] { SendCommand(id); });
  }
  AddCurveCommands(m_contextMenu);
  client->setContextMenuPolicy(Qt::CustomContextMenu);
  // The position arrives in client coordinates, while popup expects screen coordinates.
  QObject::connect(client, &QWidget::customContextMenuRequested, Window(), [this, client](const QPoint& at) {
    if (m_contextMenu) m_contextMenu->popup(client->mapToGlobal(at));
  });
  // From the keyboard too, at the plot's centre: the plot takes no focus of its own.
  for (const QKeySequence& key : {QKeySequence(Qt::SHIFT | Qt::Key_F10), QKeySequence(Qt::Key_Menu)}) {
    auto* shortcut = new QShortcut(key, Window());
    QObject::connect(shortcut, &QShortcut::activated, Window(), [this, client] {
      if (m_contextMenu) m_contextMenu->popup(client->mapToGlobal(client->rect().center()));
    });
  }
  // The ticks are set from the flags, which are public and may have been changed before the window
  // opened.
  CheckMenuItem(ID_COORDINATES, m_showCoordinates != 0);
  CheckMenuItem(ID_POINTS, m_showNumbers != 0);
  // The measurement and the fit the window had when it was last closed.
  if (m_kept) {
    // ShowMeasured shows the curve with no fit, so it has to come before the kept fit and
    // comparison are put back.
    ShowMeasured(m_kept->curve, m_kept->name);
    m_measuredPath = m_kept->path;
    UpdateCurveCommands();
    if (m_kept->fit) ShowFit(*m_kept->fit);
    if (m_kept->comparison) ShowComparison(*m_kept->comparison);
    m_fitSettings = m_kept->fitSettings;
  }
  return focus;
}

std::span<const ResultPoint> CGraphDlg::PlottedPoints() const {
  // The smaller of the stored points and m_plotCount: 100 points with a count of 40 give 40, and a
  // count of -1 gives none. The clamp to 0 must come before the cast, which would turn -1 into a
  // huge size.
  const size_t count = std::min(m_plotPoints.size(), static_cast<size_t>(std::max(m_plotCount, 0)));
  return std::span(m_plotPoints.data(), count);
}

void CGraphDlg::OnPaint(PaintContext& dc) {
  // The overlay's spans point into this vector, so it has to live until PaintPlot returns.
  std::vector<PlotLine> lines;
  PaintPlot(dc, PlottedPoints(), m_cx, m_cy, m_fontHeight, m_showCoordinates != 0, m_showNumbers != 0,
            Overlay(lines));
}

QImage CGraphDlg::PlotImage(double ratio) const {
  // A client of 400 by 300 at ratio 1.5 gives an image of 600 by 450. The lower limit of 1 covers
  // the time before the first OnSize, when both sizes are still 0.
  QImage image(static_cast<int>(std::lround(std::max(m_cx, 1) * ratio)),
               static_cast<int>(std::lround(std::max(m_cy, 1) * ratio)), QImage::Format_RGB32);
  if (image.isNull()) throw std::bad_alloc();
  // With the ratio set, the painter works in client coordinates, so PaintPlot gets m_cx and m_cy
  // unscaled.
  image.setDevicePixelRatio(ratio);
  // A new QImage holds uninitialised pixels, so the background has to be filled before drawing.
  image.fill(Qt::white);
  QPainter painter(&image);
  {
    // The inner block ends the paint context while the painter it draws with is still active.
    QtPaintContext dc(painter);
    std::vector<PlotLine> lines;
    PaintPlot(dc, PlottedPoints(), m_cx, m_cy, m_fontHeight, m_showCoordinates != 0, m_showNumbers != 0,
              Overlay(lines));
  }
  painter.end();
  return image;
}

void CGraphDlg::OnSavePicture() {
  const std::optional<std::string> path = AskPngPath(this);
  if (!path) return;
  // Drawn at ratio 1, so the saved picture has the client's size in pixels whatever the screen's
  // ratio.
  const std::optional<QByteArray> bytes = PngBytes(PlotImage());
  // A failed encoding is reported as a failed write; nothing has been written to the path by then.
  if (!bytes) {
    WriteOutcome failed;
    failed.status = WriteStatus::CannotWrite;
    return ReportWriteFailure(failed);
  }
  SaveExport(*path, BytesView(*bytes));
}

void CGraphDlg::OnSavePoints() {
  CFileDialog fd(false, "csv", "*.csv", OFN_OVERWRITEPROMPT, Cp1251Literal("Точки CSV (*.csv)|*.csv||"), this);
  if (fd.DoModal() != IDOK) return;
  // Exports just the points that are plotted; the measured curve and the fit are not passed on.
  SaveExport(fd.GetPathName(), PointsCsv(PlottedPoints()));
}

void CGraphDlg::OnSize(unsigned nType, int cx, int cy) {
  CDialog::OnSize(nType, cx, cy);
  // Both drawing paths read the stored size, and the plot is scaled to it, so the whole client is
  // repainted.
  m_cx = cx;
  m_cy = cy;
  Invalidate(true);
}

void CGraphDlg::OnLoadGraph() {
  // The file dialog appears only while no path is set; once one is chosen, later loads reuse it
  // without asking.
  if (m_picturePath.empty()) {
    CFileDialog fd(true, "gif", "*.gif", 0, Cp1251Literal("Рисунок (*.gif)|*.gif||"), nullptr);
    // The dialog starts in the current folder, however long its path.
    std::error_code ec;
    // The error_code overload does not throw when the current folder cannot be determined; the
    // dialog then opens without an initial folder.
    const std::filesystem::path folder = std::filesystem::current_path(ec);
    if (!ec) fd.SetInitialFolder(folder.string());
    if (fd.DoModal() != IDOK) return;
    m_picturePath = fd.GetPathName();
  }

  // Installed before the load so that its reports reach the warning box, and in force until this
  // function returns.
  const ScopedImageMessageSink sink(&ShowImageMessage);
  // Cleared first, so what is left afterwards belongs to this load.
  SetImageError(0, nullptr);
  std::unique_ptr<CImageFile> picture = LoadImageFile(m_picturePath.c_str());
  if (!picture) {
    // The path stays, so the next load tries the same file again.
    if (GetImageError() != 0)
      ReportImageError(m_picturePath.c_str());
    else
      AfxMessageBox(Cp1251Literal("Невозможно открыть файл"));
    return;
  }

  CDrawDlg viewer(nullptr);
  // `picture` is declared before the viewer and lives until this function returns, so the pixels
  // stay valid for as long as the modal viewer is open.
  viewer.m_pixels = picture->GetPixels();
  viewer.m_width = picture->GetWidth();
  viewer.m_height = picture->GetHeight();
  viewer.DoModal();
}

void CGraphDlg::OnCoordinates() {
  // Any nonzero flag counts as on and becomes 0. The menu tick and the plot both follow the flag,
  // so both are updated after it changes.
  m_showCoordinates = m_showCoordinates != 0 ? 0 : 1;
  CheckMenuItem(ID_COORDINATES, m_showCoordinates != 0);
  Invalidate(true);
}

void CGraphDlg::OnPoints() {
  m_showNumbers = m_showNumbers != 0 ? 0 : 1;
  CheckMenuItem(ID_POINTS, m_showNumbers != 0);
  Invalidate(true);
}

}  // namespace zelvor
