#include "image/ImageFile.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>
#include <stdexcept>
#include <vector>

#include <sys/mman.h>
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
  std::FILE* f = std::fopen(path, "rb");
  if (f == nullptr) return {};  // errno says why
  ImageLoad load;
  try {
    load = ReadImage(f);
  } catch (...) {
    std::fclose(f);
    throw;
  }
  std::fclose(f);
  return load;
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
  auto data = std::make_unique_for_overwrite<char[]>(length);
  const size_t got = std::fread(data.get(), 1, length, stream);
  if (got < length && std::ferror(stream)) return CannotRead(errno);
  // A file cut while it was read is decoded as far as it goes.
  return DecodeImage(data.get(), got);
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
  if (path == nullptr) return nullptr;
  std::FILE* f = std::fopen(path, "rb");
  if (f == nullptr) return nullptr;  // the error state stays as it was
  std::unique_ptr<CImageFile> image;
  try {
    image = ReadImageFile(f);
  } catch (...) {
    std::fclose(f);
    throw;
  }
  std::fclose(f);
  return image;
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

}  // namespace zelvor
