// zelvor-cli picture: decode a GIF file as the graph window does, and show
// its size and colours or write it as PPM (or PNG, in the Qt build).
#include <sys/stat.h>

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
#include "cli/Output.h"
#include "image/ImageFile.h"

#if ZELVOR_CLI_PNG
#include <QBuffer>
#include <QByteArray>
#include <QImage>
#endif

namespace zelvor::cli {
namespace {

// The cap for PrintInfo. The help text below spells it out as "ten", so the two must change
// together.
constexpr int kTopColours = 10;

// ByName means "no --format" on the command line and "still undecided" when OutputFormat returns
// it.
enum class PictureFormat { ByName, Ppm, Png };

// The command line of picture.
struct PictureCommandLine {
  std::string input, output;
  bool info = false;
  PictureFormat format = PictureFormat::ByName;
  // Kept so that RunPicture can ask count() whether --format was given at all.
  CLI::Option* formatOption = nullptr;
  CommandLine line{"picture", "picture FILE.gif [--info] [--output FILE.png|FILE.ppm | --output PATH --format ppm|png]",
                   "Decodes the first image of FILE.gif. --info (the default without --output)\n"
                   "prints its width, height, number of colours and its ten most frequent\n"
                   "colours as '#RRGGBB pixels'; --output writes the picture (PPM: binary P6)\n"
                   "in the format its name ends with, or the one --format names."};

  // The options write into this object's fields and the callbacks capture this, so the object must
  // stay where it was built until Parse is done.
  PictureCommandLine() {
    line.app().add_option("FILE.gif", input, "the GIF file to decode")->type_name("");
    line.app().add_flag("--info", info, "print the size and the colours");
    line.AddValue("--output", "FILE", "write the picture to FILE, a .png or .ppm, replacing it whole",
                  [this](const std::string& v) {
                    if (v.empty()) throw UsageRefused{"option '--output' needs a path"};
                    output = v;
                  });
    formatOption = line.AddValue("--format", "FORMAT",
                                 "with --output: ppm or png, whatever the name ends with (a device such as\n"
                                 "/dev/stdout, a name of another ending)",
                                 [this](const std::string& v) {
                                   // Matched exactly, so "PNG" is refused here although a file
                                   // name may end in ".PNG".
                                   if (v == "ppm") format = PictureFormat::Ppm;
                                   else if (v == "png") format = PictureFormat::Png;
                                   else throw UsageRefused{"unknown format '" + v + "'; use ppm or png"};
                                 });
  }
};

// Only s is folded to lower case, so tail must be given in lower case: "A.PNG" matches ".png", but
// nothing with a letter matches ".PNG".
bool EndsWith(std::string_view s, std::string_view tail) {
  if (s.size() < tail.size()) return false;
  for (size_t i = 0; i < tail.size(); ++i) {
    char c = s[s.size() - tail.size() + i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != tail[i]) return false;
  }
  return true;
}

// Shows the first entries in the order the table has them, so the help's "most frequent" rests on
// that order. The count is widened before 1 is added, so the sum cannot overflow an int.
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

// The format --format names, or else the one the name ends with; ByName when neither.
PictureFormat OutputFormat(const PictureCommandLine& cl) {
  // An explicit format beats the name: --format png with x.ppm writes a PNG.
  if (cl.format != PictureFormat::ByName) return cl.format;
  if (EndsWith(cl.output, ".ppm")) return PictureFormat::Ppm;
  if (EndsWith(cl.output, ".png")) return PictureFormat::Png;
  return PictureFormat::ByName;
}

// Encodes the whole picture in memory before the target is touched, so a failed encoding leaves an
// existing file as it was. Each format fills its own buffer, ppm or bytes, and the last line picks
// the filled one.
int WriteOutput(const CImageFile& pic, const std::string& path, PictureFormat format) {
  std::string bytes;
  PpmBuffer ppm;
  if (format == PictureFormat::Ppm) {
    ppm = PackPpm(pic);
  } else {
#if ZELVOR_CLI_PNG
    const int w = pic.GetWidth(), h = pic.GetHeight();
    if (w == 0 || h == 0) {
      Say(ShownName(path) + ": a PNG cannot hold an empty picture");
      return kFileFailure;
    }
    QImage image(w, h, QImage::Format_RGB888);
    for (int y = 0; y < h; ++y) {
      // Each row is fetched by scanLine because QImage pads rows to 4 bytes: at width 5 the 15
      // bytes of colour sit in a 16-byte row. The source has 4 bytes a pixel and no padding, and
      // the fourth byte is dropped.
      uchar* row = image.scanLine(y);
      const uint8_t* src = pic.GetPixels() + size_t(y) * size_t(w) * 4;
      for (int x = 0; x < w; ++x) std::memcpy(row + x * 3, src + x * 4, 3);
    }
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    if (!image.save(&buffer, "PNG")) {
      Say(ShownName(path) + ": could not encode the PNG");
      return kFileFailure;
    }
    // Copied out because png ends with this branch, while the bytes are needed at the return
    // below.
    bytes.assign(png.constData(), static_cast<size_t>(png.size()));
#else
    Say(ShownName(path) + ": PNG output needs the Qt build; use .ppm");
    return kFileFailure;
#endif
  }
  return WriteFileOutput(path, ppm.size() != 0 ? ppm.view() : std::string_view(bytes));
}

}  // namespace

int RunPicture(const Args& args) {
  PictureCommandLine cl;
  if (const std::optional<int> status = cl.line.Parse(args)) return *status;
  const std::string& input = cl.input;
  const std::string& output = cl.output;
  bool info = cl.info;
  if (input.empty()) return cl.line.Refuse("no picture given");
  if (cl.formatOption->count() > 0 && output.empty()) return cl.line.Refuse("--format goes only with --output");
  const PictureFormat format = OutputFormat(cl);
  // An undecided format matters only when something is to be written; with --info alone it passes.
  if (!output.empty() && format == PictureFormat::ByName)
    return cl.line.Refuse("--output must name a .png or .ppm file, or --format say which to write");
  if (output.empty()) info = true;
#if ZELVOR_CLI_QUICK
  if (!output.empty() && format == PictureFormat::Png) return kWholeProgram;  // before anything is read
#endif

  // As the graph window does: a clear error state, then the loader.
  SetImageError(0, nullptr);
  std::unique_ptr<CImageFile> pic;
  try {
    pic = LoadImageFile(input.c_str());
  } catch (const std::bad_alloc&) {
    Say("Out of memory.");
    return kFileFailure;
  }
  if (pic == nullptr) {
    // Saved first, since the calls below, stat among them, may overwrite errno.
    const int openError = errno;
    // Worded as every command words a file it cannot read; a picture that is no
    // GIF is bad content, as a curve that is no curve.
    const int code = GetImageError();
    const std::string detail = GetImageErrorDetail();
    struct stat st;
    // The state was cleared before loading, so a code still 0 means that the loader recorded no
    // error and errno tells why the file did not open.
    if (code == 0) {
      Say(ShownName(input) + ": cannot open: " + std::strerror(openError));
    } else if (code == kImageOutOfMemory) {
      Say("Out of memory.");
    } else if (code == kImageIoError && stat(input.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
      Say(ShownName(input) + ": is a folder, not a file");
    } else if (code == kImageIoError) {
      Say(ShownName(input) + ": " + (detail.empty() ? "cannot read" : detail));
    } else {
      // Reached only for bad content, hence kBadUsage; the other branches fall through to
      // kFileFailure.
      Say(ShownName(input) + ": " + (detail.empty() ? "not a GIF picture" : detail));
      return kBadUsage;
    }
    return kFileFailure;
  }
  if (info) {
    PrintInfo(*pic);
    // The text is flushed before the picture is written, so it comes first when both go to the
    // same stream, and a failure here leaves the output file unwritten.
    if (const int status = FinishStandardOutput()) return status;
  }
  if (!output.empty()) return WriteOutput(*pic, output, format);
  return kDone;
}

std::string PictureHelp() { return PictureCommandLine().line.Help(); }

}  // namespace zelvor::cli
