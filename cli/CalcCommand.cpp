// zelvor-cli calc: one calculation of the main form, printed as its saved
// report, its screen report, CSV, a plain table or JSON.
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
#include "io/AtomicFile.h"
#include "model/FieldText.h"
#include "model/Sweep.h"
#include "report/PointsCsv.h"
#include "report/Report.h"
#include "text/Cp1251.h"

namespace zelvor::cli {

namespace {

enum class Format { File, Screen, Csv, Table, Json };

struct CalcRequest {
  EmissionParams params;
  Format format = Format::File;
  bool csvHeader = true;
  std::optional<std::string> output;
  unsigned threads = 0;  // every core
};

// The command line of calc, filling `req`.
struct CalcCommandLine {
  CalcRequest req;
  CommandLine line{"calc", "calc [options]",
                   "Computes the coefficient of true secondary emission over the energy sweep,\n"
                   "as the main form's \"Calculate\" does, and prints it."};
  CalcOptions calc{line, req.params};
  CLI::Option* header = nullptr;

  CalcCommandLine() {
    line.AddValue("--format", "FORMAT",
                  "file (the bytes a saved report holds; the default), screen, csv, json,\n"
                  "or table: the number of points, then 'energy coefficient' per line",
                  [this](const std::string& v) {
                    if (v == "file") req.format = Format::File;
                    else if (v == "screen") req.format = Format::Screen;
                    else if (v == "csv") req.format = Format::Csv;
                    else if (v == "table") req.format = Format::Table;
                    else if (v == "json") req.format = Format::Json;
                    else throw UsageRefused{"unknown format '" + v + "'; use file, screen, csv, table or json"};
                  });
    header = line.AddValue("--header", "HEADER",
                           "with --format csv: names (the line 'energy,coefficient'; the default)\n"
                           "or none (bare numbers)",
                           [this](const std::string& v) {
                             if (v == "names") req.csvHeader = true;
                             else if (v == "none") req.csvHeader = false;
                             else throw UsageRefused{"unknown header '" + v + "'; use names or none"};
                           });
    line.AddValue("--output", "PATH", "write to PATH, replacing it whole, instead of standard output",
                  [this](const std::string& v) {
                    if (v.empty()) throw UsageRefused{"option '--output' needs a path"};
                    req.output = v;
                  });
    line.AddThreads(req.threads);
  }
};

// The shortest text that reads back as the same float; "inf", "-inf", "nan" otherwise.
void AppendShortest(std::string& out, float value) {
  if (std::isnan(value)) {
    out += "nan";  // to_chars would spell a negative NaN "-nan"
    return;
  }
  char buf[48];
  const auto r = std::to_chars(buf, buf + sizeof buf, value);
  out.append(buf, r.ptr);
}

// JSON has no non-finite numbers: those go as strings.
void AppendJsonFloat(std::string& out, float value) {
  if (std::isfinite(value)) {
    AppendShortest(out, value);
  } else {
    out += '"';
    AppendShortest(out, value);
    out += '"';
  }
}

// The plain two-column table of simulation codes: the count, then "energy coefficient" lines.
std::string PointsTable(const std::vector<ResultPoint>& points) {
  std::string out = std::to_string(points.size()) + "\n";
  out.reserve(out.size() + points.size() * 28);
  for (const ResultPoint& pt : points) {
    AppendShortest(out, pt.energy);
    out += ' ';
    AppendShortest(out, pt.coeff);
    out += '\n';
  }
  return out;
}

void AppendJsonString(std::string& out, std::string_view utf8) {
  static constexpr char kHex[] = "0123456789abcdef";
  out += '"';
  for (const char c : utf8) {
    const auto b = static_cast<unsigned char>(c);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (b < 0x20) {
          out += "\\u00";
          out += kHex[b >> 4];
          out += kHex[b & 15];
        } else {
          out += c;
        }
    }
  }
  out += '"';
}

std::string JsonText(const EmissionParams& p, const std::vector<ResultPoint>& points) {
  std::string out;
  out.reserve(300 + p.m_material.size() * 6 + points.size() * 48);
  const auto field = [&out](const char* name, float v) {
    out += '"';
    out += name;
    out += "\": ";
    AppendJsonFloat(out, v);
    out += ", ";
  };
  out += "{\"parameters\": {";
  field("Ep0", p.m_Ep0);
  field("EpN", p.m_EpN);
  out += "\"N\": " + ShowIntField(p.m_N) + ", ";
  field("Eo", p.m_Eo);
  field("Ef", p.m_Ef);
  field("W", p.m_W);
  field("phase", p.m_phase);
  out += "\"iterations\": " + ShowIntField(p.m_iterations) + ", ";
  out += "\"material\": ";
  AppendJsonString(out, Cp1251ToUtf8(p.m_material));
  out += "}, \"points\": [";
  for (size_t k = 0; k < points.size(); ++k) {
    if (k) out += ", ";
    out += "{\"energy\": ";
    AppendJsonFloat(out, points[k].energy);
    out += ", \"coefficient\": ";
    AppendJsonFloat(out, points[k].coeff);
    out += '}';
  }
  out += "]}\n";
  return out;
}

std::string Render(const CalcRequest& req, const std::vector<ResultPoint>& points) {
  switch (req.format) {
    case Format::File:
      return FileReportBytes(ComposeCalculationReport(req.params, points).file);
    case Format::Screen:
      return ComposeCalculationReport(req.params, points).screen;
    case Format::Csv: {
      std::string csv = PointsCsv(points);
      return req.csvHeader ? csv : csv.substr(csv.find('\n') + 1);
    }
    case Format::Table:
      return PointsTable(points);
    case Format::Json:
      return JsonText(req.params, points);
  }
  return {};
}

int Emit(const CalcRequest& req, const std::string& bytes) {
  if (req.output) {
    const WriteOutcome outcome = WriteFileAtomically(*req.output, bytes);
    if (!outcome.ok()) {
      std::fprintf(stderr, "zelvor-cli: %s\n", outcome.reason.c_str());
      return kFileFailure;
    }
    return kDone;
  }
  std::fwrite(bytes.data(), 1, bytes.size(), stdout);
  return FinishStandardOutput();
}

}  // namespace

int RunCalc(const Args& args) {
  CalcCommandLine cl;
  if (const std::optional<int> status = cl.line.Parse(args)) return *status;
  const CalcRequest& req = cl.req;
  if (cl.header->count() > 0 && req.format != Format::Csv)
    return cl.line.Refuse("--header goes only with --format csv");

  std::string bytes;
  try {
    SweepOptions options;
    options.threads = req.threads;
    const std::optional<SweepResult> result = RunSweep(req.params, SweepState{}, options);
    if (!result) return kFileFailure;  // nothing cancels here
    bytes = Render(req, result->points);
  } catch (const std::bad_alloc&) {
    std::fputs("Out of memory.\n", stderr);
    return kFileFailure;
  }
  return Emit(req, bytes);
}

std::string CalcHelp() { return CalcCommandLine().line.Help(); }

}  // namespace zelvor::cli
