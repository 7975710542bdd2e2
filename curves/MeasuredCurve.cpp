/*
 * Turns the text of a table into a checked curve in rising energy, or throws a CurveError with the
 * name and line at fault. ReadCurveFile loads the bytes and passes them to ParseCurve, which runs
 * a fresh Parser: LineReader hands it the content lines, the opening ones settle the layout, Data
 * takes in the points and Finish checks the whole. Separator and column count are fixed once and
 * then hold for the rest of the text. Lines and fields are views into that text, so it must stay
 * alive until the parse ends; the curve returned holds only numbers.
 */
#include "curves/MeasuredCurve.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <new>
#include <numeric>

#include "io/InputFile.h"

namespace zelvor::curves {
namespace {

using Kind = CurveError::Kind;

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view Trim(std::string_view s) {
  while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
  return s;
}

std::string Num(long long v) { return std::to_string(v); }

// A field quoted for a message, cut so one bad line cannot flood it.
std::string Quote(std::string_view s) {
  constexpr size_t kMax = 40;
  std::string q = "'";
  q.append(s.substr(0, kMax));
  if (s.size() > kMax) q += "...";
  q += "'";
  return q;
}

std::string Shortest(double v) {
  char buf[32];
  const auto r = std::to_chars(buf, buf + sizeof buf, v);
  return std::string(buf, r.ptr);
}

// None is both the answer for a line without a separator and the parser's state before a separator
// has been decided.
enum class Sep { None, Comma, Semicolon, Blank };

// A file's separator is decided by its first separated line. Semicolons go
// first: where they separate, a comma is most likely a decimal comma.
Sep Detect(std::string_view s) {
  if (s.find(';') != std::string_view::npos) return Sep::Semicolon;
  if (s.find(',') != std::string_view::npos) return Sep::Comma;
  for (char c : s)
    if (IsBlank(c)) return Sep::Blank;
  return Sep::None;
}

// Splits a trimmed line into trimmed fields. Returns the 1-based number of
// the first empty field, or 0.
size_t Split(std::string_view s, Sep sep, std::vector<std::string_view>& out) {
  out.clear();
  // A run of blanks counts as one separator here, so this branch cannot produce an empty field and
  // returns 0.
  if (sep == Sep::Blank || sep == Sep::None) {
    size_t i = 0;
    while (i < s.size()) {
      while (i < s.size() && IsBlank(s[i])) ++i;
      if (i == s.size()) break;
      const size_t start = i;
      while (i < s.size() && !IsBlank(s[i])) ++i;
      out.push_back(s.substr(start, i - start));
    }
    return 0;
  }
  const char c = sep == Sep::Comma ? ',' : ';';
  size_t empty = 0;
  size_t start = 0;
  for (;;) {
    const size_t at = s.find(c, start);
    const std::string_view field = Trim(s.substr(start, at == std::string_view::npos ? s.npos : at - start));
    // Only the first empty field is remembered, but the split goes on so that the field count
    // stays right. `1;;3` gives three fields and returns 2; a trailing separator, as in `1;2;`,
    // gives an empty third field and returns 3.
    if (field.empty() && empty == 0) empty = out.size() + 1;
    out.push_back(field);
    if (at == std::string_view::npos) break;
    start = at + 1;
  }
  return empty;
}

enum class NumberStatus { Ok, NotNumber, OutOfRange };

// The whole field must be used up: `1.5x` stops at the x and is not a number. `inf` and `nan` pass
// as Ok, so a caller that needs a finite value has to test for it, as Value does.
NumberStatus ParseNumber(std::string_view s, double& v) {
  // from_chars takes no plus sign; a single one is still a plain number.
  if (s.size() > 1 && s[0] == '+' && s[1] != '+' && s[1] != '-') s.remove_prefix(1);
  const char* end = s.data() + s.size();
  const auto r = std::from_chars(s.data(), end, v, std::chars_format::general);
  // An empty field leaves r.ptr equal to end, so it is the error code that catches it. A field
  // such as `1e999` is matched to its end and goes on to the range test below.
  if (r.ptr != end || r.ec == std::errc::invalid_argument) return NumberStatus::NotNumber;
  if (r.ec == std::errc::result_out_of_range) return NumberStatus::OutOfRange;
  return NumberStatus::Ok;
}

// Digits only, as a count or an angle is written.
std::optional<long long> WholeNumber(std::string_view s) {
  // At most 12 digits, leading zeros included, keep v below 10^12, so the sum below cannot
  // overflow.
  if (s.empty() || s.size() > 12) return std::nullopt;
  long long v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    v = v * 10 + (c - '0');
  }
  return v;
}

struct Line {
  std::string_view text;  // trimmed, without its line end
  int number = 0;
};

// The lines that carry content: comments and blank lines are passed over.
class LineReader {
 public:
  explicit LineReader(std::string_view text) : rest_(text) {
    if (rest_.substr(0, 3) == "\xEF\xBB\xBF") rest_.remove_prefix(3);  // UTF-8 mark
  }
  // Puts the next content line in `out`, or returns false at the end of the text. A last line
  // without a newline is still delivered once; done_ then ends the following call.
  bool Next(Line& out) {
    while (!done_) {
      const size_t nl = rest_.find('\n');
      std::string_view raw = rest_.substr(0, nl);
      if (nl == std::string_view::npos) {
        done_ = true;
      } else {
        rest_.remove_prefix(nl + 1);
      }
      // Counted before the line is judged, so skipped comments and blank lines keep their numbers
      // and messages point at the true source line.
      ++number_;
      if (!raw.empty() && raw.back() == '\r') raw.remove_suffix(1);
      raw = Trim(raw);
      if (raw.empty() || raw.front() == '#') {
        if (done_) return false;
        continue;
      }
      out = {raw, number_};
      return true;
    }
    return false;
  }

 private:
  std::string_view rest_;
  int number_ = 0;
  bool done_ = false;
};

// Serves one Run: the layout and the points gather in its members and Finish moves the curve out.
// It keeps only a view of the name and a reference to the options, so both must outlive it.
class Parser {
 public:
  Parser(std::string_view name, const CurveReadOptions& options) : name_(name), options_(options) {}

  MeasuredCurve Run(std::string_view text) {
    // ReadCurveFile already stops at the much lower kMaxCurveBytes; this bound is for text given
    // straight to ParseCurve.
    if (text.size() > static_cast<size_t>(INT_MAX)) Fail(Kind::TooLarge, 0, "too large");
    LineReader lines(text);
    Line first;
    if (!lines.Next(first)) Fail(0, "no data points");
    sep_ = Detect(first.text);
    if (sep_ == Sep::None) {
      // A lone number in the first line is the count of points. sep_ stays None, so the first
      // point after it decides the separator.
      const auto count = WholeNumber(first.text);
      if (!count) Fail(first.number, OneColumn());
      count_ = *count;
      countLine_ = first.number;
    } else {
      Split(first.text, sep_, fields_);
      double v = 0;
      // A number out of range is not taken for a header; the line goes on to Data, which reports
      // it.
      if (ParseNumber(fields_[0], v) == NumberStatus::NotNumber) {
        // A header of column names: it fixes the number of columns.
        SetColumns(fields_.size(), first.number);
      } else if (LooksLikeAngles()) {
        // `0,0,20` may be angles or a point at energy 0, and the next line settles it: with
        // `100,1.2,1.3` the widths agree and it is angles. With another width, or no second line,
        // it is read as a point.
        std::vector<int> angles;
        for (size_t i = 1; i < fields_.size(); ++i)
          angles.push_back(static_cast<int>(*WholeNumber(fields_[i])));
        const size_t width = fields_.size();
        Line second;
        if (!lines.Next(second)) {
          Data(first);
        } else {
          std::vector<std::string_view> next;
          Split(second.text, sep_, next);
          if (next.size() == width) {
            // Must come before SetColumns, which looks the wanted angle up in angles_.
            angles_ = std::move(angles);
            SetColumns(width, first.number);
          } else {
            Data(first);
          }
          Data(second);
        }
      } else {
        Data(first);
      }
    }
    Line line;
    while (lines.Next(line)) Data(line);
    return Finish();
  }

 private:
  [[noreturn]] void Fail(Kind kind, int line, std::string_view what) const {
    throw CurveError(kind, name_, line, what);
  }
  [[noreturn]] void Fail(int line, std::string_view what) const { Fail(Kind::Format, line, what); }

  std::string OneColumn() const {
    return "expected an energy and at least one " + std::string(options_.valueName) + ", found 1 column";
  }

  bool LooksLikeAngles() const {
    // An empty optional also differs from 0, so a first field written `0.0` rules out the angle
    // layout.
    if (fields_.size() < 2 || WholeNumber(fields_[0]) != 0) return false;
    for (size_t i = 1; i < fields_.size(); ++i) {
      const auto a = WholeNumber(fields_[i]);
      if (!a || *a > 90) return false;
    }
    return true;
  }

  // Fixes the column count and finds the fields to read.
  void SetColumns(size_t columns, int line) {
    columns_ = columns;
    // Field 0 is the energy, so yield column k is simply field k and the highest valid k is one
    // less than the column count.
    const long long yields = static_cast<long long>(columns) - 1;
    const auto pick = [&](int column, const char* what) -> size_t {
      if (column < 1 || column > yields)
        Fail(line, std::string(what) + " " + Num(column) + " asked, the file has " + Num(yields) +
                       " " + std::string(options_.valueName) + (yields == 1 ? " column" : " columns"));
      return static_cast<size_t>(column);
    };
    if (options_.angle) {
      if (angles_.empty())
        Fail(0, "no line of incidence angles, so no column for angle " + Num(*options_.angle));
      const auto it = std::find(angles_.begin(), angles_.end(), *options_.angle);
      if (it == angles_.end()) {
        std::string list;
        for (int a : angles_) list += (list.empty() ? "" : ", ") + Num(a);
        Fail(line, "no column for angle " + Num(*options_.angle) + " (the angles are " + list + ")");
      }
      // One is added for the energy field: with angles 0, 20, 40 and 20 asked, the index is 1 and
      // the field read is 2.
      yieldField_ = static_cast<size_t>(it - angles_.begin()) + 1;
    } else if (!angles_.empty() && options_.column == 1) {
      const auto it = std::find(angles_.begin(), angles_.end(), 0);
      yieldField_ = it == angles_.end() ? 1 : static_cast<size_t>(it - angles_.begin()) + 1;
    } else {
      yieldField_ = pick(options_.column, "column");
    }
    if (options_.sigmaColumn) sigmaField_ = pick(*options_.sigmaColumn, "sigma column");
  }

  // The field must exist in fields_; Data makes sure by checking the column count before it calls
  // this.
  double Value(const Line& line, size_t field, const char* what) {
    const std::string_view s = fields_[field];
    double v = 0;
    switch (ParseNumber(s, v)) {
      case NumberStatus::Ok:
        break;
      case NumberStatus::OutOfRange:
        Fail(line.number, std::string(what) + " " + Quote(s) + " is out of range");
      case NumberStatus::NotNumber:
        Fail(line.number, std::string(what) + " " + Quote(s) + " is not a number" +
                              (s.find(',') != s.npos ? " (use a decimal point)" : ""));
    }
    if (!std::isfinite(v)) Fail(line.number, std::string(what) + " " + Quote(s) + " is not finite");
    return v;
  }

  void Data(const Line& line) {
    if (sep_ == Sep::None) {
      // After a count line the first point decides the separator.
      sep_ = Detect(line.text);
      if (sep_ == Sep::None) Fail(line.number, OneColumn());
    }
    const size_t empty = Split(line.text, sep_, fields_);
    // No header or angle line has fixed the width, so this first point does, and later lines must
    // match it.
    if (columns_ == 0) {
      if (fields_.size() < 2) Fail(line.number, OneColumn());
      SetColumns(fields_.size(), line.number);
    }
    if (fields_.size() != columns_)
      Fail(line.number, "expected " + Num(static_cast<long long>(columns_)) + " columns, found " +
                            Num(static_cast<long long>(fields_.size())));
    // An empty field is refused in any column, even one that is not read.
    if (empty != 0) Fail(line.number, "column " + Num(static_cast<long long>(empty)) + " is empty");
    const double e = Value(line, 0, "energy");
    if (e < 0) Fail(line.number, "energy " + Quote(fields_[0]) + " is negative");
    const double y = Value(line, yieldField_, std::string(options_.valueName).c_str());
    // The vectors grow together, one entry per point, so an index means the same point in each of
    // them.
    curve_.energy.push_back(e);
    curve_.yield.push_back(y);
    curve_.line.push_back(line.number);
    if (sigmaField_ != 0) {
      const double s = Value(line, sigmaField_, "sigma");
      if (!(s > 0)) Fail(line.number, "sigma " + Quote(fields_[sigmaField_]) + " is not positive");
      curve_.sigma.push_back(s);
    }
  }

  MeasuredCurve Finish() {
    const size_t n = curve_.energy.size();
    // countLine_ tells whether a count was given, since a count of 0 is possible. The mismatch is
    // reported at the count line.
    if (countLine_ != 0 && count_ != static_cast<long long>(n))
      Fail(countLine_, "the first line gives " + Num(count_) + (count_ == 1 ? " point" : " points") +
                           ", the file has " + Num(static_cast<long long>(n)));
    if (n == 0) Fail(0, "no data points");
    if (!std::is_sorted(curve_.energy.begin(), curve_.energy.end())) {
      // An index is sorted so that the parallel vectors can be rearranged alike. The stable sort
      // keeps equal energies in file order, which the duplicate report below relies on.
      std::vector<size_t> order(n);
      std::iota(order.begin(), order.end(), size_t{0});
      std::stable_sort(order.begin(), order.end(),
                       [&](size_t a, size_t b) { return curve_.energy[a] < curve_.energy[b]; });
      MeasuredCurve sorted;
      sorted.energy.reserve(n);
      sorted.yield.reserve(n);
      sorted.line.reserve(n);
      sorted.sigma.reserve(curve_.sigma.size());
      for (size_t i : order) {
        sorted.energy.push_back(curve_.energy[i]);
        sorted.yield.push_back(curve_.yield[i]);
        sorted.line.push_back(curve_.line[i]);
        if (!curve_.sigma.empty()) sorted.sigma.push_back(curve_.sigma[i]);
      }
      curve_ = std::move(sorted);
    }
    // Of all repeated energies, the one whose second appearance comes first
    // in the file is reported.
    size_t dup = n;
    for (size_t i = 0; i + 1 < n; ++i)
      if (curve_.energy[i] == curve_.energy[i + 1] && (dup == n || curve_.line[i + 1] < curve_.line[dup + 1]))
        dup = i;
    if (dup != n)
      Fail(curve_.line[dup + 1],
           "energy " + Shortest(curve_.energy[dup]) + " is also on line " + Num(curve_.line[dup]));
    curve_.angles = angles_;
    // A member is not moved by a plain return, hence the explicit move.
    return std::move(curve_);
  }

  std::string_view name_;
  const CurveReadOptions& options_;
  Sep sep_ = Sep::None;
  // Views of the line last split into it; the next Split into it replaces them.
  std::vector<std::string_view> fields_;
  std::vector<int> angles_;
  size_t columns_ = 0;
  size_t yieldField_ = 1;
  // 0 means no sigma was asked; it cannot be a real choice, as field 0 is the energy.
  size_t sigmaField_ = 0;
  long long count_ = 0;
  int countLine_ = 0;
  MeasuredCurve curve_;
};

std::string Message(std::string_view name, int line, std::string_view what) {
  std::string m(name);
  if (line > 0) m += ":" + std::to_string(line);
  m += ": ";
  m += what;
  return m;
}

}  // namespace

// Name and detail are copied into strings of the error's own, so it can outlive the text and the
// parser.
CurveError::CurveError(Kind kind, std::string_view name, int line, std::string_view what, int osError)
    : std::runtime_error(Message(name, line, what)),
      kind_(kind),
      line_(line),
      osError_(osError),
      name_(name),
      detail_(what) {}

MeasuredCurve ParseCurve(std::string_view text, std::string_view name, const CurveReadOptions& options) {
  try {
    return Parser(name, options).Run(text);
  } catch (const std::bad_alloc&) {
    // Running out of memory reaches callers as a CurveError too, so they have one type to catch;
    // format errors pass through unchanged.
    throw CurveError(Kind::OutOfMemory, name, 0, "out of memory");
  } catch (const std::length_error&) {
    throw CurveError(Kind::OutOfMemory, name, 0, "out of memory");
  }
}

MeasuredCurve ReadCurveFile(const std::string& path, const CurveReadOptions& options) {
  std::string data;
  const ReadOutcome read = ReadInputFile(path, kMaxCurveBytes, data);
  switch (read.status) {
    case ReadStatus::Ok:
      break;
    case ReadStatus::TooLarge:
      throw CurveError(Kind::TooLarge, path, 0, read.what);
    case ReadStatus::OutOfMemory:
      throw CurveError(Kind::OutOfMemory, path, 0, read.what);
    case ReadStatus::CannotOpen:
    case ReadStatus::CannotRead:
      throw CurveError(Kind::Io, path, 0, read.what, read.error);
    case ReadStatus::Folder:
      throw CurveError(Kind::Io, path, 0, read.what, EISDIR);
  }
  return ParseCurve(data, path, options);
}

}  // namespace zelvor::curves
