#pragma once
// The graph window: a modal plot of its own copy of the result points, with a
// menu that loads the picture named by its picture path and switches the
// ticks and the point indices, and a context menu on the plot that saves it
// as a PNG picture or its points as CSV.
#include <QMenu>
#include <QPointer>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "model/Params.h"
#include "platform/Dialog.h"

class QImage;

namespace zelvor {

// Commands of the plot's context menu (the menu bar keeps its three).
inline constexpr unsigned ID_SAVE_PICTURE = 32781;
inline constexpr unsigned ID_SAVE_POINTS = 32782;

class CGraphDlg : public CDialog {
 public:
  explicit CGraphDlg(CDialog* parent = nullptr);
  ~CGraphDlg() override;

  // Takes the window's own copy of the points; m_plotCount follows it.
  void SetPoints(std::vector<ResultPoint> points);

  std::vector<ResultPoint> m_plotPoints;
  int32_t m_plotCount = 0;
  uint8_t m_fontHeight = 12;
  std::string m_picturePath;  // UTF-8, as the file system names it; empty: none chosen
  int32_t m_cx = 0;
  int32_t m_cy = 0;
  int32_t m_showCoordinates = 1;
  int32_t m_showNumbers = 0;

  const MessageMap* GetMessageMap() const override;
  void DoDataExchange(CDataExchange* pDX) override;
  // Also makes the client area white and gives it the context menu.
  bool OnInitDialog() override;

  void OnPaint(PaintContext& dc);
  void OnSize(unsigned nType, int cx, int cy);
  void OnLoadGraph();
  void OnCoordinates();
  void OnPoints();
  void OnSavePicture();
  void OnSavePoints();

  // The plot as the window shows it now: its client size (at least 1 x 1),
  // white background, the current flags. Throws std::bad_alloc when no image
  // of that size can be had.
  QImage PlotImage() const;
  // The plot's context menu; null while the window does not exist.
  QMenu* ContextMenu() const { return m_contextMenu; }

 private:
  std::span<const ResultPoint> PlottedPoints() const;
  QPointer<QMenu> m_contextMenu;  // owned by the window
};

}  // namespace zelvor
