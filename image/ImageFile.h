#pragma once
// The in-memory picture: width, height and 4-byte pixels (red, green, blue,
// one byte that carries nothing), its colour census, the process-wide error
// state readers report through, and the loader that picks a reader.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

namespace zelvor {

// One record of the sorted colour table; count is the number of pixels of
// the colour minus one.
struct RGBPalEntry {
  uint8_t red, green, blue, spare;
  int32_t count;
};

// One distinct colour of the census, chained per bucket.
struct ColorCensusEntry {
  ColorCensusEntry* next;
  uint8_t red, green, blue, spare;
  int32_t count;
};

inline constexpr int kCensusBuckets = 32768;
// Larger pictures are refused as if the allocation failed (1 GiB of pixels).
inline constexpr int64_t kMaxPicturePixels = int64_t{1} << 28;
// Room before the first pixel and after the last that a reader may use as
// work space (a table in front, chunked copies running over the end); part
// of the allocation, never of the picture.
inline constexpr size_t kPixelHeadroom = 1088;
inline constexpr size_t kPixelSlack = 16;

// Zeroed memory for picture-sized buffers; large ones are mapped directly,
// with huge pages where the system gives them. Null when memory runs out.
void* AllocateZeroedBlock(size_t bytes);
void FreeZeroedBlock(void* p, size_t bytes);

class CImageFile {
 public:
  CImageFile();  // resets the process-wide error state
  virtual ~CImageFile();
  CImageFile(const CImageFile&) = delete;
  CImageFile& operator=(const CImageFile&) = delete;

  // Allocates a black buffer of width x height pixels; throws std::bad_alloc
  // for a negative size, more than kMaxPicturePixels, or when memory runs out.
  void SetSize(int width, int height);
  int GetWidth() const { return m_width; }
  int GetHeight() const { return m_height; }
  uint8_t* GetPixels() { return m_pixels; }
  const uint8_t* GetPixels() const { return m_pixels; }

  void CountColors();
  int GetColorCount();  // counts only when no census was taken yet
  void FreeColorTable();
  // Counts afresh; m_colorCount records, most frequent colour first.
  std::unique_ptr<RGBPalEntry[]> GetRGBPalEntries();

 private:
  void FreePixels();
  size_t m_pixelBlock = 0;  // bytes of the allocation behind m_pixels

 protected:
  int32_t m_width = 0;
  int32_t m_height = 0;
  int32_t m_colorCount = -1;
  uint8_t* m_pixels = nullptr;
  ColorCensusEntry** m_colorTable = nullptr;
};

int CompareRGBPalEntry(const void* a, const void* b);

// Error codes of the process-wide error state.
inline constexpr int kImageIoError = 1;
inline constexpr int kImageOutOfMemory = 2;
inline constexpr int kImageBadFormat = 3;

void SetImageError(int code, const char* text);
int GetImageError();
const char* GetImageErrorDetail();
// The composed report, e.g. "'d:\a.gif': Bad format (not a GIF file)!\n";
// empty when the code is 0.
std::string ImageErrorText(const char* name);
void ReportImageError(const char* name);

using ImageMessageSink = void (*)(const std::string& text);
// nullptr restores the default, which writes to stderr.
void SetImageMessageSink(ImageMessageSink sink);

std::unique_ptr<CImageFile> LoadImageFile(const char* path);
std::unique_ptr<CImageFile> ReadImageFile(std::FILE* stream);
std::unique_ptr<CImageFile> CreateImage(const char* buf, size_t len);

}  // namespace zelvor
