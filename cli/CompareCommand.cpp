// zelvor-cli compare: the theory and the reference models fitted on the same
// points, ranked by AIC: a summary table, then each fit's block.
#include <unistd.h>

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "cli/CommandLine.h"
#include "cli/Commands.h"
#include "cli/CurveInput.h"
#include "cli/FitsPlot.h"
#include "cli/JsonText.h"
#include "cli/ManyCurves.h"
#include "cli/ModelOptions.h"
#include "cli/ModelOutput.h"
#include "cli/Output.h"
#include "fit/AngleFit.h"
#include "fit/Compare.h"
#include "text/FieldText.h"

namespace zelvor::cli {
namespace {

// The options of compare and the variables they fill. The takers capture `this` and references to
// members, so an object must stay where it was built: a copy's `line` would still write into the
// original.
struct CompareCommandLine {
  fit::CompareRequest req;
  // Holds the last --data given, the one used for a single curve, while dataFiles collects them
  // all.
  std::string data;
  std::vector<std::string> dataFiles;  // every --data, for many curves at once
  bool json = false, csv = false;
  std::optional<std::string> output;
  FitsPlotRequest plot;
  CommandLine line{
      "compare",
      "compare --data FILE [--column K | --angle A] [--sigma-column K] [--from E] [--to E]\n"
      "                      [--solid NAME] [--iterations N | --converged] [--starts K] [--threads K]\n"
      "                      [--format text|json|csv] [--output PATH] [--plot PATH.png [--plot-size WxH] [--plot-dpi D]]",
      "Fits, on the same points of FILE (read as by zelvor-cli curve), the theory with a\n"
      "constant backscatter term; with --solid, the theory with the solid's Fermi energy and\n"
      "work function held; the theory with Furman-Pivi's and with ECLOUD's elastic term;\n"
      "and the Vaughan, Furman-Pivi and ECLOUD models, each by the same bounded multi-start\n"
      "fit with profile intervals. Opens with a table sorted by AIC: rank, model, free\n"
      "parameters, RMS, reduced chi2, AIC, dAIC, Epmax, dmax, E1, the E1 error in %, Fil's\n"
      "deviation (the sample standard deviation of the residuals over the data's E1..Epmax)\n"
      "and the number of warnings; then each fit's parameters with intervals, figures of\n"
      "merit, characteristic points and warnings."};
  // Optional because constructing a CurveInput adds its options to `line`. Emplacing it in the
  // constructor body puts them after --data and before --angles in the help, and builds it in
  // place, which its own captured `this` requires.
  std::optional<CurveInput> input;
  std::optional<std::vector<int>> angles;  // --angles: over these at once (empty: all)

  CompareCommandLine() {
    line.AddValue("--data", "FILE", "the measured curve (required); " + std::string(kManyDataHelp),
                  [this](const std::string& v) {
          // "--data=" reaches the taker as an empty text and is refused here, before anything
          // tries to open it.
          if (v.empty()) throw UsageRefused{"option '--data' needs a path"};
          data = v;
          dataFiles.push_back(v);
        })->group("Data options");
    input.emplace(line, "Data options", /*sigma=*/true);
    line.AddValue("--angles", "all|A,B,...", "rank the models over these incidence angles at once (see fit --angles)",
                  [this](const std::string& v) {
                    try {
                      // Parse catches CLI11's errors and the two refusal types, so a ModelFitError
                      // has to be turned into one of them or it would leave Parse uncaught.
                      angles = fit::ParseAngles(v);
                    } catch (const fit::ModelFitError& e) {
                      throw UsageRefused{e.what()};
                    }
                  })->group("Data options");
    AddRangeOptions(line, req.from, req.to);
    AddSolidOption(line, req.solid);
    line.AddValue("--iterations", "N",
                  "integration steps of the theory's specified coefficient (" + std::to_string(req.iterations) +
                      "; 1 to " + std::to_string(kMaxIterations) + ")",
                  [this](const std::string& v) {
                    const std::optional<int32_t> n = ReadIntField(v);
                    // Stricter than CommandLine::AddIterations, which lets 0 and negative counts
                    // through: here 1 and 1000000 are the outermost values accepted, and 0 is a
                    // usage fault.
                    if (!n || *n < 1 || *n > kMaxIterations) {
                      throw UsageRefused{"--iterations: expected a whole number from 1 to " +
                                         std::to_string(kMaxIterations) + ", not '" + v + "'"};
                    }
                    req.iterations = *n;
                  });
    line.app().add_flag("--converged", req.converged, "fit the theory's rows on its converged value");
    AddEngineOptions(line, req.engine);
    AddTableFormatOutput(line, json, csv, output);
    AddPlotOptions(line, plot);
  }
};

}  // namespace

// Checks that involve more than one option, or the table entry behind a name, wait until Parse is
// done, because options may come in any order. They all precede the reading of data. The work then
// goes to RunCompareMany for many curves, or to RunOnCurve with a callback that fits, prints and
// plots.
int RunCompare(const Args& args) {
  CompareCommandLine cl;
  if (const std::optional<int> status = cl.line.Parse(args)) return *status;
  if (const std::string problem = PlotOptionsProblem(cl.plot); !problem.empty()) return cl.line.Refuse(problem);
  // --solid adds a fit with the solid's Fermi energy held, which needs a value in the table; an
  // entry without one is refused by its symbol.
  if (cl.req.solid != nullptr && !cl.req.solid->fermiEnergy) {
    return cl.line.Refuse(cl.req.solid->symbol + " has no sourced free-electron Fermi energy in the table");
  }
  if (ManyCurves(cl.dataFiles, cl.csv)) {
    // One picture and one angle fit take one file.
    if (cl.plot.path) return cl.line.Refuse("--plot draws the fits of one curve: give one --data FILE and no --format csv");
    if (cl.angles) return cl.line.Refuse("--angles fits the angles of one file: give one --data FILE and no --format csv");
  }
  if (ManyCurves(cl.dataFiles, cl.csv))
    return RunCompareMany(cl.line, cl.dataFiles, *cl.input, cl.req, FormatOf(cl.json, cl.csv), cl.output);
  return RunOnCurve(cl.line, cl.data, *cl.input, [&cl](const curves::MeasuredCurve& curve) {
    // Before the fits, which may take long.
    if (cl.output) {
      // kDone is 0, so the branch is entered only on a failure, and that status is returned as it
      // is.
      if (const int status = CheckOutputFile(*cl.output)) return status;
    }
    // Without --angles the models are ranked on the one curve already read. With it, the file's
    // angle curves are read using the same column options, and the curve at hand is passed along.
    const auto fits = cl.angles
                          ? fit::CompareAngles(fit::ReadAngleCurves(cl.data, curve, *cl.angles, cl.input->options()), cl.req)
                          : fit::CompareModels(curve, cl.req);
    // An empty result means there is nothing to print, and the command ends with status 1.
    if (!fits) return kFileFailure;
    std::string out;
    if (cl.json) {
      const FitSource source{cl.data, cl.input->options()};
      nlohmann::ordered_json j;
      j["data"] = cl.data;
      // The angle is written as null when none was chosen, so the key is present in either case.
      // ordered_json keeps the keys in the order they are added here.
      j["source"] = {{"file", source.file}, {"column", source.read.column},
                     {"angle", source.read.angle ? nlohmann::ordered_json(*source.read.angle) : nullptr}};
      j["models"] = nlohmann::ordered_json::array();
      for (const fit::ModelFitResult& f : *fits) j["models"].push_back(FitJson(f));
      out = JsonText(j);
    } else {
      // The table and the numbered blocks walk the same vector, so block 1 is the first row; the
      // order is the one the comparison returned, not one made here.
      out = "comparison of models on " + cl.data + ", sorted by AIC\n\n" + SummaryTable(*fits);
      for (size_t k = 0; k < fits->size(); ++k) out += "\n" + std::to_string(k + 1) + ". " + FitText((*fits)[k]);
    }
    const int status = WriteOutput(cl.output, out);
    // True only for a text report that went straight to a terminal, where the reader has already
    // seen the warnings. With JSON, --output or a pipe they are repeated on stderr, one line each,
    // under the label of their fit.
    const bool shown = !cl.json && !cl.output && isatty(STDOUT_FILENO) != 0;
    if (status == kDone && !shown) {
      for (const fit::ModelFitResult& f : *fits)
        for (const std::string& w : fit::English(f.warnings)) cl.line.Say(f.label + ": warning: " + w);
    }
    // The picture comes last, so a report that could not be written leaves no plot, and its status
    // is the one returned.
    if (status != kDone || !cl.plot.path) return status;
    return WriteFitsPlot(cl.plot, curve, *fits);
  });
}

// Builds the complete option set without parsing anything, so the manual's text comes from the
// same definitions as the command itself.
std::string CompareHelp() { return CompareCommandLine().line.Help(); }

}  // namespace zelvor::cli
