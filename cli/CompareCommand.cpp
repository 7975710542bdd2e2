// zelvor-cli compare: the theory and the reference models fitted on the same
// points, ranked by AIC.
#include <cstdio>
#include <optional>
#include <string>

#include "cli/CommandLine.h"
#include "cli/Commands.h"
#include "cli/CurveInput.h"
#include "cli/FitsPlot.h"
#include "cli/JsonText.h"
#include "cli/ModelOutput.h"
#include "cli/ModelOptions.h"
#include "cli/Output.h"
#include "fit/Compare.h"

namespace zelvor::cli {
namespace {

struct CompareCommandLine {
  fit::CompareRequest req;
  std::string data;
  bool json = false;
  std::optional<std::string> output;
  FitsPlotRequest plot;
  CommandLine line{
      "compare",
      "compare --data FILE [--column K | --angle A] [--sigma-column K] [--from E] [--to E]\n"
      "                      [--solid NAME] [--starts K] [--threads K] [--format text|json] [--output PATH]\n"
      "                      [--plot PATH.png [--plot-size WxH] [--plot-dpi D]]",
      "Fits, on the same points of FILE (read as by zelvor-cli curve), the theory with a\n"
      "constant backscatter term; with --solid, the theory with the solid's Fermi energy and\n"
      "work function held; the theory with Furman-Pivi's and with ECLOUD's elastic term;\n"
      "and the Vaughan, Furman-Pivi and ECLOUD models, each by the same bounded multi-start\n"
      "fit with profile intervals. Prints them sorted by AIC: parameters with intervals, RMS,\n"
      "reduced chi2, AIC and BIC with the parameter count, dmax, Epmax, E1 and E2 of the\n"
      "fitted curve, the E1 error, 100 x the standard deviation of the residuals from the\n"
      "data's E1 to its Epmax, and every warning."};
  std::optional<CurveInput> input;

  CompareCommandLine() {
    line.AddValue("--data", "FILE", "the measured curve (required)", [this](const std::string& v) {
          if (v.empty()) throw UsageRefused{"option '--data' needs a path"};
          data = v;
        })->group("Data options");
    input.emplace(line, "Data options", /*sigma=*/true);
    AddRangeOptions(line, req.from, req.to);
    AddSolidOption(line, req.solid);
    AddEngineOptions(line, req.engine);
    AddFormatOutput(line, json, output);
    AddPlotOptions(line, plot);
  }
};

}  // namespace

int RunCompare(const Args& args) {
  CompareCommandLine cl;
  if (const std::optional<int> status = cl.line.Parse(args)) return *status;
  if (const std::string problem = PlotOptionsProblem(cl.plot); !problem.empty()) return cl.line.Refuse(problem);
  return RunOnCurve(cl.line, cl.data, *cl.input, [&cl](const curves::MeasuredCurve& curve) {
    // Before the fits, which may take long.
    if (cl.output) {
      if (const int status = CheckOutputFile(*cl.output)) return status;
    }
    const auto fits = fit::CompareModels(curve, cl.req);
    if (!fits) return kFileFailure;
    std::string out;
    if (cl.json) {
      out = "{\"data\": ";
      AppendJsonString(out, cl.data);
      out += ", \"models\": [";
      for (size_t k = 0; k < fits->size(); ++k) {
        if (k) out += ", ";
        AppendModelFitJson(out, (*fits)[k]);
      }
      out += "]}\n";
    } else {
      out = "comparison of models on " + cl.data + ", sorted by AIC\n";
      for (size_t k = 0; k < fits->size(); ++k) out += "\n" + std::to_string(k + 1) + ". " + ModelFitText((*fits)[k]);
    }
    for (const fit::ModelFitResult& f : *fits)
      for (const std::string& w : f.warnings) std::fprintf(stderr, "zelvor-cli compare: %s: %s\n", f.label.c_str(), w.c_str());
    const int written = WriteOutput(cl.output, out);
    if (written != kDone || !cl.plot.path) return written;
    return WriteFitsPlot(cl.plot, curve, *fits);
  });
}

std::string CompareHelp() { return CompareCommandLine().line.Help(); }

}  // namespace zelvor::cli
