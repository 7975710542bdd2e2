#include "image/ImageFile.h"

#include <algorithm>
#include <charconv>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <stdexcept>
#include <vector>

#include <sys/mman.h>
#include <utility>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#include <sys/stat.h>

#include "image/ImageGifFile.h"

namespace zelvor {

namespace {

struct ImageErrorState {
  int code = 0;
  char detail[256] = {};
};

ImageErrorState g_error;

void WriteToStderr(const std::string& text) {
  std::fwrite(text.data(), 1, text.size(), stderr);
  std::fflush(stderr);
}

ImageMessageSink g_sink = WriteToStderr;

// From this size on the buffer is mapped directly, starting on a huge page
// boundary and with huge pages where the system gives them: touching fresh
// memory one 4 KiB page at a time costs about as much as decoding into it.
constexpr size_t kHugePage = size_t{2} << 20;
constexpr size_t kMappedBlock = kHugePage;

}  // namespace

void* AllocateZeroedBlock(size_t bytes) {
  if (bytes < kMappedBlock) return std::calloc(bytes, 1);
  if (bytes > SIZE_MAX - 2 * kHugePage) return nullptr;
  const size_t length = (bytes + 4095) & ~size_t{4095};
  const size_t mapped = length + kHugePage;
  void* m = mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (m == MAP_FAILED) return nullptr;
  // Only whole aligned 2 MiB spans can be huge pages: trim the mapping to start on one.
  auto* base = static_cast<char*>(m);
  char* p = reinterpret_cast<char*>((reinterpret_cast<uintptr_t>(base) + kHugePage - 1) & ~uintptr_t{kHugePage - 1});
  if (p > base) munmap(base, static_cast<size_t>(p - base));
  if (base + mapped > p + length) munmap(p + length, static_cast<size_t>(base + mapped - (p + length)));
#ifdef MADV_HUGEPAGE
  madvise(p, length, MADV_HUGEPAGE);  // advice only; the pages are zero either way
#endif
  return p;
}

void FreeZeroedBlock(void* p, size_t bytes) {
  if (bytes < kMappedBlock)
    std::free(p);
  else
    munmap(p, bytes);
}

namespace {

int Bucket(const uint8_t* p) { return ((p[0] & 31) << 10) | ((p[1] & 31) << 5) | (p[2] & 31); }

int32_t ColorValue(const RGBPalEntry& e) { return e.red * 65536 + e.green * 256 + e.blue; }

void CheckPictureSize(int width, int height) {
  if (width < 0 || height < 0) throw std::bad_array_new_length();
  if (int64_t{width} * height > kMaxPicturePixels) throw std::bad_alloc();
}

// Writes n pixels of RGBx for n indices. The stores of whole 16-byte groups
// bypass the cache: a large picture would only push out what is read next.
void ExpandRow(uint8_t* dst, const uint8_t* idx, size_t n, const uint32_t* palette) {
  size_t i = 0;
#if defined(__SSE2__)
  while (i < n && (reinterpret_cast<uintptr_t>(dst + i * 4) & 15) != 0) {
    std::memcpy(dst + i * 4, &palette[idx[i]], 4);
    ++i;
  }
  for (; i + 4 <= n; i += 4) {
    const __m128i v =
        _mm_set_epi32(static_cast<int>(palette[idx[i + 3]]), static_cast<int>(palette[idx[i + 2]]),
                      static_cast<int>(palette[idx[i + 1]]), static_cast<int>(palette[idx[i]]));
    _mm_stream_si128(reinterpret_cast<__m128i*>(dst + i * 4), v);
  }
#endif
  for (; i < n; ++i) std::memcpy(dst + i * 4, &palette[idx[i]], 4);
}

// For each picture row, the row of the index block that holds it.
std::vector<int> StoredRows(int height, bool interlaced) {
  std::vector<int> stored(static_cast<size_t>(height));
  for (int k = 0; k < height; ++k) stored[static_cast<size_t>(interlaced ? InterlacedRow(k, height) : k)] = k;
  return stored;
}

}  // namespace

int InterlacedRow(int k, int height) {
  static constexpr int kFirst[4] = {0, 4, 2, 1};
  static constexpr int kStep[4] = {8, 8, 4, 2};
  for (int pass = 0; pass < 4; ++pass) {
    const int rows = height > kFirst[pass] ? (height - kFirst[pass] + kStep[pass] - 1) / kStep[pass] : 0;
    if (k < rows) return kFirst[pass] + k * kStep[pass];
    k -= rows;
  }
  return height;  // past the last pass
}

CImageFile::CImageFile() { SetImageError(0, nullptr); }

CImageFile::~CImageFile() {
  FreePixels();
  FreeIndices();
  FreeColorTable();
}

void CImageFile::SetSize(int width, int height) {
  CheckPictureSize(width, height);
  FreePixels();
  FreeIndices();
  m_censusCurrent = false;
  m_width = width;
  m_height = height;
  try {
    AllocatePixels();
  } catch (...) {
    m_width = 0;
    m_height = 0;
    throw;
  }
}

// Zeroed, so that whatever a reader leaves unwritten shows as black; large
// buffers come as fresh pages, so this costs next to nothing.
void CImageFile::AllocatePixels() const {
  const size_t block = std::max<size_t>(size_t(m_width) * size_t(m_height) * 4, 1);
  void* p = AllocateZeroedBlock(block);
  if (p == nullptr) throw std::bad_alloc();
  m_pixels = static_cast<uint8_t*>(p);
  m_pixelBlock = block;
}

void CImageFile::SetIndexedPixels(int width, int height, uint8_t* block, size_t blockBytes, size_t offset,
                                  size_t produced, const uint32_t palette[256], bool interlaced) {
  struct Owned {  // the block is ours even when the size is refused
    uint8_t* p;
    size_t bytes;
    ~Owned() {
      if (p != nullptr) FreeZeroedBlock(p, bytes);
    }
  } owned{block, blockBytes};
  CheckPictureSize(width, height);
  FreePixels();
  FreeIndices();
  m_censusCurrent = false;
  m_width = width;
  m_height = height;
  std::memcpy(m_palette, palette, sizeof m_palette);
  m_indexBlock = std::exchange(owned.p, nullptr);
  m_indexBytes = blockBytes;
  m_produced = std::min(produced, size_t(width) * size_t(height));
  m_indexed = IndexedRows{m_indexBlock + offset, m_palette, interlaced};
}

void CImageFile::FreePixels() {
  if (m_pixels != nullptr) FreeZeroedBlock(m_pixels, m_pixelBlock);
  m_pixels = nullptr;
  m_pixelBlock = 0;
}

void CImageFile::FreeIndices() {
  if (m_indexBlock != nullptr) FreeZeroedBlock(m_indexBlock, m_indexBytes);
  m_indexBlock = nullptr;
  m_indexBytes = 0;
  m_produced = 0;
  m_indexed = IndexedRows{};
}

void CImageFile::MakePixels() const {
  if (m_pixels != nullptr || m_indexed.indices == nullptr) return;
  AllocatePixels();
  const size_t w = static_cast<size_t>(m_width);
  // Pixels no index was decoded for stay black.
  for (int k = 0; k < m_height && size_t(k) * w < m_produced; ++k) {
    const int row = m_indexed.interlaced ? InterlacedRow(k, m_height) : k;
    ExpandRow(m_pixels + size_t(row) * w * 4, m_indexed.indices + size_t(k) * w,
              std::min(w, m_produced - size_t(k) * w), m_palette);
  }
#if defined(__SSE2__)
  _mm_sfence();  // the streamed rows are in place before anyone reads them
#endif
}

uint8_t* CImageFile::GetPixels() {
  MakePixels();
  // The pixels may change from here on: the indices and the census no longer
  // say what they hold.
  FreeIndices();
  m_censusCurrent = false;
  return m_pixels;
}

const uint8_t* CImageFile::GetPixels() const {
  MakePixels();
  return m_pixels;
}

void CImageFile::FreeColorTable() {
  m_censusCurrent = false;
  if (m_colorTable == nullptr) return;
  for (int i = 0; i < kCensusBuckets; ++i) {
    ColorCensusEntry* e = m_colorTable[i];
    while (e != nullptr) {
      ColorCensusEntry* next = e->next;
      delete e;
      e = next;
    }
  }
  delete[] m_colorTable;
  m_colorTable = nullptr;
}

void CImageFile::CountColors() {
  if (m_censusCurrent) return;  // the same pixels give the same census
  FreeColorTable();
  m_colorTable = new ColorCensusEntry*[kCensusBuckets]();
  m_colorCount = 0;
  if (GetIndexedRows() != nullptr) {
    CountIndexedColors();
  } else {
    MakePixels();
    CountPixelColors();
  }
  m_censusCurrent = true;
}

void CImageFile::CountPixelColors() {
  const int64_t count = int64_t{m_width} * m_height;
  const uint8_t* const pixels = m_pixels;  // no indices: the pixels are there
  ColorCensusEntry* last = nullptr;  // runs of one colour skip the search
  for (int64_t i = 0; i < count; ++i) {
    const uint8_t* p = pixels + i * 4;
    if (last != nullptr && last->red == p[0] && last->green == p[1] && last->blue == p[2]) {
      ++last->count;
      continue;
    }
    ColorCensusEntry*& head = m_colorTable[Bucket(p)];
    ColorCensusEntry* e = head;
    while (e != nullptr && (e->red != p[0] || e->green != p[1] || e->blue != p[2])) e = e->next;
    if (e != nullptr) {
      ++e->count;
    } else {
      e = new ColorCensusEntry{head, p[0], p[1], p[2], 0, 0};
      head = e;
      ++m_colorCount;
    }
    last = e;
  }
}

// The same census as CountPixelColors, from the indices: pixels counted by
// index and indices of one colour merged. The chain of a bucket holds its
// colours latest-met first; only colours that share a bucket need to know
// which the picture shows first, so only for those is the picture searched.
void CImageFile::CountIndexedColors() {
  const size_t w = static_cast<size_t>(m_width), n = w * static_cast<size_t>(m_height);
  const uint8_t* const idx = m_indexed.indices;
  // Four tables, so that runs of one index do not wait on one counter.
  uint32_t hist[4][256] = {};
  size_t i = 0;
  for (; i + 4 <= n; i += 4) {
    ++hist[0][idx[i]];
    ++hist[1][idx[i + 1]];
    ++hist[2][idx[i + 2]];
    ++hist[3][idx[i + 3]];
  }
  for (; i < n; ++i) ++hist[0][idx[i]];

  struct Colour {
    const uint8_t* rgb;  // the first index's palette entry
    int bucket;
    int64_t pixels = 0;
    size_t firstMet = 0;  // order among the colours of its bucket
  };
  std::vector<Colour> colours;
  int colourOf[256];
  for (int c = 0; c < 256; ++c) {
    colourOf[c] = -1;
    const int64_t k = int64_t{hist[0][c]} + hist[1][c] + hist[2][c] + hist[3][c];
    if (k == 0) continue;
    // Red, green and blue alone: the fourth byte of a colour carries nothing.
    for (int d = 0; d < c && colourOf[c] < 0; ++d)
      if (colourOf[d] >= 0 && std::memcmp(&m_palette[d], &m_palette[c], 3) == 0) colourOf[c] = colourOf[d];
    if (colourOf[c] < 0) {
      const auto* p = reinterpret_cast<const uint8_t*>(&m_palette[c]);
      colourOf[c] = static_cast<int>(colours.size());
      colours.push_back(Colour{p, Bucket(p)});
    }
    colours[size_t(colourOf[c])].pixels += k;
  }

  // The colours that share a bucket, met in the picture's own order.
  std::vector<size_t> order(colours.size());
  for (size_t k = 0; k < order.size(); ++k) order[k] = k;
  std::sort(order.begin(), order.end(), [&](size_t a, size_t b) { return colours[a].bucket < colours[b].bucket; });
  bool wanted[256] = {};
  size_t left = 0;
  for (size_t k = 0; k < order.size(); ++k) {
    const int bucket = colours[order[k]].bucket;
    const bool shared = (k > 0 && colours[order[k - 1]].bucket == bucket) ||
                        (k + 1 < order.size() && colours[order[k + 1]].bucket == bucket);
    if (!shared) continue;
    ++left;
    for (int c = 0; c < 256; ++c) wanted[c] = wanted[c] || colourOf[c] == static_cast<int>(order[k]);
  }
  if (left > 0) {
    const std::vector<int> stored = StoredRows(m_height, m_indexed.interlaced);
    size_t met = 0;
    for (int y = 0; y < m_height && left > 0; ++y) {
      const uint8_t* row = idx + size_t(stored[size_t(y)]) * w;
      for (size_t x = 0; x < w; ++x) {
        if (!wanted[row[x]]) [[likely]]
          continue;
        const int colour = colourOf[row[x]];
        colours[size_t(colour)].firstMet = ++met;
        for (int c = 0; c < 256; ++c)
          if (colourOf[c] == colour) wanted[c] = false;
        if (--left == 0) break;
      }
    }
  }
  std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
    return colours[a].bucket != colours[b].bucket ? colours[a].bucket < colours[b].bucket
                                                  : colours[a].firstMet < colours[b].firstMet;
  });
  for (const size_t k : order) {
    const Colour& c = colours[k];
    ColorCensusEntry*& head = m_colorTable[c.bucket];
    head = new ColorCensusEntry{head, c.rgb[0], c.rgb[1], c.rgb[2], 0, static_cast<int32_t>(c.pixels - 1)};
    ++m_colorCount;
  }
}

int CImageFile::GetColorCount() {
  if (m_colorCount == -1) CountColors();
  return m_colorCount;
}

std::unique_ptr<RGBPalEntry[]> CImageFile::GetRGBPalEntries() {
  CountColors();  // counts only when the pixels have changed since the last census
  auto table = std::make_unique<RGBPalEntry[]>(static_cast<size_t>(m_colorCount));
  int n = 0;
  for (int i = 0; i < kCensusBuckets; ++i) {
    for (const ColorCensusEntry* e = m_colorTable[i]; e != nullptr; e = e->next) {
      if (n >= m_colorCount) throw std::logic_error("Overflow of RGBPalEntry table!");
      table[n++] = RGBPalEntry{e->red, e->green, e->blue, 0, e->count};
    }
  }
  if (n != m_colorCount) throw std::logic_error("Underflow of RGBPalEntry table!");
  std::sort(table.get(), table.get() + n, [](const RGBPalEntry& a, const RGBPalEntry& b) {
    return CompareRGBPalEntry(&a, &b) < 0;
  });
  return table;
}

int CompareRGBPalEntry(const void* a, const void* b) {
  const auto& x = *static_cast<const RGBPalEntry*>(a);
  const auto& y = *static_cast<const RGBPalEntry*>(b);
  if (x.count != y.count) return x.count < y.count ? 1 : -1;
  const int32_t vx = ColorValue(x), vy = ColorValue(y);
  if (vx != vy) return vx < vy ? 1 : -1;
  return 0;
}

void SetImageError(int code, const char* text) {
  g_error.code = code;
  if (text == nullptr) {
    g_error.detail[0] = '\0';
    return;
  }
  const size_t n = std::min(std::strlen(text), sizeof g_error.detail - 1);
  std::memcpy(g_error.detail, text, n);
  g_error.detail[n] = '\0';
}

int GetImageError() { return g_error.code; }

const char* GetImageErrorDetail() { return g_error.detail; }

std::string ImageErrorText(const char* name) {
  if (g_error.code == 0) return {};
  std::string text;
  if (name != nullptr) {
    text += '\'';
    text += name;
    text += "': ";
  }
  switch (g_error.code) {
    case kImageIoError: text += "IO error"; break;
    case kImageOutOfMemory: text += "Out of memory"; break;
    case kImageBadFormat: text += "Bad format"; break;
    default: break;
  }
  if (g_error.detail[0] != '\0') {
    text += " (";
    text += g_error.detail;
    text += ")!\n";
  } else {
    text += "!\n";
  }
  return text;
}

void ReportImageError(const char* name) {
  const std::string text = ImageErrorText(name);
  if (!text.empty()) g_sink(text);
}

ScopedImageMessageSink::ScopedImageMessageSink(ImageMessageSink sink) : m_previous(g_sink) {
  g_sink = sink != nullptr ? sink : WriteToStderr;
}

ScopedImageMessageSink::~ScopedImageMessageSink() { g_sink = m_previous; }

namespace {

ImageLoad TooLarge(size_t limit) {
  return {nullptr, {kImageIoError, "too large: more than " + std::to_string(limit) +
                                       " bytes, longer than any GIF picture this reader can hold"}};
}

ImageLoad CannotRead(int err) {
  return {nullptr, {kImageIoError, std::string("cannot read: ") + std::strerror(err)}};
}

// What a stream gives until its end, at most `limit` bytes. Reading stops
// early once the first bytes fit no reader: the decode of what is there
// then fails as the whole would.
ImageLoad ReadStream(std::FILE* stream, size_t limit) {
  std::vector<char> data;
  char chunk[65536];
  for (;;) {
    const size_t got = std::fread(chunk, 1, sizeof chunk, stream);
    if (got > limit - data.size()) return TooLarge(limit);
    data.insert(data.end(), chunk, chunk + got);
    if (got < sizeof chunk || !MayBeGif(data.data(), data.size())) break;
  }
  if (std::ferror(stream)) return CannotRead(errno);
  static const char kEmpty = 0;
  return DecodeImage(data.empty() ? &kEmpty : data.data(), data.size());
}

// The outward face: what a load leaves in the error state.
std::unique_ptr<CImageFile> Publish(ImageLoad load) {
  if (load.fault) SetImageError(load.fault.code, load.fault.detail.c_str());
  return std::move(load.picture);
}

}  // namespace

ImageLoad LoadImage(const char* path) {
  if (path == nullptr) return {};
  const std::unique_ptr<std::FILE, int (*)(std::FILE*)> f(std::fopen(path, "rb"), &std::fclose);
  if (f == nullptr) return {};  // errno says why
  return ReadImage(f.get());
}

ImageLoad ReadImage(std::FILE* stream, size_t limit) {
  struct stat st;
  if (fstat(fileno(stream), &st) != 0) return CannotRead(errno);
  if (S_ISDIR(st.st_mode)) return {nullptr, {kImageIoError, "a folder, not a file"}};
  if (!S_ISREG(st.st_mode) || std::fseek(stream, 0, SEEK_SET) != 0) return ReadStream(stream, limit);
  // A regular file is read by its length, from its start.
  if (st.st_size < 0 || static_cast<uintmax_t>(st.st_size) > limit) return TooLarge(limit);
  const size_t length = static_cast<size_t>(st.st_size);
  static const char kEmpty = 0;
  if (length == 0) return DecodeImage(&kEmpty, 0);
  struct Buffer {  // picture-sized: mapped with huge pages when large
    char* p;
    size_t bytes;
    ~Buffer() { FreeZeroedBlock(p, bytes); }
  } data{static_cast<char*>(AllocateZeroedBlock(length)), length};
  if (data.p == nullptr) throw std::bad_alloc();
  const size_t got = std::fread(data.p, 1, length, stream);
  if (got < length && std::ferror(stream)) return CannotRead(errno);
  // A file cut while it was read is decoded as far as it goes.
  return DecodeImage(data.p, got);
}

ImageLoad DecodeImage(const char* buf, size_t len) {
  if (buf == nullptr) throw std::logic_error("CreateImage: assertion failed: buf");
  ImageLoad load;
  // One reader today; the loop keeps the rule that a reader is tried while
  // the previous one found the format wrong.
  using Reader = std::unique_ptr<CImageFile> (*)(const char*, size_t, ImageFault&);
  static constexpr Reader kReaders[] = {
      [](const char* b, size_t n, ImageFault& fault) -> std::unique_ptr<CImageFile> {
        return std::make_unique<CImageGifFile>(b, n, fault);
      },
  };
  for (Reader reader : kReaders) {
    if (load.picture != nullptr && load.fault.code != kImageBadFormat) break;
    load.picture.reset();
    load.fault = {};
    load.picture = reader(buf, len, load.fault);
  }
  if (load.fault) load.picture.reset();
  return load;
}

std::unique_ptr<CImageFile> LoadImageFile(const char* path) {
  ImageLoad load = LoadImage(path);
  if (load.picture == nullptr && !load.fault) return nullptr;  // not opened: the state stays as it was
  SetImageError(0, nullptr);
  return Publish(std::move(load));
}

std::unique_ptr<CImageFile> ReadImageFile(std::FILE* stream) {
  // As if the picture's construction had reset the state, which it does
  // whenever the bytes reach a reader.
  SetImageError(0, nullptr);
  return Publish(ReadImage(stream));
}

std::unique_ptr<CImageFile> CreateImage(const char* buf, size_t len) {
  SetImageError(0, nullptr);
  return Publish(DecodeImage(buf, len));
}

PpmBuffer::~PpmBuffer() {
  if (m_data != nullptr) FreeZeroedBlock(m_data, m_block);
}

PpmBuffer::PpmBuffer(PpmBuffer&& other) noexcept
    : m_data(std::exchange(other.m_data, nullptr)),
      m_size(std::exchange(other.m_size, 0)),
      m_block(std::exchange(other.m_block, 0)) {}

PpmBuffer& PpmBuffer::operator=(PpmBuffer&& other) noexcept {
  if (this != &other) {
    if (m_data != nullptr) FreeZeroedBlock(m_data, m_block);
    m_data = std::exchange(other.m_data, nullptr);
    m_size = std::exchange(other.m_size, 0);
    m_block = std::exchange(other.m_block, 0);
  }
  return *this;
}

PpmBuffer PackPpm(const CImageFile& picture) {
  const int w = picture.GetWidth(), h = picture.GetHeight();
  std::string head = "P6\n";
  char number[16];
  head.append(number, std::to_chars(number, number + sizeof number, w).ptr);
  head += ' ';
  head.append(number, std::to_chars(number, number + sizeof number, h).ptr);
  head += "\n255\n";
  const size_t headBytes = head.size();
  const size_t width = static_cast<size_t>(w), rowBytes = width * 3;

  PpmBuffer out;
  // One byte more: every pixel is stored as 4 bytes, the next pixel
  // overwriting the fourth.
  out.m_block = headBytes + rowBytes * static_cast<size_t>(h) + 1;
  out.m_data = static_cast<char*>(AllocateZeroedBlock(out.m_block));
  if (out.m_data == nullptr) throw std::bad_alloc();
  out.m_size = out.m_block - 1;
  std::memcpy(out.m_data, head.data(), headBytes);
  char* const body = out.m_data + headBytes;

  if (const IndexedRows* rows = picture.GetIndexedRows()) {
    for (int k = 0; k < h; ++k) {
      const int y = rows->interlaced ? InterlacedRow(k, h) : k;
      char* dst = body + size_t(y) * rowBytes;
      const uint8_t* idx = rows->indices + size_t(k) * width;
      // The rows come in any order: the last pixel must not spill into the next row.
      for (size_t x = 0; x + 1 < width; ++x) std::memcpy(dst + x * 3, &rows->palette[idx[x]], 4);
      if (width > 0) std::memcpy(dst + rowBytes - 3, &rows->palette[idx[width - 1]], 3);
    }
  } else {
    const uint8_t* src = picture.GetPixels();
    const size_t n = width * static_cast<size_t>(h);
    for (size_t i = 0; i < n; ++i) std::memcpy(body + i * 3, src + i * 4, 4);
  }
  return out;
}

}  // namespace zelvor
