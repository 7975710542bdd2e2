#include "model/KiveKernel.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "model/Kive.h"
#include "model/ThreadTeam.h"

namespace zelvor {

namespace {

using std::cos;
using std::log;
using std::pow;
using std::sin;
using std::sqrt;

// The algorithm's own value of pi (not the full-precision one).
constexpr double kPi = 3.1415926;

constexpr size_t kCacheSlice = 512;  // nodes per task that fills the block cache
constexpr size_t kTermSlice = 512;   // nodes per task (or cancel check) of the term sums
constexpr size_t kTermChunk = 4;     // energies sharing one pass over a slice
// Bound of the per-node term buffer when a few energies are spread over many threads.
constexpr size_t kSplitBytes = size_t{16} << 20;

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

  explicit Constants(const EmissionParams& p)
      : n(p.m_iterations), nodes(NodeCount(p.m_iterations)), W(p.m_W), Ef(p.m_Ef), Eo(p.m_Eo) {
    dE = static_cast<float>((Eo - W) / static_cast<double>(n));
    powW2 = pow(W, 2);
    powW05 = pow(W, 0.5);
    W2x3 = powW2 * 3;
    twoW = 2 * W;
    Il0 = static_cast<float>(pow(Ef, 1.5) * (8.0 / 3.0));
    C1 = pow(Ef, 1.5) * (8.0 / 15.0);
    twoEf = 2 * Ef;
    C2 = pow(Ef, 1.5) * (4.0 / 105.0);
    threeEf = 3 * Ef;
    twelveEf = 12 * Ef;
    C3 = pow(Ef, 1.5) * (4.0 / 315.0);
    nineEf = 9 * Ef;
    eightyEf = 80 * Ef;
    Ef2x20 = pow(Ef, 2) * 20;
    tenEf = 10 * Ef;
    const double ph = (static_cast<double>(p.m_phase) / 180) * kPi;
    lamo = static_cast<float>((pow(10.0, -7) * 0.47) /
                              ((sin(ph) * (sin(ph) * pow(Ef, 0.5))) * (1 - (7 * Ef) / (5 * Eo))));
  }
};

// The Ep-dependent parts of the second factors that do not depend on E.
struct Energy {
  double Ep, A2, B2, A3, B3, D3;

  Energy() = default;
  Energy(const Constants& c, float ep) : Ep(ep) {
    A2 = (c.threeEf + Ep) * 35;
    B2 = c.threeEf * ((7 * Ep) + c.twelveEf);
    A3 = (c.threeEf + Ep) * 315;
    B3 = c.nineEf * ((49 * Ep) + c.eightyEf);
    D3 = c.Ef2x20 * ((9 * Ep) + c.tenEf);
  }
};

// Per-node values of one block, shared by every energy.
class BlockCache {
 public:
  static constexpr size_t kDoubles = 7;
  static constexpr size_t kFloats = 3;
  double *E, *den, *gd0, *F1, *E2x105, *E2, *E3x525;
  float *Ll1, *Ll2, *Ll3;

  // Left uninitialised: every value is written before it is read, and the
  // pages are first touched by the threads that fill them.
  void Allocate(size_t nodes) {
    doubles_.reset(new double[kDoubles * nodes]);
    floats_.reset(new float[kFloats * nodes]);
    double** d[kDoubles] = {&E, &den, &gd0, &F1, &E2x105, &E2, &E3x525};
    for (size_t k = 0; k < kDoubles; ++k) *d[k] = doubles_.get() + k * nodes;
    float** f[kFloats] = {&Ll1, &Ll2, &Ll3};
    for (size_t k = 0; k < kFloats; ++k) *f[k] = floats_.get() + k * nodes;
  }

 private:
  std::unique_ptr<double[]> doubles_;
  std::unique_ptr<float[]> floats_;
};

// Fills nodes [j0, j1) of `b` from their E; the statements keep the literal
// evaluation order, with values repeated in it computed once.
void FillCache(const Constants& c, BlockCache& b, size_t j0, size_t j1) {
  const double W = c.W;
  const double Ef = c.Ef;
  for (size_t j = j0; j < j1; ++j) {
    const double E = b.E[j];
    const float Ll0 = static_cast<float>(pow(E - W, 2) / ((2 * E) * W));
    const double den = pow(E - Ef, 2);
    b.den[j] = den;
    b.gd0[j] = ((static_cast<double>(Ll0) * c.Il0) / den) * c.dE;

    const double E2 = pow(E, 2);
    b.Ll1[j] =
        static_cast<float>((((c.powW2 + E2 * 3) / (pow(E, 1.5) * c.powW05)) + (-4)) * (1.0 / 3.0));
    b.F1[j] = (5 * E) - c.twoEf;

    const double A = (c.W2x3 + (E2 - c.twoW * E)) / E2;
    const double B = sqrt(W / E) * 4;
    const double lg = log(E / W);
    const double theta2 = (lg * (sqrt(3.0) * 0.5)) + (kPi / 3);
    b.Ll2[j] = static_cast<float>((A - cos(theta2) * B) * 0.125);
    b.E2x105[j] = E2 * 105;

    const double alpha = pow(W / E, 1.5) * 0.5;
    const double beta = ((E - W) * (-1)) / E;
    const double gamma = sqrt(E / W) * (2 / sqrt(11.0));
    const double theta3 = lg * (sqrt(11.0) * 0.5);
    b.Ll3[j] = static_cast<float>(((sin(theta3) * gamma) + beta) * alpha);
    b.E2[j] = E2;
    b.E3x525[j] = pow(E, 3) * 525;
  }
}

// The two library powers of E * Ep over a slice of nodes, taken apart from
// the rest so that the arithmetic loop holds its values in registers
// across no calls.
struct SlicePowers {
  double p05[kTermSlice];
  double p15[kTermSlice];

  void Compute(const BlockCache& b, size_t j0, size_t j1, const Energy& q) {
    for (size_t j = j0; j < j1; ++j) {
      const double x = b.E[j] * q.Ep;
      p05[j - j0] = pow(x, 0.5);
      p15[j - j0] = pow(x, 1.5);
    }
  }
};

// Two doubles in one SSE2 register: each lane is the same IEEE operation as
// the scalar one.
using V2 = double __attribute__((vector_size(16)));
using F2 = float __attribute__((vector_size(8)));

inline V2 Load2(const double* p) {
  V2 v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

inline V2 Load2(const float* p) {
  F2 f;
  std::memcpy(&f, p, sizeof f);
  return __builtin_convertvector(f, V2);
}

inline void Store2(double* p, V2 v) { std::memcpy(p, &v, sizeof v); }

inline V2 RoundToFloat(V2 v) { return __builtin_convertvector(__builtin_convertvector(v, F2), V2); }

// g * dE of the terms l = 1, 2, 3 over nodes [j0, j1) for one energy, into
// g1, g2, g3 (indexed from j0). Two nodes at a time: once the powers are
// all that is left, halving the divisions shows.
void SliceTerms(const Constants& c, const BlockCache& b, size_t j0, size_t j1, const Energy& q,
                const SlicePowers& s, double* g1, double* g2, double* g3) {
  const double dE = c.dE;
  size_t j = j0;
  for (; j + 2 <= j1; j += 2) {
    const size_t o = j - j0;
    const V2 E = Load2(b.E + j);
    const V2 x = E * q.Ep;
    const V2 Il1 = RoundToFloat((c.C1 / Load2(s.p05 + o)) * Load2(b.F1 + j));
    const V2 Il2 = RoundToFloat(((Load2(b.E2x105 + j) - q.A2 * E) + q.B2) * (c.C2 / x));
    const V2 Il3 =
        RoundToFloat((((Load2(b.E3x525 + j) - Load2(b.E2 + j) * q.A3) + q.B3 * E) - q.D3) *
                     (c.C3 / Load2(s.p15 + o)));
    const V2 den = Load2(b.den + j);
    Store2(g1 + o, ((Load2(b.Ll1 + j) * Il1) / den) * dE);
    Store2(g2 + o, ((Load2(b.Ll2 + j) * Il2) / den) * dE);
    Store2(g3 + o, ((Load2(b.Ll3 + j) * Il3) / den) * dE);
  }
  for (; j < j1; ++j) {
    const size_t o = j - j0;
    const double E = b.E[j];
    const double x = E * q.Ep;
    const float Il1 = static_cast<float>((c.C1 / s.p05[o]) * b.F1[j]);
    const float Il2 = static_cast<float>(((b.E2x105[j] - q.A2 * E) + q.B2) * (c.C2 / x));
    const float Il3 = static_cast<float>((((b.E3x525[j] - b.E2[j] * q.A3) + q.B3 * E) - q.D3) *
                                         (c.C3 / s.p15[o]));
    const double den = b.den[j];
    g1[o] = ((static_cast<double>(b.Ll1[j]) * Il1) / den) * dE;
    g2[o] = ((static_cast<double>(b.Ll2[j]) * Il2) / den) * dE;
    g3[o] = ((static_cast<double>(b.Ll3[j]) * Il3) / den) * dE;
  }
}

// One trapezoid step; the two end nodes carry half weight.
inline void Accumulate(float& INT, double gd, bool end) {
  if (end) {
    INT = static_cast<float>((gd / 2) + INT);
  } else {
    INT = static_cast<float>(gd + INT);
  }
}

inline bool IsEnd(const Constants& c, int64_t i) { return i == 0 || i == c.n; }

float Finish(const Constants& c, const float (&INT)[4], float Ep) {
  float K = 0.0f;
  for (int l = 0; l <= 3; ++l) {
    K = static_cast<float>(((std::pow(-1.0, l) * (2 * l + 1)) / 2) * INT[l] + K);
  }
  K = static_cast<float>(((std::pow(10.0, 8) * (static_cast<double>(K) * 88)) * c.lamo) / Ep);
  return K;
}

// Continues the three sums of one energy over a block from its stored
// terms ([term][node], `stride` nodes per term).
void SumTerms(const Constants& c, int64_t start, size_t len, const double* in, size_t stride,
              float* sums) {
  float I1 = sums[0], I2 = sums[1], I3 = sums[2];
  for (size_t j = 0; j < len; ++j) {
    const bool end = IsEnd(c, start + static_cast<int64_t>(j));
    Accumulate(I1, in[j], end);
    Accumulate(I2, in[stride + j], end);
    Accumulate(I3, in[2 * stride + j], end);
  }
  sums[0] = I1;
  sums[1] = I2;
  sums[2] = I3;
}

inline bool Cancelled(const std::atomic<bool>* cancel) {
  return cancel && cancel->load(std::memory_order_relaxed);
}

// Whether every energy of the group already has a NaN among its sums.
bool AllNaN(float INT0, const std::vector<float>& sums, size_t np) {
  if (std::isnan(INT0)) return true;
  for (size_t k = 0; k < np; ++k) {
    if (!std::isnan(sums[3 * k]) && !std::isnan(sums[3 * k + 1]) && !std::isnan(sums[3 * k + 2]))
      return false;
  }
  return true;
}

size_t Slices(size_t len, size_t slice) { return (len + slice - 1) / slice; }

}  // namespace

float WalkNodes(float E, float dE, double* out, size_t count) {
  for (size_t k = 0; k < count; ++k) {
    out[k] = E;
    E = static_cast<float>(static_cast<double>(E) + dE);
  }
  return E;
}

bool KiveBatch(const EmissionParams& p, const float* Ep, float* K, size_t count,
               const KiveBatchOptions& options) {
  if (count == 0) return !Cancelled(options.cancel);
  const std::atomic<bool>* cancel = options.cancel;
  const Constants c(p);
  ThreadTeam team(std::max(1u, options.threads));
  const size_t T = team.size();

  // Normally each task carries whole energies through a block. When that
  // would leave more than a tenth of the threads idle in the last round (few
  // energies, many threads), the terms of each energy are split among the
  // threads by node slices instead, stored, and summed per energy in a
  // second, much cheaper pass.
  const size_t rounds = (count + T - 1) / T;
  const bool split = T > 1 && count <= 16 * T && 10 * count < 9 * rounds * T;
  const size_t group = split ? count : std::min(count, std::max<size_t>(256, 16 * T));
  int64_t B = options.blockNodes;
  if (B <= 0) {
    B = kMaxBlockNodes;
    if (split) {
      B = std::clamp<int64_t>(static_cast<int64_t>(kSplitBytes / (3 * sizeof(double) * group)),
                              1024, kMaxBlockNodes);
    }
  }
  B = std::min(B, std::max<int64_t>(c.nodes, 1));
  const size_t blockCap = static_cast<size_t>(B);
  const int64_t blocks = (c.nodes + B - 1) / B;

  // Block b's cache lives in cache[b % 3] and, when split, its terms in
  // terms[b % 2]: one batch of tasks computes the terms of block b, sums
  // those of block b - 1 and fills the cache of block b + 1, so the threads
  // meet once per block.
  BlockCache cache[3];
  std::unique_ptr<double[]> terms[2];  // split mode: [energy][term][node], written before read
  if (c.nodes > 0) {
    for (BlockCache& bc : cache) bc.Allocate(blockCap);
    if (split) {
      for (auto& t : terms) t.reset(new double[group * blockCap * 3]);
    }
  }
  std::vector<Energy> energies(group);
  std::vector<float> sums(group * 3);
  const size_t chunk = split ? kTermChunk : std::clamp<size_t>(group / (8 * T), 1, kTermChunk);
  std::vector<size_t> nans;
  nans.reserve(group);
  const double totalWork = static_cast<double>(c.nodes) * static_cast<double>(count);
  double workDone = 0;
  auto blockLen = [&](int64_t b) {
    return b >= 0 && b < blocks ? static_cast<size_t>(std::min(B, c.nodes - b * B)) : size_t{0};
  };

  for (size_t g0 = 0; g0 < count; g0 += group) {
    const size_t np = std::min(group, count - g0);
    for (size_t k = 0; k < np; ++k) energies[k] = Energy(c, Ep[g0 + k]);
    std::fill(sums.begin(), sums.end(), 0.0f);
    float INT0 = 0.0f;
    float nextE = p.m_W;  // the first node of the block still to be walked
    const size_t chunks = (np + chunk - 1) / chunk;

    if (blocks > 0) {
      nextE = WalkNodes(nextE, c.dE, cache[0].E, blockLen(0));
      nextE = WalkNodes(nextE, c.dE, cache[1].E, blockLen(1));
      const size_t len0 = blockLen(0);
      team.Run(Slices(len0, kCacheSlice), [&](size_t t) {
        if (Cancelled(cancel)) return;
        FillCache(c, cache[0], t * kCacheSlice, std::min(len0, (t + 1) * kCacheSlice));
      });
      if (Cancelled(cancel)) return false;
    }

    for (int64_t b = 0; b <= blocks; ++b) {
      // Terms of block b; sums of block b - 1; cache of b + 1; nodes of b + 2.
      const int64_t start = b * B;
      const size_t len = blockLen(b);
      const size_t prevLen = blockLen(b - 1);
      const int64_t prevStart = (b - 1) * B;
      const size_t fillLen = blockLen(b + 1);
      const size_t walkLen = blockLen(b + 2);
      BlockCache& cur = cache[b % 3];
      BlockCache& prev = cache[(b + 2) % 3];
      BlockCache& fill = cache[(b + 1) % 3];
      BlockCache& walk = cache[(b + 2) % 3];  // only its nodes; prev's gd0 is still read
      double* curTerms = split ? terms[b % 2].get() : nullptr;
      const double* prevTerms = split ? terms[(b + 1) % 2].get() : nullptr;
      const size_t slices = Slices(len, kTermSlice);
      const size_t termTasks = len == 0 ? 0 : split ? slices * chunks : chunks;
      const size_t sumTasks = prevLen == 0 ? 0 : 1 + (split ? np : 0);
      const size_t walkTasks = walkLen > 0 ? 1 : 0;
      const size_t fillTasks = Slices(fillLen, kCacheSlice);

      team.Run(walkTasks + sumTasks + termTasks + fillTasks, [&](size_t t) {
        if (Cancelled(cancel)) return;
        if (t < walkTasks) {
          nextE = WalkNodes(nextE, c.dE, walk.E, walkLen);
          return;
        }
        t -= walkTasks;
        if (t < sumTasks) {
          if (t == 0) {
            for (size_t j = 0; j < prevLen; ++j) {
              Accumulate(INT0, prev.gd0[j], IsEnd(c, prevStart + static_cast<int64_t>(j)));
            }
          } else {
            const size_t k = t - 1;
            SumTerms(c, prevStart, prevLen, prevTerms + k * blockCap * 3, blockCap,
                     sums.data() + 3 * k);
          }
          return;
        }
        t -= sumTasks;
        if (t >= termTasks) {
          const size_t s = t - termTasks;
          FillCache(c, fill, s * kCacheSlice, std::min(fillLen, (s + 1) * kCacheSlice));
          return;
        }
        if (split) {
          const size_t s = t % slices;
          const size_t k0 = (t / slices) * chunk;
          const size_t j0 = s * kTermSlice;
          const size_t j1 = std::min(len, j0 + kTermSlice);
          SlicePowers powers;
          for (size_t k = k0; k < std::min(np, k0 + chunk); ++k) {
            double* out = curTerms + k * blockCap * 3 + j0;
            powers.Compute(cur, j0, j1, energies[k]);
            SliceTerms(c, cur, j0, j1, energies[k], powers, out, out + blockCap,
                       out + 2 * blockCap);
          }
          return;
        }
        const size_t k0 = t * chunk;
        SlicePowers powers;
        double g[3][kTermSlice];
        for (size_t j0 = 0; j0 < len; j0 += kTermSlice) {
          if (Cancelled(cancel)) return;
          const size_t j1 = std::min(len, j0 + kTermSlice);
          for (size_t k = k0; k < std::min(np, k0 + chunk); ++k) {
            float I1 = sums[3 * k], I2 = sums[3 * k + 1], I3 = sums[3 * k + 2];
            powers.Compute(cur, j0, j1, energies[k]);
            SliceTerms(c, cur, j0, j1, energies[k], powers, g[0], g[1], g[2]);
            for (size_t j = j0; j < j1; ++j) {
              const bool end = IsEnd(c, start + static_cast<int64_t>(j));
              Accumulate(I1, g[0][j - j0], end);
              Accumulate(I2, g[1][j - j0], end);
              Accumulate(I3, g[2][j - j0], end);
            }
            sums[3 * k] = I1;
            sums[3 * k + 1] = I2;
            sums[3 * k + 2] = I3;
          }
        }
      });
      if (Cancelled(cancel)) return false;

      // Block b - 1 is summed now (in the fused mode, block b as well).
      const size_t summed = split ? prevLen : len;
      workDone += static_cast<double>(summed) * static_cast<double>(np);
      if (options.permille && totalWork > 0) {
        options.permille->store(static_cast<int32_t>(workDone * 1000 / totalWork),
                                std::memory_order_relaxed);
      }
      // A NaN sum stays NaN to the end and makes the coefficient NaN, which
      // is then taken from the literal computation anyway (below). INT0 is
      // complete up to block b - 1 here, the others at least as far.
      if (AllNaN(INT0, sums, np)) break;
    }

    nans.clear();
    for (size_t k = 0; k < np; ++k) {
      const float INT[4] = {INT0, sums[3 * k], sums[3 * k + 1], sums[3 * k + 2]};
      K[g0 + k] = Finish(c, INT, Ep[g0 + k]);
      if (std::isnan(K[g0 + k])) nans.push_back(g0 + k);
    }
    // Which of two NaN operands an operation passes on is the compiler's
    // choice (it may swap the operands of + and *), so a NaN can differ from
    // the literal one in sign and payload; everything else cannot. Those
    // points are taken from the literal computation itself.
    std::atomic<bool> stopped{false};
    team.Run(nans.size(), [&](size_t t) {
      const std::optional<float> literal = KiveReference(p, Ep[nans[t]], cancel);
      if (literal) {
        K[nans[t]] = *literal;
      } else {
        stopped.store(true, std::memory_order_relaxed);
      }
    });
    if (stopped.load() || Cancelled(cancel)) return false;
    if (options.done) options.done->fetch_add(static_cast<int32_t>(np), std::memory_order_relaxed);
  }
  if (options.permille) options.permille->store(1000, std::memory_order_relaxed);
  return true;
}

}  // namespace zelvor
