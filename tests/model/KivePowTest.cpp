// The fast powers against the library's pow, bit for bit, on every path
// this machine offers: the arguments of real sweeps, and ten million random
// and edge arguments.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "model/KiveKernel.h"
#include "model/KivePow.h"
#include "model/Params.h"
#include "model/Sweep.h"

namespace zelvor {
namespace {

std::vector<KernelPath> Paths() {
  std::vector<KernelPath> paths;
  for (KernelPath p : {KernelPath::Plain, KernelPath::Fma, KernelPath::Avx2}) {
    if (static_cast<int>(p) <= static_cast<int>(BestKernelPath())) paths.push_back(p);
  }
  return paths;
}

const char* Name(KernelPath p) {
  return p == KernelPath::Plain ? "plain" : p == KernelPath::Fma ? "fma" : "avx2";
}

bool SameBits(double a, double b) { return std::bit_cast<uint64_t>(a) == std::bit_cast<uint64_t>(b); }

// Every power route on every path gives pow's bits: x^0.5 and x^1.5 of
// x = E[k] * Ep in batches, and x^1.5 and x^3 of x one by one; the first
// few differences are named.
void ExpectPowBits(const std::vector<double>& E, double Ep, const std::string& what) {
  std::vector<double> x(E.size());
  constexpr int kRoutes = 4;
  std::vector<double> want[kRoutes];
  // Exponents read at run time: a constant 2 or 0.5 lets the compiler
  // replace pow by its own operations.
  const volatile double y[kRoutes] = {0.5, 1.5, 1.5, 3};
  for (auto& w : want) w.resize(E.size());
  for (size_t k = 0; k < E.size(); ++k) {
    x[k] = E[k] * Ep;
    for (int r = 0; r < kRoutes; ++r) want[r][k] = std::pow(x[k], y[r]);
  }
  // The coefficient writes these powers with constant exponents; the routes
  // stand in for them only while the compiler leaves those to the library.
  for (size_t k = 0; k < E.size(); ++k) {
    const double written[kRoutes] = {std::pow(x[k], 0.5), std::pow(x[k], 1.5), std::pow(x[k], 1.5),
                                     std::pow(x[k], 3)};
    for (int r = 0; r < kRoutes; ++r) {
      ASSERT_TRUE(SameBits(written[r], want[r][k]))
          << "the compiler computes pow(x, " << y[r] << ") itself, x = " << std::hexfloat << x[k];
    }
  }
  std::vector<double> got[kRoutes];
  for (auto& g : got) g.resize(E.size());
  for (KernelPath path : Paths()) {
    PowHalves(path, E.data(), Ep, E.size(), got[0].data(), got[1].data());
    for (size_t k = 0; k < E.size(); ++k) {
      got[2][k] = Pow15(path, x[k]);
      got[3][k] = PowCube(path, x[k]);
    }
    int reported = 0;
    for (size_t k = 0; k < E.size() && reported < 5; ++k) {
      for (int r = 0; r < kRoutes; ++r) {
        if (SameBits(got[r][k], want[r][k])) continue;
        ADD_FAILURE() << what << ", " << Name(path) << (r == 2 ? ", one by one" : "")
                      << ": x^" << y[r] << " of " << std::hexfloat << x[k] << " is "
                      << got[r][k] << ", pow gives " << want[r][k];
        ++reported;
      }
    }
  }
}

TEST(KivePow, ThePathsAreOrderedAndThePlainOneCanBeForced) {
  const KernelPath before = SetKernelPath(KernelPath::Plain);
  EXPECT_EQ(ActiveKernelPath(), KernelPath::Plain);
  SetKernelPath(KernelPath::Avx2);
  EXPECT_EQ(ActiveKernelPath(), BestKernelPath());  // never above what the machine allows
  SetKernelPath(before);
#if defined(__x86_64__)
  // This development machine and the CI ones have both; the test says so
  // when run elsewhere, rather than passing with nothing fast to compare.
  if (BestKernelPath() != KernelPath::Avx2) GTEST_SKIP() << "no AVX2 and FMA here";
#endif
}

// The nodes and energies of whole sweeps, as the coefficient meets them.
TEST(KivePow, SweepArgumentsGivePowBits) {
  struct Sweep {
    float W, Eo;
    int32_t n;
    float Ep0, EpN;
    int32_t N;
  };
  const Sweep sweeps[] = {
      {12.04f, 100.0f, 100, 100.0f, 2000.0f, 20},     // the defaults
      {12.04f, 100.0f, 100000, 100.0f, 2000.0f, 20},  // fine steps
      {0.5f, 3000.0f, 20000, 0.1f, 1.0f, 10},         // energies that do not add up exactly
      {4.0f, 64.0f, 60, 1.0f, 64.0f, 64},             // powers of two and perfect squares
      {30.0f, 5.0f, 5000, 1000.0f, 100000.0f, 25},    // descending nodes, large energies
  };
  for (const Sweep& s : sweeps) {
    EmissionParams p;
    p.m_W = s.W;
    p.m_Eo = s.Eo;
    p.m_iterations = s.n;
    std::vector<double> nodes(static_cast<size_t>(NodeCount(s.n)));
    const float dE = static_cast<float>((static_cast<double>(s.Eo) - s.W) / s.n);
    WalkNodes(s.W, dE, nodes.data(), nodes.size());
    // The powers of the nodes themselves, as the block cache takes them.
    std::vector<double> fromW(nodes.size()), fromEf(nodes.size()), ratio(nodes.size());
    for (size_t k = 0; k < nodes.size(); ++k) {
      fromW[k] = nodes[k] - static_cast<double>(s.W);
      fromEf[k] = nodes[k] - static_cast<double>(p.m_Ef);
      ratio[k] = static_cast<double>(s.W) / nodes[k];
    }
    ExpectPowBits(nodes, 1.0, "nodes, n " + std::to_string(s.n));
    ExpectPowBits(fromW, 1.0, "E - W, n " + std::to_string(s.n));
    ExpectPowBits(fromEf, 1.0, "E - Ef, n " + std::to_string(s.n));
    ExpectPowBits(ratio, 1.0, "W / E, n " + std::to_string(s.n));
    for (float Ep : PlanSweep(s.Ep0, s.EpN, s.N).energies) {
      ExpectPowBits(nodes, Ep, "W " + std::to_string(s.W) + ", n " + std::to_string(s.n) +
                                   ", Ep " + std::to_string(Ep));
      if (HasFailure()) return;
    }
  }
}

double FromBits(uint64_t u) { return std::bit_cast<double>(u); }

// Arguments the fast route must hand to pow, and its borders.
std::vector<double> EdgeArguments() {
  const double inf = std::numeric_limits<double>::infinity();
  std::vector<double> v = {0.0,
                           -0.0,
                           1.0,
                           -1.0,
                           inf,
                           -inf,
                           FromBits(0x7FF8000000000000u),
                           FromBits(0xFFF8000000000000u),
                           FromBits(0x7FF0000000000001u),
                           FromBits(0x7FF8000000012345u),
                           std::numeric_limits<double>::denorm_min(),
                           std::numeric_limits<double>::min(),
                           std::numeric_limits<double>::max(),
                           FromBits(0x000FFFFFFFFFFFFFu),
                           0x1p-500,
                           0x1p500,
                           std::nextafter(0x1p-500, 1.0),
                           std::nextafter(0x1p500, 0.0),
                           std::nextafter(1.0, 2.0),
                           std::nextafter(1.0, 0.0),
                           -4.0,
                           -1e-300};
  for (int e = -1074; e <= 1023; ++e) v.push_back(std::ldexp(1.0, e));  // x^0.5 a power of two
  for (int k = 1; k <= 5000; ++k) {
    v.push_back(static_cast<double>(k) * k);  // exact roots
    v.push_back(-static_cast<double>(k));     // negative cubes
  }
  for (int e = -460; e <= 460; e += 20) {  // the borders of the cube range
    for (double b : {0x1p-300, 0x1p300}) {
      v.push_back(std::nextafter(b, 0.0));
      v.push_back(b);
      v.push_back(-std::nextafter(b, 1.0));
    }
    v.push_back(std::ldexp(1.3, e));
  }
  // Squares of midpoints between doubles: the root lies near a midpoint.
  std::mt19937_64 gen(7);
  for (int k = 0; k < 20000; ++k) {
    const double s = std::ldexp(1.0 + static_cast<double>(gen() >> 12) * 0x1p-52, k % 200 - 100);
    const double m = s + std::ldexp(std::nextafter(s, 2 * s) - s, -1);
    v.push_back(m * m);
    v.push_back(std::nextafter(m * m, 0.0));
    v.push_back(std::nextafter(m * m, 2 * m * m));
  }
  return v;
}

TEST(KivePow, TenMillionRandomAndEdgeArgumentsGivePowBits) {
  ExpectPowBits(EdgeArguments(), 1.0, "edge arguments");
  std::mt19937_64 gen(20261221u);
  std::vector<double> x(1000000);
  for (int round = 0; round < 10; ++round) {
    for (double& v : x) {
      const uint64_t bits = gen();
      switch (round % 5) {
        case 0:  // any bit pattern: every sign, NaN, infinity and subnormal
          v = FromBits(bits);
          break;
        case 1:  // positive, exponents across the fast range and past it
          v = FromBits((bits & 0x000FFFFFFFFFFFFFu) |
                       (static_cast<uint64_t>(1023 - 520 + (bits >> 52) % 1041) << 52));
          break;
        case 2:  // around 1, where x^1.5 and x^0.5 are close
          v = 1.0 + (static_cast<double>(bits >> 11) * 0x1p-53 - 0.5) * 0x1p-20;
          break;
        default: {  // products of two floats, as E * Ep are
          const float E = std::bit_cast<float>(static_cast<uint32_t>(bits) & 0x7FFFFFFFu);
          const float Ep = std::bit_cast<float>(static_cast<uint32_t>(bits >> 32) & 0x7FFFFFFFu);
          v = static_cast<double>(E) * static_cast<double>(Ep);
          break;
        }
      }
    }
    ExpectPowBits(x, 1.0, "random round " + std::to_string(round));
    if (HasFailure()) return;
  }
}

}  // namespace
}  // namespace zelvor
