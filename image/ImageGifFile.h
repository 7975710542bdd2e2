#pragma once
// The GIF reader: decodes the first image of a GIF87a/GIF89a file held in
// memory into the picture's pixels.
#include <cstddef>

#include "image/ImageFile.h"

namespace zelvor {

class CImageGifFile : public CImageFile {
 public:
  // Decodes the first len bytes of buf. Afterwards the error code is 0, or 3
  // ("Bad format") with a detail text; either way the object is a valid
  // picture. Throws std::bad_alloc when the picture cannot be allocated.
  CImageGifFile(const char* buf, size_t len);
  // The same decode, leaving the error state alone: `fault` says what went
  // wrong, if anything.
  CImageGifFile(const char* buf, size_t len, ImageFault& fault);
  ~CImageGifFile() override;
};

// False once the first bytes show that buf cannot be a GIF file; true while
// fewer than the six bytes of the signature are there.
bool MayBeGif(const char* buf, size_t len);

// The detail texts the reader sets with error code 3.
inline constexpr const char* kGifNotGif = "not a GIF file";
inline constexpr const char* kGifBadScreen = "corrupt GIF file (bad screen descriptor)";
inline constexpr const char* kGifBadBlock = "corrupt GIF89a file";
inline constexpr const char* kGifUnblock = "corrupt GIF file (unblock)";
inline constexpr const char* kGifBadCode = "Corrupt GIF file (OutCount)!";

}  // namespace zelvor
