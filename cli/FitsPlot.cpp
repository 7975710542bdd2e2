/*
 * Turns fits and measured points into a PNG picture for the command line, and reads the options
 * that shape it. The options fill a request; a check after parsing refuses combinations that
 * cannot work, before any long computation. Each public drawing function first builds a picture
 * description from its data, then hands it to one shared routine that paints it into an image,
 * encodes it in memory and writes the file. In a build without Qt the same functions exist but
 * only report that and return a usage status.
 */
#include "cli/FitsPlot.h"

#include <charconv>
#include <cmath>
#include <string_view>
#include <vector>

#include "cli/Output.h"
#include "text/FieldText.h"

#if ZELVOR_CLI_PLOT
#include <QBuffer>
#include <QByteArray>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include <memory>

#include "graph/ComparePicture.h"
#include "graph/SpectrumPicture.h"
#include "platform/QtPaintContext.h"
#endif

namespace zelvor::cli {
namespace {

// Applies to each side. At four bytes a pixel, the largest picture takes 8192 * 8192 * 4 bytes,
// which is 256 MiB.
constexpr int kMaxSide = 8192;
constexpr int kMinDpi = 48, kMaxDpi = 1200;

// Splits at the first x or X and reads a whole number on each side: "800x600" gives 800 and 600.
// The outputs may be changed even when it returns false, so the caller must give up then.
bool ParseSize(const std::string& s, int& width, int& height) {
  const size_t x = s.find_first_of("xX");
  if (x == std::string::npos) return false;
  const auto number = [](std::string_view part, int& out) {
    const auto r = std::from_chars(part.data(), part.data() + part.size(), out);
    // The number must use up its whole part, which refuses "800px600", whose first part is "800p".
    // from_chars takes neither a leading blank nor a plus sign.
    return !part.empty() && r.ec == std::errc() && r.ptr == part.data() + part.size() && out >= 1 && out <= kMaxSide;
  };
  const std::string_view all(s);
  return number(all.substr(0, x), width) && number(all.substr(x + 1), height);
}

#if ZELVOR_CLI_PLOT
// The first fit is treated as the best one: only its residuals are drawn, so callers must pass the
// fits in order, best first.
FitsPicture Picture(const curves::MeasuredCurve& curve, std::span<const fit::ModelFitResult> fits) {
  FitsPicture p;
  p.measuredEnergy = curve.energy;
  p.measuredYield = curve.yield;
  for (size_t k = 0; k < fits.size(); ++k) {
    const fit::ModelFitResult& r = fits[k];
    // With several fits the legends are numbered from 1, as in "1. " before the label; a lone fit
    // keeps its plain label.
    p.curves.push_back(SampledFit(r.curve, r.from, r.to, fits.size() > 1 ? std::to_string(k + 1) + ". " + r.label : r.label));
  }
  if (!fits.empty()) SetResiduals(p, curve, fits[0].curve, fits[0].from, fits[0].to);
  return p;
}

// Qt's notices about the session are not the user's business in a batch run.
void QtMessage(QtMsgType type, const QMessageLogContext&, const QString& message) {
  if (type == QtDebugMsg || type == QtInfoMsg) return;
  if (type == QtWarningMsg && message.startsWith(QLatin1String("QStandardPaths:"))) return;
  Say(message.toStdString());
}
#endif

}  // namespace

// The callbacks keep a reference to req, which must therefore outlive the parsing of the line.
void AddPlotOptions(CommandLine& line, FitsPlotRequest& req) {
  line.AddValue("--plot", "PATH.png",
                "also draw the measured points, the fitted curves and the best fit's residuals\n"
                "as the graph window does, into PATH.png (replaced whole)",
                [&req](const std::string& v) {
                  if (v.empty()) throw UsageRefused{"option '--plot' needs a path"};
                  req.path = v;
                })
      ->group("Picture options");
  const std::string largest = std::to_string(kMaxSide);
  line.AddValue("--plot-size", "WxH", "the picture's size in pixels, each from 1 to " + largest + " (800x600)",
                [&req, largest](const std::string& v) {
                  if (!ParseSize(v, req.width, req.height))
                    throw UsageRefused{"--plot-size: expected WxH, each from 1 to " + largest + ", not '" + v + "'"};
                  // Remembers that a size was asked for, even one equal to the default, so that
                  // PlotOptionsProblem can refuse it when --plot is missing.
                  req.sized = true;
                })
      ->group("Picture options");
  line.AddValue("--plot-dpi", "D",
                "the picture's resolution: the plot is laid out as on a 96 dpi screen and drawn\n"
                "D/96 times finer (96; " + std::to_string(kMinDpi) + " to " + std::to_string(kMaxDpi) + ")",
                [&req](const std::string& v) {
                  const std::optional<int32_t> d = ReadIntField(v);
                  if (!d || *d < kMinDpi || *d > kMaxDpi)
                    throw UsageRefused{"--plot-dpi: expected a whole number from " + std::to_string(kMinDpi) + " to " +
                                       std::to_string(kMaxDpi) + ", not '" + v + "'"};
                  req.dpi = *d;
                  req.sized = true;
                })
      ->group("Picture options");
}

// Returns an empty text when the options fit together. It looks at the finished request, since
// --plot may follow --plot-size on the line.
std::string PlotOptionsProblem(const FitsPlotRequest& req) {
  if (req.sized && !req.path) return "--plot-size and --plot-dpi shape the picture of --plot PATH.png; give --plot";
#if !ZELVOR_CLI_PLOT
  // Said before any fit runs, not after.
  if (req.path) return "this build has no Qt, so it cannot draw --plot";
#endif
  return {};
}

#if ZELVOR_CLI_PLOT
namespace {

int WritePicture(const FitsPlotRequest& req, const FitsPicture& picture) {
  // Fonts need a GUI application; the offscreen platform serves without a display.
  std::unique_ptr<QGuiApplication> app;
  // A process may hold only one Qt application, so an existing one is used as it is.
  if (QGuiApplication::instance() == nullptr) {
    // Qt reads the platform when the application is constructed, so it is set before that. A
    // platform the user has chosen is left alone.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    qInstallMessageHandler(QtMessage);
    // Qt keeps a reference to argc and argv for the application's whole life, so they are static
    // rather than locals of this block.
    static int argc = 1;
    static char name[] = "zelvor-cli";
    static char* argv[] = {name, nullptr};
    app = std::make_unique<QGuiApplication>(argc, argv);
  }
  QImage image(req.width, req.height, QImage::Format_RGB32);
  // Qt reports a failed allocation by a null image, not by an exception.
  if (image.isNull()) {
    Say("Out of memory.");
    return kFileFailure;
  }
  // A new QImage holds undefined pixels, so the background must be filled before painting.
  image.fill(Qt::white);
  // PNG stores its resolution per metre: 96 dpi is 96 / 0.0254 = 3779.5, rounded to 3780.
  const int dotsPerMeter = static_cast<int>(std::lround(req.dpi / 0.0254));
  image.setDotsPerMeterX(dotsPerMeter);
  image.setDotsPerMeterY(dotsPerMeter);
  {
    // The inner block ends the painter before the image is encoded; painting must be finished by
    // then.
    QPainter painter(&image);
    QtPaintContext dc(painter);
    if (req.dpi == 96) {
      PaintFitsPicture(dc, picture, req.width, req.height);
    } else {
      // The layout of a 96 dpi screen, every pixel of it drawn dpi/96 pixels wide.
      const double scale = req.dpi / 96.0;
      ScaledPaintContext scaled(dc, scale);
      // The layout size is divided by the scale, so the drawing fills the image again: 1600x1200
      // at 192 dpi has scale 2 and is laid out as 800x600.
      PaintFitsPicture(scaled, picture, static_cast<int>(req.width / scale), static_cast<int>(req.height / scale));
    }
  }
  // Encoded into memory first, so a failure to encode leaves an existing file at the path
  // untouched.
  QByteArray png;
  QBuffer buffer(&png);
  if (!buffer.open(QIODevice::WriteOnly) || !image.save(&buffer, "PNG")) {
    Say(ShownName(*req.path) + ": could not encode the PNG");
    return kFileFailure;
  }
  return WriteFileOutput(*req.path, std::string_view(png.constData(), static_cast<size_t>(png.size())));
}

}  // namespace

int WriteFitsPlot(const FitsPlotRequest& req, const curves::MeasuredCurve& curve,
                  std::span<const fit::ModelFitResult> fits) {
  return WritePicture(req, Picture(curve, fits));
}

// For the theory's own fit result, which holds model values at its residuals' energies. The curve
// is therefore drawn through those points instead of being sampled between them.
int WriteFitsPlot(const FitsPlotRequest& req, const curves::MeasuredCurve& curve, const fit::FitResult& fit) {
  FitsPicture p;
  p.measuredEnergy = curve.energy;
  p.measuredYield = curve.yield;
  PictureCurve c;
  c.legend = fit.backscatter ? "theory + eta" : "theory";
  for (const fit::FitResidual& r : fit.residuals) {
    c.energy.push_back(r.energy);
    c.value.push_back(r.model);
    p.residualEnergy.push_back(r.energy);
    p.residual.push_back(r.residual);
  }
  p.curves.push_back(std::move(c));
  return WritePicture(req, p);
}

int WriteSpectrumPlot(const FitsPlotRequest& req, const curves::MeasuredSpectrum& spectrum,
                      const fit::SpectrumFits& fits) {
  return WritePicture(req, SpectrumPicture(spectrum, fits));
}
#else
// The stubs keep the signatures of the real functions, so callers need no conditional code of
// their own.
int WriteSpectrumPlot(const FitsPlotRequest&, const curves::MeasuredSpectrum&, const fit::SpectrumFits&) {
  Say("this build has no Qt, so it cannot draw --plot");
  return kBadUsage;
}

int WriteFitsPlot(const FitsPlotRequest&, const curves::MeasuredCurve&, std::span<const fit::ModelFitResult>) {
  Say("this build has no Qt, so it cannot draw --plot");
  return kBadUsage;
}

int WriteFitsPlot(const FitsPlotRequest&, const curves::MeasuredCurve&, const fit::FitResult&) {
  Say("this build has no Qt, so it cannot draw --plot");
  return kBadUsage;
}
#endif

}  // namespace zelvor::cli
