// zelvor-cli export: a model's curve, or its parameters, in the files the
// simulation codes read.
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <new>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "cli/CommandLine.h"
#include "cli/Commands.h"
#include "cli/ModelOptions.h"
#include "cli/Output.h"
#include "fit/ModelFit.h"
#include "io/InputFile.h"
#include "model/Params.h"
#include "models/AngleLaw.h"
#include "models/Export.h"
#include "models/ExportDomain.h"
#include "models/NamedCurve.h"

namespace zelvor::cli {
namespace {

// A fit's JSON is a few kilobytes; a comparison's a few dozen.
constexpr uint64_t kMaxFitJsonBytes = uint64_t{16} << 20;

// What the command line asks for, with an empty optional meaning "not given". That difference
// matters later: Export refuses a missing value, and ReadFitJson fills in only a model or
// backscatter kind that was left out.
struct ExportRequest {
  std::optional<std::string> model;
  std::optional<models::Backscatter> backscatter;
  // Kept in command-line order, repeats included, because a later value for a name is meant to win
  // over an earlier one.
  std::vector<std::pair<std::string, double>> values;
  std::optional<std::string> fitJson;
  std::optional<std::string> spectrumJson;
  std::optional<double> from, to, step, temperature;
  std::optional<models::ExportFormat> format;
  std::string output;
};

// The option callbacks store straight into req through `this` or through references to its
// members, so they stay bound to this very object. A copy would carry callbacks that still write
// into the original.
struct ExportCommandLine {
  ExportRequest req;
  CommandLine line{
      "export",
      "export --model NAME [--param NAME=VALUE ...] [--backscatter KIND] [--fit-json FILE]\n"
      "                      --from E --to E --step dE --format F [--temperature T | --spectrum-json FILE]\n"
      "                      --output PATH",
      "Writes the curve of a model, or its parameters, for a simulation code:\n"
      "  vsim             the point count, then \"energy yield\" lines (VSim's userDefinedSecElec)\n"
      "  cst-table        \"energy yield\" lines, no header (CST Particle Studio's import)\n"
      "  cst-vaughan      the macro line .SeVaughan Emax, SEYmax, threshold, smoothness, T\n"
      "  spark3d-vaughan  SPARK3D's E1, Emax and sigma_max\n"
      "  pyecloud         a MATLAB file: energy_eV, sey_true, sey_elast and the straight-line\n"
      "                   extrapolation of the last 100 eV (PyECLOUD's sey file)\n"
      "  eemilib          a CSV with the angle line, as zelvor-cli curve reads it\n"
      "Models: vaughan, spark3d-vaughan, furman-pivi, ecloud (their parameters below), and\n"
      "the theory, specified or converged (Eo, Ef, W, phase, iterations, and the backscatter\n"
      "term's). --fit-json takes the parameters from the JSON of zelvor-cli fit or compare\n"
      "(of compare: the entry of --model, else the first, the lowest AIC); --param then\n"
      "overrides them. cst-vaughan's T is --temperature, or the cst-gamma fit of\n"
      "--spectrum-json (the JSON of zelvor-cli spectrum). The energies run from --from\n"
      "in steps of --step up to --to, at most " +
          std::to_string(models::kMaxExportPoints) +
          " points. The file is replaced whole or not at all.\n"
          "A curve is written only where every yield is finite and not negative, and the theory\n"
          "never at 0 eV, where it is undefined; otherwise nothing is written, and the message\n"
          "names the energies and the range that can be written instead (exit 2). Beyond the\n"
          "range a --fit-json fit saw, the curve is written and a warning says where it is\n"
          "extrapolated. The theory's W may be given as workfunction (W - Ef).\n\nParameters:\n" +
          fit::ModelParameterHelp()};

  ExportCommandLine() {
    line.AddValue("--model", "NAME", "the model (or the one of --fit-json)", [this](const std::string& v) { req.model = v; });
    line.AddValue("--param", "NAME=VALUE", "a parameter's value; repeat or separate by commas",
                  [this](const std::string& v) {
                    try {
                      // Each --param adds to the list, so repeating the option and separating by
                      // commas end up the same.
                      for (auto& nv : fit::ParseNamedValues(v)) req.values.push_back(std::move(nv));
                    } catch (const fit::ModelFitError& e) {
                      // The parser's error knows only the value, so the option's name is put in
                      // front before it goes on as a usage error.
                      throw UsageRefused{std::string("--param: ") + e.what()};
                    }
                  });
    line.AddValue("--backscatter", "KIND", "the theory's term: none, constant, furman-pivi or ecloud-elastic",
                  [this](const std::string& v) {
                    // The optional is stored first and tested afterwards; an unknown name leaves
                    // it empty and the line is refused.
                    req.backscatter = models::BackscatterFromName(v);
                    if (!req.backscatter) {
                      throw UsageRefused{"unknown backscatter '" + v + "'; use none, constant, furman-pivi or ecloud-elastic"};
                    }
                  });
    line.AddValue("--fit-json", "FILE", "take the model and parameters from a fit's JSON",
                  [this](const std::string& v) {
                    if (v.empty()) throw UsageRefused{"option '--fit-json' needs a path"};
                    req.fitJson = v;
                  });
    // Builds the callback for one numeric option. It holds a reference to the target field and the
    // bare name pointer, so the field must live as long as the parser and the name must be a
    // string literal, as in the calls below.
    const auto number = [](std::optional<double>& target, const char* name) {
      return [&target, name](const std::string& v) {
        // Text that is no decimal number leaves the target empty and is refused at once, so a bad
        // number is not mistaken for an option left out.
        target = ReadDecimal(v);
        if (!target) throw UsageRefused{std::string(name) + ": expected a decimal number, not '" + v + "'"};
      };
    };
    line.AddValue("--from", "E", "the first energy, eV", number(req.from, "--from"));
    line.AddValue("--to", "E", "the last energy, eV", number(req.to, "--to"));
    line.AddValue("--step", "dE", "the step, eV", number(req.step, "--step"));
    line.AddValue("--temperature", "T", "cst-vaughan: the emitted electrons' temperature, eV (required there)",
                  number(req.temperature, "--temperature"));
    line.AddValue("--spectrum-json", "FILE",
                  "cst-vaughan: T from the cst-gamma fit in the JSON of zelvor-cli spectrum,\n"
                  "instead of --temperature",
                  [this](const std::string& v) {
                    if (v.empty()) throw UsageRefused{"option '--spectrum-json' needs a path"};
                    req.spectrumJson = v;
                  });
    line.AddValue("--format", "F", "vsim, cst-table, cst-vaughan, spark3d-vaughan, pyecloud or eemilib",
                  [this](const std::string& v) {
                    req.format = models::ExportFormatFromName(v);
                    if (!req.format) throw UsageRefused{"unknown format '" + v + "'; use " + models::ExportFormatNames()};
                  });
    line.AddValue("--output", "PATH", "the file to write (required)", [this](const std::string& v) {
      // An empty path is refused here so that an empty req.output can mean "no --output given" in
      // Export.
      if (v.empty()) throw UsageRefused{"option '--output' needs a path"};
      req.output = v;
    });
  }
};

// Thrown when the request, or the content of a file it names, cannot be exported. RunExport
// reports it through line.Refuse, whereas a std::runtime_error ends in kFileFailure. It does not
// derive from std::exception, so the two handlers cannot take each other's errors.
struct Refusal {
  std::string message;
};

// Deeper than any fit's JSON (three levels) by far; a file of brackets is refused before it is parsed.
constexpr int kMaxFitJsonDepth = 32;

// The deepest nesting of arrays and objects in `text`, counted up to `limit` + 1.
int NestingDepth(std::string_view text, int limit) {
  // One pass over the raw text without building a tree. For {"a":[1,{"b":2}]} the depth goes 1, 2,
  // 3 and back to 0, and the result is 3.
  int depth = 0, deepest = 0;
  // Brackets inside a text value are not nesting: {"a":"[[["} has depth 1.
  bool inString = false;
  for (size_t k = 0; k < text.size(); ++k) {
    const char c = text[k];
    if (inString) {
      if (c == '\\') ++k;
      else if (c == '"') inString = false;
    } else if (c == '"') {
      inString = true;
    } else if (c == '[' || c == '{') {
      deepest = std::max(deepest, ++depth);
      // One level past the limit settles the answer, so the rest of the text need not be read;
      // callers test only for "greater than the limit".
      if (deepest > limit) break;
    } else if (c == ']' || c == '}') {
      // A stray closing bracket can take the depth below zero. The text is then not valid JSON,
      // and the parser that runs after this check refuses it.
      --depth;
    }
  }
  return deepest;
}

// What a fit's or comparison's JSON gives the export.
struct FitJson {
  // In the order found, with a constant eta taken from "backscatter" first; Export appends the
  // --param values behind them.
  std::vector<std::pair<std::string, double>> values;
  std::optional<std::pair<double, double>> fitted;  // the range the fit saw
};

// The model, backscatter kind, parameters and fitted range a fit's or
// comparison's JSON holds; each field read is checked for its type.
FitJson ReadFitJson(const std::string& path, ExportRequest& req) {
  // Besides returning the values, this fills req.model and req.backscatter where the command line
  // left them empty. What the user gave is kept, and for a comparison it also selects the entry.
  std::string text;
  const ReadOutcome read = ReadInputFile(path, kMaxFitJsonBytes, text);
  // An unreadable file is a runtime_error and so a file failure; everything wrong with the content
  // below is a Refusal.
  if (!read.ok()) throw std::runtime_error(ShownName(path) + ": " + read.what);
  const std::string where = ShownName(path) + ": ";
  if (NestingDepth(text, kMaxFitJsonDepth) > kMaxFitJsonDepth) {
    throw Refusal{where + "nested deeper than " + std::to_string(kMaxFitJsonDepth) + " levels, not a fit's JSON"};
  }
  nlohmann::json j;
  try {
    // A syntax error is a parse_error and carries a byte position. A number too large for a double
    // is another exception type of the library, so the general handler has to follow the specific
    // one.
    j = nlohmann::json::parse(text);
  } catch (const nlohmann::json::parse_error& e) {
    throw Refusal{where + "not valid JSON (at byte " + std::to_string(e.byte) + ")"};
  } catch (const nlohmann::json::exception& e) {
    // "[json.exception.out_of_range.406] number overflow parsing '1e400'": the words after the tag.
    const std::string why = e.what();
    const size_t tag = why.find("] ");
    throw Refusal{where + "not valid JSON: " + (tag == std::string::npos ? why : why.substr(tag + 2))};
  }
  if (!j.is_object()) throw Refusal{where + "not a JSON object"};
  // Three outcomes: an absent key gives nullopt, a text gives its value, and any other type, null
  // included, is refused with the key's name.
  const auto text_of = [&where](const nlohmann::json& o, const char* key) -> std::optional<std::string> {
    const auto it = o.find(key);
    if (it == o.end()) return std::nullopt;
    if (!it->is_string()) throw Refusal{where + "\"" + key + "\" is not a text"};
    return it->get<std::string>();
  };
  // A comparison holds a list of fits. One entry is chosen and put in place of the whole document,
  // so that the code after this block reads a single fit in either case.
  if (j.contains("models")) {
    const nlohmann::json& list = j["models"];
    if (!list.is_array() || list.empty()) throw Refusal{where + "\"models\" holds no fit"};
    // Every entry is checked before one is picked, so a malformed list is refused even when the
    // entry wanted comes first.
    for (const nlohmann::json& m : list) {
      if (!m.is_object()) throw Refusal{where + "an entry of \"models\" is not an object"};
    }
    const nlohmann::json* pick = &list[0];
    if (req.model) {
      pick = nullptr;
      for (const nlohmann::json& m : list) {
        const auto b = m.find("backscatter");
        // A missing or null term counts as "none" and a text as itself, which lets the kind be
        // compared by name below.
        const std::string kind = b == m.end() || b->is_null() ? "none" : b->is_string() ? b->get<std::string>() : "";
        // Without --backscatter the first entry of the model is taken, whatever its term; with it,
        // both the model and the kind must agree.
        if (text_of(m, "model") == *req.model &&
            (!req.backscatter || kind == models::BackscatterName(*req.backscatter))) {
          pick = &m;
          break;
        }
      }
      if (pick == nullptr) throw Refusal{where + "no fit of model '" + *req.model + "'"};
    }
    // `pick` points into j's own tree, so the entry is copied out before j is replaced. After that
    // `pick` and `list` must not be used.
    const nlohmann::json picked = *pick;
    j = picked;
  }
  FitJson out;
  // The theory's own fit names its model "fit_model".
  if (!req.model) {
    std::optional<std::string> model = text_of(j, "model");
    if (!model) model = text_of(j, "fit_model");
    // A file that names no model under either key is taken as the theory's "specified"
    // coefficient.
    req.model = model.value_or("specified");
  }
  const auto b = j.find("backscatter");
  // The type is checked even when --backscatter decides the kind, so a malformed field does not
  // pass unnoticed.
  if (b != j.end() && !b->is_null() && !b->is_number() && !b->is_string()) {
    throw Refusal{where + "\"backscatter\" is neither a number nor a name"};
  }
  if (!req.backscatter) {
    if (b == j.end() || b->is_null()) {
      req.backscatter = models::Backscatter::None;
    } else if (b->is_number()) {
      // The theory's fit: a constant eta.
      req.backscatter = models::Backscatter::Constant;
      // The number is itself the parameter: "backscatter": 0.1 gives the constant kind with eta =
      // 0.1.
      out.values.emplace_back("eta", b->get<double>());
    } else {
      req.backscatter = models::BackscatterFromName(b->get<std::string>());
      if (!req.backscatter) throw Refusal{where + "unknown backscatter " + QuotedName(b->get<std::string>())};
    }
  }
  const auto p = j.find("parameters");
  if (p == j.end() || !p->is_object()) throw Refusal{where + "no \"parameters\" object"};
  // Tested before the values are read, since an empty set would otherwise pass and the curve would
  // be built without any fitted value.
  if (p->empty() && j.contains("per_angle")) {
    throw Refusal{where + "the theory was fitted at each angle on its own; no one parameter set stands for every angle"};
  }
  // True for a model of the reference list, false for the theory. The two keep different extra
  // entries among their parameters, so the skips below depend on it.
  const bool reference = models::FindModel(*req.model) != nullptr;
  for (const auto& [name, value] : p->items()) {
    // The sweep's values and the derived work function are not the curve's.
    if (!reference && (name == "Ep0" || name == "EpN" || name == "N" || name == "workfunction")) continue;
    // A fit over angles also holds its angle law's factors; the curves are at normal incidence.
    if (reference && IsAngleLawParam(models::FindModel(*req.model)->kind, name)) continue;
    // The skips come first, so an entry the curve does not use may be of any type. A used one must
    // be a number; null, which the JSON library writes for NaN, is refused here.
    if (!value.is_number()) throw Refusal{where + "parameter " + QuotedName(name) + " is not a number"};
    out.values.emplace_back(name, value.get<double>());
  }
  // The range is optional, and without it Export gives no extrapolation warning. Written as !(from
  // <= to), the test lets [100, 100] through and refuses [200, 100].
  if (const auto r = j.find("range"); r != j.end()) {
    if (!r->is_array() || r->size() != 2 || !(*r)[0].is_number() || !(*r)[1].is_number() ||
        !((*r)[0].get<double>() <= (*r)[1].get<double>())) {
      throw Refusal{where + "\"range\" is not [from, to]"};
    }
    out.fitted = std::pair{(*r)[0].get<double>(), (*r)[1].get<double>()};
  }
  return out;
}

// The help's "workfunction (W - Ef) in place of W": W is then Ef plus it, with
// the Ef the curve ends up with.
void ResolveWorkFunction(std::vector<std::pair<std::string, double>>& values,
                         const std::vector<std::pair<std::string, double>>& given) {
  // Searches from the back, so the last of several values for one name is the one that counts.
  const auto named = [](const std::vector<std::pair<std::string, double>>& v, const char* name) {
    return std::find_if(v.rbegin(), v.rend(), [name](const auto& nv) { return nv.first == name; });
  };
  const auto wf = named(given, "workfunction");
  // Only a workfunction from the command line is resolved; ReadFitJson has already dropped the
  // theory's derived one from the file.
  if (wf == given.rend()) return;
  // The conflict is looked for in `given` alone. A W that came from the fit's JSON is no conflict:
  // it is replaced below.
  if (named(given, "W") != given.rend()) throw Refusal{"give the barrier as W or as workfunction (W - Ef), not both"};
  // Ef is looked up in the merged values, so a --param Ef wins over the fit's, and the theory's
  // default serves when neither is there. With Ef = 7 and workfunction = 4.5, W becomes 11.5.
  const auto ef = named(values, "Ef");
  const double Ef = ef != values.rend() ? ef->second : static_cast<double>(EmissionParams{}.m_Ef);
  const double W = Ef + wf->second;
  // Removes every older W as well as the workfunction entries, leaving the new W as the only one.
  // Erasing invalidates the iterators, so Ef and W are computed before it.
  std::erase_if(values, [](const auto& nv) { return nv.first == "W" || nv.first == "workfunction"; });
  values.emplace_back("W", W);
}

// T of the cst-gamma fit in the JSON of zelvor-cli spectrum; its warnings go to stderr.
double SpectrumTemperature(const std::string& path) {
  std::string text;
  const ReadOutcome read = ReadInputFile(path, kMaxFitJsonBytes, text);
  const std::string where = ShownName(path) + ": ";
  if (!read.ok()) throw std::runtime_error(where + read.what);
  // The same depth limit as for a fit's JSON, again applied before parsing.
  if (NestingDepth(text, kMaxFitJsonDepth) > kMaxFitJsonDepth) {
    throw Refusal{where + "nested deeper than " + std::to_string(kMaxFitJsonDepth) + " levels, not a spectrum's JSON"};
  }
  // With exceptions turned off, invalid text comes back as a discarded value, so it shares one
  // message with JSON of the wrong shape.
  const nlohmann::json j = nlohmann::json::parse(text, nullptr, false);
  // The order of the tests matters: j is const, and [] on a const object needs the key to exist,
  // so contains() comes before it.
  if (j.is_discarded() || !j.is_object() || !j.contains("models") || !j["models"].is_array())
    throw Refusal{where + "not the JSON of zelvor-cli spectrum"};
  for (const nlohmann::json& m : j["models"]) {
    if (!m.is_object() || m.value("model", std::string()) != "cst-gamma") continue;
    const auto p = m.find("parameters");
    if (p == m.end() || !p->is_object() || !p->contains("T") || !(*p)["T"].is_number())
      throw Refusal{where + "the cst-gamma fit holds no temperature T"};
    const auto w = m.find("warnings");
    if (w != m.end() && w->is_array())
      for (const nlohmann::json& one : *w)
        if (one.is_string()) std::fprintf(stderr, "zelvor-cli export: %sthe cst-gamma fit: %s\n", where.c_str(), one.get<std::string>().c_str());
    // The first cst-gamma entry decides. Its sign is not checked here; ParameterText refuses a T
    // that is not above 0.
    return (*p)["T"].get<double>();
  }
  throw Refusal{where + "no cst-gamma fit; run zelvor-cli spectrum with it (the default fits every model)"};
}

// The text of the two formats that hold parameters instead of a table. It writes nothing itself,
// so every refusal here comes before the output file is touched. A Vaughan and a SPARK3D curve can
// each be given in either format, converted where the two differ.
std::string ParameterText(const models::NamedCurve& c, const ExportRequest& req) {
  const bool vaughan = c.reference == models::ModelKind::Vaughan;
  if (!vaughan && c.reference != models::ModelKind::Spark3dVaughan) {
    throw Refusal{std::string(models::ExportFormatName(*req.format)) + " holds a Vaughan curve, not one of " +
                  c.ModelName()};
  }
  if (*req.format == models::ExportFormat::CstVaughan) {
    if (!req.temperature) throw Refusal{"cst-vaughan needs --temperature T, the emitted electrons' temperature in eV, or --spectrum-json FILE"};
    // Written as a negation so that NaN is refused along with zero and negative values.
    if (!(*req.temperature > 0)) throw Refusal{"--temperature must be above 0 eV"};
    models::VaughanParams v;
    if (vaughan) {
      // Values are taken by position: the model's parameter order must stay that of VaughanParams,
      // with sigma_max, Emax and E0 first.
      v = {c.values[0], c.values[1], c.values[2], c.values[3]};
    } else {
      const models::Spark3dVaughanParams s{c.values[0], c.values[1], c.values[2]};
      // The SPARK3D curve brings sigma_max and Emax along; its threshold E0 is computed from the
      // three parameters, and the fourth value is fixed at 1.
      v = {s.sigma_max, s.Emax, models::Spark3dThreshold(s), 1.0};
      if (v.E0 < 0) throw Refusal{"this SPARK3D curve's threshold is negative, which CST's Vaughan model cannot take"};
    }
    return models::CstVaughanLine(v, *req.temperature);
  }
  if (!vaughan) return models::Spark3dVaughanText({c.values[0], c.values[1], c.values[2]});
  const models::VaughanParams v{c.values[0], c.values[1], c.values[2], c.values[3]};
  // SPARK3D wants the energy E1 where the yield first reaches 1, which Vaughan's parameters do not
  // hold and which is therefore computed. A curve that peaks at 0.9 has no such energy and is
  // refused.
  const std::optional<double> E1 = models::VaughanFirstCrossover(v);
  if (!E1) throw Refusal{"a Vaughan curve with sigma_max <= 1 has no first crossover for SPARK3D"};
  return models::Spark3dVaughanText({v.sigma_max, v.Emax, *E1});
}

// Works in order of cost: first the options, then the JSON files, then the curve's parameters, and
// the computation last. Returns the exit status, or throws Refusal or runtime_error for RunExport
// to report.
int Export(const ExportCommandLine& cl) {
  // A copy, because the JSON files fill in what the command line left out, while cl stays as
  // parsed.
  ExportRequest req = cl.req;
  if (!req.format) throw Refusal{"--format F is required: " + models::ExportFormatNames()};
  if (req.output.empty()) throw Refusal{"--output PATH is required"};
  if (req.spectrumJson) {
    if (*req.format != models::ExportFormat::CstVaughan) throw Refusal{"--spectrum-json gives the temperature of cst-vaughan only"};
    if (req.temperature) throw Refusal{"--temperature and --spectrum-json both give T; give one"};
    // From here on the temperature looks as if it had been given by --temperature, so
    // ParameterText needs to know only one source.
    req.temperature = SpectrumTemperature(*req.spectrumJson);
  }
  FitJson fit;
  // Has to come before the model is tested, since the fit's JSON may be what names it.
  if (req.fitJson) fit = ReadFitJson(*req.fitJson, req);
  if (!req.model) throw Refusal{"--model NAME or --fit-json FILE is required"};
  std::vector<std::pair<std::string, double>> values = fit.values;
  // The command line's values go behind the fit's, so that a later entry overrides an earlier one.
  // ResolveWorkFunction relies on this order when it searches from the back.
  values.insert(values.end(), req.values.begin(), req.values.end());
  // Needs the merged list, for Ef, and the command line's own, to see what the user asked for.
  // Reference models have no W to derive and skip it.
  if (models::FindModel(*req.model) == nullptr) ResolveWorkFunction(values, req.values);
  models::NamedCurve curve;
  // An empty text means success and a filled curve; otherwise the text is the reason to show.
  if (std::string problem = models::MakeNamedCurve(*req.model, req.backscatter.value_or(models::Backscatter::None),
                                                   values, curve);
      !problem.empty()) {
    throw Refusal{problem};
  }
  WriteOutcome written;
  std::optional<models::BeyondFittedRange> beyond;
  if (models::Tabulated(*req.format)) {
    if (!req.from || !req.to || !req.step) throw Refusal{"--from, --to and --step are required for " + std::string(models::ExportFormatName(*req.format))};
    const models::EnergyGrid grid{*req.from, *req.to, *req.step};
    if (const models::GridCheck g = models::CheckGrid(grid); !g.problem.empty()) throw Refusal{g.problem};
    // Before the computation, which may take minutes.
    if (const int status = CheckOutputFile(req.output)) return status;
    models::YieldDomainFault refused;
    written = models::ExportCurve(*req.format, grid, curve, req.output, curve.ModelName() + " curve written by zelvor-cli",
                                  &refused);
    // A yield outside the allowed domain is the request's fault, not the file's. It is told apart
    // by the runs of refused energies and ends in kBadUsage, before the general write check that
    // would return kFileFailure.
    if (refused.runCount > 0) {
      cl.line.Say(written.reason);
      return kBadUsage;
    }
    // Only a fit that recorded its range can be compared with the grid; a curve given by --param
    // alone brings no warning.
    if (fit.fitted) beyond = models::ExtrapolationBeyond(grid.from, grid.to, fit.fitted->first, fit.fitted->second);
  } else {
    // The text is complete before the write starts, so a refusal thrown by ParameterText leaves an
    // existing file as it was.
    written = WriteFileAtomically(req.output, ParameterText(curve, req));
  }
  if (!written.ok()) {
    cl.line.Say(WriteFailureText(written, req.output));
    return kFileFailure;
  }
  // Said only once the file is written. It is a warning and leaves the exit status at kDone.
  if (beyond) cl.line.Say("warning: " + models::ExtrapolationText(*beyond));
  return kDone;
}

}  // namespace

// Maps every outcome to an exit status. A status from Parse means the command ends there.
// bad_alloc is not a runtime_error, so it needs a handler of its own.
int RunExport(const Args& args) {
  ExportCommandLine cl;
  if (const std::optional<int> status = cl.line.Parse(args)) return *status;
  try {
    return Export(cl);
  } catch (const Refusal& r) {
    return cl.line.Refuse(r.message);
  } catch (const std::bad_alloc&) {
    cl.line.Say("Out of memory.");
    return kFileFailure;
  } catch (const std::runtime_error& e) {
    cl.line.Say(e.what());
    return kFileFailure;
  }
}

// Builds the real command line just to print it, so the help lists the very options that RunExport
// parses.
std::string ExportHelp() { return ExportCommandLine().line.Help(); }

}  // namespace zelvor::cli
