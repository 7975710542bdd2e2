#pragma once
// `fit` and `compare` over many measured curves: --data given more than
// once, or a folder of yield files, or --format csv. Every file is fitted
// (many at once, sharing the cores), and the outputs are one table of all of
// them: a text summary, a CSV table (one row per file and model) or a JSON
// list of the results each file alone gives. A file that cannot be read or
// fitted is named on standard error and as an error entry in the output;
// the others still go on, and the exit status is then 1.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/CommandLine.h"
#include "cli/CurveInput.h"
#include "fit/Batch.h"
#include "fit/Compare.h"
#include "fit/ModelFit.h"

namespace zelvor::cli {

// The most files one command takes, folders' files included, and the most
// entries a folder is looked through for them.
inline constexpr size_t kMaxDataFiles = 4096;
inline constexpr size_t kMaxFolderEntries = 65536;

// What --data adds to its help in fit and compare.
inline constexpr const char* kManyDataHelp =
    "repeat it, or give a folder (its *.csv, *.txt\n"
    "and *.dat files in name order), to fit each file: one table of them all; exit\n"
    "status 1 when a file failed, after the others are written";

enum class TableFormat { Text, Json, Csv };

// fit's and compare's --format text|json|csv and --output PATH: what the
// single-file commands take, and the CSV table.
void AddTableFormatOutput(CommandLine& line, bool& json, bool& csv, std::optional<std::string>& output);
inline TableFormat FormatOf(bool json, bool csv) {
  return csv ? TableFormat::Csv : json ? TableFormat::Json : TableFormat::Text;
}

// Whether `data` (every --data, in order) asks for the many-curve path:
// more than one, a folder, or the CSV table.
bool ManyCurves(const std::vector<std::string>& data, bool csv);

// Each folder of `data` replaced by its yield files (*.csv, *.txt, *.dat,
// any case; not hidden ones), in the byte order of their names; the others
// as given. Empty `problem` when it went well.
struct DataFiles {
  std::vector<std::string> files;
  std::string problem;
  bool usage = false;  // the problem is the request's (exit 2), not a read error
  std::vector<std::string> emptyFolders;
};
DataFiles ListDataFiles(const std::vector<std::string>& data);

// One CSV field as RFC 4180 quotes it: in double quotes, inner ones doubled,
// when it holds a comma, a double quote, CR or LF; else as it is.
std::string CsvField(std::string_view text);

// The many-curve `fit` and `compare`; exit 0, 1 when a file failed or the
// output could not be written, 2 for a request refused before any fit.
int RunFitMany(const CommandLine& line, const std::vector<std::string>& data, const CurveInput& input,
               const fit::ModelFitRequest& request, TableFormat format, const std::optional<std::string>& output);
int RunCompareMany(const CommandLine& line, const std::vector<std::string>& data, const CurveInput& input,
                   const fit::CompareRequest& request, TableFormat format, const std::optional<std::string>& output);

}  // namespace zelvor::cli
