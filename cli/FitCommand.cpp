// zelvor-cli fit: which W, Ef, phase and Eo make the coefficient explain a
// measured yield curve, by bounded least squares from several starts.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/CalcOptions.h"
#include "cli/CommandLine.h"
#include "cli/Commands.h"
#include "cli/CurveInput.h"
#include "cli/FitsPlot.h"
#include "cli/JsonText.h"
#include "cli/Output.h"
#include "curves/MeasuredCurve.h"
#include "fit/Fit.h"
#include "fit/FitText.h"
#include "model/Converged.h"
#include "text/Cp1251.h"
#include "text/FieldText.h"

namespace zelvor::cli {

namespace {

// `text` broken into lines of at most `width` characters at blanks.
std::string Wrapped(std::string_view text, size_t width) {
  std::string out, line;
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find(' ', at);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view word = text.substr(at, end - at);
    if (!line.empty() && line.size() + 1 + word.size() > width) {
      out += line + "\n";
      line.clear();
    }
    if (!line.empty()) line += ' ';
    line += word;
    at = end + 1;
  }
  if (!line.empty()) out += line;
  return out;
}

std::optional<double> ReadEnergy(const std::string& text) {
  double v = 0;
  const char* end = text.data() + text.size();
  const auto r = std::from_chars(text.data(), end, v);
  if (text.empty() || r.ec != std::errc() || r.ptr != end || !std::isfinite(v)) return std::nullopt;
  return v;
}

struct FitRequest {
  EmissionParams params;
  std::string data;
  fit::FitOptions options;
  bool json = false;
  std::optional<std::string> output;
  FitsPlotRequest plot;
};

struct FitCommandLine {
  FitRequest req;
  CommandLine line{
      "fit",
      "fit --data FILE [--column K | --angle A] [--sigma-column K] [--from E] [--to E]\n"
      "                      [--free W,Ef,phase,Eo] [--bounds NAME=LO:HI ...] [--backscatter]\n"
      "                      [--model specified|converged] [--starts K] [--threads K]\n"
      "                      [calculation options]\n"
      "                      [--format text|json] [--output PATH]\n"
      "                      [--plot PATH.png [--plot-size WxH] [--plot-dpi D]]",
      "Fits the free parameters among W, Ef, phase and Eo so that the coefficient, at\n"
      "the measured energies themselves, explains the measured yields of FILE (read\n"
      "as by zelvor-cli curve) between --from and --to: bounded least squares of\n"
      "coefficient + eta - yield, weighted by 1/sigma with --sigma-column. The\n"
      "calculation options give the start and the locked values and the number of\n"
      "integration steps; the fit starts from them and from a spread of starts within\n"
      "the bounds, run in parallel, and keeps the best. The same data and options give\n"
      "the same result whatever the number of threads. The RMS reported is that of\n"
      "the coefficient calc computes at the reported values, on the points used.\n" +
          Wrapped(fit::kBoundsHelp, 80) +
          "\nMeasured curves are usually total yields (true secondaries plus backscattered\n"
          "primaries) while the coefficient is of true secondaries only: --backscatter\n"
          "adds a constant eta for the backscattered share. Leave out the low energies,\n"
          "where this theory diverges."};
  std::optional<CurveInput> input;
  CalcOptions calc{line, req.params};

  FitCommandLine() {
    line.AddValue("--data", "FILE", "the measured curve to fit (required)", [this](const std::string& v) {
          if (v.empty()) throw UsageRefused{"option '--data' needs a path"};
          req.data = v;
        })->group("Data options");
    input.emplace(line, "Data options", /*sigma=*/true);
    const auto energy = [](std::optional<double>& target, const char* name) {
      return [&target, name](const std::string& v) {
        const std::optional<double> e = ReadEnergy(v);
        if (!e) throw UsageRefused{std::string(name) + ": expected an energy in eV, not '" + v + "'"};
        target = *e;
      };
    };
    line.AddValue("--from", "E", "use the points from E eV on (the first point above 0 eV)",
                  energy(req.options.from, "--from"))
        ->group("Data options");
    line.AddValue("--to", "E", "use the points up to E eV (the last point)", energy(req.options.to, "--to"))
        ->group("Data options");
    line.AddValue("--free", "LIST", "the parameters to fit, of W, Ef, phase and Eo, comma-separated (all four)",
                  [this](const std::string& v) {
                    try {
                      req.options.free = fit::ParseFreeList(v);
                    } catch (const fit::FitError& e) {
                      throw UsageRefused{std::string("--free: ") + e.what()};
                    }
                  });
    line.AddValue("--bounds", "NAME=LO:HI",
                  "keep NAME between LO and HI; repeat the option or separate bounds by commas\n"
                  "(the default bounds above)",
                  [this](const std::string& v) {
                    size_t at = 0;
                    do {
                      const size_t comma = v.find(',', at);
                      const std::string one = v.substr(at, comma == std::string::npos ? comma : comma - at);
                      try {
                        const fit::BoundSpec b = fit::ParseBound(one);
                        req.options.bounds[static_cast<size_t>(b.param)] = b.bounds;
                      } catch (const fit::FitError& e) {
                        throw UsageRefused{std::string("--bounds: ") + e.what()};
                      }
                      at = comma == std::string::npos ? v.size() + 1 : comma + 1;
                    } while (at <= v.size());
                  });
    line.app().add_flag("--backscatter", req.options.backscatter,
                        "fit a constant backscatter term eta in [0, 1] too, for total-yield data");
    line.AddValue("--model", "MODEL",
                  "specified (the default: the coefficient calc computes) or converged (its\n"
                  "limit as the steps grow; the RMS is then that of the converged values)",
                  [this](const std::string& v) {
                    if (v == "specified") req.options.model = fit::FitModel::Specified;
                    else if (v == "converged") req.options.model = fit::FitModel::Converged;
                    else throw UsageRefused{"unknown model '" + v + "'; use specified or converged"};
                  });
    line.AddIntField("--starts", req.options.starts, 1, fit::kMaxStarts,
                  "starts of the solver: the given values, then Sobol points within the bounds,\n"
                  "each run to convergence; at most " + std::to_string(fit::kMaxStarts) + " (" +
                      std::to_string(fit::FitOptions{}.starts) + ")");
    line.AddThreads(req.options.threads)
        ->description("threads for the starts (every core); the result is the same");
    line.AddValue("--format", "FORMAT", "text (the default) or json", [this](const std::string& v) {
      if (v == "text") req.json = false;
      else if (v == "json") req.json = true;
      else throw UsageRefused{"unknown format '" + v + "'; use text or json"};
    });
    line.AddValue("--output", "PATH", "write to PATH, replacing it whole, instead of standard output",
                  [this](const std::string& v) {
                    if (v.empty()) throw UsageRefused{"option '--output' needs a path"};
                    req.output = v;
                  });
    AddPlotOptions(line, req.plot);
  }
};

std::string Number(double v) { return ConvergedNumberText(v); }

std::string FloatText(float v) {
  std::string t;
  AppendShortest(t, v);
  return t;
}

const char* Unit(fit::Param p) { return p == fit::Param::phase ? " degrees" : " eV"; }

// What the output says about the request beside the result.
struct FitContext {
  std::string data;
  curves::CurveReadOptions read;
  const fit::FitOptions* options = nullptr;
};

const char* UnitOf(std::string_view name) {
  return name == "phase" ? "degrees" : name == "eta" ? "" : "eV";
}

void AppendNamedMatrix(std::string& out, const fit::FitResult& r, const std::vector<double>& m) {
  const size_t p = r.names.size();
  out += '{';
  for (size_t j = 0; j < p; ++j) {
    if (j) out += ", ";
    AppendJsonString(out, r.names[j]);
    out += ": {";
    for (size_t k = 0; k < p; ++k) {
      if (k) out += ", ";
      AppendJsonString(out, r.names[k]);
      out += ": ";
      const double v = m.empty() ? NAN : m[j * p + k];
      AppendJsonDouble(out, std::isfinite(v) ? std::optional<double>(v) : std::nullopt);
    }
    out += '}';
  }
  out += '}';
}

void AppendStrings(std::string& out, const std::vector<std::string>& list) {
  out += '[';
  for (size_t k = 0; k < list.size(); ++k) {
    if (k) out += ", ";
    AppendJsonString(out, list[k]);
  }
  out += ']';
}

void AppendModelParameters(std::string& out, const EmissionParams& p) {
  out += "{\"Eo\": ";
  AppendJsonFloat(out, p.m_Eo);
  out += ", \"Ef\": ";
  AppendJsonFloat(out, p.m_Ef);
  out += ", \"W\": ";
  AppendJsonFloat(out, p.m_W);
  out += ", \"phase\": ";
  AppendJsonFloat(out, p.m_phase);
  out += ", \"iterations\": " + ShowIntField(p.m_iterations) + "}";
}

void AppendIntervals(std::string& out, const fit::FitResult& r) {
  out += "\"interval\": {";
  for (size_t j = 0; j < r.interval.size(); ++j) {
    if (j) out += ", ";
    AppendJsonString(out, r.names[j]);
    out += ": ";
    if (!r.interval[j].found) {
      out += "null";
      continue;
    }
    out += '[';
    AppendJsonDouble(out, r.interval[j].lo);
    out += ", ";
    AppendJsonDouble(out, r.interval[j].hi);
    out += ']';
  }
  out += "}, \"interval_one_sided\": {";
  for (size_t j = 0; j < r.interval.size(); ++j) {
    if (j) out += ", ";
    AppendJsonString(out, r.names[j]);
    out += std::string(": [") + (r.interval[j].loAtBound ? "true" : "false") + ", " +
           (r.interval[j].hiAtBound ? "true" : "false") + "]";
  }
  out += '}';
}

void AppendResiduals(std::string& out, const fit::FitResult& r) {
  out += "\"residuals\": [";
  for (size_t i = 0; i < r.residuals.size(); ++i) {
    const fit::FitResidual& p = r.residuals[i];
    if (i) out += ", ";
    out += "{\"energy\": ";
    AppendJsonDouble(out, p.energy);
    out += ", \"measured\": ";
    AppendJsonDouble(out, p.measured);
    out += ", \"model\": ";
    AppendJsonDouble(out, p.model);
    out += ", \"residual\": ";
    AppendJsonDouble(out, p.residual);
    out += '}';
  }
  out += ']';
}

void AppendRequest(std::string& out, const FitContext& c) {
  const fit::FitOptions& o = *c.options;
  out += "\"source\": {\"file\": ";
  AppendJsonString(out, c.data);
  out += ", \"column\": " + std::to_string(c.read.column) + ", \"angle\": ";
  out += c.read.angle ? std::to_string(*c.read.angle) : std::string("null");
  out += "}, \"fit_model\": ";
  out += o.model == fit::FitModel::Converged ? "\"converged\"" : "\"specified\"";
  out += ", \"backscatter_kind\": ";
  out += o.backscatter ? "\"constant\"" : "\"none\"";
  out += ", \"range_asked\": [";
  AppendJsonDouble(out, o.from);
  out += ", ";
  AppendJsonDouble(out, o.to);
  out += "]";
}

std::string Json(const FitContext& c, const fit::FitResult& r) {
  std::string out = "{\"parameters\": ";
  AppendModelParameters(out, r.params);
  out += ", \"sweep\": {\"Ep0\": ";
  AppendJsonFloat(out, r.params.m_Ep0);
  out += ", \"EpN\": ";
  AppendJsonFloat(out, r.params.m_EpN);
  out += ", \"N\": " + ShowIntField(r.params.m_N) + "}, \"material\": ";
  AppendJsonString(out, Cp1251ToUtf8(r.params.m_material));
  out += ", \"free\": [";
  for (size_t k = 0; k < r.free.size(); ++k) {
    if (k) out += ", ";
    AppendJsonString(out, fit::ParamName(r.free[k]));
  }
  out += "], \"uncertainty\": {";
  bool first = true;
  for (const fit::Param p : r.free) {
    if (!first) out += ", ";
    first = false;
    AppendJsonString(out, fit::ParamName(p));
    out += ": ";
    AppendJsonDouble(out, r.uncertainty[static_cast<size_t>(p)]);
  }
  if (r.backscatter) {
    if (!first) out += ", ";
    out += "\"backscatter\": ";
    AppendJsonDouble(out, r.backscatterUncertainty);
  }
  out += "}, \"uncertainty_kind\": \"linearised\", ";
  AppendIntervals(out, r);
  out += ", \"covariance\": ";
  AppendNamedMatrix(out, r, r.covariance);
  out += ", \"correlation\": ";
  AppendNamedMatrix(out, r, r.correlation);
  out += ", \"at_bound\": ";
  AppendStrings(out, r.atBound);
  out += ", \"warnings\": ";
  AppendStrings(out, r.warnings);
  out += ", \"units\": {";
  for (size_t j = 0; j < r.names.size(); ++j) {
    out += j ? ", " : "";
    AppendJsonString(out, r.names[j]);
    out += ": ";
    AppendJsonString(out, UnitOf(r.names[j]));
  }
  out += std::string(r.names.empty() ? "" : ", ") + "\"energy\": \"eV\"}, \"backscatter\": ";
  AppendJsonDouble(out, r.backscatter);
  out += ", \"rms\": ";
  AppendJsonDouble(out, r.rms);
  out += ", \"max_residual\": ";
  AppendJsonDouble(out, r.maxResidual);
  out += ", \"chi2\": ";
  AppendJsonDouble(out, r.chi2);
  out += ", \"reduced_chi2\": ";
  AppendJsonDouble(out, r.reducedChi2);
  out += std::string(", \"weighted\": ") + (r.weighted ? "true" : "false");
  out += ", \"aic\": ";
  AppendJsonDouble(out, r.aic);
  out += ", \"bic\": ";
  AppendJsonDouble(out, r.bic);
  out += ", \"parameter_count\": " + std::to_string(r.names.size());
  out += ", \"points\": " + std::to_string(r.points) + ", \"range\": [";
  AppendJsonDouble(out, r.from);
  out += ", ";
  AppendJsonDouble(out, r.to);
  out += "], ";
  AppendRequest(out, c);
  out += ", \"converged\": ";
  out += r.converged ? "true" : "false";
  out += ", \"evaluations\": " + std::to_string(r.evaluations);
  out += ", \"starts\": " + std::to_string(r.startsRun) + ", \"best_start\": " + std::to_string(r.bestStart) +
         ", \"starts_agreeing\": " + std::to_string(r.startsAgreeing);
  out += ", \"characteristics\": {\"model\": ";
  AppendJsonCharacteristics(out, r.model);
  out += ", \"data\": ";
  AppendJsonCharacteristics(out, r.data);
  out += "}, \"E1_error_percent\": ";
  AppendJsonDouble(out, r.E1ErrorPercent);
  out += ", \"residual_std_E1_to_Epmax\": ";
  AppendJsonDouble(out, r.residualStdE1ToEpmax);
  out += ", ";
  AppendResiduals(out, r);
  out += "}\n";
  return out;
}

// One fitted quantity's line: the value with its interval's digits, the
// linearised sigma beside it.
std::string ValueLine(const fit::FitResult& r, size_t j) {
  std::string name = r.names[j] == "eta" ? "backscatter" : r.names[j];
  name.resize(12, ' ');
  const std::optional<fit::Interval> in =
      j < r.interval.size() ? std::optional<fit::Interval>(r.interval[j]) : std::nullopt;
  std::string out = name + fit::IntervalText(r.values[j], in, r.sigma[j]);
  const std::string unit = UnitOf(r.names[j]);
  if (!unit.empty()) out += " " + unit;
  if (in && in->found && r.sigma[j]) out += ", linearised sd " + fit::FixedText(*r.sigma[j], fit::DecimalsFor(*r.sigma[j]));
  if (std::find(r.atBound.begin(), r.atBound.end(), r.names[j]) != r.atBound.end()) out += " (on its bound)";
  return out + "\n";
}

std::string Text(const FitContext& c, const fit::FitResult& r) {
  std::string out = "fit of " + c.data + ": " + std::to_string(r.points) + " points from " + Number(r.from) +
                    " to " + Number(r.to) + " eV\n";
  size_t j = 0;
  for (const fit::Param p : fit::kAllParams) {
    const bool free = std::find(r.free.begin(), r.free.end(), p) != r.free.end();
    if (free) {
      out += ValueLine(r, j++);
      continue;
    }
    std::string name(fit::ParamName(p));
    name.resize(12, ' ');
    out += name + FloatText(fit::GetParam(r.params, p)) + Unit(p) + " (locked)\n";
  }
  if (r.backscatter) out += ValueLine(r, j);
  out += "full values  ";
  for (size_t k = 0; k < r.names.size(); ++k) {
    out += (k ? ", " : "") + r.names[k] + " " +
           (r.names[k] == "eta" ? Number(r.values[k]) : FloatText(static_cast<float>(r.values[k])));
  }
  out += "\nrms         " + Number(r.rms) + "\n";
  out += "max residual " + Number(r.maxResidual) + "\n";
  if (r.reducedChi2) out += "chi2        " + Number(r.chi2) + ", reduced " + Number(*r.reducedChi2) + "\n";
  out += "AIC         " + fit::FixedText(r.aic, 2) + ", BIC " + fit::FixedText(r.bic, 2) + " (" +
         std::to_string(r.names.size()) + " parameters)\n";
  out += std::string("converged   ") + (r.converged ? "yes" : "no") + ", " + std::to_string(r.evaluations) +
         " model evaluations, best of " + std::to_string(r.startsRun) + " starts: start " +
         std::to_string(r.bestStart) + "\n";
  const auto row = [&out](const char* name, const std::optional<curves::Characteristics>& ch) {
    out += name;
    if (!ch) {
      out += "no points\n";
      return;
    }
    // A model's energies with the digits their resolution supports.
    const auto energy = [](double E, std::optional<double> resolution) {
      return resolution && *resolution > 0 ? fit::FixedText(E, fit::DecimalsFor(*resolution)) : Number(E);
    };
    const auto crossing = [&](const std::optional<double>& E, std::optional<double> resolution) {
      return E ? energy(*E, resolution) + " eV" : std::string("none");
    };
    out += "dmax " + Number(ch->dmax) + " at Epmax " + energy(ch->Epmax, ch->EpmaxResolution) + " eV" +
           (ch->maxAtEnd ? " (an end of the range)" : "") + ", E1 " + crossing(ch->E1, ch->E1Resolution) +
           ", E2 " + crossing(ch->E2, ch->E2Resolution) + "\n";
  };
  row("model       ", r.model);
  row("data        ", r.data);
  if (r.E1ErrorPercent) out += "E1 error    " + Number(*r.E1ErrorPercent) + " %\n";
  if (r.residualStdE1ToEpmax) out += "residual sd " + Number(*r.residualStdE1ToEpmax) + " (from E1 to Epmax)\n";
  for (const std::string& w : r.warnings) out += "warning: " + w + "\n";
  return out;
}

}  // namespace

int RunFit(const Args& args) {
  if (WantsModelFit(args)) return RunModelFit(args);
  FitCommandLine cl;
  if (const std::optional<int> status = cl.line.Parse(args)) return *status;
  const FitRequest& req = cl.req;
  if (req.data.empty()) return cl.line.Refuse("--data FILE, the measured curve, is required");
  if (const std::string conflict = cl.input->Conflict(); !conflict.empty()) return cl.line.Refuse(conflict);
  if (const std::string problem = PlotOptionsProblem(req.plot); !problem.empty()) return cl.line.Refuse(problem);
  try {
    const curves::MeasuredCurve curve = curves::ReadCurveFile(req.data, cl.input->options());
    // Before the fit, which may take long.
    if (req.output) {
      if (const int status = CheckOutputFile(*req.output)) return status;
    }
    const std::optional<fit::FitResult> result = fit::Fit(curve, req.params, req.options);
    if (!result) return kFileFailure;  // nothing cancels here
    const FitContext context{req.data, cl.input->options(), &req.options};
    const int status = WriteOutput(req.output, req.json ? Json(context, *result) : Text(context, *result));
    if (status == 0) {
      for (const std::string& w : result->warnings) std::fprintf(stderr, "zelvor-cli fit: warning: %s\n", w.c_str());
    }
    if (status != 0 || !req.plot.path) return status;
    return WriteFitsPlot(req.plot, curve, *result);
  } catch (const curves::CurveError& e) {
    return ReportCurveError(cl.line, e);
  } catch (const fit::FitError& e) {
    if (e.usage()) return cl.line.Refuse(e.what());
    // Bounds or locked values under which the model has no value anywhere.
    std::fprintf(stderr, "zelvor-cli fit: %s\n", e.what());
    return kBadUsage;
  } catch (const std::bad_alloc&) {
    std::fputs("zelvor-cli fit: Out of memory.\n", stderr);
    return kFileFailure;
  }
}

std::string FitHelp() { return FitCommandLine().line.Help() + "\n" + ModelFitHelp(); }

}  // namespace zelvor::cli
