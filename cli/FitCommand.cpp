// zelvor-cli fit: which parameters make a model explain a measured yield
// curve, by bounded multi-start least squares: the theory (the default),
// with or without a backscatter term, or any reference model. One request,
// one fit, one result, whatever the options.
#include <unistd.h>

#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/CalcOptions.h"
#include "cli/CommandLine.h"
#include "cli/Commands.h"
#include "cli/CurveInput.h"
#include "cli/FitsPlot.h"
#include "cli/ManyCurves.h"
#include "cli/ModelOptions.h"
#include "cli/ModelOutput.h"
#include "cli/Output.h"
#include "fit/AngleFit.h"
#include "fit/Fit.h"
#include "fit/ModelFit.h"
#include "models/ModelSet.h"

namespace zelvor::cli {
namespace {

// `text` broken into lines of at most `width` characters at blanks.
std::string Wrapped(std::string_view text, size_t width) {
  // Greedy filling: `line` collects words until the next one would not fit, then moves to `out`.
  std::string out, line;
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find(' ', at);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view word = text.substr(at, end - at);
    // The 1 is the blank between the words: at width 10, "least" and "squares" need 5 + 1 + 7 =
    // 13, so the line breaks. A word longer than the width is kept whole on a line of its own, and
    // the test for an empty line avoids a blank line before it.
    if (!line.empty() && line.size() + 1 + word.size() > width) {
      out += line + "\n";
      line.clear();
    }
    if (!line.empty()) line += ' ';
    line += word;
    at = end + 1;
  }
  // The last line is still in `line` when the loop ends. Empty text gives a single newline.
  return out + line + "\n";
}

// The whole command line and the fit request it fills. The order of the members is part of the
// design: calc is initialised from line and req.theory, so both must be declared before it. The
// callbacks refer to this object, so it must not be copied or moved once built.
struct FitCommandLine {
  fit::ModelFitRequest req;
  // The last --data given, used when a single curve is fitted; dataFiles keeps them all.
  std::string data;
  std::vector<std::string> dataFiles;  // every --data, for many curves at once
  bool json = false, csv = false;
  std::optional<std::string> output;
  FitsPlotRequest plot;
  std::optional<std::vector<int>> angles;  // --angles: one fit over these (empty: all)
  // Filled by CLI11 itself rather than by a callback, so it is not checked until Finish runs.
  std::string backscatter;
  // Kept for its count, which tells a bare --backscatter from one that was not given; both leave
  // the text empty.
  CLI::Option* backscatterOption = nullptr;
  CommandLine line{
      "fit",
      "fit --data FILE [--model MODEL] [--backscatter [KIND]] [--solid NAME]\n"
      "                      [--free NAMES] [--bounds NAME=LO:HI ...] [--param NAME=VALUE ...]\n"
      "                      [--column K | --angle A | --angles all|A,B,...] [--sigma-column K]\n"
      "                      [--from E] [--to E]\n"
      "                      [--starts K] [--threads K] [calculation options]\n"
      "                      [--format text|json|csv] [--output PATH]\n"
      "                      [--plot PATH.png [--plot-size WxH] [--plot-dpi D]]",
      "Fits the free parameters of a model so that it explains the measured yields of\n"
      "FILE (read as by zelvor-cli curve) between --from and --to: bounded least squares\n"
      "of model - yield, weighted by 1/sigma with --sigma-column, from the given values\n"
      "and a spread of starts within the bounds, run in parallel; the best is kept, with\n"
      "profile-likelihood intervals. The same data and options give the same result\n"
      "whatever the number of threads.\n\n"
      "The model is the theory's coefficient by default (specified: what calc computes at\n"
      "the measured energies, its RMS that of calc at the reported values; converged: its\n"
      "limit as the steps grow), or a reference model. The calculation options give the\n"
      "theory's start and held values and its integration steps. Measured curves are\n"
      "usually total yields while the theory's coefficient is of true secondaries only:\n"
      "--backscatter adds a constant eta (the default kind) or an energy-dependent\n"
      "elastic term (Furman-Pivi's, ECLOUD's). --solid holds Ef and W = Ef + work function\n"
      "at the solid's values unless freed; naming workfunction fits W - Ef in place of W.\n"
      "Leave out the low energies, where the theory diverges.\n\n" +
          Wrapped(fit::BoundsHelp(), 80) +
          "\nModels and their parameters (--free, --bounds and --param take these names):\n" +
          fit::ModelParameterHelp() + fit::SolidsHelp()};
  // Empty only until the constructor body fills it, after --data has been added, so that its
  // options are registered behind that one. Code that runs after construction may dereference it.
  std::optional<CurveInput> input;
  CalcOptions calc{line, req.theory};

  FitCommandLine() {
    line.AddValue("--data", "FILE", "the measured curve to fit (required); " + std::string(kManyDataHelp),
                  [this](const std::string& v) {
          if (v.empty()) throw UsageRefused{"option '--data' needs a path"};
          data = v;
          dataFiles.push_back(v);
        })->group("Data options");
    input.emplace(line, "Data options", /*sigma=*/true);
    line.AddValue("--angles", "all|A,B,...",
                  "one fit over these incidence angles of a file with an angle line, each model\n"
                  "with its own angle law (the theory fitted at each angle alone)",
                  [this](const std::string& v) {
                    try {
                      // Angles are parsed while the line is read, so a bad list is a usage error
                      // before any file is opened.
                      angles = fit::ParseAngles(v);
                    } catch (const fit::ModelFitError& e) {
                      throw UsageRefused{e.what()};
                    }
                  })->group("Data options");
    AddRangeOptions(line, req.from, req.to);
    line.AddValue("--model", "MODEL",
                  "the model: specified (the default), converged, or one of the reference models above",
                  [this](const std::string& v) {
                    // The theory's two names are not in the reference list, so they are tested
                    // apart from FindModel.
                    if (v != "specified" && v != "converged" && models::FindModel(v) == nullptr) {
                      std::string names;
                      for (const models::ModelSpec& m : models::ReferenceModels()) names += std::string(m.name) + ", ";
                      throw UsageRefused{"unknown model '" + v + "'; use specified, converged, " +
                                         names.substr(0, names.size() - 2)};
                    }
                    req.model = v;
                  });
    // The kind is optional: a bare --backscatter is the constant term, and
    // never takes the next option for its kind.
    backscatterOption =
        line.app()
            .add_option("--backscatter", backscatter,
                        "the theory's backscatter term: none (the default), constant (eta, also the\n"
                        "kind a bare --backscatter means), furman-pivi or ecloud-elastic")
            ->expected(0, 1)
            ->type_name("[KIND]");
    AddSolidOption(line, req.solid);
    // One callback maker for the three list options. The parser is passed in, and its result is
    // appended, so repeated options add up. Parsing finishes before the insertion, so a refused
    // value leaves the target as it was.
    const auto names = [](const char* option, auto parse, auto& target) {
      return [option, parse, &target](const std::string& v) {
        try {
          auto parsed = parse(v);
          target.insert(target.end(), parsed.begin(), parsed.end());
        } catch (const fit::ModelFitError& e) {
          throw UsageRefused{std::string(option) + ": " + e.what()};
        }
      };
    };
    line.AddValue("--free", "NAMES", "the parameters to fit, comma-separated (the model's default set)",
                  names("--free", fit::SplitNames, req.free));
    line.AddValue("--bounds", "NAME=LO:HI", "keep NAME between LO and HI; repeat or separate by commas",
                  names("--bounds", fit::ParseNamedBounds, req.bounds));
    line.AddValue("--param", "NAME=VALUE", "a start or held value; repeat or separate by commas",
                  names("--param", fit::ParseNamedValues, req.values));
    AddEngineOptions(line, req.engine);
    AddTableFormatOutput(line, json, csv, output);
    AddPlotOptions(line, plot);
  }

  // The values that CLI11 holds until the whole line is read.
  std::optional<std::string> Finish() {
    // Must run after Parse, since the counts are zero before it. Without the option,
    // req.backscatter keeps its own default.
    if (backscatterOption->count() > 0) {
      const std::string kind = backscatter.empty() ? "constant" : backscatter;
      const auto b = models::BackscatterFromName(kind);
      if (!b) return "unknown backscatter '" + kind + "'; use none, constant, furman-pivi or ecloud-elastic";
      req.backscatter = *b;
    }
    // The lookup gives null where no such option is registered, hence the double test. The count
    // tells an Ef typed by the user from the default value, which the number alone cannot, even
    // when the two are equal.
    const CLI::Option* Ef = line.app().get_option_no_throw("--Ef");
    req.fermiEnergyGiven = Ef != nullptr && Ef->count() > 0;
    return std::nullopt;
  }
};

}  // namespace

// Everything the options alone can decide is refused before any data is read. After that the work
// goes one of two ways: RunFitMany for several curves, or the single fit below.
int RunFit(const Args& args) {
  FitCommandLine cl;
  if (const std::optional<int> status = cl.line.Parse(args)) return *status;
  if (const std::optional<std::string> refused = cl.Finish()) return cl.line.Refuse(*refused);
  if (const std::string problem = PlotOptionsProblem(cl.plot); !problem.empty()) return cl.line.Refuse(problem);
  if (ManyCurves(cl.dataFiles, cl.csv)) {
    // One picture and one angle fit take one file.
    if (cl.plot.path) return cl.line.Refuse("--plot draws the fits of one curve: give one --data FILE and no --format csv");
    if (cl.angles) return cl.line.Refuse("--angles fits the angles of one file: give one --data FILE and no --format csv");
  }
  // Past this point there is one curve only, which is why cl.data can stand for the whole list.
  if (ManyCurves(cl.dataFiles, cl.csv))
    return RunFitMany(cl.line, cl.dataFiles, *cl.input, cl.req, FormatOf(cl.json, cl.csv), cl.output);
  return RunOnCurve(cl.line, cl.data, *cl.input, [&cl](const curves::MeasuredCurve& curve) {
    // Before the fit, which may take long.
    if (cl.output) {
      if (const int status = CheckOutputFile(*cl.output)) return status;
    }
    // An engaged but empty angle list means all angles of the file, so the choice depends on the
    // option being there, not on the list's size.
    const std::optional<fit::ModelFitResult> r =
        cl.angles ? fit::FitAngles(fit::ReadAngleCurves(cl.data, curve, *cl.angles, cl.input->options()), cl.req)
                  : fit::FitNamedModel(curve, cl.req);
    // No result means nothing to print or draw, so the run ends before the output file is written.
    if (!r) return kFileFailure;
    const FitSource source{cl.data, cl.input->options()};
    const std::string out = cl.json ? JsonText(FitJson(*r, &source)) : "fit of " + cl.data + "\n" + FitText(*r);
    const int status = WriteOutput(cl.output, out);
    // The text on a terminal already shows each warning once.
    const bool shown = !cl.json && !cl.output && isatty(STDOUT_FILENO) != 0;
    if (status == kDone && !shown) {
      for (const std::string& w : fit::English(r->warnings)) cl.line.Say("warning: " + w);
    }
    // The picture comes last, and only after the result was written; a failed output is reported
    // by its own status. A failed picture leaves the written result in place.
    if (status != kDone || !cl.plot.path) return status;
    // The plot takes a list of fits, so the single result is passed as a span of one over the
    // optional's value.
    return WriteFitsPlot(cl.plot, curve, std::span(&*r, 1));
  });
}

// Builds a command line only to print it, so the help and the parser cannot differ.
std::string FitHelp() { return FitCommandLine().line.Help(); }

}  // namespace zelvor::cli
