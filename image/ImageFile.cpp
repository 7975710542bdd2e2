#include "image/ImageFile.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include <sys/mman.h>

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

void ShowMessage(const std::string& text) { g_sink(text); }

// From this size on the buffer is mapped directly, with huge pages where the
// system gives them: touching a fresh 48 MB picture one 4 KiB page at a time
// costs about as much as decoding it.
constexpr size_t kMappedBlock = size_t{8} << 20;

}  // namespace

void* AllocateZeroedBlock(size_t bytes) {
  if (bytes < kMappedBlock) return std::calloc(bytes, 1);
  void* p = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) return nullptr;
#ifdef MADV_HUGEPAGE
  madvise(p, bytes, MADV_HUGEPAGE);  // advice only; the pages are zero either way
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

}  // namespace

CImageFile::CImageFile() { SetImageError(0, nullptr); }

CImageFile::~CImageFile() {
  FreePixels();
  FreeColorTable();
}

void CImageFile::SetSize(int width, int height) {
  if (width < 0 || height < 0) throw std::bad_array_new_length();
  const int64_t count = int64_t{width} * height;
  if (count > kMaxPicturePixels) throw std::bad_alloc();
  FreePixels();
  m_width = 0;
  m_height = 0;
  // Zeroed so that whatever a reader leaves unwritten shows as black; calloc
  // gets large buffers as fresh pages, so this costs next to nothing.
  const size_t block = kPixelHeadroom + static_cast<size_t>(count) * 4 + kPixelSlack;
  void* p = AllocateZeroedBlock(block);
  if (p == nullptr) throw std::bad_alloc();
  m_pixels = static_cast<uint8_t*>(p) + kPixelHeadroom;
  m_pixelBlock = block;
  m_width = width;
  m_height = height;
}

void CImageFile::FreePixels() {
  if (m_pixels != nullptr) FreeZeroedBlock(m_pixels - kPixelHeadroom, m_pixelBlock);
  m_pixels = nullptr;
  m_pixelBlock = 0;
}

void CImageFile::FreeColorTable() {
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
  FreeColorTable();
  m_colorTable = new ColorCensusEntry*[kCensusBuckets]();
  m_colorCount = 0;
  const int64_t count = int64_t{m_width} * m_height;
  ColorCensusEntry* last = nullptr;  // runs of one colour skip the search
  for (int64_t i = 0; i < count; ++i) {
    const uint8_t* p = m_pixels + i * 4;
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

int CImageFile::GetColorCount() {
  if (m_colorCount == -1) CountColors();
  return m_colorCount;
}

std::unique_ptr<RGBPalEntry[]> CImageFile::GetRGBPalEntries() {
  CountColors();
  auto table = std::make_unique<RGBPalEntry[]>(static_cast<size_t>(m_colorCount));
  int n = 0;
  for (int i = 0; i < kCensusBuckets; ++i) {
    for (const ColorCensusEntry* e = m_colorTable[i]; e != nullptr; e = e->next) {
      if (n >= m_colorCount) {
        ShowMessage("Overflow of RGBPalEntry table!\n");
        std::exit(0);
      }
      table[n++] = RGBPalEntry{e->red, e->green, e->blue, 0, e->count};
    }
  }
  if (n != m_colorCount) {
    ShowMessage("Underflow of RGBPalEntry table!\n");
    std::exit(0);
  }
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
  if (!text.empty()) ShowMessage(text);
}

void SetImageMessageSink(ImageMessageSink sink) { g_sink = sink != nullptr ? sink : WriteToStderr; }

std::unique_ptr<CImageFile> LoadImageFile(const char* path) {
  if (path == nullptr) return nullptr;
  std::FILE* f = std::fopen(path, "rb");
  if (f == nullptr) return nullptr;
  auto image = ReadImageFile(f);
  std::fclose(f);
  return image;
}

std::unique_ptr<CImageFile> ReadImageFile(std::FILE* stream) {
  std::vector<char> data;
  // The length comes from the end position; a stream that cannot seek (a
  // pipe) is read to its end instead.
  if (std::fseek(stream, 0, SEEK_END) == 0) {
    const long end = std::ftell(stream);
    // A folder reports a nonsense length; the read below then fails.
    if (std::fseek(stream, 0, SEEK_SET) == 0 && end > 0 && end <= (long{1} << 30))
      data.reserve(static_cast<size_t>(end));
  }
  char chunk[65536];
  for (;;) {
    const size_t got = std::fread(chunk, 1, sizeof chunk, stream);
    data.insert(data.end(), chunk, chunk + got);
    if (got < sizeof chunk) break;
  }
  if (std::ferror(stream)) {
    // A file that opens but cannot be read (a folder, a device error).
    SetImageError(kImageIoError, nullptr);
    return nullptr;
  }
  static const char kEmpty = 0;
  return CreateImage(data.empty() ? &kEmpty : data.data(), data.size());
}

std::unique_ptr<CImageFile> CreateImage(const char* buf, size_t len) {
  g_error.code = 0;  // the detail stays as it was
  if (buf == nullptr) {
    std::fputs("CreateImage: assertion failed: buf\n", stderr);
    std::abort();
  }
  std::unique_ptr<CImageFile> image;
  // One reader today; the loop keeps the rule that a reader is tried while
  // the previous one found the format wrong.
  using Reader = std::unique_ptr<CImageFile> (*)(const char*, size_t);
  static constexpr Reader kReaders[] = {
      [](const char* b, size_t n) -> std::unique_ptr<CImageFile> {
        return std::make_unique<CImageGifFile>(b, n);
      },
  };
  for (Reader reader : kReaders) {
    if (image != nullptr && GetImageError() != kImageBadFormat) break;
    image.reset();
    image = reader(buf, len);
  }
  if (image != nullptr && GetImageError() != 0) return nullptr;
  return image;
}

}  // namespace zelvor
