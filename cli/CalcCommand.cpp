// zelvor-cli calc: one calculation of the main form, printed as its saved
// report, its screen report, CSV, a plain table or JSON.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <future>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "base/ThreadTeam.h"
#include "cli/CalcOptions.h"
#include "cli/CommandLine.h"
#include "cli/Commands.h"
#include "cli/CurveInput.h"
#include "cli/JsonText.h"
#include "cli/Output.h"
#include "model/Converged.h"
#include "model/Drift.h"
#include "model/Sweep.h"
#include "report/AccuracyText.h"
#include "report/PointsCsv.h"
#include "report/Report.h"

namespace zelvor::cli {

namespace {

// Turns the calc options into a request, runs the sweep once, judges its points against their
// converged values and writes them in one of five formats. RunCalc drives it: CalcCommandLine
// fills CalcRequest, RunSweep gives the points, Assess adds a Convergence, and Stream picks the
// writer for the format. The writers read the finished points and the prepared integrals without
// changing them, which lets StreamRows compose rows on several threads. Output is opened only
// after the computation has succeeded, while its path is checked before the sweep starts.
enum class Format { File, Screen, Csv, Table, Json };

struct CalcRequest {
  EmissionParams params;
  Format format = Format::File;
  bool csvHeader = true;
  bool converged = false;  // csv: the converged columns too
  std::optional<std::string> output;
  unsigned threads = 0;  // every core
};

// The command line of calc, filling `req`.
struct CalcCommandLine {
  // Members are initialised in the order written, so req and line must stay above calc, which is
  // built from both. The option callbacks capture this, so an object that was copied or moved
  // would still have its options writing into the old one.
  CalcRequest req;
  CommandLine line{"calc", "calc [options]",
                   "Computes the coefficient of true secondary emission over the energy sweep,\n"
                   "as the main form's \"Calculate\" does, and prints it. When the coefficients\n"
                   "stray from their converged values by more than 0.1 % of the curve's largest\n"
                   "value, one line on standard error says so, why, and which number of steps,\n"
                   "checked by computing the sweep with it, to use instead, or that none helps.\n"
                   "When the integrals have no converged value (a pole between W and Eo, a\n"
                   "parameter out of range), one line says why and names the parameters."};
  CalcOptions calc{line, req.params};
  // Kept so that RunCalc can tell a --header that was given from the default, which csvHeader
  // alone cannot show.
  CLI::Option* header = nullptr;

  CalcCommandLine() {
    line.AddValue("--format", "FORMAT",
                  "file (the bytes a saved report holds; the default), screen, csv, table\n"
                  "(the number of points, then 'energy coefficient' per line) or json (the\n"
                  "parameters, the characteristic points dmax, Epmax, E1, E2 of the curve,\n"
                  "the warnings, and every point with its converged value and status)",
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
    line.app().add_flag("--converged", req.converged,
                        "with --format csv: the columns converged,converged_error,converged_status\n"
                        "too: the limit the coefficient tends to as the steps grow, a bound on its\n"
                        "error, and ok or why there is none");
    line.AddValue("--output", "PATH", "write to PATH, replacing it whole, instead of standard output",
                  [this](const std::string& v) {
                    // An empty path is refused here, so a set req.output holds at least one
                    // character.
                    if (v.empty()) throw UsageRefused{"option '--output' needs a path"};
                    req.output = v;
                  });
    line.AddThreads(req.threads);
  }
};

// The converged values a run prints, and the assessment behind its warnings:
// every format judges every point by the same rule.
struct Convergence {
  // Prepared once per run, then evaluated energy by energy with ConvergedAt, also from several
  // threads at once.
  ConvergedIntegrals integrals;
  DriftAssessment drift;
  std::vector<std::string> warnings;
  // Filled by RunCalc after Assess has returned, not by Assess itself; it stays empty for the
  // other formats.
  std::optional<curves::Characteristics> characteristics;  // json only
};

// The points must come from a sweep of the same req.params, since the integrals are prepared from
// those parameters. An empty result means the assessment gave none, and RunCalc then ends with
// kFileFailure before any output is opened.
std::optional<Convergence> Assess(const CalcRequest& req, const std::vector<ResultPoint>& points) {
  ConvergedOptions options;
  options.threads = req.threads;
  Convergence c;
  c.integrals = PrepareConverged(req.params);
  std::optional<DriftAssessment> drift = AssessSweepDrift(req.params, c.integrals, points, options);
  if (!drift) return std::nullopt;
  c.drift = std::move(*drift);
  c.warnings = AccuracyWarnings(req.params, c.drift);
  return c;
}

// The rows of each format, passed on in chunks as they are made.
bool StreamReport(const CalcRequest& req, const std::vector<ResultPoint>& points, ChunkedText& chunks) {
  const bool file = req.format == Format::File;
  ReportTexts r;
  // Holds rows back until the longer of the two texts reaches kChunk, or until the last call,
  // which writes whatever is left. Both texts are cleared each time, because the rows fill both
  // though only one is printed; otherwise the other would grow with the whole sweep.
  const auto pass = [&](bool last) {
    if (!last && std::max(r.file.size(), r.screen.size()) < ChunkedText::kChunk) return true;
    // This runs only between whole rows or after the tail, so the conversion to file bytes never
    // gets a piece cut inside a row.
    chunks.text() += file ? FileReportBytes(r.file) : r.screen;
    r.file.clear();
    r.screen.clear();
    return chunks.Flush();
  };
  AppendReportHead(r, req.params);
  for (const ResultPoint& pt : points) {
    AppendReportRow(r, pt.energy, pt.coeff);
    if (!pass(false)) return false;
  }
  AppendReportTail(r);
  return pass(true);
}

// Rows 0 .. count - 1 composed by row(text, k) a few blocks at once, each
// on a thread of its own, and passed on in order. A row with its converged
// value costs several times a bare one: this keeps it off the critical path.
template <class Row>
bool StreamRows(size_t count, unsigned threads, ChunkedText& chunks, const Row& row) {
  constexpr size_t kBlock = 8192;
  if (threads == 0) threads = UsableCores();
  // One part per thread, but no more than there are blocks, and at most 32. For 20000 rows on 8
  // threads, (20000 + 8191) / 8192 gives 3 blocks and so 3 parts. With no rows the quotient is 0
  // and the clamp raises it to 1, so the plain loop below runs zero times and succeeds.
  const size_t parts = std::clamp<size_t>(std::min<size_t>(threads, (count + kBlock - 1) / kBlock), 1, 32);
  if (parts == 1) {  // straight into the output's text
    for (size_t k = 0; k < count; ++k) {
      row(chunks.text(), k);
      if (!chunks.Pass()) return false;
    }
    return true;
  }
  std::vector<std::string> texts(parts);
  constexpr size_t kRowBytes = 192;  // a JSON row with its converged value is about 140
  // Each round covers up to parts blocks. With 20000 rows and 2 parts, the first round makes rows
  // 0 to 16383; the second starts at 16384, has 3616 rows left and uses a single part.
  for (size_t begin = 0; begin < count; begin += parts * kBlock) {
    const size_t used = std::min(parts, (count - begin + kBlock - 1) / kBlock);
    // Here row runs on several threads at once, so it may write only to the text it is handed and
    // must just read everything else. Each part has a string of its own.
    RunInParts(used, [&](size_t part) {
      std::string& text = texts[part];
      text.clear();
      text.reserve(kBlock * kRowBytes);  // grown once, not by doubling on every thread at once
      const size_t from = begin + part * kBlock, to = std::min(count, from + kBlock);
      for (size_t k = from; k < to; ++k) row(text, k);
    });
    // Joined by part number, so the rows keep their order whichever part finished first.
    for (size_t part = 0; part < used; ++part) {
      chunks.text() += texts[part];
      if (!chunks.Pass()) return false;
    }
  }
  return true;
}

bool StreamCsv(const CalcRequest& req, const std::vector<ResultPoint>& points, const Convergence& c,
               ChunkedText& chunks) {
  std::string& out = chunks.text();
  if (req.csvHeader) {
    out += "energy,coefficient";
    if (req.converged) out += kConvergedCsvHeader;
    out += '\n';
  }
  // The rows go to text, not to out: with several parts text is a part's own string, and appending
  // to out would race and mix up the order.
  const bool rows = StreamRows(points.size(), req.threads, chunks, [&](std::string& text, size_t k) {
    AppendCsvValue(text, points[k].energy);
    text += ',';
    AppendCsvValue(text, points[k].coeff);
    if (req.converged) AppendConvergedCsvFields(text, ConvergedAt(c.integrals, points[k].energy));
    text += '\n';
  });
  return rows && chunks.Flush();
}

// The plain two-column table of simulation codes: the count, then "energy coefficient" lines.
bool StreamTable(const std::vector<ResultPoint>& points, ChunkedText& chunks) {
  std::string& out = chunks.text();
  out += std::to_string(points.size()) + "\n";
  for (const ResultPoint& pt : points) {
    AppendShortest(out, pt.energy);
    out += ' ';
    AppendShortest(out, pt.coeff);
    out += '\n';
    if (!chunks.Pass()) return false;
  }
  return chunks.Flush();
}

bool StreamJson(const CalcRequest& req, const std::vector<ResultPoint>& points, const Convergence& c,
                ChunkedText& chunks) {
  std::string& out = chunks.text();
  out += "{\"parameters\": ";
  AppendJsonParameters(out, req.params);
  out += ", \"characteristics\": ";
  AppendJsonCharacteristics(out, c.characteristics);
  out += ", \"warnings\": [";
  for (size_t k = 0; k < c.warnings.size(); ++k) {
    if (k) out += ", ";
    AppendJsonString(out, c.warnings[k]);
  }
  out += "], \"points\": [";
  const bool rows = StreamRows(points.size(), req.threads, chunks, [&](std::string& text, size_t k) {
    // The separator depends on the row's index in the whole sweep, not in its block, so row 8192,
    // the first of the second block, still gets its comma.
    if (k) text += ", ";
    text += "{\"energy\": ";
    AppendJsonFloat(text, points[k].energy);
    text += ", \"coefficient\": ";
    AppendJsonFloat(text, points[k].coeff);
    AppendConvergedJsonFields(text, ConvergedAt(c.integrals, points[k].energy));
    text += '}';
  });
  // After a failed write the closing brackets are left out, so the JSON stays incomplete.
  if (!rows) return false;
  out += "]}\n";
  return chunks.Flush();
}

bool Stream(const CalcRequest& req, const std::vector<ResultPoint>& points, const Convergence& c,
            Output& output) {
  ChunkedText chunks(output);
  switch (req.format) {
    case Format::File:
    case Format::Screen:
      return StreamReport(req, points, chunks);
    case Format::Csv:
      return StreamCsv(req, points, c, chunks);
    case Format::Table:
      return StreamTable(points, chunks);
    case Format::Json:
      return StreamJson(req, points, c, chunks);
  }
  // Every enumerator returns above; this serves only a value outside the enumeration.
  return false;
}
}  // namespace

int RunCalc(const Args& args) {
  CalcCommandLine cl;
  if (const std::optional<int> status = cl.line.Parse(args)) return *status;
  const CalcRequest& req = cl.req;
  // Counts the option rather than comparing its value, so even the default spelled out, --header
  // names, is refused with another format.
  if (cl.header->count() > 0 && req.format != Format::Csv)
    return cl.line.Refuse("--header goes only with --format csv");
  if (req.converged && req.format != Format::Csv)
    return cl.line.Refuse("--converged goes only with --format csv (json always has the converged values)");

  // Before the sweep, which may take long.
  if (req.output) {
    // A nonzero status ends the run here, before any time is spent on the sweep.
    if (const int status = CheckOutputFile(*req.output)) return status;
  }
  try {
    SweepOptions options;
    options.threads = req.threads;
    const std::optional<SweepResult> result = RunSweep(req.params, SweepState{}, options);
    if (!result) return kFileFailure;  // nothing cancels here
    // The characteristic points are found while the points are judged.
    std::future<std::optional<curves::Characteristics>> characteristics;
    // The task may start on a thread of its own or wait until get() is called. It reads req and
    // result by reference; the future is declared after result and so destroyed first, and its
    // destructor waits for a running task. The early return below therefore cannot free the points
    // under it.
    if (req.format == Format::Json)
      characteristics = std::async(std::launch::async | std::launch::deferred,
                                   [&] { return SweepCharacteristics(req.params, result->points, req.threads); });
    std::optional<Convergence> convergence = Assess(req, result->points);
    if (!convergence) return kFileFailure;
    // The future is valid only for JSON. An exception from the task is thrown again by get(), so a
    // std::bad_alloc there reaches the handler below.
    if (characteristics.valid()) convergence->characteristics = characteristics.get();
    // The computation asked for did run: the warnings leave the exit status 0.
    for (const std::string& line : convergence->warnings) Say(line);

    Output output;
    if (const int status = output.Open(req.output)) return status;
    // A failed write stops the rows; Finish says why.
    Stream(req, result->points, *convergence, output);
    return output.Finish();
  } catch (const std::bad_alloc&) {
    Say("Out of memory.");
    return kFileFailure;
  }
}

// Builds the same command line that RunCalc parses, so the help lists exactly the options
// accepted.
std::string CalcHelp() { return CalcCommandLine().line.Help(); }

}  // namespace zelvor::cli
