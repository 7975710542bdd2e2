#pragma once
// The two powers the coefficient takes at every node and energy, x^0.5 and
// x^1.5 of x = E * Ep, with the bits of the library's pow, and the choice of
// the instruction set the fast coefficient runs on.
//
// Paths, chosen once at run time:
//  - Plain: the library's pow and SSE2 arithmetic; runs everywhere.
//  - Fma: the powers from sqrt with exact residuals (model/KivePowFma.cpp);
//    needs a CPU with FMA and a glibc whose pow is proven close enough (2.28
//    or later).
//  - Avx2: the same powers and the term loop four doubles wide
//    (model/KiveWide.cpp); needs AVX2 as well.
// The environment variable ZELVOR_KERNEL=plain|fma|avx2 asks for a lower
// path than the best one (never a higher); every path gives the same bits.
#include <cstddef>

namespace zelvor {

enum class KernelPath : int { Plain = 0, Fma = 1, Avx2 = 2 };

// The highest path this CPU and C library allow.
KernelPath BestKernelPath();

// The path in use: the best, unless ZELVOR_KERNEL or SetKernelPath asked for less.
KernelPath ActiveKernelPath();

// For tests and benchmarks: uses `path`, lowered to the best one allowed, and
// returns the path used before.
KernelPath SetKernelPath(KernelPath path);

// p05[k] <- pow(x, 0.5) and p15[k] <- pow(x, 1.5) for x = E[k] * Ep, k < count,
// by `path` (lowered to the best one allowed).
void PowHalves(KernelPath path, const double* E, double Ep, size_t count, double* p05,
               double* p15);

// pow(x, 1.5) and pow(y, 3) of single arguments, to the bit, by `path`
// (lowered to the best one allowed).
double Pow15(KernelPath path, double x);
double PowCube(KernelPath path, double y);

namespace detail {
// The routes themselves; each needs the instructions its path names.
double Pow15Fma(double x);
double PowCubeFma(double y);
void PowHalvesPlain(const double* E, double Ep, size_t count, double* p05, double* p15);
void PowHalvesFma(const double* E, double Ep, size_t count, double* p05, double* p15);
void PowHalvesAvx2(const double* E, double Ep, size_t count, double* p05, double* p15);
}  // namespace detail

}  // namespace zelvor
