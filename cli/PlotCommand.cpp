// zelvor-cli plot: the graph window's plot, drawn onto an image and saved as PNG.
#include "cli/Commands.h"

#if ZELVOR_CLI_PLOT
#include <QBuffer>
#include <QByteArray>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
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
#include "cli/CommandLine.h"
#include "graph/Plot.h"
#include "io/AtomicFile.h"
#include "model/Sweep.h"
#include "platform/QtPaintContext.h"

namespace zelvor::cli {
namespace {

constexpr int kMaxImageSide = 8192;

struct PlotRequest {
  EmissionParams params;
  std::string pointsPath, output;
  int width = 400, height = 300;
  unsigned threads = 0;  // every core
  bool numbers = false, noCoordinates = false;
};

bool ParseSize(const std::string& s, int& width, int& height);

// The command line of plot, filling `req`.
struct PlotCommandLine {
  PlotRequest req;
  CommandLine line{"plot", "plot [calculation options | --points FILE.csv] [options] --output FILE.png",
                   "Draws the plot of a calculation, or of the points of FILE.csv (lines\n"
                   "'energy,coefficient', header optional), on a white W x H image, as a PNG."};
  CalcOptions calc{line, req.params};

  PlotCommandLine() {
    line.AddValue("--points", "FILE.csv", "plot the points of FILE.csv instead of a calculation",
                  [this](const std::string& v) {
                    if (v.empty()) throw UsageRefused{"option '--points' needs a path"};
                    req.pointsPath = v;
                  });
    const std::string largest = std::to_string(kMaxImageSide);
    line.AddValue("--size", "WxH", "the image size in pixels, each from 1 to " + largest + " (400x300)",
                  [this, largest](const std::string& v) {
                    if (!ParseSize(v, req.width, req.height))
                      throw UsageRefused{"--size: expected WxH, each from 1 to " + largest + ", not '" + v + "'"};
                  });
    line.app().add_flag("--numbers", req.numbers, "write each point's index above it");
    line.app().add_flag("--no-coordinates", req.noCoordinates, "leave out the ticks on the axes");
    line.AddThreads(req.threads);
    line.AddValue("--output", "FILE.png", "write the picture to FILE.png, replacing it whole (required)",
                  [this](const std::string& v) {
                    if (v.empty()) throw UsageRefused{"option '--output' needs a path"};
                    req.output = v;
                  });
  }
};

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
    return kFileFailure;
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
      return kBadUsage;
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
    return kFileFailure;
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
  QByteArray png;
  QBuffer buffer(&png);
  if (!buffer.open(QIODevice::WriteOnly) || !image.save(&buffer, "PNG")) {
    std::fprintf(stderr, "zelvor-cli plot: %s: could not encode the PNG\n", path.c_str());
    return kFileFailure;
  }
  const WriteOutcome written =
      WriteFileAtomically(path, std::string_view(png.constData(), static_cast<size_t>(png.size())));
  if (!written.ok()) {
    std::fprintf(stderr, "zelvor-cli plot: %s\n", written.reason.c_str());
    return kFileFailure;
  }
  return kDone;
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
  PlotCommandLine cl;
  if (const std::optional<int> status = cl.line.Parse(args)) return *status;
  const PlotRequest& req = cl.req;
  const int width = req.width, height = req.height;
  if (req.output.empty()) return cl.line.Refuse("--output FILE.png is required");
  if (cl.calc.Given() && !req.pointsPath.empty())
    return cl.line.Refuse("--points plots a file instead of a calculation; drop the calculation options");

  std::vector<ResultPoint> points;
  try {
    if (!req.pointsPath.empty()) {
      if (const int status = ReadPointsCsv(req.pointsPath, points)) return status;
    } else {
      SweepOptions options;
      options.threads = req.threads;
      const std::optional<SweepResult> result = RunSweep(req.params, SweepState{}, options);
      if (!result) return kFileFailure;  // nothing cancels here
      points = result->points;
    }
  } catch (const std::bad_alloc&) {
    std::fputs("zelvor-cli plot: Out of memory.\n", stderr);
    return kFileFailure;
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
    return kFileFailure;
  }
  image.fill(Qt::white);
  {
    QPainter painter(&image);
    QtPaintContext dc(painter);
    PaintPlot(dc, points, width, height, kPlotFontHeight, !req.noCoordinates, req.numbers);
  }
  return SavePng(image, req.output);
}

std::string PlotHelp() { return PlotCommandLine().line.Help(); }

}  // namespace zelvor::cli

#else  // built without Qt: no fonts, no PNG encoder

#include <cstdio>

namespace zelvor::cli {

int RunPlot(const Args&) {
  std::fputs("zelvor-cli plot: this build has no Qt, so it cannot draw\n", stderr);
  return 2;
}

std::string PlotHelp() { return "usage: zelvor-cli plot (not in this build: it has no Qt, so it cannot draw)\n"; }

}  // namespace zelvor::cli

#endif
