/*
 * Draws a fit picture into an image and prepares it for saving as PNG, with the warning box and
 * file dialog that go with it. FitsPictureImage makes the image, AskPngPath gets the target and
 * PngBytes encodes. They share no state, and writing the file is left to the caller.
 */
#include "graph/PictureSave.h"

#include <QBuffer>
#include <QDialog>
#include <QPainter>
#include <cmath>
#include <new>

#include "platform/Dialog.h"
#include "platform/FileDialog.h"
#include "platform/MessageBox.h"
#include "platform/QtPaintContext.h"
#include "text/Cp1251.h"

namespace zelvor {

void ShowWarningBox(CDialog& owner, const std::string& textUtf8) {
  MessageBoxRequest box;
  box.caption = BoxCaption(owner.Window());
  box.text = textUtf8;
  box.icon = BoxIcon::Warning;
  CurrentSeam().ShowMessageBox(box, owner.Window());
}

QImage FitsPictureImage(const FitsPicture& picture, int width, int height, double ratio) {
  QImage image(static_cast<int>(std::lround(width * ratio)), static_cast<int>(std::lround(height * ratio)),
               QImage::Format_RGB32);
  // QImage reports a failed allocation as a null image, not by throwing.
  if (image.isNull()) throw std::bad_alloc();
  // Set before the painter starts, so that it draws in logical pixels: a width of 101 at ratio 1.5
  // takes 152 device pixels.
  image.setDevicePixelRatio(ratio);
  image.fill(Qt::white);
  QPainter painter(&image);
  {
    QtPaintContext dc(painter);
    PaintFitsPicture(dc, picture, width, height);
  }
  painter.end();
  return image;
}

std::optional<std::string> AskPngPath(CDialog* owner) {
  CFileDialog fd(false, "png", "*.png", OFN_OVERWRITEPROMPT, Cp1251Literal("Рисунок PNG (*.png)|*.png||"), owner);
  if (fd.DoModal() != IDOK) return std::nullopt;
  return fd.GetPathName();
}

std::optional<QByteArray> PngBytes(const QImage& image) {
  QByteArray bytes;
  {
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    if (!image.save(&buffer, "PNG")) return std::nullopt;
  }
  return bytes;
}

}  // namespace zelvor
