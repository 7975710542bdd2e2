// zelvor-cli picture: decode a GIF file as the graph window does, and show
// its size and colours or write it as PPM (or PNG, in the Qt build).
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <string_view>

#include "cli/Commands.h"
#include "image/ImageFile.h"
#include "io/AtomicFile.h"

#if ZELVOR_CLI_PNG
#include <QBuffer>
#include <QByteArray>
#include <QImage>
#endif

namespace zelvor::cli {
namespace {

constexpr int kTopColours = 10;

void PrintPictureUsage(std::FILE* to) {
  std::fputs(
      "usage: zelvor-cli picture FILE.gif [--info] [--output FILE.png|FILE.ppm]\n"
      "Decodes the first image of FILE.gif. --info (the default without --output)\n"
      "prints its width, height, number of colours and its ten most frequent\n"
      "colours as '#RRGGBB pixels'; --output writes the picture (PPM: binary P6).\n",
      to);
}

int BadUsage(const std::string& message) {
  std::fprintf(stderr, "zelvor-cli picture: %s\n", message.c_str());
  PrintPictureUsage(stderr);
  return 2;
}

bool EndsWith(std::string_view s, std::string_view tail) {
  if (s.size() < tail.size()) return false;
  for (size_t i = 0; i < tail.size(); ++i) {
    char c = s[s.size() - tail.size() + i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != tail[i]) return false;
  }
  return true;
}

void PrintInfo(CImageFile& pic) {
  std::printf("width %d\nheight %d\n", pic.GetWidth(), pic.GetHeight());
  auto table = pic.GetRGBPalEntries();
  const int count = pic.GetColorCount();
  std::printf("colors %d\n", count);
  for (int i = 0; i < count && i < kTopColours; ++i) {
    // The census counts a colour's pixels minus one.
    std::printf("#%02X%02X%02X %lld\n", table[i].red, table[i].green, table[i].blue,
                static_cast<long long>(table[i].count) + 1);
  }
}

int WriteOutput(const CImageFile& pic, const std::string& path) {
  std::string bytes;
  PpmBuffer ppm;
  if (EndsWith(path, ".ppm")) {
    ppm = PackPpm(pic);
  } else {
#if ZELVOR_CLI_PNG
    const int w = pic.GetWidth(), h = pic.GetHeight();
    if (w == 0 || h == 0) {
      std::fprintf(stderr, "zelvor-cli picture: %s: a PNG cannot hold an empty picture\n", path.c_str());
      return 1;
    }
    QImage image(w, h, QImage::Format_RGB888);
    for (int y = 0; y < h; ++y) {
      uchar* row = image.scanLine(y);
      const uint8_t* src = pic.GetPixels() + size_t(y) * size_t(w) * 4;
      for (int x = 0; x < w; ++x) std::memcpy(row + x * 3, src + x * 4, 3);
    }
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    if (!image.save(&buffer, "PNG")) {
      std::fprintf(stderr, "zelvor-cli picture: %s: could not encode the PNG\n", path.c_str());
      return 1;
    }
    bytes.assign(png.constData(), static_cast<size_t>(png.size()));
#else
    std::fprintf(stderr, "zelvor-cli picture: %s: PNG output needs the Qt build; use .ppm\n", path.c_str());
    return 1;
#endif
  }
  const WriteOutcome written = WriteFileAtomically(path, ppm.size() != 0 ? ppm.view() : std::string_view(bytes));
  if (!written.ok()) {
    std::fprintf(stderr, "zelvor-cli picture: %s\n", written.reason.c_str());
    return 1;
  }
  return 0;
}

}  // namespace

int RunPicture(const Args& args) {
  std::string input, output;
  bool info = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--help" || a == "-h") {
      PrintPictureUsage(stdout);
      return 0;
    }
    if (a == "--info") {
      info = true;
    } else if (a == "--output") {
      if (i + 1 >= args.size()) return BadUsage("--output needs a file name");
      output = args[++i];
    } else if (a.rfind("--output=", 0) == 0) {
      output = a.substr(9);
    } else if (!a.empty() && a[0] == '-' && a != "-") {
      return BadUsage("unknown option '" + a + "'");
    } else if (input.empty()) {
      input = a;
    } else {
      return BadUsage("only one picture at a time");
    }
  }
  if (input.empty()) return BadUsage("no picture given");
  if (!output.empty() && !EndsWith(output, ".ppm") && !EndsWith(output, ".png"))
    return BadUsage("--output must name a .png or .ppm file");
  if (output.empty()) info = true;

  // As the graph window does: a clear error state, then the loader.
  SetImageError(0, nullptr);
  std::unique_ptr<CImageFile> pic;
  try {
    pic = LoadImageFile(input.c_str());
  } catch (const std::bad_alloc&) {
    std::fputs("Out of memory.\n", stderr);
    return 1;
  }
  if (pic == nullptr) {
    const int openError = errno;
    if (GetImageError() != 0) {
      std::fputs(ImageErrorText(input.c_str()).c_str(), stderr);
    } else {
      std::fprintf(stderr, "zelvor-cli picture: %s: %s\n", input.c_str(), std::strerror(openError));
    }
    return 1;
  }
  if (info) PrintInfo(*pic);
  std::fflush(stdout);
  if (!output.empty()) return WriteOutput(*pic, output);
  return 0;
}

}  // namespace zelvor::cli
