#pragma once
// What a curve handed to a simulation code must be: a finite, non-negative
// yield at every energy. The theory's four terms are each up to tens of
// times larger than their sum and cancel to a few per cent, so at low
// energies, or at parameters a fit likes, their sum can turn negative or
// not be a number at all; such a table would wreck the simulation reading
// it. The calculator's own report and plot show those values as they are.
#include <cstddef>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace zelvor::models {

// One run of neighbouring grid points whose yield cannot be handed on.
struct YieldFaultRun {
  double from = 0, to = 0;  // eV, the run's first and last energy
  bool undefined = false;   // the theory at Ep = 0
  bool notFinite = false;   // NaN or infinite
  bool negative = false;
  double lowest = 0;        // the lowest negative yield
};

// Why a curve is refused, as a value: the first runs, how many there are,
// and the longest run of good energies that could be exported instead.
struct YieldDomainFault {
  static constexpr size_t kRunsNamed = 3;
  std::vector<YieldFaultRun> runs;  // the first kRunsNamed
  size_t runCount = 0;
  std::optional<std::pair<double, double>> usable;  // eV
};

// "the yield is not finite and non-negative at 0 eV (the theory is undefined
// at Ep = 0) and 1 to 25 eV (negative, down to -3.17e+06); 26 to 2000 eV
// can be exported instead".
std::string YieldDomainText(const YieldDomainFault& fault);
std::string YieldDomainTextRu(const YieldDomainFault& fault);

// Fed every grid point in order, with every yield written there.
class YieldDomainCheck {
 public:
  // `theory`: the theory's coefficient, undefined at Ep = 0.
  explicit YieldDomainCheck(bool theory) : theory_(theory) {}
  void Take(double E, double y) { Take(E, &y, 1); }
  void Take(double E, const double* y, size_t m);
  bool ok() const { return fault_.runCount == 0; }
  // The fault, once every point was taken.
  YieldDomainFault Fault() const;

 private:
  bool theory_;
  YieldDomainFault fault_;
  bool inFault_ = false;
  YieldFaultRun run_;  // the run being gathered, when inFault_
  bool inGood_ = false;
  double goodFrom_ = 0, last_ = 0;
  double bestLength_ = -1;
};

// Where an export goes beyond the range a fit saw: a structured warning.
struct BeyondFittedRange {
  std::optional<double> below, above;  // the fitted range's ends the grid passes
};
std::optional<BeyondFittedRange> ExtrapolationBeyond(double gridFrom, double gridTo, double fittedFrom,
                                                     double fittedTo);
// "extrapolated below 250 eV / above 1000 eV, beyond the range it was fitted on: there the
// curve is no prediction".
std::string ExtrapolationText(const BeyondFittedRange& e);
std::string ExtrapolationTextRu(const BeyondFittedRange& e);

}  // namespace zelvor::models
