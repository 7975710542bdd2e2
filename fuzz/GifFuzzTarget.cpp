// One input: a whole file for the loader. Whatever the bytes, decoding must
// stay inside its buffers, and a picture must come back exactly when the
// error state is clear.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <new>

#include "image/ImageFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const char kNothing = 0;
  const char* buf = size != 0 ? reinterpret_cast<const char*>(data) : &kNothing;
  try {
    zelvor::SetImageError(0, nullptr);
    auto pic = zelvor::CreateImage(buf, size);
    if ((pic != nullptr) != (zelvor::GetImageError() == 0)) {
      std::fprintf(stderr, "picture and error state disagree\n");
      std::abort();
    }
    if (pic != nullptr && int64_t{pic->GetWidth()} * pic->GetHeight() <= (int64_t{1} << 20)) {
      // Reads every pixel: uninitialised or short buffers show up here. At
      // most the 256 colours of a table, and black where nothing was written.
      const int colours = pic->GetColorCount();
      if (colours > 257) {
        std::fprintf(stderr, "%d colours from one colour table\n", colours);
        std::abort();
      }
    }
  } catch (const std::bad_alloc&) {
    // A declared size past the picture limit: the caller's "Out of memory.".
  }
  return 0;
}
