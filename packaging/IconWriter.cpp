// Writes icon 128 at one size as PNG, for the desktop's icon theme.
#include <QGuiApplication>
#include <QImage>
#include <cstdio>
#include <cstdlib>

#include "resources/Resources.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fputs("usage: zelvor-icon-writer SIZE FILE.png\n", stderr);
    return 2;
  }
  QGuiApplication app(argc, argv);
  const int size = std::atoi(argv[1]);
  const QImage icon = zelvor::IconImageAt(zelvor::IDR_MAINFRAME, size);
  if (icon.isNull() || !icon.save(QString::fromLocal8Bit(argv[2]), "PNG")) {
    std::fprintf(stderr, "zelvor-icon-writer: cannot write %s\n", argv[2]);
    return 1;
  }
  return 0;
}
