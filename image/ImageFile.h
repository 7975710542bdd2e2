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

// Picks the constructor that leaves the process-wide error state alone.
struct KeepImageError {};

class CImageFile {
 public:
  CImageFile();  // resets the process-wide error state
  explicit CImageFile(KeepImageError) {}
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

// Why a read or a decode made no picture: a code as above (0: nothing went
// wrong) and a short detail. Readers and the loader hand these back to their
// caller; only the outward functions below put them into the process-wide
// error state.
struct ImageFault {
  int code = 0;
  std::string detail;
  explicit operator bool() const { return code != 0; }
};

// A picture, or nothing and the fault that stopped it. Both empty: the file
// could not be opened.
struct ImageLoad {
  std::unique_ptr<CImageFile> picture;
  ImageFault fault;
};

// The longest input the loader reads. No GIF picture the reader can hold
// needs more: 2^28 pixels, even with a clear code before every 12-bit code,
// take 3 bytes a pixel plus one length byte in 255 and the colour tables.
inline constexpr size_t kMaxImageFileBytes = size_t{1} << 30;

// The value-returning loader; none of these touch the error state.
ImageLoad LoadImage(const char* path);
// Regular files are read by their length; anything else (a pipe, a device)
// up to `limit` bytes, past which it is refused. A folder is refused.
ImageLoad ReadImage(std::FILE* stream, size_t limit = kMaxImageFileBytes);
ImageLoad DecodeImage(const char* buf, size_t len);

// The process-wide error state: what the window and the command line read
// after a load.
void SetImageError(int code, const char* text);
int GetImageError();
const char* GetImageErrorDetail();
// The composed report, e.g. "'d:\a.gif': Bad format (not a GIF file)!\n";
// empty when the code is 0.
std::string ImageErrorText(const char* name);
void ReportImageError(const char* name);

using ImageMessageSink = void (*)(const std::string& text);

// Sends the module's messages to `sink` while it lives, then gives them back
// to whichever sink was there before (by default, standard error).
class ScopedImageMessageSink {
 public:
  explicit ScopedImageMessageSink(ImageMessageSink sink);
  ~ScopedImageMessageSink();
  ScopedImageMessageSink(const ScopedImageMessageSink&) = delete;
  ScopedImageMessageSink& operator=(const ScopedImageMessageSink&) = delete;

 private:
  ImageMessageSink m_previous;
};

// The loader as the window calls it: the picture or null, with the error
// state telling why (unchanged when the file could not be opened).
std::unique_ptr<CImageFile> LoadImageFile(const char* path);
std::unique_ptr<CImageFile> ReadImageFile(std::FILE* stream);
std::unique_ptr<CImageFile> CreateImage(const char* buf, size_t len);

}  // namespace zelvor
