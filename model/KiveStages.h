#pragma once
// The data the stages of the fast coefficient share (model/KiveKernel.cpp)
// and the signatures of its term stages, which come in a plain build and in
// builds for wider instruction sets (model/KiveWide.cpp).
//
// Plain data and declarations only: a file built for another instruction
// set includes this, and an inline function here would be emitted there too,
// where the linker could pick it for every caller.
#include <cstddef>
#include <cstdint>

namespace zelvor::stages {

inline constexpr size_t kChunk = 4;  // energies sharing one pass over the nodes

// Everything that depends on the parameters only.
struct Constants {
  int32_t n;
  int64_t nodes;
  double W, Ef, Eo;
  float dE;
  double powW2, powW05, W2x3, twoW;
  float Il0;
  double C1, twoEf;
  double C2, threeEf, twelveEf;
  double C3, nineEf, eightyEf, Ef2x20, tenEf;
  float lamo;
};

// The parts of the second factors that depend on Ep but not on E.
struct Energy {
  double Ep, A2, B2, A3, B3, D3;
};

// Per-node values of one block of nodes, shared by every energy.
struct Cache {
  double *E, *den, *gd0, *F1, *E2x105, *E2, *E3x525;
  float *Ll1, *Ll2, *Ll3;
};

// Carries the sums of terms 1, 2, 3 (sums[3k .. 3k+2]) of energies q[0 .. nq)
// over nodes [j0, j1) of the block whose first node is node `start` of the
// integration; nq <= kChunk.
using SumTermsFn = void (*)(const Constants& c, const Cache& b, int64_t start, size_t j0,
                            size_t j1, const Energy* q, size_t nq, float* sums);

// Stores g * dE of terms 1, 2, 3 of energies q[0 .. nq) at nodes [j0, j1):
// energy k's term t at node j goes to out[12 j + 4 t + k].
static_assert(kChunk == 4, "the stored layout 12 j + 4 t + k holds 3 terms of 4 energies per node");
using StoreTermsFn = void (*)(const Constants& c, const Cache& b, size_t j0, size_t j1,
                              const Energy* q, size_t nq, double* out);

// Carries the sums (as SumTermsFn) of energies 0 .. nq over `len` nodes of
// terms stored by StoreTermsFn; node 0 of `in` is node `start` of the
// integration.
using SumStoredFn = void (*)(const Constants& c, int64_t start, size_t len, const double* in,
                             size_t nq, float* sums);

struct TermStages {
  SumTermsFn sum;
  StoreTermsFn store;
  SumStoredFn sumStored;
};

}  // namespace zelvor::stages

namespace zelvor::detail {
// The term stages four energies wide (model/KiveWide.cpp); need AVX2 and FMA.
void Avx2SumTerms(const stages::Constants& c, const stages::Cache& b, int64_t start, size_t j0,
                  size_t j1, const stages::Energy* q, size_t nq, float* sums);
void Avx2StoreTerms(const stages::Constants& c, const stages::Cache& b, size_t j0, size_t j1,
                    const stages::Energy* q, size_t nq, double* out);
void Avx2SumStored(const stages::Constants& c, int64_t start, size_t len, const double* in,
                   size_t nq, float* sums);
}  // namespace zelvor::detail
