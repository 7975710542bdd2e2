#pragma once
// The theory as a model of the engine: what only it has, beside the slots
// every model fills. The coefficient takes float parameters, so its cost is
// piecewise constant on the float grid; the descents therefore run on its
// smooth double form (the specified sums without their float rounding, or
// the converged value; exact derivatives from ceres::Jet), through a smooth
// chart onto the set where it is finite (W > Ef, Eo > W, 5 Eo > 7 Ef), and
// each start is refined on the coefficient reported, at float parameters.
// A start off that set is projected onto it; a constant backscatter term
// starts at the data's mean offset from the start's curve.
//
// Slots: W (or the work function W - Ef), Ef, phase, Eo, then the
// backscatter term's, in models::BackscatterParams' order.
#include <atomic>
#include <cstddef>
#include <vector>

#include "fit/Engine.h"
#include "model/Params.h"
#include "models/NamedCurve.h"

namespace zelvor::fit::theory {

enum Slot : size_t { kBarrier = 0, kEf = 1, kPhase = 2, kEo = 3, kSlots = 4 };

// The points a fit uses, energies rising, each above 0 eV.
struct Points {
  std::vector<double> energy;       // as read
  std::vector<float> energyFloat;   // as the coefficient takes them
  std::vector<double> energyF;      // those floats in double, for the smooth form
  std::vector<double> yield;
  std::vector<double> sigma;        // empty: unweighted
  std::vector<double> weight;       // 1 / sigma, or 1
};

struct Setup {
  EmissionParams base;        // the record the fitted values go into; its steps
  bool converged = false;     // the converged coefficient, not the specified one
  bool workFunction = false;  // slot kBarrier holds W - Ef
  models::Backscatter backscatter = models::Backscatter::None;
  std::vector<double> value;  // every slot's start or held value
  std::vector<double> lo, hi; // every slot's bounds
  std::vector<bool> given;    // the start was given, not a default
  std::vector<size_t> freeSlots;  // in slot order
  const Points* points = nullptr;
  const std::atomic<bool>* cancel = nullptr;
};

// Holds a checked Setup: bounds on the float grid, the start moved onto the
// feasible set. Throws ModelFitError for bounds or held values that leave
// the coefficient no value.
class Adapter {
 public:
  explicit Adapter(Setup setup);
  // The engine's problem; it refers to this adapter, which must outlive it.
  EngineProblem Problem() const;
  // Every slot's value at the engine's x.
  std::vector<double> Full(const double* x) const;
  // The record the coefficient is computed with at slot values v: W, Ef,
  // phase and Eo as floats, W = Ef + the work function when that is fitted.
  EmissionParams At(const std::vector<double>& v) const;
  const Setup& setup() const { return s_; }
  // The start, moved onto the feasible set.
  const std::vector<double>& start() const { return s_.value; }

  // Residual helpers for the engine (public for the lambdas only).
  bool Smooth(const double* x, double* r, double* J) const;
  bool Reported(const double* x, double* r) const;
  bool Chart(const double* x, int held, double* mapped, double* C) const;
  void Repair(double* x, int held) const;

 private:
  double BackscatterAt(const std::vector<double>& v, double E) const;
  bool Chosen(const EmissionParams& p, double* K) const;
  double EtaStart() const;
  Setup s_;
};

}  // namespace zelvor::fit::theory
