/*
 * Writes yield curves as tables for simulation codes and formats Vaughan parameter sets as text.
 * The ExportCurve overloads reduce their curve to one batch function and meet in ExportTable,
 * which checks the grid before a file is opened and then picks the text writer or the MAT-file
 * writer. Both writers derive the energies from the grid in batches, pass the yields through a
 * YieldDomainCheck and return a refusal instead of committing when that check has failed.
 * Parameter sets take another path: their functions return a string and touch no file.
 */
#include "models/Export.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <vector>

#include "models/MatFile.h"
#include "models/NamedCurve.h"

namespace zelvor::models {
namespace {

struct FormatName {
  ExportFormat format;
  std::string_view name;
};
// Rows stand in the order of the ExportFormat enumerators, because ExportFormatName uses the
// enumerator's value as an index here. A new format needs its row at the matching position.
constexpr FormatName kFormats[] = {
    {ExportFormat::Vsim, "vsim"},         {ExportFormat::CstTable, "cst-table"},
    {ExportFormat::CstVaughan, "cst-vaughan"}, {ExportFormat::Spark3dVaughan, "spark3d-vaughan"},
    {ExportFormat::Pyecloud, "pyecloud"}, {ExportFormat::Eemilib, "eemilib"},
};

// Yields are computed this many at a time: the theory's batch kernel wants
// many energies at once, and memory stays bounded for the text formats.
constexpr size_t kBatch = 4096;
// Buffered text goes to the file once it reaches this size. The size is tested once per batch, so
// the buffer can run past it by up to a batch of lines.
constexpr size_t kChunk = size_t{1} << 20;

// Without a precision, to_chars gives the shortest digits that read back as the same double, with
// a decimal point whatever the locale. That takes at most 24 characters, so the buffer suffices
// and the error code goes unread.
void AppendNumber(std::string& out, double v) {
  char buf[32];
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

// The reason is in English; a caller that wants the Russian wording builds it from `refused`,
// which gets the whole fault.
WriteOutcome Refusal(const YieldDomainCheck& check, YieldDomainFault* refused) {
  const YieldDomainFault fault = check.Fault();
  if (refused) *refused = fault;
  return Failure(WriteStatus::CannotOpen, YieldDomainText(fault), 0);
}

// The text formats: a head, then one "energy yield" line per point. A yield
// that may not be handed on stops the writing; the rest is still computed,
// to name every energy where it fails.
WriteOutcome WriteTable(const EnergyGrid& grid, size_t n, const CurveFunction& curve, const std::string& path,
                        const std::string& head, char separator, YieldDomainCheck& check,
                        YieldDomainFault* refused) {
  AtomicFile file;
  // Opened before any yield is computed, so a path that cannot be written fails at once, not after
  // a long run.
  if (WriteOutcome o = file.Open(path); !o.ok()) return o;
  std::string text = head;
  text.reserve(kChunk + 256);
  std::vector<double> E(std::min(n, kBatch));
  std::vector<YieldValue> y(E.size());
  bool writing = true;
  for (size_t at = 0; at < n; at += kBatch) {
    // The last batch may be short: 10000 points go as 4096, 4096 and 1808.
    const size_t m = std::min(kBatch, n - at);
    for (size_t k = 0; k < m; ++k) E[k] = GridEnergy(grid, at + k);
    curve(E.data(), y.data(), m);
    for (size_t k = 0; k < m; ++k) check.Take(E[k], y[k].total);
    if (!check.ok()) {
      // `writing` limits the abandon to the first failing batch; later batches still reach the
      // check but are no longer formatted.
      if (writing) file.Abandon();
      writing = false;
      continue;
    }
    for (size_t k = 0; k < m; ++k) {
      AppendNumber(text, E[k]);
      text += separator;
      AppendNumber(text, y[k].total);
      text += '\n';
    }
    if (text.size() >= kChunk) {
      // After a failed write the remaining yields are not computed. The check has passed so far,
      // so control reaches Commit, which reports the cause.
      if (!file.Write(text)) break;
      text.clear();
    }
  }
  if (!check.ok()) return Refusal(check, refused);
  file.Write(text);
  return file.Commit();
}

constexpr std::string_view kMatHeader = "MATLAB 5.0 MAT-file, written by Zelvor";
// Same order as `scalars` in WritePyecloud, which pairs the two by index.
constexpr const char* kScalars[] = {"extrapolate_grad_true", "extrapolate_const_true", "extrapolate_grad_elast",
                                    "extrapolate_const_elast"};

// PyECLOUD's sey file: energy_eV, sey_true and sey_elast as 1-by-n rows, then
// the straight lines over the last 100 eV of both. The true yields are
// written as they are computed; the elastic ones wait in memory for their turn.
WriteOutcome WritePyecloud(const EnergyGrid& grid, size_t n, const CurveFunction& curve, const std::string& path,
                           YieldDomainCheck& check, YieldDomainFault* refused) {
  // The exact size follows from the names and n alone. It is compared at the end with the bytes
  // written, so a vector added below must be added here too.
  uint64_t expected = MatFileWriter::kHeaderBytes + MatFileWriter::VectorBytes("energy_eV", n) +
                      MatFileWriter::VectorBytes("sey_true", n) + MatFileWriter::VectorBytes("sey_elast", n);
  for (const char* name : kScalars) expected += MatFileWriter::VectorBytes(name, 1);
  // At kMaxExportPoints this takes 80 MB; it is allocated before the file is opened, so running
  // out of memory leaves no temporary behind.
  std::vector<double> yElast(n);
  AtomicFile file;
  if (WriteOutcome o = file.Open(path); !o.ok()) return o;
  MatFileWriter mat(file);
  std::vector<double> E(std::min(n, kBatch)), yTrue(E.size());
  mat.Header(kMatHeader);
  mat.BeginVector("energy_eV", n);
  for (size_t at = 0; at < n; at += kBatch) {
    const size_t m = std::min(kBatch, n - at);
    for (size_t k = 0; k < m; ++k) E[k] = GridEnergy(grid, at + k);
    mat.Values(E.data(), m);
  }
  // The points the tail lines are fitted to: the last kExtrapolationWidth eV.
  const double tailFrom = GridEnergy(grid, n - 1) - kExtrapolationWidth;
  std::vector<double> tailE, tailTrue;
  std::vector<YieldValue> y(E.size());
  mat.BeginVector("sey_true", n);
  for (size_t at = 0; at < n; at += kBatch) {
    const size_t m = std::min(kBatch, n - at);
    // Worked out a second time instead of being kept; GridEnergy depends only on the grid and k,
    // so these equal the energies already written.
    for (size_t k = 0; k < m; ++k) E[k] = GridEnergy(grid, at + k);
    curve(E.data(), y.data(), m);
    for (size_t k = 0; k < m; ++k) {
      yTrue[k] = y[k].trueSecondary();
      yElast[at + k] = y[k].elastic;
      const double both[] = {yTrue[k], yElast[at + k]};
      // The file holds the two parts, not the total, so each must pass; together they count as one
      // energy.
      check.Take(E[k], both, 2);
      if (E[k] >= tailFrom) {
        tailE.push_back(E[k]);
        tailTrue.push_back(yTrue[k]);
      }
    }
    if (check.ok()) {
      mat.Values(yTrue.data(), m);
    } else {
      file.Abandon();  // its temporary goes now, not after the rest is computed
    }
  }
  if (!check.ok()) return Refusal(check, refused);
  mat.Vector("sey_elast", yElast.data(), n);
  const size_t tail = tailE.size();
  const Extrapolation t = TailLine(tailE.data(), tailTrue.data(), tail);
  // Energies ascend, so the tail is the last `tail` entries of yElast. From 0 to 2000 eV in steps
  // of 1, tailFrom is 1900, tail is 101 and the offset is 1900.
  const Extrapolation e = TailLine(tailE.data(), yElast.data() + (n - tail), tail);
  const double scalars[] = {t.grad, t.constant, e.grad, e.constant};
  for (size_t k = 0; k < 4; ++k) mat.Vector(kScalars[k], &scalars[k], 1);
  // A failed write leaves the file closed, and the commit says why; a file
  // still open but short of its size is a fault of this writer.
  if (file.IsOpen() && (!mat.complete() || mat.written() != expected)) {
    file.Abandon();
    return Failure(WriteStatus::CannotWrite,
                   "the MAT-file for " + path + " came out " + std::to_string(mat.written()) + " bytes, not " +
                       std::to_string(expected),
                   0);
  }
  // A failed write is reported by the commit, with its cause.
  return file.Commit();
}

// `theory`: the curve is the theory's coefficient, undefined at Ep = 0.
WriteOutcome ExportTable(ExportFormat format, const EnergyGrid& grid, const CurveFunction& curve, bool theory,
                         const std::string& path, std::string_view title, YieldDomainFault* refused) {
  // The writers do not test the grid again: they rely on a count from 1 to kMaxExportPoints, which
  // also bounds what WritePyecloud allocates.
  const GridCheck c = CheckGrid(grid);
  if (!c.problem.empty()) return Failure(WriteStatus::CannotOpen, c.problem, 0);
  YieldDomainCheck check(theory);
  switch (format) {
    case ExportFormat::Vsim:
      return WriteTable(grid, c.points, curve, path, std::to_string(c.points) + "\n", ' ', check, refused);
    case ExportFormat::CstTable:
      return WriteTable(grid, c.points, curve, path, {}, ' ', check, refused);
    case ExportFormat::Eemilib: {
      // The angle line: energy, then one column at normal incidence.
      std::string head;
      // Cut at the first newline, since a second line would lack the "#" and be read as data.
      if (!title.empty()) head = "# " + std::string(title.substr(0, title.find('\n'))) + "\n";
      return WriteTable(grid, c.points, curve, path, head + "0,0\n", ',', check, refused);
    }
    case ExportFormat::Pyecloud:
      return WritePyecloud(grid, c.points, curve, path, check, refused);
    case ExportFormat::CstVaughan:
    case ExportFormat::Spark3dVaughan:
      break;
  }
  return Failure(WriteStatus::CannotOpen, std::string(ExportFormatName(format)) + " holds parameters, not a curve", 0);
}

}  // namespace

std::optional<ExportFormat> ExportFormatFromName(std::string_view name) {
  for (const FormatName& f : kFormats)
    if (f.name == name) return f.format;
  return std::nullopt;
}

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

// NaN and infinity are ruled out first, so the comparisons after that have a definite answer. Only
// the first problem found is reported, and `points` then stays 0.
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
    // Tested as a double, before the cast: a tiny step can make the quotient too large for size_t,
    // or infinite, and converting that is undefined.
    if (!(intervals < static_cast<double>(kMaxExportPoints))) {
      c.problem = "the grid has more than " + std::to_string(kMaxExportPoints) + " points";
    } else {
      // From 0 to 0.3 by 0.1 the quotient is 2.9999999999999996; the added millionth lifts it over
      // 3, giving 3 intervals and 4 points.
      c.points = static_cast<size_t>(intervals) + 1;
    }
  }
  return c;
}

// Multiplying by k avoids the error that repeated adding would build up. The minimum keeps the
// last point on the grid: 3 * 0.1 gives 0.30000000000000004, which is cut back to 0.3.
double GridEnergy(const EnergyGrid& g, size_t k) {
  return std::min(g.from + static_cast<double>(k) * g.step, g.to);
}

WriteOutcome ExportCurve(ExportFormat format, const EnergyGrid& grid, const CurveFunction& curve,
                         const std::string& path, std::string_view title, YieldDomainFault* refused) {
  return ExportTable(format, grid, curve, false, path, title, refused);
}

WriteOutcome ExportCurve(ExportFormat format, const EnergyGrid& grid, const NamedCurve& curve, const std::string& path,
                         std::string_view title, YieldDomainFault* refused) {
  const auto many = [&curve](const double* E, YieldValue* y, size_t n) { curve.Many(E, y, n); };
  // A named curve that is no reference is taken as the theory's, so Ep = 0 counts as a fault for
  // it.
  return ExportTable(format, grid, many, !curve.reference, path, title, refused);
}

WriteOutcome ExportCurve(ExportFormat format, const EnergyGrid& grid, const NamedCurve& curve, const std::string& path,
                         std::string_view title, YieldDomainFault* refused, const CurveRunOptions& run) {
  const auto many = [&curve, &run](const double* E, YieldValue* y, size_t n) {
    // A CurveFunction returns nothing, so a cancelled run can only leave by exception, which
    // unwinds past the writer's commit.
    if (!curve.Many(E, y, n, run)) throw ExportCancelled{};
  };
  return ExportTable(format, grid, many, !curve.reference, path, title, refused);
}

// E0 fills the threshold's place and ks the smoothness; the temperature is passed separately.
std::string CstVaughanLine(const VaughanParams& p, double temperature) {
  return ".SeVaughan " + Num(p.Emax) + ", " + Num(p.sigma_max) + ", " + Num(p.E0) + ", " + Num(p.ks) + ", " +
         Num(temperature) + "\n";
}

std::string Spark3dVaughanText(const Spark3dVaughanParams& p) {
  return "# SPARK3D Vaughan: E1 (eV), Emax (eV), sigma_max\n" + Num(p.E1) + " " + Num(p.Emax) + " " +
         Num(p.sigma_max) + "\n";
}

// E must ascend: the loop walks back from the last point and stops at the first one below the
// window, whose lower edge is included.
Extrapolation TailLine(const double* E, const double* y, size_t n, double width) {
  if (n == 0) return {};
  const double from = E[n - 1] - width;
  size_t first = n - 1;
  while (first > 0 && E[first - 1] >= from) --first;
  const size_t m = n - first;
  // One point fixes no slope, so the line is flat through it.
  if (m < 2) return {0.0, y[n - 1]};
  double mE = 0, my = 0;
  for (size_t i = first; i < n; ++i) {
    mE += E[i];
    my += y[i];
  }
  mE /= static_cast<double>(m);
  my /= static_cast<double>(m);
  // Deviations from the means keep the sums small, and the line passes through the mean point. For
  // (1900, 0.9) and (2000, 0.8), sxy is -5 and sxx 5000, so grad is -0.001 and the constant 0.85 +
  // 1.95 = 2.8.
  double sxy = 0, sxx = 0;
  for (size_t i = first; i < n; ++i) {
    sxy += (E[i] - mE) * (y[i] - my);
    sxx += (E[i] - mE) * (E[i] - mE);
  }
  // sxx is 0 when the energies coincide; the line is then flat at the mean.
  const double grad = sxx > 0 ? sxy / sxx : 0.0;
  return {grad, my - grad * mE};
}

}  // namespace zelvor::models
