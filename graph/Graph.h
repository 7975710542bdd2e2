#pragma once
// The graph window: a modal plot of its own copy of the result points, with a
// menu that loads the picture named by its picture path and switches the
// ticks and the point indices.
#include <cstdint>
#include <string>
#include <vector>

#include "model/Params.h"
#include "platform/Dialog.h"

namespace zelvor {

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

  void OnPaint(PaintContext& dc);
  void OnSize(unsigned nType, int cx, int cy);
  void OnLoadGraph();
  void OnCoordinates();
  void OnPoints();
};

}  // namespace zelvor
