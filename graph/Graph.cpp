#include "graph/Graph.h"

#include <QApplication>
#include <algorithm>
#include <filesystem>
#include <memory>
#include <span>
#include <system_error>

#include "graph/Plot.h"
#include "image/Draw.h"
#include "image/ImageFile.h"
#include "platform/FileDialog.h"
#include "platform/MessageBox.h"
#include "platform/Seam.h"
#include "resources/Resources.h"
#include "text/Cp1251.h"

namespace zelvor {
namespace {

// The picture module reports through a sink; in the window it is the
// application's message box. The report carries the path, which is UTF-8.
void ShowImageMessage(const std::string& text) {
  MessageBoxRequest box;
  box.caption = AppTitle();
  box.text = text;
  CurrentSeam().ShowMessageBox(box, QApplication::activeModalWidget() ? QApplication::activeModalWidget()
                                                                       : QApplication::activeWindow());
}

}  // namespace

CGraphDlg::CGraphDlg(CDialog* parent) : CDialog(DialogResource(IDD_GRAPH), parent) {}

CGraphDlg::~CGraphDlg() = default;

void CGraphDlg::SetPoints(std::vector<ResultPoint> points) {
  m_plotPoints = std::move(points);
  m_plotCount = static_cast<int32_t>(m_plotPoints.size());
}

const MessageMap* CGraphDlg::GetMessageMap() const {
  static const MessageMap map(&CDialog::BaseMessageMap(),
                              {
                                  PaintEntry(&CGraphDlg::OnPaint),
                                  SizeEntry(&CGraphDlg::OnSize),
                                  CommandEntry(ID_LOAD_GRAPH, &CGraphDlg::OnLoadGraph),
                                  CommandEntry(ID_COORDINATES, &CGraphDlg::OnCoordinates),
                                  CommandEntry(ID_POINTS, &CGraphDlg::OnPoints),
                              });
  return &map;
}

void CGraphDlg::DoDataExchange(CDataExchange* pDX) { CDialog::DoDataExchange(pDX); }

void CGraphDlg::OnPaint(PaintContext& dc) {
  const size_t count = std::min(m_plotPoints.size(), static_cast<size_t>(std::max(m_plotCount, 0)));
  PaintPlot(dc, std::span(m_plotPoints.data(), count), m_cx, m_cy, m_fontHeight, m_showCoordinates != 0,
            m_showNumbers != 0);
}

void CGraphDlg::OnSize(unsigned nType, int cx, int cy) {
  CDialog::OnSize(nType, cx, cy);
  m_cx = cx;
  m_cy = cy;
  Invalidate(true);
}

void CGraphDlg::OnLoadGraph() {
  if (m_picturePath.empty()) {
    CFileDialog fd(true, "gif", "*.gif", 0, Cp1251Literal("Рисунок (*.gif)|*.gif||"), nullptr);
    // The dialog starts in the current folder, however long its path.
    std::error_code ec;
    const std::filesystem::path folder = std::filesystem::current_path(ec);
    if (!ec) fd.SetInitialFolder(folder.string());
    if (fd.DoModal() != IDOK) return;
    m_picturePath = fd.GetPathName();
  }

  SetImageMessageSink(&ShowImageMessage);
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
  viewer.m_pixels = picture->GetPixels();
  viewer.m_width = picture->GetWidth();
  viewer.m_height = picture->GetHeight();
  viewer.DoModal();
}

void CGraphDlg::OnCoordinates() {
  m_showCoordinates = m_showCoordinates != 0 ? 0 : 1;
  Invalidate(true);
}

void CGraphDlg::OnPoints() {
  m_showNumbers = m_showNumbers != 0 ? 0 : 1;
  Invalidate(true);
}

}  // namespace zelvor
