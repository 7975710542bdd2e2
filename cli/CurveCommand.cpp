// zelvor-cli curve: the number of points, the range and the characteristic
// points of a measured yield curve.
#include <cstdio>
#include <new>
#include <optional>
#include <string>

#include "cli/CommandLine.h"
#include "cli/Commands.h"
#include "cli/CurveInput.h"
#include "cli/JsonText.h"
#include "cli/Output.h"
#include "curves/Characteristics.h"
#include "curves/MeasuredCurve.h"
#include "model/Converged.h"

namespace zelvor::cli {

namespace {

// `input` follows `line` because its initialiser registers --column and --angle on it; both are
// complete before the constructor body adds the rest. The takers keep `this`, so the object is
// used in place and not copied.
struct CurveCommandLine {
  std::string path;
  bool json = false;
  std::optional<std::string> output;
  CommandLine line{"curve", "curve FILE [--column K | --angle A] [--format text|json] [--output PATH]",
                   "Reads the measured yield curve of FILE and prints its number of points, its\n"
                   "energy range and its characteristic points: the largest yield dmax at the\n"
                   "energy Epmax (of the largest interior maximum; only when there is none, the\n"
                   "largest value, at an end of the range), and the energies E1 < Epmax < E2\n"
                   "where the yield passes 1 on its way up and down, interpolated linearly.\n"
                   "FILE: '#' comment lines; columns separated by commas, semicolons, tabs or\n"
                   "blanks; the energy in eV first, then the yields; an optional header line of\n"
                   "names, or a first line '0,A1,A2,...' of the incidence angles of the columns,\n"
                   "or a first line holding the number of points. A file whose content is wrong\n"
                   "ends the command with status 2 and a message naming the file and the line;\n"
                   "one that cannot be read at all (missing, a folder, too large, out of memory)\n"
                   "with status 1. The fit and plot commands read measured curves alike."};
  CurveInput input{line, "Curve options"};

  CurveCommandLine() {
    // A name without dashes makes CLI11 treat FILE as a positional argument. It is not marked as
    // required here; RunCurve checks for it, so that its absence is reported in the same form as
    // the command's other refusals.
    line.app().add_option("FILE", path, "the measured curve")->type_name("");
    line.AddValue("--format", "FORMAT", "text (the default) or json", [this](const std::string& v) {
      if (v == "text") json = false;
      else if (v == "json") json = true;
      else throw UsageRefused{"unknown format '" + v + "'; use text or json"};
    });
    line.AddValue("--output", "PATH", "write to PATH, replacing it whole, instead of standard output",
                  [this](const std::string& v) {
                    if (v.empty()) throw UsageRefused{"option '--output' needs a path"};
                    output = v;
                  });
  }
};

std::string Number(double v) { return ConvergedNumberText(v); }

// Without characteristic points the text ends after the first line, the one with the count and the
// range. The labels below are padded to seven characters so that the values line up, which a new
// label must keep to.
std::string Text(const std::string& path, const curves::MeasuredCurve& c,
                 const std::optional<curves::Characteristics>& ch) {
  std::string out = path + ": " + std::to_string(c.energy.size()) +
                    (c.energy.size() == 1 ? " point" : " points");
  // The range is the first and the last energy, so it is right for a curve in ascending order of
  // energy. An empty curve has neither, and front() and back() must not be called on it.
  if (!c.energy.empty()) out += ", " + Number(c.energy.front()) + " to " + Number(c.energy.back()) + " eV";
  out += "\n";
  if (!ch) return out;
  out += "dmax   " + Number(ch->dmax) + "\n";
  out += "Epmax  " + Number(ch->Epmax) + " eV";
  if (ch->maxAtEnd) out += " (no interior maximum: the largest value, at an end of the range)";
  out += "\n";
  // A missing crossing is still given its line, "none in range", so a reader of the text finds E1
  // and E2 whenever there are characteristics.
  const auto crossing = [&out](const char* name, const std::optional<double>& E) {
    out += name;
    out += E ? Number(*E) + " eV\n" : "none in range\n";
  };
  crossing("E1     ", ch->E1);
  crossing("E2     ", ch->E2);
  return out;
}

// An empty curve gives "points": 0 and "range": null rather than an empty array. The
// characteristics are passed on as an optional, so their absence is settled by the shared JSON
// helper.
std::string Json(const curves::MeasuredCurve& c, const std::optional<curves::Characteristics>& ch) {
  std::string out = "{\"points\": " + std::to_string(c.energy.size()) + ", \"range\": ";
  if (c.energy.empty()) {
    out += "null";
  } else {
    out += '[';
    AppendJsonDouble(out, c.energy.front());
    out += ", ";
    AppendJsonDouble(out, c.energy.back());
    out += ']';
  }
  out += ", \"characteristics\": ";
  AppendJsonCharacteristics(out, ch);
  out += "}\n";
  return out;
}

}  // namespace

int RunCurve(const Args& args) {
  CurveCommandLine cl;
  if (const std::optional<int> status = cl.line.Parse(args)) return *status;
  if (cl.path.empty()) return cl.line.Refuse("FILE, the measured curve, is required");
  // Either option is acceptable alone, so the clash can be seen only once Parse has gone through
  // the whole command line.
  if (const std::string conflict = cl.input.Conflict(); !conflict.empty()) return cl.line.Refuse(conflict);
  try {
    const curves::MeasuredCurve curve = curves::ReadCurveFile(cl.path, cl.input.options());
    const std::optional<curves::Characteristics> ch = curves::SampledCharacteristics(curve.energy, curve.yield);
    // The file is read and the whole text built before WriteOutput is called, so a curve that
    // cannot be read leaves an existing output file untouched.
    return WriteOutput(cl.output, cl.json ? Json(curve, ch) : Text(cl.path, curve, ch));
  } catch (const curves::CurveError& e) {
    return ReportCurveError(cl.line, e);
  } catch (const std::bad_alloc&) {
    // A fixed literal sent with fputs: the report builds no string, which could fail again when
    // memory has run out.
    std::fputs("zelvor-cli curve: Out of memory.\n", stderr);
    return kFileFailure;
  }
}

// Help comes from the constructed options without a Parse, so it needs neither a FILE nor any
// other word.
std::string CurveHelp() { return CurveCommandLine().line.Help(); }

}  // namespace zelvor::cli
