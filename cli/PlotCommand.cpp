// zelvor-cli plot: the graph window's plot, drawn onto an image and saved as PNG.
#include "cli/Commands.h"

#if ZELVOR_CLI_PLOT
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QSaveFile>
#include <cerrno>
#include <cfloat>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/CalcOptions.h"
#include "graph/Plot.h"
#include "model/Sweep.h"
#include "platform/QtPaintContext.h"

namespace zelvor::cli {
namespace {

constexpr int kMaxImageSide = 8192;

void PrintPlotUsage(std::FILE* to) {
  std::fprintf(to,
               "usage: zelvor-cli plot [calculation options] [--points FILE.csv] [--size WxH]\n"
               "                       [--numbers] [--no-coordinates] --output FILE.png\n"
               "Draws the plot of a calculation, or of the points of FILE.csv (lines\n"
               "'energy,coefficient', header optional), on a white W x H image (default 400x300).\n"
               "%s",
               CalcOptionsUsage());
}

int BadUsage(const std::string& message) {
  std::fprintf(stderr, "zelvor-cli plot: %s\n", message.c_str());
  PrintPlotUsage(stderr);
  return 2;
}

std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

// A float as "%.9g" writes it (or any decimal, "inf", "nan"), with nothing around it.
std::optional<float> ParseCsvFloat(std::string_view s) {
  if (s.size() > 1 && s.front() == '+' && s[1] != '-') s.remove_prefix(1);
  if (s.empty()) return std::nullopt;
  float value = 0;
  const auto r = std::from_chars(s.data(), s.data() + s.size(), value);
  if (r.ptr != s.data() + s.size()) return std::nullopt;
  if (r.ec == std::errc()) return value;
  if (r.ec != std::errc::result_out_of_range) return std::nullopt;
  // Out of range is fine when it only means underflow towards zero.
  double wide = 0;
  const auto w = std::from_chars(s.data(), s.data() + s.size(), wide);
  if (w.ec == std::errc() && w.ptr == s.data() + s.size() && std::fabs(wide) <= FLT_MAX)
    return static_cast<float>(wide);
  return std::nullopt;
}

// Reads the points of `path`; on failure prints one line naming the file (and
// the line) and returns the exit status.
int ReadPointsCsv(const std::string& path, std::vector<ResultPoint>& points) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "zelvor-cli plot: %s: %s\n", path.c_str(), std::strerror(errno));
    return 1;
  }
  std::string line;
  long number = 0;
  bool seenData = false;
  while (std::getline(in, line)) {
    ++number;
    const std::string_view text = Trim(line);
    if (text.empty()) continue;
    if (!seenData && number == 1 && text == "energy,coefficient") continue;
    seenData = true;
    const size_t comma = text.find(',');
    const auto fail = [&](const char* what) {
      std::fprintf(stderr, "zelvor-cli plot: %s:%ld: %s: '%.*s'\n", path.c_str(), number, what,
                   static_cast<int>(std::min<size_t>(text.size(), 80)), text.data());
      return 2;
    };
    if (comma == std::string_view::npos || text.find(',', comma + 1) != std::string_view::npos)
      return fail("expected two values 'energy,coefficient'");
    const auto energy = ParseCsvFloat(Trim(text.substr(0, comma)));
    if (!energy) return fail("the energy is not a float");
    const auto coeff = ParseCsvFloat(Trim(text.substr(comma + 1)));
    if (!coeff) return fail("the coefficient is not a float");
    if (points.size() >= static_cast<size_t>(kMaxSweepPoints)) return fail("too many points");
    points.push_back({*energy, *coeff});
  }
  if (in.bad()) {
    std::fprintf(stderr, "zelvor-cli plot: %s:%ld: read error\n", path.c_str(), number + 1);
    return 1;
  }
  return 0;
}

bool ParseSize(const std::string& s, int& width, int& height) {
  const size_t x = s.find_first_of("xX");
  if (x == std::string::npos) return false;
  const auto number = [](std::string_view part, int& out) {
    const auto r = std::from_chars(part.data(), part.data() + part.size(), out);
    return !part.empty() && r.ec == std::errc() && r.ptr == part.data() + part.size() && out >= 1 &&
           out <= kMaxImageSide;
  };
  const std::string_view all(s);
  return number(all.substr(0, x), width) && number(all.substr(x + 1), height);
}

int SavePng(const QImage& image, const std::string& path) {
  // QSaveFile writes a temporary beside the target and renames it on commit,
  // so a failed run never leaves half a picture under the wanted name.
  QSaveFile file(QFile::decodeName(path.c_str()));
  if (!file.open(QIODevice::WriteOnly)) {
    std::fprintf(stderr, "zelvor-cli plot: %s: %s\n", path.c_str(), qPrintable(file.errorString()));
    return 1;
  }
  if (!image.save(&file, "PNG")) {
    file.cancelWriting();
    std::fprintf(stderr, "zelvor-cli plot: %s: could not encode the PNG\n", path.c_str());
    return 1;
  }
  if (!file.commit()) {
    std::fprintf(stderr, "zelvor-cli plot: %s: %s\n", path.c_str(), qPrintable(file.errorString()));
    return 1;
  }
  return 0;
}

// Qt's notices about the session (no runtime folder and the like) are not the
// user's business in a batch run; real warnings still reach stderr.
void QtMessage(QtMsgType type, const QMessageLogContext&, const QString& message) {
  if (type == QtDebugMsg || type == QtInfoMsg) return;
  if (type == QtWarningMsg && message.startsWith(QLatin1String("QStandardPaths:"))) return;
  std::fprintf(stderr, "zelvor-cli plot: %s\n", qPrintable(message));
}

}  // namespace

int RunPlot(const Args& args) {
  EmissionParams params;
  bool calcGiven = false;
  std::string pointsPath, output;
  int width = 400, height = 300;
  bool numbers = false, coordinates = true;
  try {
    for (size_t i = 0; i < args.size(); ++i) {
      const std::string& a = args[i];
      const auto value = [&]() -> const std::string* {
        return i + 1 < args.size() ? &args[++i] : nullptr;
      };
      if (a == "--help" || a == "-h") {
        PrintPlotUsage(stdout);
        return 0;
      } else if (a == "--points") {
        const std::string* v = value();
        if (!v) return BadUsage("--points needs a file");
        pointsPath = *v;
      } else if (a == "--size") {
        const std::string* v = value();
        if (!v) return BadUsage("--size needs WxH");
        if (!ParseSize(*v, width, height))
          return BadUsage("--size: expected WxH, each from 1 to " + std::to_string(kMaxImageSide) +
                            ", not '" + *v + "'");
      } else if (a == "--numbers") {
        numbers = true;
      } else if (a == "--no-coordinates") {
        coordinates = false;
      } else if (a == "--output") {
        const std::string* v = value();
        if (!v) return BadUsage("--output needs a file");
        output = *v;
      } else if (TakeCalcOption(args, i, params)) {
        calcGiven = true;
      } else {
        return BadUsage("unknown option '" + a + "'");
      }
    }
  } catch (const zelvor::cli::UsageError& e) {
    return e.status;
  }
  if (output.empty()) return BadUsage("--output FILE.png is required");
  if (calcGiven && !pointsPath.empty())
    return BadUsage("--points plots a file instead of a calculation; drop the calculation options");

  std::vector<ResultPoint> points;
  if (!pointsPath.empty()) {
    if (const int status = ReadPointsCsv(pointsPath, points)) return status;
  } else {
    try {
      points = RunSweep(params, SweepState{})->points;
    } catch (const std::bad_alloc&) {
      std::fputs("zelvor-cli plot: Out of memory.\n", stderr);
      return 2;
    }
  }

  // Fonts need a GUI application; the offscreen platform serves without a display.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  qInstallMessageHandler(QtMessage);
  int argc = 1;
  char name[] = "zelvor-cli";
  char* argv[] = {name, nullptr};
  QGuiApplication app(argc, argv);

  QImage image(width, height, QImage::Format_RGB32);
  if (image.isNull()) {
    std::fputs("zelvor-cli plot: Out of memory.\n", stderr);
    return 1;
  }
  image.fill(Qt::white);
  {
    QPainter painter(&image);
    QtPaintContext dc(painter);
    PaintPlot(dc, points, width, height, kPlotFontHeight, coordinates, numbers);
  }
  return SavePng(image, output);
}

}  // namespace zelvor::cli

#else  // built without Qt: no fonts, no PNG encoder

#include <cstdio>

namespace zelvor::cli {

int RunPlot(const Args&) {
  std::fputs("zelvor-cli plot: this build has no Qt, so it cannot draw\n", stderr);
  return 2;
}

}  // namespace zelvor::cli

#endif
