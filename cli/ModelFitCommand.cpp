// zelvor-cli fit with a reference model, an energy-dependent backscatter
// term, a solid's constants or the work function as a parameter: the fit of
// a named model on the fit engine. The theory's own fit hands these here.
#include <cstdio>
#include <optional>
#include <string>

#include "cli/CalcOptions.h"
#include "cli/CommandLine.h"
#include "cli/Commands.h"
#include "cli/CurveInput.h"
#include "cli/FitsPlot.h"
#include "cli/ModelOptions.h"
#include "cli/ModelOutput.h"
#include "cli/Output.h"
#include "fit/ModelFit.h"
#include "models/ModelSet.h"

namespace zelvor::cli {
namespace {

// Everything one run holds: the request, the output choices and the parser that fills them. The
// option callbacks keep `this` and references to members, so the object must stay where it was
// built; a copy or move would leave them writing to the old one. Member order counts: `calc` is
// built from `line` and `req.theory`, so both have to be declared above it.
struct ModelFitCommandLine {
  fit::ModelFitRequest req;
  std::string data;
  bool json = false;
  std::optional<std::string> output;
  FitsPlotRequest plot;
  CommandLine line{
      "fit",
      "fit --data FILE --model vaughan|spark3d-vaughan|furman-pivi|ecloud|specified|converged\n"
      "                      [--backscatter none|constant|furman-pivi|ecloud-elastic] [--solid NAME]\n"
      "                      [--free NAMES] [--bounds NAME=LO:HI ...] [--param NAME=VALUE ...]\n"
      "                      [--column K | --angle A] [--sigma-column K] [--from E] [--to E]\n"
      "                      [--starts K] [--threads K] [calculation options]\n"
      "                      [--format text|json] [--output PATH]\n"
      "                      [--plot PATH.png [--plot-size WxH] [--plot-dpi D]]",
      "Fits the named model to the measured yields of FILE by the same bounded\n"
      "multi-start least squares with profile intervals as the theory's fit. --free and\n"
      "--bounds take the model's parameter names; --param sets start values of free\n"
      "parameters and the values of locked ones. With the theory, --backscatter adds a\n"
      "constant eta or an energy-dependent elastic term (Furman-Pivi's, ECLOUD's), and\n"
      "the output gives the true-secondary share at Epmax; --solid holds Ef and\n"
      "W = Ef + work function at the solid's values unless freed; naming workfunction\n"
      "fits W - Ef (bounds 1:8 eV) in place of W.\n\nParameters:\n" +
          fit::ModelParameterHelp()};
  // Empty until the constructor body fills it, after --data has gone into the parser. Every
  // constructed object has it filled, so RunModelFit dereferences it without a test.
  std::optional<CurveInput> input;
  CalcOptions calc{line, req.theory};

  ModelFitCommandLine() {
    line.AddValue("--data", "FILE", "the measured curve to fit (required)", [this](const std::string& v) {
          if (v.empty()) throw UsageRefused{"option '--data' needs a path"};
          data = v;
        })->group("Data options");
    input.emplace(line, "Data options", /*sigma=*/true);
    AddRangeOptions(line, req.from, req.to);
    line.AddValue("--model", "MODEL", "the model to fit (specified)", [this](const std::string& v) { req.model = v; });
    line.AddValue("--backscatter", "KIND", "the theory's backscatter term (none)", [this](const std::string& v) {
      const auto b = models::BackscatterFromName(v);
      if (!b) throw UsageRefused{"unknown backscatter '" + v + "'; use none, constant, furman-pivi or ecloud-elastic"};
      req.backscatter = *b;
    });
    AddSolidOption(line, req.solid);
    // Makes the callback for an option that takes a list. Each use appends to the target, so
    // `--free Ef --free phase` asks for both. A list is parsed whole before the insert, so one
    // that fails adds nothing, and the parser's error becomes a usage error that starts with the
    // option's name.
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
    line.AddValue("--param", "NAME=VALUE", "a start or locked value; repeat or separate by commas",
                  names("--param", fit::ParseNamedValues, req.values));
    AddEngineOptions(line, req.engine);
    AddFormatOutput(line, json, output);
    AddPlotOptions(line, plot);
  }
};

}  // namespace

// Looks through the raw arguments, before this command parses them, and answers yes at the first
// one that needs it. Both spellings count: `--model NAME` takes its value from the next argument,
// `--model=NAME` from the text after the sign. An option that ends the line is given an empty
// value.
bool WantsModelFit(const Args& args) {
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    const std::string next = i + 1 < args.size() ? args[i + 1] : std::string();
    const auto value = [&](const std::string& name) -> std::optional<std::string> {
      if (a == name) return next;
      if (a.rfind(name + "=", 0) == 0) return a.substr(name.size() + 1);
      return std::nullopt;
    };
    // These two count by their presence, whatever value follows, so a misspelt solid still comes
    // here and is refused with the list of known ones.
    if (a == "--solid" || a.rfind("--solid=", 0) == 0 || a == "--param" || a.rfind("--param=", 0) == 0) return true;
    if (const auto m = value("--model"); m && models::FindModel(*m) != nullptr) return true;
    if (const auto b = value("--backscatter"); b && (*b == "furman-pivi" || *b == "ecloud-elastic" || *b == "none" || *b == "constant")) {
      return true;
    }
    if (const auto f = value("--free"); f && f->find("workfunction") != std::string::npos) return true;
  }
  return false;
}

// The cheap refusals come first: the command line, then the plot options, then the curve's, and
// the fit after them. Exceptions from the reading or the fit become exit codes in RunOnCurve,
// which is why the work is handed to it as a function.
int RunModelFit(const Args& args) {
  ModelFitCommandLine cl;
  if (const std::optional<int> status = cl.line.Parse(args)) return *status;
  if (const std::string problem = PlotOptionsProblem(cl.plot); !problem.empty()) return cl.line.Refuse(problem);
  return RunOnCurve(cl.line, cl.data, *cl.input, [&cl](const curves::MeasuredCurve& curve) {
    // Before the fits, which may take long.
    if (cl.output) {
      if (const int status = CheckOutputFile(*cl.output)) return status;
    }
    const std::optional<fit::ModelFitResult> r = fit::FitNamedModel(curve, cl.req);
    if (!r) return kFileFailure;
    std::string out;
    if (cl.json) {
      AppendModelFitJson(out, *r);
      out += "\n";
    } else {
      out = "fit of " + cl.data + "\n" + ModelFitText(*r);
    }
    // Warnings go to standard error in both formats, which keeps them from breaking up the JSON on
    // standard output.
    for (const std::string& w : r->warnings) std::fprintf(stderr, "zelvor-cli fit: %s\n", w.c_str());
    const int written = WriteOutput(cl.output, out);
    // A failed write ends the command with its own status and no plot is drawn. The plot takes a
    // list of fits, so the one result is passed as a span of length one.
    if (written != kDone || !cl.plot.path) return written;
    return WriteFitsPlot(cl.plot, curve, std::span(&*r, 1));
  });
}

std::string ModelFitHelp() { return ModelFitCommandLine().line.Help(); }

}  // namespace zelvor::cli
