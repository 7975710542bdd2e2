#pragma once
// The in-memory picture: width, height and 4-byte pixels (red, green, blue,
// one byte that carries nothing), its colour census, the process-wide error
// state readers report through, and the loader that picks a reader.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>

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

// Zeroed memory for picture-sized buffers; large ones are mapped directly,
// with huge pages where the system gives them. Null when memory runs out.
void* AllocateZeroedBlock(size_t bytes);
void FreeZeroedBlock(void* p, size_t bytes);

// Picks the constructor that leaves the process-wide error state alone.
struct KeepImageError {};

// A picture held as colour indices, one byte a pixel, and the colours they
// stand for (red, green, blue and a zero byte, as a pixel holds them).
// Interlaced: the rows lie in the order of the four passes.
struct IndexedRows {
  const uint8_t* indices = nullptr;
  const uint32_t* palette = nullptr;  // 256 entries
  bool interlaced = false;
};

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
  // A picture given as indices makes its pixels when they are first asked
  // for. A writable pointer may change them, so it ends any census and the
  // indices: take it again after a census to change the pixels.
  uint8_t* GetPixels();
  const uint8_t* GetPixels() const;

  // A census is taken once for the pixels as they are; SetSize,
  // FreeColorTable and GetPixels() (writable) make the next one count anew.
  void CountColors();
  int GetColorCount();  // counts only when no census was taken yet
  void FreeColorTable();
  // m_colorCount records, most frequent colour first.
  std::unique_ptr<RGBPalEntry[]> GetRGBPalEntries();

  // For readers: the picture as width x height indices at `offset` in a
  // block from AllocateZeroedBlock (owned from now on), and their palette.
  // Only the first `produced` indices hold pixels; the rest are black.
  // Throws std::bad_alloc as SetSize does.
  void SetIndexedPixels(int width, int height, uint8_t* block, size_t blockBytes, size_t offset,
                        size_t produced, const uint32_t palette[256], bool interlaced);
  // The indices while the picture still holds all of them (no writable
  // pointer was taken since); null otherwise.
  const IndexedRows* GetIndexedRows() const {
    return m_indexed.indices != nullptr && m_produced == size_t(m_width) * size_t(m_height) ? &m_indexed
                                                                                             : nullptr;
  }

 private:
  void AllocatePixels() const;
  void FreePixels();
  void FreeIndices();
  void MakePixels() const;
  void CountIndexedColors();
  void CountPixelColors();
  mutable size_t m_pixelBlock = 0;  // bytes of the allocation behind m_pixels
  IndexedRows m_indexed;
  uint8_t* m_indexBlock = nullptr;
  size_t m_indexBytes = 0;
  size_t m_produced = 0;
  uint32_t m_palette[256] = {};
  bool m_censusCurrent = false;  // the census table is of the pixels as they are

 protected:
  int32_t m_width = 0;
  int32_t m_height = 0;
  int32_t m_colorCount = -1;
  // Made on demand from the indices, hence mutable.
  mutable uint8_t* m_pixels = nullptr;
  ColorCensusEntry** m_colorTable = nullptr;
};

// The row of the picture that the k-th row of an interlaced image fills.
int InterlacedRow(int k, int height);

// A picture as binary PPM (P6), packed in one pass into one block.
class PpmBuffer {
 public:
  PpmBuffer() = default;
  ~PpmBuffer();
  PpmBuffer(PpmBuffer&& other) noexcept;
  PpmBuffer& operator=(PpmBuffer&& other) noexcept;
  std::string_view view() const { return {m_data, m_size}; }
  size_t size() const { return m_size; }

 private:
  friend PpmBuffer PackPpm(const CImageFile& picture);
  char* m_data = nullptr;
  size_t m_size = 0;
  size_t m_block = 0;
};

// Throws std::bad_alloc when memory runs out.
PpmBuffer PackPpm(const CImageFile& picture);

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
