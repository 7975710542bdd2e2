#include "python/Grid.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <mutex>
#include <numeric>
#include <string_view>
#include <stdexcept>

#include "model/Drift.h"
#include "text/FieldText.h"
#include "model/KiveKernel.h"
#include "model/Sweep.h"
#include "base/ThreadTeam.h"
#include "python/Interrupt.h"
#include "report/AccuracyText.h"

namespace py = pybind11;
using namespace py::literals;

namespace zelvor::python {
namespace {

// Elements one task computes at most: enough to keep the kernel's lanes busy,
// few enough that a small grid still spreads over every core.
constexpr size_t kChunk = 1024;
constexpr size_t kConvergedChunk = size_t{1} << 16;
// The drift of one parameter set is judged on at most this many of its
// points, evenly spread and the ends included, so that the assessment never
// holds more than a bounded copy of a huge call's points.
constexpr size_t kAssessPoints = size_t{1} << 16;

// Writes a shape as Python prints a tuple: {2, 3} gives "(2, 3)" and {3} gives "(3,)".
std::string ShapeText(const std::vector<py::ssize_t>& shape) {
  std::string t = "(";
  for (size_t k = 0; k < shape.size(); ++k) t += (k ? ", " : "") + std::to_string(shape[k]);
  return t + (shape.size() == 1 ? ",)" : ")");
}

// One broadcast argument: its array and its byte strides along the output's
// dimensions (0 where it is broadcast).
struct Operand {
  const char* name = "";
  // Holds the reference that keeps the memory behind `bytes` alive while the tasks read it.
  py::array array;
  std::vector<py::ssize_t> shape;
  std::vector<py::ssize_t> strides;
  const char* bytes = nullptr;  // array.data(), read where the GIL is not held
  const char* data() const { return bytes; }
  bool broadcastAlong(size_t dim) const { return strides[dim] == 0; }
};

// An integer array: TypeError naming `name` for anything else.
py::array IntegerArray(const char* name, py::handle value) {
  if (value.is_none() || PyUnicode_Check(value.ptr()) || PyBytes_Check(value.ptr())) {
    throw py::type_error(std::string(name) + ": must be an integer or an array of integers, got " +
                         py::str(py::type::handle_of(value).attr("__name__")).cast<std::string>());
  }
  py::array a = NumericArray(name, value);
  if (a.dtype().kind() == 'f') {
    throw py::type_error(std::string(name) + ": must be an integer or an array of integers, got an array of " +
                         py::str(a.dtype()).cast<std::string>());
  }
  return a;
}

Operand Energies(py::handle value) {
  Operand o;
  o.name = "energies";
  py::array a = NumericArray(o.name, value);
  // float32 and float64 in this machine's byte order are read as they are;
  // others are rounded to float32 by NumPy.
  if (!(a.dtype().kind() == 'f' && (a.itemsize() == 4 || a.itemsize() == 8))) {
    a = a.attr("astype")(py::dtype::of<float>());
  }
  o.array = a;
  return o;
}

// The converged values take the parameters as float64; the specified
// computation, as the form does, as float32.
Operand FieldOperand(const char* name, py::handle value, bool asDouble) {
  Operand o;
  o.name = name;
  py::array_t<double, py::array::c_style | py::array::forcecast> flat = NumericArray(name, value);
  o.array = flat;
  const double* v = flat.data();
  for (py::ssize_t k = 0; k < flat.size(); ++k) {
    if (!std::isfinite(asDouble ? v[k] : static_cast<float>(v[k]))) {
      throw py::value_error(std::string(name) + (asDouble ? ": must be a finite number, got "
                                                          : ": must be a finite number that fits a 32-bit float, got ") +
                            py::repr(py::float_(v[k])).cast<std::string>());
    }
  }
  return o;
}

Operand StepsOperand(py::handle value) {
  Operand o;
  o.name = "iterations";
  py::array a = IntegerArray(o.name, value);
  py::array_t<int64_t, py::array::c_style> flat;
  try {
    flat = a.attr("astype")(py::dtype::of<int64_t>(), "casting"_a = "safe");
  } catch (const py::error_already_set&) {
    throw py::value_error("iterations: must be between -2147483648 and 2147483647");
  }
  for (py::ssize_t k = 0; k < flat.size(); ++k) {
    const int64_t n = flat.data()[k];
    if (n < std::numeric_limits<int32_t>::min() || n > std::numeric_limits<int32_t>::max()) {
      throw py::value_error("iterations: must be between -2147483648 and 2147483647, got " + std::to_string(n));
    }
  }
  o.array = flat;
  return o;
}

// NumPy's rule: dimensions aligned at the right, each of one size or 1.
std::vector<py::ssize_t> Broadcast(std::vector<Operand*> operands) {
  size_t ndim = 0;
  for (Operand* o : operands) {
    o->shape.assign(o->array.shape(), o->array.shape() + o->array.ndim());
    ndim = std::max(ndim, o->shape.size());
  }
  std::vector<py::ssize_t> shape(ndim, 1);
  // Remembers which operand last set a dimension, so a mismatch can name both arguments. An entry
  // is non-null wherever `shape` differs from 1.
  std::vector<const Operand*> owner(ndim, nullptr);
  for (const Operand* o : operands) {
    const size_t lead = ndim - o->shape.size();
    for (size_t k = 0; k < o->shape.size(); ++k) {
      const py::ssize_t n = o->shape[k];
      if (n == 1) continue;
      if (shape[lead + k] != 1 && shape[lead + k] != n) {
        throw py::value_error(std::string(owner[lead + k]->name) + " and " + o->name + ": shapes " +
                              ShapeText(owner[lead + k]->shape) + " and " + ShapeText(o->shape) +
                              " do not broadcast together");
      }
      shape[lead + k] = n;
      owner[lead + k] = o;
    }
  }
  for (Operand* o : operands) {
    // Taken here, while array objects may still be used, because the tasks later compute addresses
    // from this pointer and the strides alone.
    o->bytes = static_cast<const char*>(o->array.data());
    const size_t lead = ndim - o->shape.size();
    o->strides.assign(ndim, 0);
    for (size_t k = 0; k < o->shape.size(); ++k)
      if (o->shape[k] != 1) o->strides[lead + k] = o->array.strides()[k];
  }
  return shape;
}

// Where a chunk's elements are: the output's dimensions split into those a
// parameter varies along (one parameter set per combination, a "cell") and
// the rest, along which only the energy varies.
class GridWalk {
 public:
  // Strides here count elements in C order, so shape (2, 3, 4) gives {12, 4, 1}. If a parameter
  // varies along the first dimension and only the energy along the other two, there are 2 cells of
  // 12 elements.
  GridWalk(const std::vector<py::ssize_t>& shape, const std::vector<const Operand*>& params) : shape_(shape) {
    size_t stride = 1;
    outStrides_.assign(shape.size(), 0);
    for (size_t k = shape.size(); k-- > 0;) {
      outStrides_[k] = stride;
      stride *= static_cast<size_t>(shape[k]);
    }
    for (size_t k = 0; k < shape.size(); ++k) {
      const bool varies = std::any_of(params.begin(), params.end(), [&](const Operand* o) { return !o->broadcastAlong(k); });
      (varies ? cellDims_ : innerDims_).push_back(k);
    }
    cells_ = Count(cellDims_);
    inner_ = Count(innerDims_);
  }
  size_t cells() const { return cells_; }
  size_t inner() const { return inner_; }

  // The multi-index of element `i` of cell `cell`.
  void Index(size_t cell, size_t i, std::vector<size_t>& index) const {
    // The two Split calls fill disjoint sets of dimensions that together cover the shape, so each
    // output element belongs to exactly one pair of cell and `i`.
    index.assign(shape_.size(), 0);
    Split(cellDims_, cell, index);
    Split(innerDims_, i, index);
  }
  // An offset in elements, to be applied to a typed output pointer; At below steps in bytes
  // instead.
  size_t OutOffset(const std::vector<size_t>& index) const {
    size_t at = 0;
    for (size_t k = 0; k < index.size(); ++k) at += index[k] * outStrides_[k];
    return at;
  }
  static const char* At(const Operand& o, const std::vector<size_t>& index) {
    const char* p = o.data();
    // The index is made signed before multiplying because strides can be negative, as in a
    // reversed view.
    for (size_t k = 0; k < index.size(); ++k) p += static_cast<py::ssize_t>(index[k]) * o.strides[k];
    return p;
  }

 private:
  // An empty list of dimensions counts as 1, so scalar parameters still form one cell and a scalar
  // energy one element.
  size_t Count(const std::vector<size_t>& dims) const {
    size_t n = 1;
    for (size_t d : dims) n *= static_cast<size_t>(shape_[d]);
    return n;
  }
  // Peels off the position along the last dimension first, as C order requires. With sizes 3 and
  // 4, flat 6 gives 6 % 4 = 2, then 6 / 4 = 1, so the index is (1, 2). A size of zero would divide
  // by zero; ComputeGrid returns before that can happen.
  void Split(const std::vector<size_t>& dims, size_t flat, std::vector<size_t>& index) const {
    for (size_t k = dims.size(); k-- > 0;) {
      const size_t n = static_cast<size_t>(shape_[dims[k]]);
      index[dims[k]] = flat % n;
      flat /= n;
    }
  }

  std::vector<py::ssize_t> shape_;
  std::vector<size_t> outStrides_;
  std::vector<size_t> cellDims_, innerDims_;
  size_t cells_ = 1, inner_ = 1;
};

float ReadEnergy(bool single, const char* at) {
  if (single) return *reinterpret_cast<const float*>(at);
  return static_cast<float>(*reinterpret_cast<const double*>(at));
}

// What a cell's warnings say, and which cell: the first in C order, so that
// the message does not depend on the threads.
struct WarningTally {
  std::mutex mutex;
  size_t cellsWarned = 0;
  // The largest value stands for no cell yet, so the first offer is always taken. It names a real
  // cell only once a warning has been offered.
  size_t firstCell = std::numeric_limits<size_t>::max();
  std::vector<std::string> firstLines;

  void Offer(size_t cell, std::vector<std::string> lines) {
    if (lines.empty()) return;
    std::lock_guard<std::mutex> lock(mutex);
    ++cellsWarned;
    if (cell < firstCell) {
      firstCell = cell;
      firstLines = std::move(lines);
    }
  }
};

std::string ParamsText(const EmissionParams& p) {
  return "Eo=" + ShowFloatField(p.m_Eo) + ", Ef=" + ShowFloatField(p.m_Ef) + ", W=" + ShowFloatField(p.m_W) +
         ", phase=" + ShowFloatField(p.m_phase) + ", iterations=" + ShowIntField(p.m_iterations);
}

// A standard-error line as a warning's text: the category says "warning".
std::string WarningText(std::string line) {
  constexpr std::string_view kPrefix = "warning: ";
  if (line.compare(0, kPrefix.size(), kPrefix) == 0) line.erase(0, kPrefix.size());
  return line;
}

}  // namespace

// Returns nullopt when the assessment yields no result, and an empty list when it finished with
// nothing to warn of; callers must keep the two apart.
std::optional<std::vector<std::string>> SweepWarnings(const EmissionParams& p, std::span<const ResultPoint> points,
                                                      unsigned threads, const std::atomic<bool>* cancel) {
  ConvergedOptions options;
  options.threads = threads;
  options.cancel = cancel;
  std::optional<DriftAssessment> drift = AssessSweepDrift(p, points, options);
  if (!drift) return std::nullopt;
  std::vector<std::string> lines = AccuracyWarnings(p, *drift);
  for (std::string& line : lines) line = WarningText(std::move(line));
  return lines;
}

// Needs at least as many statuses as energies, paired by position, and condenses them into one
// line or none.
std::vector<std::string> StatusWarnings(const EmissionParams& p, std::span<const float> energies,
                                        std::span<const ConvergedStatus> statuses) {
  ConvergedStatusSummary summary;
  for (size_t k = 0; k < energies.size(); ++k) summary.Add(energies[k], statuses[k]);
  const std::string line = ConvergedWarningText(p, summary);
  if (line.empty()) return {};
  return {WarningText(line)};
}

namespace {

// The broadcast operands of one call and where each element's values are.
struct GridOperands {
  Operand energies, Eo, Ef, W, phase, steps;
  std::vector<py::ssize_t> shape;
  std::optional<GridWalk> walk;
  bool single = false;  // float32 energies

  EmissionParams Params(size_t cell) const {
    std::vector<size_t> index;
    walk->Index(cell, 0, index);
    const auto real = [&](const Operand& o) { return *reinterpret_cast<const double*>(GridWalk::At(o, index)); };
    EmissionParams p;
    p.m_Eo = static_cast<float>(real(Eo));
    p.m_Ef = static_cast<float>(real(Ef));
    p.m_W = static_cast<float>(real(W));
    p.m_phase = static_cast<float>(real(phase));
    p.m_iterations = static_cast<int32_t>(*reinterpret_cast<const int64_t*>(GridWalk::At(steps, index)));
    return p;
  }
  // The converged values' integrals, from the parameters in double.
  ConvergedIntegrals Prepared(size_t cell) const {
    std::vector<size_t> index;
    walk->Index(cell, 0, index);
    const auto real = [&](const Operand& o) { return *reinterpret_cast<const double*>(GridWalk::At(o, index)); };
    return PrepareConverged(real(W), real(Eo), real(Ef), real(phase));
  }
  float Energy(const std::vector<size_t>& index) const {
    return ReadEnergy(single, GridWalk::At(energies, index));
  }
  // The most integration nodes one energy takes, for the cost of a call.
  int64_t MostNodes() const {
    const auto* n = static_cast<const int64_t*>(steps.array.data());
    int64_t most = 1;
    for (py::ssize_t k = 0; k < steps.array.size(); ++k) most = std::max<int64_t>(most, std::abs(n[k]) + 1);
    return most;
  }
};

GridOperands ReadOperands(const GridRequest& request) {
  GridOperands g;
  g.energies = Energies(request.energies);
  g.Eo = FieldOperand("Eo", request.Eo, request.converged);
  g.Ef = FieldOperand("Ef", request.Ef, request.converged);
  g.W = FieldOperand("W", request.W, request.converged);
  g.phase = FieldOperand("phase", request.phase, request.converged);
  g.steps = StepsOperand(request.iterations);
  g.shape = Broadcast({&g.energies, &g.Eo, &g.Ef, &g.W, &g.phase, &g.steps});
  g.walk.emplace(g.shape, std::vector<const Operand*>{&g.Eo, &g.Ef, &g.W, &g.phase, &g.steps});
  g.single = g.energies.array.itemsize() == 4;
  return g;
}

// Where the values go: raw pointers, written with the GIL released.
struct GridOutput {
  char* value = nullptr;  // float (specified) or double (converged)
  double* error = nullptr;
  uint8_t* status = nullptr;
};

GridOutput Allocate(const GridOperands& g, const GridRequest& request, GridResult& result) {
  result.value = request.converged ? py::array(py::dtype::of<double>(), g.shape) : py::array(py::dtype::of<float>(), g.shape);
  // The statuses are kept for the warnings whether or not they are returned.
  if (request.withErrors) result.error = py::array(py::dtype::of<double>(), g.shape);
  if (request.converged) result.status = py::array(py::dtype::of<uint8_t>(), g.shape);
  GridOutput out;
  out.value = static_cast<char*>(result.value.mutable_data());
  if (request.withErrors) out.error = static_cast<double*>(result.error.mutable_data());
  if (request.converged) out.status = static_cast<uint8_t*>(result.status.mutable_data());
  return out;
}

// One parameter set over float32 energies laid out as the result: the
// kernel reads them and writes the result in place, every core on it.
bool SpecifiedInPlace(const GridOperands& g, const GridRequest& request, const GridOutput& out,
                      const std::atomic<bool>* cancel) {
  const EmissionParams p = g.Params(0);
  const size_t total = static_cast<size_t>(g.energies.array.size());
  KiveBatchOptions options;
  options.threads = SweepThreads(p, total, request.threads);
  options.cancel = cancel;
  return KiveBatch(p, reinterpret_cast<const float*>(g.energies.data()), reinterpret_cast<float*>(out.value), total,
                   options);
}

// The converged values of elements [from, to) of one cell.
void ConvergedRun(const GridOperands& g, size_t cell, size_t from, size_t to, const GridOutput& out,
                  const std::atomic<bool>* cancel) {
  const ConvergedIntegrals prepared = g.Prepared(cell);
  std::vector<size_t> index;
  for (size_t i = from; i < to; ++i) {
    if ((i & 4095) == 0 && Cancelled(cancel)) return;
    g.walk->Index(cell, i, index);
    const ConvergedValue v = ConvergedAt(prepared, g.Energy(index));
    const size_t at = g.walk->OutOffset(index);
    reinterpret_cast<double*>(out.value)[at] = v.K;
    if (out.error) out.error[at] = v.error;
    out.status[at] = static_cast<uint8_t>(v.status);
  }
}

// The specified values of at most kChunk elements [from, to) of one cell:
// gathered, computed in one batch, scattered.
void SpecifiedRun(const GridOperands& g, size_t cell, size_t from, size_t to, const GridOutput& out,
                  const std::atomic<bool>* cancel) {
  std::array<float, kChunk> E, K;
  std::array<size_t, kChunk> at;
  std::vector<size_t> index;
  for (size_t i = from; i < to; ++i) {
    g.walk->Index(cell, i, index);
    E[i - from] = g.Energy(index);
    at[i - from] = g.walk->OutOffset(index);
  }
  KiveBatchOptions options;
  options.threads = 1;
  options.cancel = cancel;
  const size_t n = to - from;
  if (!KiveBatch(g.Params(cell), E.data(), K.data(), n, options)) return;
  for (size_t k = 0; k < n; ++k) reinterpret_cast<float*>(out.value)[at[k]] = K[k];
}

// Every element, in tasks of whole chunks of one cell each.
void ComputeValues(const GridOperands& g, const GridRequest& request, const GridOutput& out, unsigned everyCore,
                   const std::atomic<bool>* cancel) {
  const size_t cells = g.walk->cells(), inner = g.walk->inner(), total = cells * inner;
  // A converged value costs tens of nanoseconds once its parameter set is
  // prepared, which costs far more: its tasks are long.
  const size_t most = request.converged ? kConvergedChunk : kChunk;
  const size_t chunk = std::clamp<size_t>((total + everyCore * 8 - 1) / (everyCore * 8), 1, most);
  const size_t perCell = (inner + chunk - 1) / chunk;
  const size_t tasks = cells * perCell;
  const unsigned useful = request.converged ? everyCore : SweepThreads(g.Params(0), total, request.threads);
  // The team rethrows what a task threw (memory, say) once the batch has ended.
  ThreadTeam team(static_cast<unsigned>(std::min<size_t>({everyCore, useful, tasks})));
  team.Run(tasks, [&](size_t t) {
    if (Cancelled(cancel)) return;
    const size_t cell = t / perCell, from = (t % perCell) * chunk, to = std::min(inner, from + chunk);
    (request.converged ? ConvergedRun : SpecifiedRun)(g, cell, from, to, out, cancel);
  });
}

// Element `k` of the evenly spread sample (the ends included) of `count` of
// a cell's `inner` elements.
size_t SampleIndex(size_t k, size_t count, size_t inner) {
  return count == inner ? k : k * (inner - 1) / (count - 1);
}

// What the command would warn of about one parameter set, judged on its own
// points (a bounded, evenly spread sample of them).
std::optional<std::vector<std::string>> CellWarnings(const GridOperands& g, const GridRequest& request,
                                                     const GridOutput& out, size_t cell,
                                                     const std::atomic<bool>* cancel) {
  const size_t inner = g.walk->inner(), count = std::min(inner, kAssessPoints);
  const EmissionParams p = g.Params(cell);
  std::vector<size_t> index;
  if (request.converged) {
    std::vector<float> E(count);
    std::vector<ConvergedStatus> status(count);
    for (size_t k = 0; k < count; ++k) {
      g.walk->Index(cell, SampleIndex(k, count, inner), index);
      E[k] = g.Energy(index);
      status[k] = static_cast<ConvergedStatus>(out.status[g.walk->OutOffset(index)]);
    }
    return StatusWarnings(p, E, status);
  }
  std::vector<ResultPoint> points(count);
  for (size_t k = 0; k < count; ++k) {
    g.walk->Index(cell, SampleIndex(k, count, inner), index);
    points[k] = ResultPoint{g.Energy(index), reinterpret_cast<const float*>(out.value)[g.walk->OutOffset(index)]};
  }
  // One parameter set has every core for its assessment; many share them.
  return SweepWarnings(p, points, g.walk->cells() == 1 ? request.threads : 1, cancel);
}

void AssessCells(const GridOperands& g, const GridRequest& request, const GridOutput& out, unsigned everyCore,
                 WarningTally& tally, const std::atomic<bool>* cancel) {
  const size_t cells = g.walk->cells();
  ThreadTeam team(static_cast<unsigned>(std::min<size_t>(everyCore, cells)));
  team.Run(cells, [&](size_t cell) {
    if (Cancelled(cancel)) return;
    std::optional<std::vector<std::string>> lines = CellWarnings(g, request, out, cell, cancel);
    if (lines) tally.Offer(cell, std::move(*lines));
  });
}

// A call worth no thread: a few milliseconds of work at most.
bool Brief(const GridOperands& g, const GridRequest& request) {
  const size_t cells = g.walk->cells(), total = cells * g.walk->inner();
  if (request.converged) return cells == 1 && total <= 4096;
  return static_cast<double>(total) * static_cast<double>(g.MostNodes()) <= 65536.0;
}

}  // namespace

GridResult ComputeGrid(const GridRequest& request) {
  const GridOperands g = ReadOperands(request);
  GridResult result;
  const GridOutput out = Allocate(g, request, result);
  const size_t cells = g.walk->cells(), total = cells * g.walk->inner();
  if (total == 0) return result;

  const unsigned everyCore = request.threads != 0 ? request.threads : UsableCores();
  const bool inPlace = !request.converged && cells == 1 && g.single &&
                       (g.energies.array.flags() & py::array::c_style) &&
                       static_cast<size_t>(g.energies.array.size()) == total;
  WarningTally tally;
  const bool brief = Brief(g, request);
  GridRequest run = request;
  if (brief) run.threads = 1;
  const bool ok = RunInterruptible(
      [&](const std::atomic<bool>* cancel) {
        if (inPlace) {
          if (!SpecifiedInPlace(g, run, out, cancel)) return false;
        } else {
          ComputeValues(g, run, out, brief ? 1 : everyCore, cancel);
        }
        if (Cancelled(cancel)) return false;
        AssessCells(g, run, out, brief ? 1 : everyCore, tally, cancel);
        return !Cancelled(cancel);
      },
      brief);
  if (!ok) throw std::runtime_error("the computation was cancelled");

  result.warnings = std::move(tally.firstLines);
  if (cells > 1 && !result.warnings.empty()) {
    const std::string where = " (at " + ParamsText(g.Params(tally.firstCell)) + "; " +
                              std::to_string(tally.cellsWarned) + " of the " + std::to_string(cells) +
                              " parameter sets warn)";
    for (std::string& line : result.warnings) line += where;
  }
  return result;
}

}  // namespace zelvor::python
