/*
 * Writes a yield curve on an energy grid as text or as a MATLAB file, and formats Vaughan
 * parameter sets as strings. ExportCurve has the grid checked, then passes the point count, the
 * curve function and the path to WriteTable or WritePyecloud, which both take energies from
 * GridEnergy and call the curve in batches. The text formats differ only in head and separator and
 * go out in chunks. The MATLAB file needs its arrays whole in memory, for the variables and for
 * the tail lines fitted by TailLine.
 */
#include "models/Export.h"

#include <matio.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <vector>

#include "io/InputFile.h"

namespace zelvor::models {
namespace {

struct FormatName {
  ExportFormat format;
  std::string_view name;
};
constexpr FormatName kFormats[] = {
    {ExportFormat::Vsim, "vsim"},         {ExportFormat::CstTable, "cst-table"},
    {ExportFormat::CstVaughan, "cst-vaughan"}, {ExportFormat::Spark3dVaughan, "spark3d-vaughan"},
    {ExportFormat::Pyecloud, "pyecloud"}, {ExportFormat::Eemilib, "eemilib"},
};

// Yields are computed this many at a time: the theory's batch kernel wants
// many energies at once, and memory stays bounded for the text formats.
constexpr size_t kBatch = 4096;
constexpr size_t kChunk = size_t{1} << 20;

void AppendNumber(std::string& out, double v) {
  char buf[32];
  // Without a precision, to_chars gives the shortest text that reads back as the same double, 0.1
  // as "0.1", whatever the locale; 32 characters hold any double in this form.
  const auto r = std::to_chars(buf, buf + sizeof buf, v);
  out.append(buf, r.ptr);
}

std::string Num(double v) {
  std::string s;
  AppendNumber(s, v);
  return s;
}

WriteOutcome Failure(WriteStatus status, std::string reason, int error = 0) {
  WriteOutcome o;
  o.status = status;
  o.reason = std::move(reason);
  o.error = error;
  return o;
}

// The text formats: a head, then one "energy yield" line per point.
WriteOutcome WriteTable(const EnergyGrid& grid, size_t n, const CurveFunction& curve, const std::string& path,
                        const std::string& head, char separator) {
  AtomicFile file;
  if (WriteOutcome o = file.Open(path); !o.ok()) return o;
  std::string text = head;
  text.reserve(kChunk + 256);
  std::vector<double> E(std::min(n, kBatch));
  std::vector<YieldValue> y(E.size());
  for (size_t at = 0; at < n; at += kBatch) {
    // The last batch may be short: 5000 points go as 4096 and then 904.
    const size_t m = std::min(kBatch, n - at);
    for (size_t k = 0; k < m; ++k) E[k] = GridEnergy(grid, at + k);
    curve(E.data(), y.data(), m);
    for (size_t k = 0; k < m; ++k) {
      AppendNumber(text, E[k]);
      text += separator;
      AppendNumber(text, y[k].total);
      text += '\n';
    }
    if (text.size() >= kChunk) {
      if (!file.Write(text)) break;
      text.clear();
    }
  }
  file.Write(text);
  return file.Commit();
}

bool WriteVariable(mat_t* mat, const char* name, const double* data, size_t n) {
  size_t dims[2] = {1, n};
  // The flag makes libmatio borrow the array instead of copying it, so data must stay alive until
  // the write is done, and Mat_VarFree does not release it.
  matvar_t* v = Mat_VarCreate(name, MAT_C_DOUBLE, MAT_T_DOUBLE, 2, dims, const_cast<double*>(data),
                              MAT_F_DONT_COPY_DATA);
  if (v == nullptr) return false;
  const bool ok = Mat_VarWrite(mat, v, MAT_COMPRESSION_NONE) == 0;
  Mat_VarFree(v);
  return ok;
}

// libmatio writes only to a path of its own: the file is made in a private
// temporary file, then its bytes go through the atomic writer.
WriteOutcome WritePyecloud(const EnergyGrid& grid, size_t n, const CurveFunction& curve, const std::string& path) {
  std::vector<double> E(n), yTrue(n), yElast(n);
  std::vector<YieldValue> y(std::min(n, kBatch));
  for (size_t at = 0; at < n; at += kBatch) {
    const size_t m = std::min(kBatch, n - at);
    for (size_t k = 0; k < m; ++k) E[at + k] = GridEnergy(grid, at + k);
    curve(E.data() + at, y.data(), m);
    for (size_t k = 0; k < m; ++k) {
      yTrue[at + k] = y[k].trueSecondary();
      yElast[at + k] = y[k].elastic;
    }
  }
  const Extrapolation t = TailLine(E.data(), yTrue.data(), n);
  const Extrapolation e = TailLine(E.data(), yElast.data(), n);

  std::error_code error;
  std::string temp = (std::filesystem::temp_directory_path(error) / "zelvor-export-XXXXXX").string();
  if (error) temp = "/tmp/zelvor-export-XXXXXX";
  const int fd = mkstemp(temp.data());
  if (fd < 0) {
    return Failure(WriteStatus::CannotOpen, "cannot make a temporary file for " + path + ": " + ErrnoText(errno), errno);
  }
  // mkstemp has already created the file under a unique name; libmatio opens it again by its path,
  // so the descriptor is not needed.
  close(fd);
  // Deletes the temporary file on each return from here on. It refers to temp, which is declared
  // earlier and so outlives it.
  struct Remove {
    const std::string& p;
    ~Remove() { unlink(p.c_str()); }
  } remove{temp};
  mat_t* mat = Mat_CreateVer(temp.c_str(), nullptr, MAT_FT_MAT5);
  if (mat == nullptr) return Failure(WriteStatus::CannotOpen, "libmatio cannot create " + temp, 0);
  bool ok = WriteVariable(mat, "energy_eV", E.data(), n) && WriteVariable(mat, "sey_true", yTrue.data(), n) &&
            WriteVariable(mat, "sey_elast", yElast.data(), n) &&
            WriteVariable(mat, "extrapolate_grad_true", &t.grad, 1) &&
            WriteVariable(mat, "extrapolate_const_true", &t.constant, 1) &&
            WriteVariable(mat, "extrapolate_grad_elast", &e.grad, 1) &&
            WriteVariable(mat, "extrapolate_const_elast", &e.constant, 1);
  // Mat_Close stands first in the condition so that it runs even after a failed variable. It must
  // also come before the read back, or data could still sit in a buffer.
  ok = Mat_Close(mat) == 0 && ok;
  if (!ok) return Failure(WriteStatus::CannotWrite, "libmatio could not write " + temp, 0);
  std::string bytes;
  // Three arrays of doubles and their headers: well below this.
  const ReadOutcome read = ReadInputFile(temp, uint64_t{64} * n + (uint64_t{1} << 20), bytes);
  if (!read.ok()) return Failure(WriteStatus::CannotWrite, "cannot read back " + temp + ": " + read.what, read.error);
  return WriteFileAtomically(path, bytes);
}

}  // namespace

std::optional<ExportFormat> ExportFormatFromName(std::string_view name) {
  for (const FormatName& f : kFormats)
    if (f.name == name) return f.format;
  return std::nullopt;
}

// Indexes the table by enum value, so kFormats must list the formats in the order of ExportFormat.
std::string_view ExportFormatName(ExportFormat format) { return kFormats[static_cast<size_t>(format)].name; }

std::string ExportFormatNames() {
  std::string out;
  for (const FormatName& f : kFormats) {
    if (!out.empty()) out += ", ";
    out += f.name;
  }
  return out;
}

bool Tabulated(ExportFormat format) {
  return format != ExportFormat::CstVaughan && format != ExportFormat::Spark3dVaughan;
}

GridCheck CheckGrid(const EnergyGrid& g) {
  GridCheck c;
  if (!std::isfinite(g.from) || !std::isfinite(g.to) || !std::isfinite(g.step)) {
    c.problem = "--from, --to and --step must be finite numbers";
  } else if (!(g.step > 0)) {
    c.problem = "--step must be above 0, not " + Num(g.step);
  } else if (!(g.from < g.to)) {
    c.problem = "--from (" + Num(g.from) + ") must be below --to (" + Num(g.to) + ")";
  } else if (g.from < 0) {
    c.problem = "--from must not be below 0 eV, not " + Num(g.from);
  } else {
    // A last point within a millionth of a step of `to` counts: 0.1 steps
    // do not add up exactly.
    const double intervals = std::floor((g.to - g.from) / g.step + 1e-6);
    // Compared as a double before the cast, so that a huge or infinite quotient is refused rather
    // than converted. At most 9999999 intervals pass, which is 10000000 points.
    if (!(intervals < static_cast<double>(kMaxExportPoints))) {
      c.problem = "the grid has more than " + std::to_string(kMaxExportPoints) + " points";
    } else {
      c.points = static_cast<size_t>(intervals) + 1;
    }
  }
  return c;
}

double GridEnergy(const EnergyGrid& g, size_t k) {
  // Multiplying avoids the error a running sum would gather, and the clamp keeps the last energy
  // from passing g.to: 3 * 0.1 is 0.30000000000000004 and becomes 0.3.
  return std::min(g.from + static_cast<double>(k) * g.step, g.to);
}

WriteOutcome ExportCurve(ExportFormat format, const EnergyGrid& grid, const CurveFunction& curve,
                         const std::string& path, std::string_view title) {
  const GridCheck c = CheckGrid(grid);
  if (!c.problem.empty()) return Failure(WriteStatus::CannotOpen, c.problem, 0);
  switch (format) {
    case ExportFormat::Vsim:
      return WriteTable(grid, c.points, curve, path, std::to_string(c.points) + "\n", ' ');
    case ExportFormat::CstTable:
      return WriteTable(grid, c.points, curve, path, {}, ' ');
    case ExportFormat::Eemilib: {
      // The angle line: energy, then one column at normal incidence.
      std::string head;
      // Cut at the first line break, because a second line would lack the comment mark and stand
      // among the data.
      if (!title.empty()) head = "# " + std::string(title.substr(0, title.find('\n'))) + "\n";
      return WriteTable(grid, c.points, curve, path, head + "0,0\n", ',');
    }
    case ExportFormat::Pyecloud:
      return WritePyecloud(grid, c.points, curve, path);
    case ExportFormat::CstVaughan:
    case ExportFormat::Spark3dVaughan:
      break;
  }
  return Failure(WriteStatus::CannotOpen, std::string(ExportFormatName(format)) + " holds parameters, not a curve", 0);
}

std::string CstVaughanLine(const VaughanParams& p, double temperature) {
  return ".SeVaughan " + Num(p.Emax) + ", " + Num(p.sigma_max) + ", " + Num(p.E0) + ", " + Num(p.ks) + ", " +
         Num(temperature) + "\n";
}

std::string Spark3dVaughanText(const Spark3dVaughanParams& p) {
  return "# SPARK3D Vaughan: E1 (eV), Emax (eV), sigma_max\n" + Num(p.E1) + " " + Num(p.Emax) + " " +
         Num(p.sigma_max) + "\n";
}

// E must ascend, since the tail is found by walking back from the last point. With width 100,
// energies 0, 50, 100, 150 and yields 9, 2, 1.5, 1, the first point is left out; the means are 100
// and 1.5, sxy is -50 and sxx 5000, so grad is -0.01 and the constant 2.5.
Extrapolation TailLine(const double* E, const double* y, size_t n, double width) {
  if (n == 0) return {};
  const double from = E[n - 1] - width;
  size_t first = n - 1;
  while (first > 0 && E[first - 1] >= from) --first;
  const size_t m = n - first;
  // One point has no slope, so the line is level at the last yield.
  if (m < 2) return {0.0, y[n - 1]};
  double mE = 0, my = 0;
  for (size_t i = first; i < n; ++i) {
    mE += E[i];
    my += y[i];
  }
  mE /= static_cast<double>(m);
  my /= static_cast<double>(m);
  double sxy = 0, sxx = 0;
  for (size_t i = first; i < n; ++i) {
    sxy += (E[i] - mE) * (y[i] - my);
    sxx += (E[i] - mE) * (E[i] - mE);
  }
  const double grad = sxx > 0 ? sxy / sxx : 0.0;
  return {grad, my - grad * mE};
}

}  // namespace zelvor::models
