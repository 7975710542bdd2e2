// zelvor-cli export: a model's curve, or its parameters, in the files the
// simulation codes read.
#include <nlohmann/json.hpp>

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
#include "fit/ModelFit.h"
#include "io/InputFile.h"
#include "models/AngleLaw.h"
#include "models/Export.h"
#include "models/NamedCurve.h"

namespace zelvor::cli {
namespace {

// A fit's JSON is a few kilobytes; a comparison's a few dozen.
constexpr uint64_t kMaxFitJsonBytes = uint64_t{16} << 20;

struct ExportRequest {
  std::optional<std::string> model;
  std::optional<models::Backscatter> backscatter;
  std::vector<std::pair<std::string, double>> values;
  std::optional<std::string> fitJson;
  std::optional<double> from, to, step, temperature;
  std::optional<models::ExportFormat> format;
  std::string output;
};

struct ExportCommandLine {
  ExportRequest req;
  CommandLine line{
      "export",
      "export --model NAME [--param NAME=VALUE ...] [--backscatter KIND] [--fit-json FILE]\n"
      "                      --from E --to E --step dE --format F [--temperature T] --output PATH",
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
      "overrides them. The energies run from --from in steps of --step up to --to, at most\n" +
          std::to_string(models::kMaxExportPoints) +
          " points. The file is replaced whole or not at all.\n\nParameters:\n" +
          fit::ModelParameterHelp()};

  ExportCommandLine() {
    line.AddValue("--model", "NAME", "the model (or the one of --fit-json)", [this](const std::string& v) { req.model = v; });
    line.AddValue("--param", "NAME=VALUE", "a parameter's value; repeat or separate by commas",
                  [this](const std::string& v) {
                    try {
                      for (auto& nv : fit::ParseNamedValues(v)) req.values.push_back(std::move(nv));
                    } catch (const fit::ModelFitError& e) {
                      throw UsageRefused{std::string("--param: ") + e.what()};
                    }
                  });
    line.AddValue("--backscatter", "KIND", "the theory's term: none, constant, furman-pivi or ecloud-elastic",
                  [this](const std::string& v) {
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
    const auto number = [](std::optional<double>& target, const char* name) {
      return [&target, name](const std::string& v) {
        target = ReadDecimal(v);
        if (!target) throw UsageRefused{std::string(name) + ": expected a decimal number, not '" + v + "'"};
      };
    };
    line.AddValue("--from", "E", "the first energy, eV", number(req.from, "--from"));
    line.AddValue("--to", "E", "the last energy, eV", number(req.to, "--to"));
    line.AddValue("--step", "dE", "the step, eV", number(req.step, "--step"));
    line.AddValue("--temperature", "T", "cst-vaughan: the emitted electrons' temperature, eV (required there)",
                  number(req.temperature, "--temperature"));
    line.AddValue("--format", "F", "vsim, cst-table, cst-vaughan, spark3d-vaughan, pyecloud or eemilib",
                  [this](const std::string& v) {
                    req.format = models::ExportFormatFromName(v);
                    if (!req.format) throw UsageRefused{"unknown format '" + v + "'; use " + models::ExportFormatNames()};
                  });
    line.AddValue("--output", "PATH", "the file to write (required)", [this](const std::string& v) {
      if (v.empty()) throw UsageRefused{"option '--output' needs a path"};
      req.output = v;
    });
  }
};

struct Refusal {
  std::string message;
};

// The model, backscatter kind and parameters a fit's or comparison's JSON holds.
void ReadFitJson(const std::string& path, ExportRequest& req, std::vector<std::pair<std::string, double>>& values) {
  std::string text;
  const ReadOutcome read = ReadInputFile(path, kMaxFitJsonBytes, text);
  if (!read.ok()) throw std::runtime_error(path + ": " + read.what);
  nlohmann::json j = nlohmann::json::parse(text, nullptr, false);
  if (j.is_discarded() || !j.is_object()) throw Refusal{path + ": not a JSON object"};
  if (j.contains("models")) {
    const nlohmann::json& list = j["models"];
    if (!list.is_array() || list.empty()) throw Refusal{path + ": \"models\" holds no fit"};
    const nlohmann::json* pick = &list[0];
    if (req.model) {
      pick = nullptr;
      for (const nlohmann::json& m : list) {
        if (m.is_object() && m.value("model", std::string()) == *req.model &&
            (!req.backscatter || m.value("backscatter", std::string("none")) == models::BackscatterName(*req.backscatter))) {
          pick = &m;
          break;
        }
      }
      if (pick == nullptr) throw Refusal{path + ": no fit of model '" + *req.model + "'"};
    }
    j = *pick;
  }
  // The theory's own fit names its model "fit_model".
  if (!req.model) req.model = j.value("model", j.value("fit_model", std::string("specified")));
  if (!req.backscatter) {
    const auto b = j.find("backscatter");
    if (b == j.end() || b->is_null()) {
      req.backscatter = models::Backscatter::None;
    } else if (b->is_number()) {
      // The theory's fit: a constant eta.
      req.backscatter = models::Backscatter::Constant;
      values.emplace_back("eta", b->get<double>());
    } else if (b->is_string()) {
      req.backscatter = models::BackscatterFromName(b->get<std::string>());
      if (!req.backscatter) throw Refusal{path + ": unknown backscatter '" + b->get<std::string>() + "'"};
    }
  }
  const auto p = j.find("parameters");
  if (p == j.end() || !p->is_object()) throw Refusal{path + ": no \"parameters\" object"};
  if (p->empty() && j.contains("per_angle")) {
    throw Refusal{path + ": the theory was fitted at each angle on its own; no one parameter set stands for every angle"};
  }
  const bool reference = models::FindModel(*req.model) != nullptr;
  for (const auto& [name, value] : p->items()) {
    if (!value.is_number()) continue;
    // The sweep's values and the derived work function are not the curve's.
    if (!reference && (name == "Ep0" || name == "EpN" || name == "N" || name == "workfunction")) continue;
    // A fit over angles also holds its angle law's factors; the curves are at normal incidence.
    if (reference && IsAngleLawParam(models::FindModel(*req.model)->kind, name)) continue;
    values.emplace_back(name, value.get<double>());
  }
}

std::string ParameterText(const models::NamedCurve& c, const ExportRequest& req) {
  const bool vaughan = c.reference == models::ModelKind::Vaughan;
  if (!vaughan && c.reference != models::ModelKind::Spark3dVaughan) {
    throw Refusal{std::string(models::ExportFormatName(*req.format)) + " holds a Vaughan curve, not one of " +
                  c.ModelName()};
  }
  if (*req.format == models::ExportFormat::CstVaughan) {
    if (!req.temperature) throw Refusal{"cst-vaughan needs --temperature T, the emitted electrons' temperature in eV"};
    if (!(*req.temperature > 0)) throw Refusal{"--temperature must be above 0 eV"};
    models::VaughanParams v;
    if (vaughan) {
      v = {c.values[0], c.values[1], c.values[2], c.values[3]};
    } else {
      const models::Spark3dVaughanParams s{c.values[0], c.values[1], c.values[2]};
      v = {s.sigma_max, s.Emax, models::Spark3dThreshold(s), 1.0};
      if (v.E0 < 0) throw Refusal{"this SPARK3D curve's threshold is negative, which CST's Vaughan model cannot take"};
    }
    return models::CstVaughanLine(v, *req.temperature);
  }
  if (!vaughan) return models::Spark3dVaughanText({c.values[0], c.values[1], c.values[2]});
  const models::VaughanParams v{c.values[0], c.values[1], c.values[2], c.values[3]};
  const std::optional<double> E1 = models::VaughanFirstCrossover(v);
  if (!E1) throw Refusal{"a Vaughan curve with sigma_max <= 1 has no first crossover for SPARK3D"};
  return models::Spark3dVaughanText({v.sigma_max, v.Emax, *E1});
}

int Export(const ExportCommandLine& cl) {
  ExportRequest req = cl.req;
  if (!req.format) throw Refusal{"--format F is required: " + models::ExportFormatNames()};
  if (req.output.empty()) throw Refusal{"--output PATH is required"};
  std::vector<std::pair<std::string, double>> values;
  if (req.fitJson) ReadFitJson(*req.fitJson, req, values);
  if (!req.model) throw Refusal{"--model NAME or --fit-json FILE is required"};
  values.insert(values.end(), req.values.begin(), req.values.end());
  models::NamedCurve curve;
  if (std::string problem = models::MakeNamedCurve(*req.model, req.backscatter.value_or(models::Backscatter::None),
                                                   values, curve);
      !problem.empty()) {
    throw Refusal{problem};
  }
  WriteOutcome written;
  if (models::Tabulated(*req.format)) {
    if (!req.from || !req.to || !req.step) throw Refusal{"--from, --to and --step are required for " + std::string(models::ExportFormatName(*req.format))};
    const models::EnergyGrid grid{*req.from, *req.to, *req.step};
    if (const models::GridCheck g = models::CheckGrid(grid); !g.problem.empty()) throw Refusal{g.problem};
    const auto many = [&curve](const double* E, models::YieldValue* y, size_t n) { curve.Many(E, y, n); };
    written = models::ExportCurve(*req.format, grid, many, req.output, curve.ModelName() + " curve written by zelvor-cli");
  } else {
    written = WriteFileAtomically(req.output, ParameterText(curve, req));
  }
  if (!written.ok()) {
    std::fprintf(stderr, "zelvor-cli export: %s\n", written.reason.c_str());
    return kFileFailure;
  }
  return kDone;
}

}  // namespace

int RunExport(const Args& args) {
  ExportCommandLine cl;
  if (const std::optional<int> status = cl.line.Parse(args)) return *status;
  try {
    return Export(cl);
  } catch (const Refusal& r) {
    return cl.line.Refuse(r.message);
  } catch (const std::bad_alloc&) {
    std::fputs("zelvor-cli export: Out of memory.\n", stderr);
    return kFileFailure;
  } catch (const std::runtime_error& e) {
    std::fprintf(stderr, "zelvor-cli export: %s\n", e.what());
    return kFileFailure;
  }
}

std::string ExportHelp() { return ExportCommandLine().line.Help(); }

}  // namespace zelvor::cli
