// zelvor-cli picture: decode a GIF file as the graph window does, and show
// its size and colours or write it as PPM (or PNG, in the Qt build).
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <string_view>

#include "cli/CommandLine.h"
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

// The command line of picture.
struct PictureCommandLine {
  std::string input, output;
  bool info = false;
  CommandLine line{"picture", "picture FILE.gif [--info] [--output FILE.png|FILE.ppm]",
                   "Decodes the first image of FILE.gif. --info (the default without --output)\n"
                   "prints its width, height, number of colours and its ten most frequent\n"
                   "colours as '#RRGGBB pixels'; --output writes the picture (PPM: binary P6)."};

  PictureCommandLine() {
    line.app().add_option("FILE.gif", input, "the GIF file to decode")->type_name("");
    line.app().add_flag("--info", info, "print the size and the colours");
    line.AddValue("--output", "FILE", "write the picture to FILE, a .png or .ppm, replacing it whole",
                  [this](const std::string& v) {
                    if (v.empty()) throw UsageRefused{"option '--output' needs a path"};
                    output = v;
                  });
  }
};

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
  PictureCommandLine cl;
  if (const std::optional<int> status = cl.line.Parse(args)) return *status;
  const std::string& input = cl.input;
  const std::string& output = cl.output;
  bool info = cl.info;
  if (input.empty()) return cl.line.Refuse("no picture given");
  if (!output.empty() && !EndsWith(output, ".ppm") && !EndsWith(output, ".png"))
    return cl.line.Refuse("--output must name a .png or .ppm file");
  if (output.empty()) info = true;
#if ZELVOR_CLI_QUICK
  if (EndsWith(output, ".png")) return kWholeProgram;  // before anything is read
#endif

  // As the graph window does: a clear error state, then the loader.
  SetImageError(0, nullptr);
  std::unique_ptr<CImageFile> pic;
  try {
    pic = LoadImageFile(input.c_str());
  } catch (const std::bad_alloc&) {
    std::fputs("Out of memory.\n", stderr);
    return kFileFailure;
  }
  if (pic == nullptr) {
    const int openError = errno;
    if (GetImageError() != 0) {
      std::fputs(ImageErrorText(input.c_str()).c_str(), stderr);
    } else {
      std::fprintf(stderr, "zelvor-cli picture: %s: %s\n", input.c_str(), std::strerror(openError));
    }
    return kFileFailure;
  }
  if (info) {
    PrintInfo(*pic);
    if (const int status = FinishStandardOutput()) return status;
  }
  if (!output.empty()) return WriteOutput(*pic, output);
  return kDone;
}

std::string PictureHelp() { return PictureCommandLine().line.Help(); }

}  // namespace zelvor::cli
