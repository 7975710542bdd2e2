// The giflib program the end-to-end benchmark compares zelvor-cli with:
//   zelvor_giflib_ppm IN.gif OUT.ppm
// decodes the first image with giflib, packs it as binary PPM and writes it
// through the same atomic writer (temporary file, fsync, rename), so both
// programs do the same work from file to file.
#include <gif_lib.h>

#include <cstdio>
#include <string>
#include <vector>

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
  GifRecordType type;
  std::string ppm;
  bool ok = false;
  while (DGifGetRecordType(gif, &type) == GIF_OK) {
    if (type == EXTENSION_RECORD_TYPE) {
      int code;
      GifByteType* ext;
      if (DGifGetExtension(gif, &code, &ext) != GIF_OK) break;
      while (ext != nullptr)
        if (DGifGetExtensionNext(gif, &ext) != GIF_OK) break;
      continue;
    }
    if (type != IMAGE_DESC_RECORD_TYPE || DGifGetImageDesc(gif) != GIF_OK) break;
    const int w = gif->Image.Width, h = gif->Image.Height;
    const ColorMapObject* cm = gif->Image.ColorMap ? gif->Image.ColorMap : gif->SColorMap;
    GifColorType pal[256] = {};
    for (int i = 0; cm && i < cm->ColorCount && i < 256; ++i) pal[i] = cm->Colors[i];
    const std::string head = "P6\n" + std::to_string(w) + " " + std::to_string(h) + "\n255\n";
    ppm.resize(head.size() + size_t(w) * size_t(h) * 3);
    ppm.replace(0, head.size(), head);
    std::vector<GifPixelType> line(static_cast<size_t>(w));
    auto putRow = [&](int row) {
      if (DGifGetLine(gif, line.data(), w) != GIF_OK) return false;
      char* dst = ppm.data() + head.size() + size_t(row) * size_t(w) * 3;
      for (int x = 0; x < w; ++x) {
        dst[x * 3] = static_cast<char>(pal[line[x]].Red);
        dst[x * 3 + 1] = static_cast<char>(pal[line[x]].Green);
        dst[x * 3 + 2] = static_cast<char>(pal[line[x]].Blue);
      }
      return true;
    };
    ok = true;
    if (gif->Image.Interlace) {
      const int first[4] = {0, 4, 2, 1}, step[4] = {8, 8, 4, 2};
      for (int p = 0; p < 4 && ok; ++p)
        for (int r = first[p]; r < h && ok; r += step[p]) ok = putRow(r);
    } else {
      for (int r = 0; r < h && ok; ++r) ok = putRow(r);
    }
    break;
  }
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
