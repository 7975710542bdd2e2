#pragma once
// The picture viewer: a decoded picture at its natural size, 10 pixels in
// from the top-left corner of the client area; neither scaled nor scrolled.
#include <cstdint>

#include "platform/Dialog.h"

namespace zelvor {

inline constexpr int kPictureInset = 10;

class CDrawDlg : public CDialog {
 public:
  explicit CDrawDlg(CDialog* parent = nullptr);

  // Set by the creator before DoModal. The pixels (red, green, blue, unused;
  // row by row) are borrowed: their owner keeps them alive while the window is open.
  const uint8_t* m_pixels = nullptr;
  int32_t m_width = 0;
  int32_t m_height = 0;

  const MessageMap* GetMessageMap() const override;

  void OnPaint(PaintContext& dc);
  void OnSize(unsigned type, int cx, int cy);
};

// What the viewer paints: one transfer of the picture at the inset, of which
// the context sends only the part that needs painting.
void PaintPicture(PaintContext& dc, const uint8_t* pixels, int width, int height);

}  // namespace zelvor
