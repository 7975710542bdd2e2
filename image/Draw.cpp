/*
 * Connects the picture dialog's paint and size messages to its handlers; painting passes the
 * borrowed pixels to a free function that needs no dialog.
 */
#include "image/Draw.h"

#include "platform/PaintContext.h"
#include "resources/Resources.h"

namespace zelvor {

CDrawDlg::CDrawDlg(CDialog* parent) : CDialog(DialogResource(IDD_DRAW), parent) {}

const MessageMap* CDrawDlg::GetMessageMap() const {
  // Built on the first call and shared by all instances, so it must hold nothing that belongs to
  // one dialog.
  static const MessageMap map(&CDialog::BaseMessageMap(), {
                                                              PaintEntry(&CDrawDlg::OnPaint),
                                                              SizeEntry(&CDrawDlg::OnSize),
                                                          });
  return &map;
}

void CDrawDlg::OnPaint(PaintContext& dc) { PaintPicture(dc, m_pixels, m_width, m_height); }

void CDrawDlg::OnSize(unsigned type, int cx, int cy) { CDialog::OnSize(type, cx, cy); }

void PaintPicture(PaintContext& dc, const uint8_t* pixels, int width, int height) {
  // A dialog whose fields were never set has null pixels and zero sizes, and paints nothing.
  if (!pixels || width <= 0 || height <= 0) return;
  // No stride is passed, so rows must follow each other without padding: 3 pixels wide means 12
  // bytes a row.
  dc.DrawRgbx(kPictureInset, kPictureInset, pixels, width, height);
}

}  // namespace zelvor
