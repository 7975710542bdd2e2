/*
 * Registers the options that fitting commands have in common and runs their work on a measured
 * curve with one set of exit codes. The callbacks write straight into the caller's variables while
 * the command line is parsed, so those variables must outlive the parser, and a value that cannot
 * be used throws UsageRefused. RunOnCurve comes after parsing: it checks the request, reads the
 * curve, hands it to the work and turns exceptions into a message and a status.
 */
#include "cli/ModelOptions.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <new>

#include "fit/ModelFit.h"
#include "text/FieldText.h"

namespace zelvor::cli {

// The whole text has to be one number: `1e3` gives 1000, while `12eV` and `+12` are refused, since
// from_chars stops at the letters and takes no plus sign. It does read `inf` and `nan`, so
// finiteness is tested apart; `1e999` fails as out of range.
std::optional<double> ReadDecimal(const std::string& text) {
  double v = 0;
  const char* end = text.data() + text.size();
  const auto r = std::from_chars(text.data(), end, v);
  if (text.empty() || r.ec != std::errc() || r.ptr != end || !std::isfinite(v)) return std::nullopt;
  return v;
}

void AddRangeOptions(CommandLine& line, std::optional<double>& from, std::optional<double>& to) {
  const auto energy = [](std::optional<double>& target, const char* name) {
    return [&target, name](const std::string& v) {
      const std::optional<double> e = ReadDecimal(v);
      if (!e) throw UsageRefused{std::string(name) + ": expected an energy in eV, not '" + v + "'"};
      target = *e;
    };
  };
  line.AddValue("--from", "E", "use the points from E eV on (the first point above 0 eV)", energy(from, "--from"))
      ->group("Data options");
  line.AddValue("--to", "E", "use the points up to E eV (the last point)", energy(to, "--to"))->group("Data options");
}

void AddSolidOption(CommandLine& line, const models::Solid*& solid) {
  line.AddValue("--solid", "NAME",
                "the theory with the solid's Fermi energy and W = Ef + work function, both held\n(" +
                    models::SolidSymbols() + ", or their English names)",
                [&solid](const std::string& v) {
                  // The pointer stays null when the option is absent; a name that is not found
                  // leaves it null too and stops the parse.
                  solid = models::FindSolid(v);
                  if (solid == nullptr) {
                    throw UsageRefused{"unknown solid '" + v + "'; use one of " + models::SolidSymbols()};
                  }
                });
}

void AddEngineOptions(CommandLine& line, fit::EngineOptions& engine) {
  // Worded as fit's own --starts.
  line.AddIntField("--starts", engine.starts, 1, fit::kMaxStarts,
                   "starts of each fit: the given values, then Sobol points within the bounds (" +
                       std::to_string(fit::EngineOptions{}.starts) + "; at most " + std::to_string(fit::kMaxStarts) + ")");
  line.AddThreads(engine.threads)->description("threads for the starts (every core); the result is the same");
}

void AddFormatOutput(CommandLine& line, bool& json, std::optional<std::string>& output) {
  line.AddValue("--format", "FORMAT", "text (the default) or json", [&json](const std::string& v) {
    if (v == "text") json = false;
    else if (v == "json") json = true;
    else throw UsageRefused{"unknown format '" + v + "'; use text or json"};
  });
  line.AddValue("--output", "PATH", "write to PATH, replacing it whole, instead of standard output",
                [&output](const std::string& v) {
                  if (v.empty()) throw UsageRefused{"option '--output' needs a path"};
                  output = v;
                });
}

int RunOnCurve(const CommandLine& line, const std::string& data, const CurveInput& input,
               const std::function<int(const curves::MeasuredCurve&)>& work) {
  if (data.empty()) return line.Refuse("--data FILE, the measured curve, is required");
  if (const std::string conflict = input.Conflict(); !conflict.empty()) return line.Refuse(conflict);
  try {
    // The work runs inside the try as well, so errors from the fit end the same way as errors from
    // the reading. Handlers are tried in order: runtime_error stands last because, placed higher,
    // it would also take any of the specific errors that derive from it.
    return work(curves::ReadCurveFile(data, input.options()));
  } catch (const curves::CurveError& e) {
    return ReportCurveError(line, e);
  } catch (const fit::ModelFitError& e) {
    return line.Refuse(e.what());
  } catch (const std::bad_alloc&) {
    std::fprintf(stderr, "zelvor-cli %s: Out of memory.\n", line.command().c_str());
    return kFileFailure;
  } catch (const std::runtime_error& e) {
    // Bounds or held values under which the model has no value anywhere.
    line.Say(e.what());
    return kBadUsage;
  }
}

}  // namespace zelvor::cli
