// Writes icon 128 at one size as PNG, for the desktop's icon theme.
#include <QBuffer>
#include <QByteArray>
#include <QGuiApplication>
#include <QImage>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "io/AtomicFile.h"
#include "resources/Resources.h"

// Exits with 2 for a wrong argument count, 1 when the icon cannot be drawn or written, and 0 on
// success.
int main(int argc, char** argv) {
  if (argc != 3) {
    std::fputs("usage: zelvor-icon-writer SIZE FILE.png\n", stderr);
    return 2;
  }
  QGuiApplication app(argc, argv);
  const int size = std::atoi(argv[1]);
  const QImage icon = zelvor::IconImageAt(zelvor::IDR_MAINFRAME, size);
  // The PNG is encoded in memory first, so a failed encoding ends the program before the target
  // file is touched.
  QByteArray png;
  QBuffer buffer(&png);
  // The order matters: the icon is saved only once the buffer is open.
  if (icon.isNull() || !buffer.open(QIODevice::WriteOnly) || !icon.save(&buffer, "PNG")) {
    std::fprintf(stderr, "zelvor-icon-writer: cannot draw the %d px icon\n", size);
    return 1;
  }
  const zelvor::WriteOutcome written =
      zelvor::WriteFileAtomically(argv[2], std::string_view(png.constData(), static_cast<size_t>(png.size())));
  if (!written.ok()) {
    std::fprintf(stderr, "zelvor-icon-writer: %s\n", written.reason.c_str());
    return 1;
  }
  return 0;
}
