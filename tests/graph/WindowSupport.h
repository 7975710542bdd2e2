#pragma once
// What the graph window tests share.
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QSize>
#include <QWidget>
#include <vector>

#include "model/Params.h"
#include "platform/Dialog.h"

namespace zelvor::testing_support {

// The three points of the plot's worked example.
inline const std::vector<ResultPoint> kWorked = {{100, 0.5f}, {200, 1.0f}, {300, 0.8f}};

// Sizes the window so that its client area gets `size`, as the user's dragging would.
inline void SetClientSize(CDialog& d, QSize size) {
  QApplication::processEvents();
  const QSize delta = size - d.ClientWidget()->size();
  d.Window()->resize(d.Window()->size() + delta);
  QApplication::processEvents();
  ASSERT_EQ(d.ClientWidget()->size(), size);
  // ctest runs the window tests at ratios 1 and 2 too, and says which, so
  // that a run at the wrong ratio fails instead of passing.
  if (qEnvironmentVariableIsSet("ZELVOR_EXPECT_DPR")) {
    ASSERT_EQ(d.ClientWidget()->devicePixelRatioF(), qEnvironmentVariable("ZELVOR_EXPECT_DPR").toDouble());
  }
}

// The pixel of a grabbed picture at (x, y) in the window's own pixels, at any
// device pixel ratio: the first of the device pixels that cover it.
inline QRgb PixelAt(const QImage& shot, int x, int y) {
  const double r = shot.devicePixelRatio();
  return shot.pixel(static_cast<int>(x * r), static_cast<int>(y * r));
}

}  // namespace zelvor::testing_support
