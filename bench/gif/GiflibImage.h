#pragma once
// giflib's own decode of a GIF's first image, for the benchmarks that set
// it against ours: extensions skipped, then the image's size and colour table
// handed to begin(width, height, colours, count), which says whether to go
// on, and each row of indices to row(y, indices) in its place (interlaced
// rows in pass order).
#include <gif_lib.h>

#include <vector>

namespace zelvor::bench {

template <class Begin, class Row>
bool GiflibFirstImage(GifFileType* gif, Begin begin, Row row) {
  GifRecordType type;
  while (DGifGetRecordType(gif, &type) == GIF_OK) {
    if (type == EXTENSION_RECORD_TYPE) {
      int code;
      GifByteType* ext;
      if (DGifGetExtension(gif, &code, &ext) != GIF_OK) return false;
      while (ext != nullptr)
        if (DGifGetExtensionNext(gif, &ext) != GIF_OK) return false;
      continue;
    }
    if (type != IMAGE_DESC_RECORD_TYPE || DGifGetImageDesc(gif) != GIF_OK) return false;
    const int w = gif->Image.Width, h = gif->Image.Height;
    const ColorMapObject* cm = gif->Image.ColorMap ? gif->Image.ColorMap : gif->SColorMap;
    if (!begin(w, h, cm ? cm->Colors : nullptr, cm ? cm->ColorCount : 0)) return true;
    std::vector<GifPixelType> line(static_cast<size_t>(w));
    auto take = [&](int y) {
      if (DGifGetLine(gif, line.data(), w) != GIF_OK) return false;
      row(y, line.data());
      return true;
    };
    bool ok = true;
    if (gif->Image.Interlace) {
      const int first[4] = {0, 4, 2, 1}, step[4] = {8, 8, 4, 2};
      for (int p = 0; p < 4 && ok; ++p)
        for (int y = first[p]; y < h && ok; y += step[p]) ok = take(y);
    } else {
      for (int y = 0; y < h && ok; ++y) ok = take(y);
    }
    return ok;
  }
  return false;
}

}  // namespace zelvor::bench
