/*
 * Runs fit or compare over a list of data files and folders and gives one result for them all as
 * text, JSON or CSV. ListDataFiles turns the arguments into a flat list of files, and RunFitMany
 * and RunCompareMany each supply RunMany with three callbacks: one to fit, one to render, one to
 * say warnings. RunMany keeps the order: refuse bad options, list the files, check the output
 * path, fit, name the failures, write, then warn. Entry k belongs to file k throughout, and a file
 * that failed keeps its place in the result instead of stopping the others.
 */
#include "cli/ManyCurves.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <functional>
#include <system_error>

#include "cli/ModelOutput.h"
#include "cli/Output.h"
#include "text/NumberText.h"

namespace zelvor::cli {
namespace {

using text::Fixed;
using text::Shortest;
using text::Significant;

// stat follows symbolic links, so a link to a folder counts as one. A path that cannot be reached
// gives false, and ListDataFiles then passes it on as a data file.
bool IsFolder(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Decides which entries of a folder are taken: "run.CSV" is, "a.csv.bak" and the hidden ".csv" are
// not. A file named directly on the command line does not go through this test.
bool IsYieldFileName(const std::string& name) {
  if (name.empty() || name[0] == '.') return false;
  const size_t dot = name.rfind('.');
  if (dot == std::string::npos) return false;
  std::string ext = name.substr(dot + 1);
  // Only the ASCII letters are lowered, by arithmetic, so the locale has no say in which files
  // match.
  for (char& c : ext) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  return ext == "csv" || ext == "txt" || ext == "dat";
}

// Width in characters: a multi-byte one (the minus sign, a name's letters) counts once.
size_t Width(const std::string& s) {
  size_t chars = 0;
  // UTF-8 continuation bytes have the form 10xxxxxx and are skipped, so the three bytes of the
  // minus sign U+2212 add one.
  for (unsigned char c : s) chars += (c & 0xC0) != 0x80;
  return chars;
}

// Pads by characters, not bytes; setw or a plain size() would leave rows with multi-byte letters
// short. Text already as wide or wider is returned whole, never cut.
std::string Padded(std::string s, size_t width) {
  if (const size_t w = Width(s); w < width) s.append(width - w, ' ');
  return s;
}

// Rows of cells as columns as wide as their widest cell, blanks between.
std::string Columns(const std::vector<std::vector<std::string>>& rows) {
  std::vector<size_t> widths;
  for (const auto& row : rows) {
    // A failed file's row is its name and one message: it sets no width past the name.
    const size_t counted = row.size() == 2 && rows.front().size() > 2 ? 1 : row.size();
    // The first row is the heading and decides what a two-cell row means, so callers must push it
    // before any failure row.
    if (widths.size() < counted) widths.resize(counted, 0);
    for (size_t k = 0; k < counted; ++k) widths[k] = std::max(widths[k], Width(row[k]));
  }
  std::string out;
  for (const auto& row : rows) {
    std::string line;
    for (size_t k = 0; k < row.size(); ++k) line += (k < widths.size() ? Padded(row[k], widths[k]) : row[k]) + "  ";
    // Removes the blanks after the last cell. For a line of blanks only, find_last_not_of gives
    // npos, npos + 1 wraps to 0 and the line becomes empty.
    line.erase(line.find_last_not_of(' ') + 1);
    out += line + "\n";
  }
  return out;
}

// A line number of 0 or less means the failure has no place in the file, and the prefix is left
// out.
std::string FailureText(const fit::BatchFailure& f) {
  return (f.line > 0 ? "line " + std::to_string(f.line) + ": " : std::string()) + f.detail;
}

// These words are the error_kind values of the JSON output, so scripts may depend on them. The
// switch has no default, which lets a compiler warn when a new Kind is not handled; the last
// return covers a value outside the enumerators.
const char* FailureKind(fit::BatchFailure::Kind k) {
  switch (k) {
    case fit::BatchFailure::Kind::Format: return "format";
    case fit::BatchFailure::Kind::Read: return "read";
    case fit::BatchFailure::Kind::Request: return "request";
    case fit::BatchFailure::Kind::Model: return "model";
    case fit::BatchFailure::Kind::Memory: return "memory";
  }
  return "format";
}

// Each entry's failure, or "not fitted" for one that never ended.
template <class Result>
fit::BatchFailure FailureOf(const fit::BatchEntry<Result>& e) {
  if (e.failure) return *e.failure;
  return {fit::BatchFailure::Kind::Model, "not fitted", 0};
}

// Records how the curve was read as well as its file; an angle that was not given is written as
// null, so the key is present either way.
nlohmann::ordered_json SourceJson(const FitSource& s) {
  return {{"file", s.file}, {"column", s.read.column},
          {"angle", s.read.angle ? nlohmann::ordered_json(*s.read.angle) : nlohmann::ordered_json(nullptr)}};
}

// Stands in the list where the fit would have been, so the array keeps one element for each file.
// withData adds the "data" key that compare's elements begin with; fit's failures go without it.
nlohmann::ordered_json ErrorJson(const FitSource& s, const fit::BatchFailure& f, bool withData) {
  nlohmann::ordered_json j;
  if (withData) j["data"] = s.file;
  j["source"] = SourceJson(s);
  j["error"] = f.detail;
  j["error_kind"] = FailureKind(f.kind);
  j["line"] = f.line > 0 ? nlohmann::ordered_json(f.line) : nlohmann::ordered_json(nullptr);
  return j;
}

// What compare writes for one file, as the single-file command writes it.
nlohmann::ordered_json CompareJson(const FitSource& s, const std::vector<fit::ModelFitResult>& fits) {
  nlohmann::ordered_json j;
  j["data"] = s.file;
  j["source"] = SourceJson(s);
  j["models"] = nlohmann::ordered_json::array();
  for (const fit::ModelFitResult& f : fits) j["models"].push_back(FitJson(f));
  return j;
}

// --- the CSV table ---------------------------------------------------------

struct CsvRow {
  std::string file;
  // Points into the batch entries, which must outlive the row. Null marks a file without a fit,
  // and then failure, if set, gives the reason.
  const fit::ModelFitResult* fit = nullptr;
  std::optional<fit::BatchFailure> failure;
};

// Names the parameters to print with float precision: these four, and only for a curve that is not
// a reference one.
bool TheoryFloat(const fit::ModelFitResult& r, const std::string& name) {
  return !r.curve.reference && (name == "W" || name == "Ef" || name == "phase" || name == "Eo");
}

// Numbers as the JSON writes them: the shortest text that reads back, the
// theory's float energies as floats; blank for none.
std::string CsvNumber(std::optional<double> v) { return v && std::isfinite(*v) ? Shortest(*v) : std::string(); }

// A float widened to double shows digits it never had: 0.1f would print as 0.10000000149011612.
// Narrowed back first, it prints as 0.1. A non-finite value leaves the cell blank.
std::string CsvParameter(const fit::ModelFitResult& r, const std::string& name, double v) {
  if (!std::isfinite(v)) return {};
  if (TheoryFloat(r, name)) return Shortest(static_cast<float>(v));
  return Shortest(v);
}

std::string CsvTable(const std::vector<CsvRow>& rows) {
  // The parameter columns in the order the models (by name) list them, so
  // that the same request gives the same columns whatever the data.
  std::vector<const fit::ModelFitResult*> byLabel;
  for (const CsvRow& row : rows)
    if (row.fit != nullptr) byLabel.push_back(row.fit);
  // Rows arrive in the order of each file's results, which depends on the data; sorting by label
  // removes that. Models listing (a, b) and (b, c) give the columns a, b, c, each name once.
  std::stable_sort(byLabel.begin(), byLabel.end(),
                   [](const fit::ModelFitResult* a, const fit::ModelFitResult* b) { return a->label < b->label; });
  std::vector<std::string> names;
  for (const fit::ModelFitResult* r : byLabel)
    for (const auto& [name, value] : r->parameters)
      if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(name);

  // Interval columns for the parameters some row fits.
  std::vector<bool> fitted(names.size(), false);
  // One row that fits a parameter is enough to give it _lo and _hi columns; a parameter held in
  // all rows takes a single column.
  for (const fit::ModelFitResult* r : byLabel)
    for (size_t n = 0; n < names.size(); ++n)
      fitted[n] = fitted[n] || std::find(r->free.begin(), r->free.end(), names[n]) != r->free.end();
  std::vector<std::string> header = {"file", "model"};
  std::vector<size_t> column(names.size());
  for (size_t n = 0; n < names.size(); ++n) {
    // Remembers where each parameter starts, since the step to the next one is 1 or 3 columns. A
    // fitted first parameter sits at 2 with its bounds at 3 and 4, and the next starts at 5.
    column[n] = header.size();
    header.push_back(names[n]);
    if (!fitted[n]) continue;
    header.push_back(names[n] + "_lo");
    header.push_back(names[n] + "_hi");
  }
  for (const char* c : {"rms", "aic", "Epmax", "dmax", "E1", "E2", "warnings", "error"}) header.emplace_back(c);

  const auto line = [](const std::vector<std::string>& cells) {
    std::string out;
    for (size_t k = 0; k < cells.size(); ++k) out += (k ? "," : "") + CsvField(cells[k]);
    return out + "\n";
  };
  std::string out = line(header);
  for (const CsvRow& row : rows) {
    // Sized to the header and filled by index, so a cell that is never set stays blank and all
    // rows have the same number of fields.
    std::vector<std::string> cells(header.size());
    cells[0] = row.file;
    // A failed file keeps its name in the first cell and its reason in the last, the error column;
    // everything between is blank.
    if (row.fit == nullptr) {
      cells.back() = row.failure ? FailureText(*row.failure) : "not fitted";
      out += line(cells);
      continue;
    }
    const fit::ModelFitResult& r = *row.fit;
    const fit::EngineResult& e = r.engine;
    cells[1] = r.label;
    for (size_t n = 0; n < names.size(); ++n) {
      const auto p = std::find_if(r.parameters.begin(), r.parameters.end(),
                                  [&](const auto& nv) { return nv.first == names[n]; });
      // This model has no such parameter, so the value and any interval cells stay blank.
      if (p == r.parameters.end()) continue;
      cells[column[n]] = CsvParameter(r, p->first, p->second);
      const auto f = std::find(r.free.begin(), r.free.end(), p->first);
      // e.interval runs parallel to r.free, so the position in one is the index in the other. For
      // a held parameter k equals free.size(), which the test against end() keeps from being used.
      const size_t k = static_cast<size_t>(f - r.free.begin());
      if (f != r.free.end() && k < e.interval.size() && e.interval[k].found) {
        cells[column[n] + 1] = Shortest(e.interval[k].lo);
        cells[column[n] + 2] = Shortest(e.interval[k].hi);
      }
    }
    // The 8 is the number of fixed headings from rms to error and must change with that list. With
    // one fitted parameter the header has 2 + 3 + 8 = 13 cells, so rms lands at 5 and error, left
    // blank here, at 12.
    size_t at = header.size() - 8;
    cells[at++] = CsvNumber(e.rms);
    cells[at++] = CsvNumber(e.aic);
    const auto& c = r.characteristics;
    cells[at++] = CsvNumber(c ? std::optional<double>(c->Epmax) : std::nullopt);
    cells[at++] = CsvNumber(c ? std::optional<double>(c->dmax) : std::nullopt);
    cells[at++] = CsvNumber(c ? c->E1 : std::nullopt);
    cells[at++] = CsvNumber(c ? c->E2 : std::nullopt);
    std::string warnings;
    // All warnings share one cell, parted by semicolons, so they do not add rows or columns.
    for (const std::string& w : fit::English(r.warnings)) warnings += (warnings.empty() ? "" : "; ") + w;
    cells[at++] = warnings;
    out += line(cells);
  }
  return out;
}

// --- the text summaries ----------------------------------------------------

std::string Energy(const std::optional<double>& E) { return E ? Fixed(*E, 1) : "none"; }

// Builds one table with a column for each parameter that some file fitted, in the order first met.
// The rows carry only the number of warnings; their texts are collected and follow the table.
std::string FitSummary(const std::vector<std::string>& files,
                       const std::vector<fit::BatchEntry<fit::ModelFitResult>>& entries) {
  std::vector<std::string> names;
  for (const auto& e : entries)
    if (e.result)
      for (const std::string& n : e.result->free)
        if (std::find(names.begin(), names.end(), n) == names.end()) names.push_back(n);
  std::vector<std::vector<std::string>> rows;
  std::vector<std::string> header = {"file", "model", "points"};
  header.insert(header.end(), names.begin(), names.end());
  for (const char* c : {"rms", "AIC", "Epmax", "dmax", "E1", "E2", "warnings"}) header.emplace_back(c);
  rows.push_back(header);
  std::string warnings;
  for (size_t k = 0; k < entries.size(); ++k) {
    const std::string shown = ShownName(files[k]);
    if (!entries[k].result) {
      // Two cells exactly: Columns recognises a failure by that and does not let its long message
      // widen the model column.
      rows.push_back({shown, "failed: " + FailureText(FailureOf(entries[k]))});
      continue;
    }
    const fit::ModelFitResult& r = *entries[k].result;
    const fit::EngineResult& e = r.engine;
    std::vector<std::string> row = {shown, r.label, std::to_string(e.points)};
    for (const std::string& n : names) {
      const auto f = std::find(r.free.begin(), r.free.end(), n);
      const size_t i = static_cast<size_t>(f - r.free.begin());
      const auto p = std::find_if(r.parameters.begin(), r.parameters.end(), [&](const auto& nv) { return nv.first == n; });
      // A parameter this fit did not free shows "-" even if it has a held value. A fitted one
      // without a found interval still shows its value, with a note, so the two cases stay apart.
      if (f == r.free.end() || p == r.parameters.end()) row.push_back("-");
      else if (i < e.interval.size() && e.interval[i].found) row.push_back(WithInterval(p->second, e.interval[i]));
      else row.push_back(Significant(p->second, 4) + " (no interval)");
    }
    const auto& c = r.characteristics;
    row.push_back(Significant(e.rms, 4));
    row.push_back(Fixed(e.aic, 1));
    row.push_back(c ? Fixed(c->Epmax, 1) : "none");
    row.push_back(c ? Fixed(c->dmax, 3) : "none");
    row.push_back(Energy(c ? c->E1 : std::nullopt));
    row.push_back(Energy(c ? c->E2 : std::nullopt));
    row.push_back(std::to_string(r.warnings.size()));
    rows.push_back(row);
    for (const std::string& w : fit::English(r.warnings)) warnings += "  " + shown + ": warning: " + w + "\n";
  }
  std::string out = "fit of " + std::to_string(files.size()) + " files\n\n" + Columns(rows);
  if (!warnings.empty()) out += "\n" + warnings;
  return out;
}

// Cuts the text of each file's SummaryTable into lines and puts the file's name before each, so
// the lines of all files stand under one heading.
std::string CompareSummary(const std::vector<std::string>& files,
                           const std::vector<fit::BatchEntry<std::vector<fit::ModelFitResult>>>& entries) {
  // compare's own table for each file, behind the file's name.
  std::vector<std::vector<std::string>> rows;
  std::string head, warnings;
  for (size_t k = 0; k < entries.size(); ++k) {
    const std::string shown = ShownName(files[k]);
    if (!entries[k].result) {
      rows.push_back({shown, "failed: " + FailureText(FailureOf(entries[k]))});
      continue;
    }
    const std::string table = SummaryTable(*entries[k].result);
    size_t at = table.find('\n');
    if (head.empty()) head = table.substr(0, at);
    // Steps from one newline to the next. For "H\na\nb\n" at is 1, then 3, then 5, giving the rows
    // "a" and "b"; the newline that ends the text starts no empty row.
    while (at != std::string::npos && at + 1 < table.size()) {
      const size_t end = table.find('\n', at + 1);
      rows.push_back({shown, table.substr(at + 1, end - at - 1)});
      at = end;
    }
    for (const fit::ModelFitResult& f : *entries[k].result)
      for (const std::string& w : fit::English(f.warnings)) warnings += "  " + shown + ": " + f.label + ": warning: " + w + "\n";
  }
  // The heading goes in last because it is known only after some file has a result. If all of them
  // failed, the second column is called "result".
  rows.insert(rows.begin(), {"file", head.empty() ? std::string("result") : head});
  // Every row is two cells; the first sets the column.
  size_t width = 0;
  // Only the names are measured and padded. The second cell is a finished table line with its own
  // spacing and must be printed unchanged.
  for (const auto& row : rows) width = std::max(width, Width(row[0]));
  std::string out = "comparison of models on " + std::to_string(files.size()) + " files, each sorted by AIC\n\n";
  for (const auto& row : rows) out += Padded(row[0], width) + "  " + row[1] + "\n";
  if (!warnings.empty()) out += "\n" + warnings;
  return out;
}

// The part both commands share: the files listed, the output checked, the
// fits run, the failures named, the output written.
template <class Result>
int RunMany(const CommandLine& line, const std::vector<std::string>& data, const CurveInput& input,
            const std::optional<std::string>& output,
            const std::function<std::vector<fit::BatchEntry<Result>>(const std::vector<std::string>&)>& fitAll,
            const std::function<std::string(const std::vector<std::string>&,
                                            const std::vector<fit::BatchEntry<Result>>&)>& render,
            const std::function<void(const std::string&, const Result&)>& sayWarnings) {
  // Option conflicts are refused before any folder is read or any fit started.
  if (const std::string conflict = input.Conflict(); !conflict.empty()) return line.Refuse(conflict);
  const DataFiles listed = ListDataFiles(data);
  if (!listed.problem.empty()) {
    // usage separates a request that cannot be taken, which is refused, from a folder that cannot
    // be read, which is a file failure.
    if (listed.usage) return line.Refuse(listed.problem);
    line.Say(listed.problem);
    return kFileFailure;
  }
  // With nothing at all to fit the command is refused; if other arguments did give files, an empty
  // folder is only mentioned and the run goes on.
  if (listed.files.empty()) {
    std::string folders;
    for (const std::string& f : listed.emptyFolders) folders += (folders.empty() ? "" : ", ") + ShownName(f);
    return line.Refuse("no yield files (*.csv, *.txt, *.dat) in " + folders);
  }
  for (const std::string& folder : listed.emptyFolders) {
    line.Say(ShownName(folder) + ": no yield files (*.csv, *.txt, *.dat) in this folder");
  }
  // A long run must not end in an output that cannot be written.
  if (output) {
    if (const int status = CheckOutputFile(*output)) return status;
  }
  std::vector<fit::BatchEntry<Result>> entries;
  try {
    // fitAll must return its entries in the order of listed.files, because from here on names and
    // results are matched by index alone.
    entries = fitAll(listed.files);
  } catch (const std::bad_alloc&) {
    line.Say("Out of memory.");
    return kFileFailure;
  }
  bool failed = false;
  for (size_t k = 0; k < entries.size(); ++k) {
    if (entries[k].result) continue;
    failed = true;
    const fit::BatchFailure f = FailureOf(entries[k]);
    // Gives "name:12: reason" when the line is known and "name: reason" when it is not.
    line.Say(ShownName(listed.files[k]) + (f.line > 0 ? ":" + std::to_string(f.line) : std::string()) + ": " +
             f.detail);
  }
  // The output is written even when some files failed, since it holds the good fits beside the
  // failures.
  const int status = WriteOutput(output, render(listed.files, entries));
  // Warnings wait until the output is written; if writing fails, its status is returned and they
  // are not said.
  if (status == kDone) {
    for (size_t k = 0; k < entries.size(); ++k)
      if (entries[k].result) sayWarnings(listed.files[k], *entries[k].result);
  }
  if (status != kDone) return status;
  // One failed file is enough for a failure status, so a script can tell a partial result from a
  // complete one.
  return failed ? kFileFailure : kDone;
}

// Holds references, not copies: both files and input must live until the fits have ended. File k
// is opened only when the source is called with k, so a bad file shows up as that entry's failure.
fit::CurveSource Reader(const std::vector<std::string>& files, const CurveInput& input) {
  return [&files, &input](size_t k) { return curves::ReadCurveFile(files[k], input.options()); };
}

}  // namespace

// The callbacks keep references to json, csv and output, which must therefore outlive the parsing
// of the command line.
void AddTableFormatOutput(CommandLine& line, bool& json, bool& csv, std::optional<std::string>& output) {
  line.AddValue("--format", "FORMAT",
                "text (the default), json, or csv (a table of the files: one row per file and model)",
                [&json, &csv](const std::string& v) {
                  if (v != "text" && v != "json" && v != "csv") {
                    throw UsageRefused{"unknown format '" + v + "'; use text, json or csv"};
                  }
                  // Both flags are set on each call, so at most one is true and "text" clears
                  // both.
                  json = v == "json";
                  csv = v == "csv";
                });
  line.AddValue("--output", "PATH", "write to PATH, replacing it whole, instead of standard output",
                [&output](const std::string& v) {
                  if (v.empty()) throw UsageRefused{"option '--output' needs a path"};
                  output = v;
                });
}

// Chooses between this code and the single-file command. CSV is a table of files, so it comes here
// even for one file; a lone folder does too, even if it holds just one curve.
bool ManyCurves(const std::vector<std::string>& data, bool csv) {
  return csv || data.size() > 1 || (data.size() == 1 && IsFolder(data.front()));
}

// Expands the arguments in the order given, each folder's files sorted in its place. On a problem
// the list is incomplete, so the caller must look at problem before it uses files.
DataFiles ListDataFiles(const std::vector<std::string>& data) {
  DataFiles out;
  const auto tooMany = [&out] {
    out.problem = "more than " + std::to_string(kMaxDataFiles) + " measured curves; fit them in parts";
    out.usage = true;
    return out;
  };
  for (const std::string& given : data) {
    if (!IsFolder(given)) {
      // Tested before each push, so exactly kMaxDataFiles files are accepted and one more is
      // refused. Files named directly and files from folders count together.
      if (out.files.size() == kMaxDataFiles) return tooMany();
      out.files.push_back(given);
      continue;
    }
    std::vector<std::string> names;
    std::error_code ec;
    std::filesystem::directory_iterator it(given, ec), end;
    size_t seen = 0;
    // Uses the error_code forms so that a folder that fails to open or breaks off midway sets ec
    // instead of throwing; the test after the loop catches both cases.
    for (; !ec && it != end; it.increment(ec)) {
      // Counts every entry, not only yield files, which bounds the work in a huge folder of other
      // things.
      if (++seen > kMaxFolderEntries) {
        out.problem = ShownName(given) + ": more than " + std::to_string(kMaxFolderEntries) + " entries in the folder";
        out.usage = true;
        return out;
      }
      const std::string name = it->path().filename().string();
      std::error_code typeError;
      // Subfolders are not entered, even one named "old.csv". An entry whose type cannot be read
      // is passed over and does not fail the folder.
      if (IsYieldFileName(name) && it->is_regular_file(typeError)) names.push_back(name);
    }
    if (ec) {
      out.problem = ShownName(given) + ": cannot read the folder: " + ec.message();
      return out;
    }
    // Byte order, never the locale's collation: the same folder, the same order.
    std::sort(names.begin(), names.end());
    if (names.empty()) out.emptyFolders.push_back(given);
    // "runs" and "runs/" both give "runs/a.csv". given cannot be empty here, as IsFolder is false
    // for an empty path, so back() is allowed.
    const std::string prefix = given.back() == '/' ? given : given + "/";
    for (const std::string& name : names) {
      if (out.files.size() == kMaxDataFiles) return tooMany();
      out.files.push_back(prefix + name);
    }
  }
  return out;
}

// Quotes a field only when it holds a comma, a quote or a line break, and doubles the quotes
// inside: a,"b" becomes "a,""b""". A line break within quotes stays part of the field.
std::string CsvField(std::string_view text) {
  if (text.find_first_of(",\"\r\n") == std::string_view::npos) return std::string(text);
  std::string out = "\"";
  for (char c : text) {
    if (c == '"') out += '"';
    out += c;
  }
  return out + "\"";
}

// Gives RunMany one fit for each file. The three callbacks capture the arguments by reference,
// which holds because RunMany calls them before it returns.
int RunFitMany(const CommandLine& line, const std::vector<std::string>& data, const CurveInput& input,
               const fit::ModelFitRequest& request, TableFormat format, const std::optional<std::string>& output) {
  using Entries = std::vector<fit::BatchEntry<fit::ModelFitResult>>;
  const auto fitAll = [&](const std::vector<std::string>& files) {
    return fit::FitEach(files.size(), Reader(files, input), request);
  };
  const auto render = [&](const std::vector<std::string>& files, const Entries& entries) {
    if (format == TableFormat::Text) return FitSummary(files, entries);
    if (format == TableFormat::Json) {
      nlohmann::ordered_json list = nlohmann::ordered_json::array();
      for (size_t k = 0; k < entries.size(); ++k) {
        const FitSource source{files[k], input.options()};
        list.push_back(entries[k].result ? FitJson(*entries[k].result, &source)
                                         : ErrorJson(source, FailureOf(entries[k]), false));
      }
      return JsonText(list);
    }
    std::vector<CsvRow> rows;
    for (size_t k = 0; k < entries.size(); ++k) {
      // The address is that of the result inside entries, not a copy; entries outlives the rows,
      // which are used up in this call.
      rows.push_back({files[k], entries[k].result ? &*entries[k].result : nullptr, entries[k].failure});
    }
    return CsvTable(rows);
  };
  // The text summary lists the warnings itself, so on a terminal they would appear twice. With
  // JSON, CSV, an output file or a redirected stream they are said as well.
  const bool shown = format == TableFormat::Text && !output && isatty(STDOUT_FILENO) != 0;
  const auto say = [&](const std::string& file, const fit::ModelFitResult& r) {
    if (shown) return;
    for (const std::string& w : fit::English(r.warnings)) line.Say(ShownName(file) + ": warning: " + w);
  };
  return RunMany<fit::ModelFitResult>(line, data, input, output, fitAll, render, say);
}

// Works as RunFitMany does, but an entry holds a list of fits, one for each model compared, so a
// file can take several CSV rows.
int RunCompareMany(const CommandLine& line, const std::vector<std::string>& data, const CurveInput& input,
                   const fit::CompareRequest& request, TableFormat format, const std::optional<std::string>& output) {
  using Fits = std::vector<fit::ModelFitResult>;
  using Entries = std::vector<fit::BatchEntry<Fits>>;
  const auto fitAll = [&](const std::vector<std::string>& files) {
    return fit::CompareEach(files.size(), Reader(files, input), request);
  };
  const auto render = [&](const std::vector<std::string>& files, const Entries& entries) {
    if (format == TableFormat::Text) return CompareSummary(files, entries);
    if (format == TableFormat::Json) {
      nlohmann::ordered_json list = nlohmann::ordered_json::array();
      for (size_t k = 0; k < entries.size(); ++k) {
        const FitSource source{files[k], input.options()};
        list.push_back(entries[k].result ? CompareJson(source, *entries[k].result)
                                         : ErrorJson(source, FailureOf(entries[k]), true));
      }
      return JsonText(list);
    }
    std::vector<CsvRow> rows;
    for (size_t k = 0; k < entries.size(); ++k) {
      if (!entries[k].result) {
        rows.push_back({files[k], nullptr, entries[k].failure});
        continue;
      }
      // f refers to the element inside entries, so its address stays valid after the loop. A
      // failed file was given its single row above.
      for (const fit::ModelFitResult& f : *entries[k].result) rows.push_back({files[k], &f, std::nullopt});
    }
    return CsvTable(rows);
  };
  const bool shown = format == TableFormat::Text && !output && isatty(STDOUT_FILENO) != 0;
  const auto say = [&](const std::string& file, const Fits& fits) {
    if (shown) return;
    for (const fit::ModelFitResult& f : fits)
      for (const std::string& w : fit::English(f.warnings)) line.Say(ShownName(file) + ": " + f.label + ": warning: " + w);
  };
  return RunMany<Fits>(line, data, input, output, fitAll, render, say);
}

}  // namespace zelvor::cli
