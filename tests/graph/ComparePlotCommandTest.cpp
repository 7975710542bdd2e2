// compare, fit and spectrum --plot as the user runs them: the PNG holds the
// measured points, every fitted curve above the residual strip and the
// residuals in it, at the size and resolution asked; the text output is the
// same with it.
#include <gtest/gtest.h>

#include <QImage>
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "graph/ComparePicture.h"
#include "graph/Plot.h"
#include "tests/support/RunCli.h"
#include "tests/support/SyntheticSpectrum.h"
#include "tests/support/TempDir.h"

namespace zelvor {
namespace {

using testing_support::RunCli;
using testing_support::TempDir;

// ECLOUD's copper-like curve, 100 to 1000 eV: every model fits it closely.
std::string EcloudCurve() {
  std::string text = "# energy, yield\n";
  for (int E = 100; E <= 1000; E += 50) {
    const double x = E / 500.0, s = 1.35;
    text += std::to_string(E) + "," + std::to_string(1.5 * s * x / (s - 1 + std::pow(x, s))) + "\n";
  }
  return text;
}

int Count(const QImage& image, Color c, int top, int bottom, int left = 0, int right = -1) {
  const QRgb want = qRgb(c.red, c.green, c.blue);
  int n = 0;
  for (int y = top; y < bottom; ++y)
    for (int x = left; x < (right < 0 ? image.width() : right); ++x) n += image.pixel(x, y) == want;
  return n;
}

TEST(ComparePlot, HoldsThePointsTheCurvesAndTheResiduals) {
  TempDir dir{"zelvor compare plot "};
  const std::string data = dir.Write("ecloud.csv", EcloudCurve());
  const std::vector<std::string> compare = {"compare", "--data", data, "--starts", "2"};
  const auto plain = RunCli(compare);
  ASSERT_EQ(plain.status, 0) << plain.err;
  struct Case {
    const char* size;
    const char* dpi;
    int width, height, scale;
  };
  for (const Case& c : {Case{"640x480", "96", 640, 480, 1}, Case{"1280x960", "192", 1280, 960, 2}}) {
    SCOPED_TRACE(c.dpi);
    const std::string png = dir.In(std::string("cmp") + c.dpi + ".png");
    std::vector<std::string> args = compare;
    args.insert(args.end(), {"--plot", png, "--plot-size", c.size, "--plot-dpi", c.dpi});
    testing_support::RunOptions options;
    options.unsetEnv = {"QT_QPA_PLATFORM"};  // it picks a display-free platform itself
    const auto r = RunCli(args, options);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, plain.out);
    QImage image(QString::fromStdString(png));
    ASSERT_FALSE(image.isNull());
    image = image.convertToFormat(QImage::Format_RGB32);
    EXPECT_EQ(image.width(), c.width);
    EXPECT_EQ(image.height(), c.height);
    EXPECT_EQ(image.dotsPerMeterX(), std::lround(std::stoi(c.dpi) / 0.0254));
    // The strip is the bottom quarter of the plot's layout.
    const int strip = c.height - c.height / kPlotResidualShare;
    const int scaledFont = kPlotFontHeight * c.scale;
    // Above the strip: the points, and each curve with its legend's stroke
    // (the legend's box is as wide as its longest name, so it has no fixed
    // column); the residuals' stems in the strip.
    // The curves are drawn over the 19 crosses and hide most of their pixels.
    EXPECT_GT(Count(image, kPlotMeasuredColor, 0, strip), 19 * c.scale);
    for (int k = 0; k < 3; ++k) EXPECT_GE(Count(image, kPictureCurveColors[k], 0, strip), 16 * c.scale) << k;
    EXPECT_GT(Count(image, kPlotMeasuredColor, strip + scaledFont, c.height), 20 * c.scale);
    for (int k = 0; k < 3; ++k) EXPECT_EQ(Count(image, kPictureCurveColors[k], strip + scaledFont, c.height), 0) << k;
  }
}

TEST(ComparePlot, FitDrawsItsOneCurveAndItsResiduals) {
  TempDir dir{"zelvor fit plot "};
  const std::string data = dir.Write("ecloud.csv", EcloudCurve());
  // The theory's own fit and a named model's: the two ways fit runs.
  for (const std::vector<std::string>& model :
       {std::vector<std::string>{"--free", "phase,Eo", "--backscatter"}, std::vector<std::string>{"--model", "ecloud"}}) {
    SCOPED_TRACE(model[1]);
    const std::string png = dir.In("fit.png");
    std::vector<std::string> args = {"fit", "--data", data, "--starts", "2", "--plot", png, "--plot-size", "640x480"};
    args.insert(args.end(), model.begin(), model.end());
    const auto r = RunCli(args);
    ASSERT_EQ(r.status, 0) << r.err;
    QImage image(QString::fromStdString(png));
    ASSERT_FALSE(image.isNull());
    image = image.convertToFormat(QImage::Format_RGB32);
    const int strip = 480 - 480 / kPlotResidualShare;
    EXPECT_GT(Count(image, kPictureCurveColors[0], 0, strip, 0, 640 - 110), 50);
    EXPECT_EQ(Count(image, kPictureCurveColors[1], 0, 480), 0);
    EXPECT_GT(Count(image, kPlotMeasuredColor, strip + kPlotFontHeight, 480), 20);
    std::filesystem::remove(png);
  }
}

TEST(ComparePlot, SpectrumDrawsEachModelInItsColour) {
  TempDir dir{"zelvor spectrum plot "};
  const std::string data =
      dir.Write("ce.csv", testing_support::SpectrumText(testing_support::MakeSpectrum({})));
  const std::string png = dir.In("spectrum.png");
  // Without Chung-Everhart: the other two keep their own colours.
  const auto r = RunCli({"spectrum", data, "--model", "maxwellian,cst-gamma", "--plot", png, "--plot-size", "640x480"});
  ASSERT_EQ(r.status, 0) << r.err;
  QImage image(QString::fromStdString(png));
  ASSERT_FALSE(image.isNull());
  image = image.convertToFormat(QImage::Format_RGB32);
  const int strip = 480 - 480 / kPlotResidualShare;
  EXPECT_EQ(Count(image, kPictureCurveColors[0], 0, 480), 0);
  for (int k = 1; k < 3; ++k) EXPECT_GT(Count(image, kPictureCurveColors[k], 0, strip, 0, 640 - 110), 50) << k;
  EXPECT_GT(Count(image, kPlotMeasuredColor, 0, strip, 0, 640 - 110), 200);
  EXPECT_GT(Count(image, kPlotMeasuredColor, strip + kPlotFontHeight, 480), 100);
}

TEST(ComparePlot, RefusalsWriteNothing) {
  TempDir dir{"zelvor compare plot "};
  const std::string data = dir.Write("ecloud.csv", EcloudCurve());
  const auto alone = RunCli({"compare", "--data", data, "--plot-dpi", "300"});
  EXPECT_EQ(alone.status, 2);
  EXPECT_NE(alone.err.find("--plot-size and --plot-dpi shape the picture of --plot PATH.png; give --plot"),
            std::string::npos)
      << alone.err;
  const auto dpi = RunCli({"compare", "--data", data, "--plot", dir.In("a.png"), "--plot-dpi", "10"});
  EXPECT_EQ(dpi.status, 2);
  EXPECT_FALSE(std::filesystem::exists(dir.In("a.png")));
  // A folder that is not there: the picture cannot be written, and says so.
  const auto missing = RunCli({"compare", "--data", data, "--starts", "1", "--plot", dir.In("no/such/a.png")});
  EXPECT_EQ(missing.status, 1);
  EXPECT_NE(missing.err.find("a.png"), std::string::npos) << missing.err;
}

}  // namespace
}  // namespace zelvor
