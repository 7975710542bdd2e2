// The giflib program the end-to-end benchmark compares zelvor-cli with:
//   zelvor_giflib_ppm IN.gif OUT.ppm
// decodes the first image with giflib, packs it as binary PPM and writes it
// through the same atomic writer (temporary file, fsync, rename), so both
// programs do the same work from file to file.
#include <gif_lib.h>

#include <cstdio>
#include <string>

#include "bench/gif/GiflibImage.h"
#include "io/AtomicFile.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fputs("usage: zelvor_giflib_ppm IN.gif OUT.ppm\n", stderr);
    return 2;
  }
  int err = 0;
  GifFileType* gif = DGifOpenFileName(argv[1], &err);
  if (gif == nullptr) {
    std::fprintf(stderr, "%s: %s\n", argv[1], GifErrorString(err));
    return 1;
  }
  std::string ppm;
  size_t headBytes = 0;
  int width = 0;
  GifColorType pal[256] = {};
  const bool ok = zelvor::bench::GiflibFirstImage(
      gif,
      [&](int w, int h, const GifColorType* colours, int count) {
        for (int i = 0; i < count && i < 256; ++i) pal[i] = colours[i];
        const std::string head = "P6\n" + std::to_string(w) + " " + std::to_string(h) + "\n255\n";
        ppm.resize(head.size() + size_t(w) * size_t(h) * 3);
        ppm.replace(0, head.size(), head);
        headBytes = head.size();
        width = w;
        return true;
      },
      [&](int y, const GifPixelType* line) {
        char* dst = ppm.data() + headBytes + size_t(y) * size_t(width) * 3;
        for (int x = 0; x < width; ++x) {
          dst[x * 3] = static_cast<char>(pal[line[x]].Red);
          dst[x * 3 + 1] = static_cast<char>(pal[line[x]].Green);
          dst[x * 3 + 2] = static_cast<char>(pal[line[x]].Blue);
        }
      });
  DGifCloseFile(gif, &err);
  if (!ok) {
    std::fprintf(stderr, "%s: giflib could not decode it\n", argv[1]);
    return 1;
  }
  const zelvor::WriteOutcome out = zelvor::WriteFileAtomically(argv[2], ppm);
  if (!out.ok()) {
    std::fprintf(stderr, "%s\n", out.reason.c_str());
    return 1;
  }
  return 0;
}
