#pragma once
// Yield curves and parameter sets in the files the simulation codes read:
// VSim's userDefinedSecElec table, CST Particle Studio's import table and
// Vaughan macro line, SPARK3D's Vaughan triple, PyECLOUD's sey file (a MATLAB
// file, a Level 5 MAT-file) and EEmiLib's CSV. Every file goes through the
// atomic writer.
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "io/AtomicFile.h"
#include "models/ExportDomain.h"
#include "models/ModelSet.h"
#include "models/Yield.h"

namespace zelvor::models {

enum class ExportFormat { Vsim, CstTable, CstVaughan, Spark3dVaughan, Pyecloud, Eemilib };
std::optional<ExportFormat> ExportFormatFromName(std::string_view name);
std::string_view ExportFormatName(ExportFormat format);
// "vsim, cst-table, cst-vaughan, spark3d-vaughan, pyecloud, eemilib".
std::string ExportFormatNames();
// Whether the format holds a tabulated curve (else a parameter set).
bool Tabulated(ExportFormat format);

// Energies from, from + step, ... up to to (inclusive, within a rounding).
struct EnergyGrid {
  double from = 0, to = 0, step = 0;
};
// Far beyond any table a simulation reads, small enough to write in seconds.
inline constexpr size_t kMaxExportPoints = 10'000'000;
// The number of energies, or why the grid is refused (one line).
struct GridCheck {
  size_t points = 0;
  std::string problem;
};
GridCheck CheckGrid(const EnergyGrid& grid);
double GridEnergy(const EnergyGrid& grid, size_t k);

// Fills out[k] with the yield at E[k], k < n.
using CurveFunction = std::function<void(const double* E, YieldValue* out, size_t n)>;

struct NamedCurve;
struct CurveRunOptions;

// Thrown through the writer when a named curve's run is cancelled: the
// writer then abandons the file, which keeps what it held.
struct ExportCancelled {};

// Writes a tabulated format for a grid that CheckGrid accepted; `title`
// goes into the formats that carry a comment (EEmiLib's CSV), one line.
// Every yield written must be finite and non-negative (models/ExportDomain.h),
// and for the theory (a NamedCurve's) Ep = 0 is outside its domain: otherwise nothing is
// written, the outcome says why, and `refused` (when given) gets the fault.
WriteOutcome ExportCurve(ExportFormat format, const EnergyGrid& grid, const CurveFunction& curve,
                         const std::string& path, std::string_view title = {}, YieldDomainFault* refused = nullptr);
WriteOutcome ExportCurve(ExportFormat format, const EnergyGrid& grid, const NamedCurve& curve, const std::string& path,
                         std::string_view title = {}, YieldDomainFault* refused = nullptr);
// The same on `run`'s threads; throws ExportCancelled when `run.cancel` is set.
WriteOutcome ExportCurve(ExportFormat format, const EnergyGrid& grid, const NamedCurve& curve, const std::string& path,
                         std::string_view title, YieldDomainFault* refused, const CurveRunOptions& run);

// CST's macro line ".SeVaughan Emax, SEYmax, threshold, smoothness, T",
// T the temperature (eV) of the emitted electrons' energy distribution.
std::string CstVaughanLine(const VaughanParams& p, double temperature);
// SPARK3D's parameters: a comment naming them, then "E1 Emax sigma_max".
std::string Spark3dVaughanText(const Spark3dVaughanParams& p);

// The straight line y = grad E + const fitted by least squares to the
// points of the last `width` eV, as PyECLOUD extrapolates beyond its table.
struct Extrapolation {
  double grad = 0, constant = 0;
};
inline constexpr double kExtrapolationWidth = 100.0;  // eV
Extrapolation TailLine(const double* E, const double* y, size_t n, double width = kExtrapolationWidth);

}  // namespace zelvor::models
