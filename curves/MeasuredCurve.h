#pragma once
// Measured yield curves read from text tables.
//
// Accepted layouts (lines starting with '#' and blank lines are skipped
// anywhere; columns are separated by semicolons, commas, or tabs and blanks,
// decided in that order by the first line that has any separator):
//  - plain: energy, then one or more yield columns; the first line may be a
//    header of column names (its first field is not a number);
//  - angles: the first line holds 0 and then the incidence angle of each
//    yield column in whole degrees, 0 to 90 (`0,0,20,40,60`), with as many
//    fields as the line after it;
//  - count first: the first line is the number of points alone, then one
//    point per line.
// Numbers use a decimal point and are read without the locale. Energies are
// finite and >= 0, yields finite, sigmas finite and > 0; the points come back
// sorted by energy, and two points at one energy are an error.
#include <cstddef>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace zelvor::curves {

struct MeasuredCurve {
  std::vector<double> energy;  // eV, strictly rising
  std::vector<double> yield;
  std::vector<double> sigma;  // empty unless a sigma column was asked
  std::vector<int> line;      // source line of each point, counted from 1
  std::vector<int> angles;    // the file's line of incidence angles (degrees), if it has one
};

struct CurveReadOptions {
  // 1 = the first yield column. In the angle layout with no angle asked and
  // the default column, the first 0-degree column is taken when there is one.
  int column = 1;
  std::optional<int> angle;        // whole degrees; needs the angle layout
  std::optional<int> sigmaColumn;  // numbered like `column`
  // What the value columns hold, as the messages name them ("intensity").
  std::string_view valueName = "yield";
};

// The largest file (or device or pipe input) read: far beyond any measured
// curve, small enough that its points always fit in memory.
inline constexpr size_t kMaxCurveBytes = size_t{64} << 20;

class CurveError : public std::runtime_error {
 public:
  enum class Kind { Format, Io, TooLarge, OutOfMemory };
  // `what()` is the whole message: "NAME:LINE: what is wrong", or
  // "NAME: what is wrong" when no line applies (line 0).
  // `osError`: the errno behind an Io error (EISDIR for a folder), else 0.
  CurveError(Kind kind, std::string_view name, int line, std::string_view what, int osError = 0);

  Kind kind() const { return kind_; }
  int line() const { return line_; }
  int osError() const { return osError_; }
  // The parts of `what()`, for callers that show the name their own way.
  const std::string& name() const { return name_; }
  const std::string& detail() const { return detail_; }
  bool tooLarge() const { return kind_ == Kind::TooLarge; }
  bool outOfMemory() const { return kind_ == Kind::OutOfMemory; }

 private:
  Kind kind_;
  int line_;
  int osError_;
  std::string name_, detail_;
};

// Parses `text`; `name` only labels the messages. Throws CurveError.
MeasuredCurve ParseCurve(std::string_view text, std::string_view name, const CurveReadOptions& options = {});

// Reads and parses the file at `path` (named as given in the messages).
// Regular files are taken by their length, other inputs (devices, pipes) are
// read up to kMaxCurveBytes; either beyond it is refused as too large, and a
// folder is refused by name. Throws CurveError.
MeasuredCurve ReadCurveFile(const std::string& path, const CurveReadOptions& options = {});

}  // namespace zelvor::curves
