// zelvor-cli plot: the graph window's plot, drawn onto an image and saved as PNG.
#include "cli/Commands.h"

#if ZELVOR_CLI_PLOT
#include <QBuffer>
#include <QByteArray>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include <algorithm>
#include <cfloat>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdint>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/CalcOptions.h"
#include "cli/CommandLine.h"
#include "cli/CurveInput.h"
#include "cli/Output.h"
#include "curves/Characteristics.h"
#include "curves/MeasuredCurve.h"
#include "graph/Plot.h"
#include "io/AtomicFile.h"
#include "io/InputFile.h"
#include "model/Sweep.h"
#include "platform/QtPaintContext.h"

namespace zelvor::cli {
namespace {

// At this limit on both sides the RGB32 image in RunPlot takes 8192 * 8192 * 4 bytes, which is 256
// MiB.
constexpr int kMaxImageSide = 8192;

struct PlotRequest {
  EmissionParams params;
  std::string pointsPath, measuredPath, output;
  int width = 400, height = 300;
  unsigned threads = 0;  // every core
  bool numbers = false, noCoordinates = false;
};

bool ParseSize(const std::string& s, int& width, int& height);

// The command line of plot, filling `req`.
struct PlotCommandLine {
  PlotRequest req;
  CommandLine line{"plot",
                   "plot [calculation options | --points FILE.csv] [--measured FILE [--column K | --angle A]]\n"
                   "                       [options] --output FILE.png",
                   "Draws the plot of a calculation, or of the points of FILE.csv (lines\n"
                   "'energy,coefficient', header optional), on a white W x H image, as a PNG."};
  // Members are initialised in the order they are declared, so req and line must stay above calc,
  // whose constructor is given both.
  CalcOptions calc{line, req.params};
  // Empty only until the constructor emplaces it, once --measured has been added; RunPlot relies
  // on that and dereferences it without a check.
  std::optional<CurveInput> measured;

  PlotCommandLine() {
    line.AddValue("--points", "FILE.csv", "plot the points of FILE.csv instead of a calculation",
                  [this](const std::string& v) {
                    if (v.empty()) throw UsageRefused{"option '--points' needs a path"};
                    req.pointsPath = v;
                  });
    const std::string largest = std::to_string(kMaxImageSide);
    // The callback runs during Parse, long after this constructor has returned, so it holds its
    // own copy of largest.
    line.AddValue("--size", "WxH", "the image size in pixels, each from 1 to " + largest + " (400x300)",
                  [this, largest](const std::string& v) {
                    if (!ParseSize(v, req.width, req.height))
                      throw UsageRefused{"--size: expected WxH, each from 1 to " + largest + ", not '" + v + "'"};
                  });
    line.app().add_flag("--numbers", req.numbers, "write each point's index above it");
    line.app().add_flag("--no-coordinates", req.noCoordinates, "leave out the ticks on the axes");
    line.AddValue("--measured", "FILE",
                  "overlay the measured curve of FILE (read as by zelvor-cli curve) in green,\n"
                  "with a legend, the line of yield 1 and the characteristic points of both",
                  [this](const std::string& v) {
                    if (v.empty()) throw UsageRefused{"option '--measured' needs a path"};
                    req.measuredPath = v;
                  })
        ->group("Measured curve options");
    measured.emplace(line, "Measured curve options");
    line.AddThreads(req.threads);
    line.AddValue("--output", "FILE.png", "write the picture to FILE.png, replacing it whole (required)",
                  [this](const std::string& v) {
                    if (v.empty()) throw UsageRefused{"option '--output' needs a path"};
                    req.output = v;
                  });
  }
};

// Dropping a trailing '\r' lets files with CRLF line ends parse like the others. The result is a
// view into s and lives no longer than its bytes.
std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

// A float as "%.9g" writes it (or any decimal, "inf", "nan"), with nothing around it.
std::optional<float> ParseCsvFloat(std::string_view s) {
  // from_chars takes no leading plus, so one is removed: "+1.5" is read as "1.5". In "+-1" the
  // plus stays, and the number is refused instead of passing as -1.
  if (s.size() > 1 && s.front() == '+' && s[1] != '-') s.remove_prefix(1);
  if (s.empty()) return std::nullopt;
  float value = 0;
  const auto r = std::from_chars(s.data(), s.data() + s.size(), value);
  // from_chars sets ptr past the matched number even when the value is out of range, so this one
  // test catches trailing text for both outcomes.
  if (r.ptr != s.data() + s.size()) return std::nullopt;
  if (r.ec == std::errc()) return value;
  if (r.ec != std::errc::result_out_of_range) return std::nullopt;
  // Out of range is fine when it only means underflow towards zero.
  double wide = 0;
  const auto w = std::from_chars(s.data(), s.data() + s.size(), wide);
  // "1e-60" is too small for a float but fits a double, so it passes and becomes 0 in the cast;
  // "1e60" is above FLT_MAX and is refused.
  if (w.ec == std::errc() && w.ptr == s.data() + s.size() && std::fabs(wide) <= FLT_MAX)
    return static_cast<float>(wide);
  return std::nullopt;
}

// A points file is read up to this size: a line per point of the largest
// sweep, at a generous 64 bytes a line. A device or a pipe may have no end at
// all, so the bound holds for them as it is read.
constexpr uint64_t kMaxPointsBytes = uint64_t{kMaxSweepPoints} * 64;
// Longer lines hold no "energy,coefficient" pair the calculation writes.
constexpr size_t kMaxPointsLine = 4096;

// Reads the points of `path`; on failure prints one line naming the file (and
// the line) and returns the exit status.
int ReadPointsCsv(const std::string& path, std::vector<ResultPoint>& points) {
  const auto refuse = [&path](int status, const std::string& what) {
    Say(ShownName(path) + ": " + what);
    return status;
  };
  InputFile in;
  if (!in.Open(path, kMaxPointsBytes)) {
    return refuse(kFileFailure, in.outcome().what);
  }

  long number = 0;
  bool seenData = false;
  // One line without its end; 0 to go on, else the exit status.
  const auto take = [&](std::string_view raw) {
    // Blank lines and the header count too, so the number in a message matches the line an editor
    // shows.
    ++number;
    const std::string_view text = Trim(raw);
    if (text.empty()) return 0;
    if (!seenData && number == 1 && text == "energy,coefficient") return 0;
    seenData = true;
    const size_t comma = text.find(',');
    const auto fail = [&](const char* what) {
      Say(ShownName(path) + ":" + std::to_string(number) + ": " + what + ": '" +
          std::string(text.substr(0, std::min<size_t>(text.size(), 80))) + "'");
      return kBadUsage;
    };
    // Exactly one comma is allowed, so "1,2,3" is refused rather than read as its first two
    // values.
    if (comma == std::string_view::npos || text.find(',', comma + 1) != std::string_view::npos)
      return fail("expected two values 'energy,coefficient'");
    const auto energy = ParseCsvFloat(Trim(text.substr(0, comma)));
    if (!energy) return fail("the energy is not a float");
    const auto coeff = ParseCsvFloat(Trim(text.substr(comma + 1)));
    if (!coeff) return fail("the coefficient is not a float");
    // Checked before the push, so points never holds more than kMaxSweepPoints entries.
    if (points.size() >= static_cast<size_t>(kMaxSweepPoints)) return fail("too many points");
    points.push_back({*energy, *coeff});
    return 0;
  };
  try {
    // Carries the unfinished end of one read over to the next; empty whenever a read ended exactly
    // at a newline.
    std::string pending;  // the line read so far
    std::vector<char> buf(size_t{1} << 16);
    for (;;) {
      size_t got = 0;
      if (!in.Read(buf.data(), buf.size(), got)) {
        const ReadOutcome& why = in.outcome();
        if (why.status == ReadStatus::TooLarge) return refuse(kFileFailure, why.what);
        // number counts finished lines, so the line being read when the error came is number + 1.
        Say(ShownName(path) + ":" + std::to_string(number + 1) + ": " + why.what);
        return kFileFailure;
      }
      if (got == 0) break;
      std::string_view chunk(buf.data(), got);
      for (size_t lf = chunk.find('\n'); lf != std::string_view::npos; lf = chunk.find('\n')) {
        int status = 0;
        // A line that lies whole in the buffer is parsed in place. One split between reads is
        // joined first: "10,0." at the end of one read and "5" before the newline of the next
        // reach take as "10,0.5".
        if (pending.empty()) {
          status = take(chunk.substr(0, lf));
        } else {
          pending.append(chunk.substr(0, lf));
          status = take(pending);
          pending.clear();
        }
        if (status) return status;
        chunk.remove_prefix(lf + 1);
      }
      pending.append(chunk);
      // Tested after each read, so input without newlines stops early: pending cannot grow past
      // kMaxPointsLine plus one buffer, 4096 + 65536 bytes.
      if (pending.size() > kMaxPointsLine) {
        Say(ShownName(path) + ":" + std::to_string(number + 1) + ": line longer than " +
            std::to_string(kMaxPointsLine) + " bytes");
        return kBadUsage;
      }
    }
    // The last line may lack its newline and is still a line.
    if (!pending.empty()) return take(pending);
  } catch (const std::bad_alloc&) {
    return refuse(kFileFailure, "out of memory");
  }
  return 0;
}

// Splits at the first x of either case, and each part must be a number through to its end:
// "400x300" gives 400 and 300, while "1x2x3" fails because "2x3" is not one number. A value too
// large for int fails as well. On false, width and height may already have been changed, so the
// caller must not use them.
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

// The PNG is built in memory first, so an encoding failure leaves an existing file at path alone.
// The view points into png, which lives until WriteFileOutput has returned.
int SavePng(const QImage& image, const std::string& path) {
  QByteArray png;
  QBuffer buffer(&png);
  if (!buffer.open(QIODevice::WriteOnly) || !image.save(&buffer, "PNG")) {
    Say(ShownName(path) + ": could not encode the PNG");
    return kFileFailure;
  }
  return WriteFileOutput(path, std::string_view(png.constData(), static_cast<size_t>(png.size())));
}

// Qt's notices about the session (no runtime folder and the like) are not the
// user's business in a batch run; real warnings still reach stderr.
void QtMessage(QtMsgType type, const QMessageLogContext&, const QString& message) {
  if (type == QtDebugMsg || type == QtInfoMsg) return;
  if (type == QtWarningMsg && message.startsWith(QLatin1String("QStandardPaths:"))) return;
  Say(message.toStdString());
}

}  // namespace

// Runs from cheap to costly: usage errors are refused first, then the output path is checked, then
// the inputs are read or computed, and Qt starts only when there is something to draw. A failure
// on the way returns before any picture is written.
int RunPlot(const Args& args) {
  PlotCommandLine cl;
  if (const std::optional<int> status = cl.line.Parse(args)) return *status;
  const PlotRequest& req = cl.req;
  const int width = req.width, height = req.height;
  if (req.output.empty()) return cl.line.Refuse("--output FILE.png is required");
  // Giving neither is fine: the sweep then runs on the parameters as the command line left them,
  // defaults included.
  if (cl.calc.Given() && !req.pointsPath.empty())
    return cl.line.Refuse("--points plots a file instead of a calculation; drop the calculation options");

  if (req.measuredPath.empty() && cl.measured->Given())
    return cl.line.Refuse("--column and --angle choose a column of the --measured file; give --measured FILE");
  if (const std::string conflict = cl.measured->Conflict(); !conflict.empty()) return cl.line.Refuse(conflict);

  // Before the sweep, which may take long.
  if (const int status = CheckOutputFile(req.output)) return status;

  std::vector<ResultPoint> points;
  std::optional<curves::MeasuredCurve> curve;
  PlotOverlay overlay;
  try {
    // Read ahead of the sweep, so a bad measured file is reported without waiting for the
    // calculation.
    if (!req.measuredPath.empty()) curve = curves::ReadCurveFile(req.measuredPath, cl.measured->options());
    if (!req.pointsPath.empty()) {
      if (const int status = ReadPointsCsv(req.pointsPath, points)) return status;
    } else {
      SweepOptions options;
      options.threads = req.threads;
      const std::optional<SweepResult> result = RunSweep(req.params, SweepState{}, options);
      if (!result) return kFileFailure;  // nothing cancels here
      points = result->points;
    }
    if (curve) {
      overlay.measuredEnergy = curve->energy;
      overlay.measuredYield = curve->yield;
      overlay.measured = curves::SampledCharacteristics(curve->energy, curve->yield);
      if (req.pointsPath.empty()) {
        // A calculated curve can be evaluated again from its parameters, so those are passed along
        // with the points.
        overlay.computed = SweepCharacteristics(req.params, points, req.threads);
      } else {
        // Points from a file: no parameters to refine on, so the points themselves.
        std::vector<double> energy, coeff;
        // Splits the points into two parallel vectors of double, the form in which the measured
        // curve is passed above, so both go through the same function.
        for (const ResultPoint& pt : points) {
          energy.push_back(pt.energy);
          coeff.push_back(pt.coeff);
        }
        overlay.computed = curves::SampledCharacteristics(energy, coeff);
      }
    }
  } catch (const curves::CurveError& e) {
    return ReportCurveError(cl.line, e);
  } catch (const std::bad_alloc&) {
    Say("Out of memory.");
    return kFileFailure;
  }

  // Fonts need a GUI application; the offscreen platform serves without a display.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  // Installed before the application exists, so that messages from its start-up are filtered too.
  qInstallMessageHandler(QtMessage);
  // QGuiApplication keeps a reference to argc and uses argv for as long as it lives, so these are
  // locals declared before app and destroyed after it. name is an array because argv needs
  // writable characters.
  int argc = 1;
  char name[] = "zelvor-cli";
  char* argv[] = {name, nullptr};
  QGuiApplication app(argc, argv);

  QImage image(width, height, QImage::Format_RGB32);
  // QImage reports a failed allocation as a null image, not by throwing.
  if (image.isNull()) {
    Say("Out of memory.");
    return kFileFailure;
  }
  // A new QImage has uninitialised pixels, so without this the background would be arbitrary.
  image.fill(Qt::white);
  {
    // The inner block ends the painter before the image is saved. dc is declared after painter and
    // so is destroyed first, while the painter it draws with still exists.
    QPainter painter(&image);
    QtPaintContext dc(painter);
    if (curve)
      PaintPlot(dc, points, width, height, kPlotFontHeight, !req.noCoordinates, req.numbers, overlay);
    else
      PaintPlot(dc, points, width, height, kPlotFontHeight, !req.noCoordinates, req.numbers);
  }
  return SavePng(image, req.output);
}

// Builds the whole command line just for its text; nothing is parsed or computed, and no Qt
// application is needed.
std::string PlotHelp() { return PlotCommandLine().line.Help(); }

}  // namespace zelvor::cli

#else  // built without Qt: no fonts, no PNG encoder

#include <cstdio>

namespace zelvor::cli {

// Refuses whatever the arguments are, without parsing them, since the option table exists only in
// the Qt branch above.
int RunPlot(const Args&) {
  std::fputs("zelvor-cli plot: this build has no Qt, so it cannot draw\n", stderr);
  return 2;
}

// Fixed text in place of the generated help, so asking for help still tells why the command cannot
// run.
std::string PlotHelp() { return "usage: zelvor-cli plot (not in this build: it has no Qt, so it cannot draw)\n"; }

}  // namespace zelvor::cli

#endif
