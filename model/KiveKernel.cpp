#include "model/KiveKernel.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

#include "base/ThreadTeam.h"
#include "model/Kive.h"
#include "model/KiveBlocks.h"
#include "model/KiveFormula.h"
#include "model/KivePow.h"
#include "model/KiveSplit.h"
#include "model/KiveStages.h"

namespace zelvor {

namespace {

using std::cos;
using std::log;
using std::pow;
using std::sin;
using std::sqrt;
using formula::kPi;
using stages::Cache;
using stages::Constants;
using stages::Energy;
using stages::kChunk;

using kernel::BlockStore;
using kernel::Blocks;
using kernel::FillFn;
using kernel::IsEnd;
using kernel::kCacheSlice;
using kernel::kTermSlice;
using kernel::RaiseShare;
using kernel::Slices;
using kernel::SumTerm0;

Constants MakeConstants(const EmissionParams& p) {
  Constants c{};
  c.n = p.m_iterations;
  c.nodes = NodeCount(p.m_iterations);
  c.W = p.m_W;
  c.Ef = p.m_Ef;
  c.Eo = p.m_Eo;
  const double W = c.W;
  const double Ef = c.Ef;
  c.dE = formula::Step(p);
  c.powW2 = pow(W, 2);
  c.powW05 = pow(W, 0.5);
  c.W2x3 = c.powW2 * 3;
  c.twoW = 2 * W;
  c.Il0 = static_cast<float>(pow(Ef, 1.5) * (8.0 / 3.0));
  c.C1 = pow(Ef, 1.5) * (8.0 / 15.0);
  c.twoEf = 2 * Ef;
  c.C2 = pow(Ef, 1.5) * (4.0 / 105.0);
  c.threeEf = 3 * Ef;
  c.twelveEf = 12 * Ef;
  c.C3 = pow(Ef, 1.5) * (4.0 / 315.0);
  c.nineEf = 9 * Ef;
  c.eightyEf = 80 * Ef;
  c.Ef2x20 = pow(Ef, 2) * 20;
  c.tenEf = 10 * Ef;
  c.lamo = formula::Lamo(p);
  return c;
}

Energy MakeEnergy(const Constants& c, float ep) {
  Energy q{};
  q.Ep = ep;
  const double Ep = q.Ep;
  q.A2 = (c.threeEf + Ep) * 35;
  q.B2 = c.threeEf * ((7 * Ep) + c.twelveEf);
  q.A3 = (c.threeEf + Ep) * 315;
  q.B3 = c.nineEf * ((49 * Ep) + c.eightyEf);
  q.D3 = c.Ef2x20 * ((9 * Ep) + c.tenEf);
  return q;
}

// The library's powers, and the same bits from sqrt and FMA where the CPU
// has it (model/KivePowFma.cpp). Squares stay pow(y, 2) as written: an
// optimising compiler makes them y * y, here as in the literal code, and
// that is not always the library's value.
struct LibraryPowers {
  static double Cube(double y) { return pow(y, 3); }
  static double P15(double x) { return pow(x, 1.5); }
};
struct FmaPowers {
  static double Cube(double y) { return detail::PowCubeFma(y); }
  static double P15(double x) { return detail::Pow15Fma(x); }
};

// Stage "fill the block cache": nodes [j0, j1) of `b` from their E; the
// statements keep the literal evaluation order, with values repeated in it
// computed once.
template <class Pw>
void FillCache(const Constants& c, const Cache& b, size_t j0, size_t j1) {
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
        static_cast<float>((((c.powW2 + E2 * 3) / (Pw::P15(E) * c.powW05)) + (-4)) * (1.0 / 3.0));
    b.F1[j] = (5 * E) - c.twoEf;

    const double A = (c.W2x3 + (E2 - c.twoW * E)) / E2;
    const double B = sqrt(W / E) * 4;
    const double lg = log(E / W);
    const double theta2 = (lg * (sqrt(3.0) * 0.5)) + (kPi / 3);
    b.Ll2[j] = static_cast<float>((A - cos(theta2) * B) * 0.125);
    b.E2x105[j] = E2 * 105;

    const double alpha = Pw::P15(W / E) * 0.5;
    const double beta = ((E - W) * (-1)) / E;
    const double gamma = sqrt(E / W) * (2 / sqrt(11.0));
    const double theta3 = lg * (sqrt(11.0) * 0.5);
    b.Ll3[j] = static_cast<float>(((sin(theta3) * gamma) + beta) * alpha);
    b.E2[j] = E2;
    b.E3x525[j] = Pw::Cube(E) * 525;
  }
}

using PowFn = void (*)(const double* E, double Ep, size_t count, double* p05, double* p15);

// The two powers of E * Ep over a slice of nodes, taken apart from the rest
// so that the arithmetic loop holds its values in registers across no calls.
template <PowFn Pow>
struct SlicePowers {
  double p05[kTermSlice];
  double p15[kTermSlice];

  void Compute(const Cache& b, size_t j0, size_t j1, const Energy& q) {
    Pow(b.E + j0, q.Ep, j1 - j0, p05, p15);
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
template <class Powers>
void SliceTerms(const Constants& c, const Cache& b, size_t j0, size_t j1, const Energy& q,
                const Powers& s, double* g1, double* g2, double* g3) {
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

// Where energy k's term t at node j lies among stored terms:
// in[j * node + t * term + k * energy].
struct TermLayout {
  size_t node, term, energy;
};

// Carries the sums of NQ energies (sums[3k + t]) over `len` nodes of stored
// terms. The energies go side by side so that their sums' dependency chains
// overlap.
template <size_t NQ>
void SumInterleaved(const Constants& c, int64_t start, size_t len, const double* in,
                    TermLayout at, float* sums) {
  float I[NQ][3];
  for (size_t k = 0; k < NQ; ++k) {
    for (size_t t = 0; t < 3; ++t) I[k][t] = sums[3 * k + t];
  }
  for (size_t j = 0; j < len; ++j) {
    const bool end = IsEnd(c, start + static_cast<int64_t>(j));
    for (size_t k = 0; k < NQ; ++k) {
      for (size_t t = 0; t < 3; ++t) {
        formula::Trapezoid(I[k][t], in[j * at.node + t * at.term + k * at.energy], end);
      }
    }
  }
  for (size_t k = 0; k < NQ; ++k) {
    for (size_t t = 0; t < 3; ++t) sums[3 * k + t] = I[k][t];
  }
}

void SumStored(const Constants& c, int64_t start, size_t len, const double* in, TermLayout at,
               size_t nq, float* sums) {
  switch (nq) {
    case 4:
      return SumInterleaved<4>(c, start, len, in, at, sums);
    case 3:
      return SumInterleaved<3>(c, start, len, in, at, sums);
    case 2:
      return SumInterleaved<2>(c, start, len, in, at, sums);
    default:
      return SumInterleaved<1>(c, start, len, in, at, sums);
  }
}

// Stage "compute terms", summing as it goes: the plain build.
template <PowFn Pow>
void PlainSumTerms(const Constants& c, const Cache& b, int64_t start, size_t j0, size_t j1,
                   const Energy* q, size_t nq, float* sums) {
  SlicePowers<Pow> powers;
  double g[kChunk * 3][kTermSlice];
  for (size_t s0 = j0; s0 < j1; s0 += kTermSlice) {
    const size_t s1 = std::min(j1, s0 + kTermSlice);
    for (size_t k = 0; k < nq; ++k) {
      powers.Compute(b, s0, s1, q[k]);
      SliceTerms(c, b, s0, s1, q[k], powers, g[3 * k], g[3 * k + 1], g[3 * k + 2]);
    }
    SumStored(c, start + static_cast<int64_t>(s0), s1 - s0, g[0], TermLayout{1, kTermSlice, 3 * kTermSlice},
              nq, sums);
  }
}

// Stage "compute terms", storing them for a later sum: the plain build.
static_assert(kChunk == 4, "the stored layout 12 j + 4 t + k holds 3 terms of 4 energies per node");
template <PowFn Pow>
void PlainStoreTerms(const Constants& c, const Cache& b, size_t j0, size_t j1, const Energy* q,
                     size_t nq, double* out) {
  SlicePowers<Pow> powers;
  double g[3][kTermSlice];
  for (size_t s0 = j0; s0 < j1; s0 += kTermSlice) {
    const size_t s1 = std::min(j1, s0 + kTermSlice);
    for (size_t k = 0; k < nq; ++k) {
      powers.Compute(b, s0, s1, q[k]);
      SliceTerms(c, b, s0, s1, q[k], powers, g[0], g[1], g[2]);
      for (size_t j = s0; j < s1; ++j) {
        for (size_t t = 0; t < 3; ++t) out[12 * j + 4 * t + k] = g[t][j - s0];
      }
    }
  }
}

// Stage "sum terms" from the stored ones: the plain build, in the layout
// the store stages write.
void PlainSumStored(const Constants& c, int64_t start, size_t len, const double* in, size_t nq,
                    float* sums) {
  SumStored(c, start, len, in, TermLayout{12, 4, 1}, nq, sums);
}

constexpr stages::TermStages kPlainTerms{PlainSumTerms<detail::PowHalvesPlain>,
                                         PlainStoreTerms<detail::PowHalvesPlain>, PlainSumStored};
constexpr stages::TermStages kFmaTerms{PlainSumTerms<detail::PowHalvesFma>,
                                       PlainStoreTerms<detail::PowHalvesFma>, PlainSumStored};
constexpr stages::TermStages kAvx2Terms{detail::Avx2SumTerms, detail::Avx2StoreTerms,
                                        detail::Avx2SumStored};

FillFn FillFor(KernelPath path) {
  return path == KernelPath::Plain ? FillCache<LibraryPowers> : FillCache<FmaPowers>;
}

stages::TermStages TermStagesFor(KernelPath path) {
  switch (path) {
    case KernelPath::Avx2:
      return kAvx2Terms;
    case KernelPath::Fma:
      return kFmaTerms;
    case KernelPath::Plain:
      break;
  }
  return kPlainTerms;
}

float Finish(const Constants& c, float INT0, const float* sums, float Ep) {
  const float INT[4] = {INT0, sums[0], sums[1], sums[2]};
  float K = 0.0f;
  for (int l = 0; l <= 3; ++l) K = formula::AddTerm(K, l, INT[l]);
  return formula::Scale(K, c.lamo, Ep);
}

// One batch for the team made of named stages, each a number of tasks; the
// team runs them all at once, in any order.
class StageBatch {
 public:
  explicit StageBatch(const std::atomic<bool>* cancel) : cancel_(cancel) {}

  void Add(size_t tasks, std::function<void(size_t)> run) {
    if (tasks > 0) stages_.push_back({tasks, std::move(run)});
  }

  // Returns false when cancelled.
  bool Run(ThreadTeam& team) {
    size_t total = 0;
    for (const Stage& s : stages_) total += s.tasks;
    team.Run(total, [&](size_t t) {
      if (Cancelled(cancel_)) return;
      for (const Stage& s : stages_) {
        if (t < s.tasks) return s.run(t);
        t -= s.tasks;
      }
    });
    stages_.clear();
    return !Cancelled(cancel_);
  }

 private:
  struct Stage {
    size_t tasks;
    std::function<void(size_t)> run;
  };
  const std::atomic<bool>* cancel_;
  std::vector<Stage> stages_;
};

// The team a call runs on: the caller's when it gives one and more than one
// thread is worth it, else one of its own for the call (a single thread:
// none started, nothing shared with any other call).
ThreadTeam& TeamFor(const KiveBatchOptions& options, std::optional<ThreadTeam>& own) {
  if (options.team && options.threads > 1) return *options.team;
  return own.emplace(std::max(1u, options.threads));
}

// One call of KiveBatch.
//
// Normally each task carries whole energies through a block. The energies
// go through the blocks in groups; block b's cache lives in cache_[b % 3]:
// one batch of tasks computes the terms of block b and fills the cache of
// block b + 1 (and walks the nodes of block b + 2), so the threads meet once
// per block.
//
// When that would leave more than a tenth of the threads idle in the last
// round (few energies, many threads), the terms of each energy are split
// among the threads by node slices instead, stored, and summed per energy
// in node order by a second, much cheaper stage (model/KiveSplit.h).
class BatchRun {
 public:
  static constexpr size_t kGroupCaches = 3;

  BatchRun(const EmissionParams& p, const float* Ep, float* K, size_t count,
           const KiveBatchOptions& options)
      : p_(p),
        Ep_(Ep),
        K_(K),
        count_(count),
        options_(options),
        cancel_(options.cancel),
        c_(MakeConstants(p)),
        team_(TeamFor(options, own_)),
        path_(ActiveKernelPath()),
        fill_fn_(FillFor(path_)),
        terms_fn_(TermStagesFor(path_)) {
    const size_t T = team_.size();
    const size_t rounds = (count + T - 1) / T;
    split_ = T > 1 && count <= 16 * T && 10 * count < 9 * rounds * T;
    group_ = split_ ? count : std::min(count, std::max<size_t>(256, 16 * T));
    int64_t B = options.blockNodes;
    if (B <= 0) B = split_ ? kernel::kSplitBlockNodes : kMaxBlockNodes;
    blocks_.nodes = c_.nodes;
    blocks_.size = std::min(B, std::max<int64_t>(c_.nodes, 1));
    blocks_.count = (c_.nodes + blocks_.size - 1) / blocks_.size;
    // The split scheduler keeps caches of its own.
    if (c_.nodes > 0 && !split_) {
      for (BlockStore& store : cache_) store.Allocate(static_cast<size_t>(blocks_.size));
    }
    energies_.resize(group_);
    sums_.resize(group_ * 3);
    // Each task takes a run of chunks through the block slice by slice, so
    // that a slice of the cache is read from near by all of them; two runs
    // per thread even out their lengths.
    const size_t chunks = (group_ + kChunk - 1) / kChunk;
    runChunks_ = std::max<size_t>(1, (chunks + 2 * T - 1) / (2 * T));
    nans_.reserve(group_);
    totalWork_ = static_cast<double>(c_.nodes) * static_cast<double>(count);
  }

  bool Run() {
    if (split_) return RunSplit();
    if (blocks_.count == 1) return RunOneBlock();
    for (size_t g0 = 0; g0 < count_; g0 += group_) {
      if (!RunGroup(g0, std::min(group_, count_ - g0))) return false;
    }
    if (options_.permille) options_.permille->store(1000, std::memory_order_relaxed);
    return true;
  }

 private:
  const Cache& CacheOf(int64_t b) const { return cache_[static_cast<size_t>(b) % kGroupCaches].view; }

  // Stage "walk the nodes": block b's nodes, continuing from the last walk.
  void Walk(int64_t b) { nextE_ = WalkNodes(nextE_, c_.dE, CacheOf(b).E, blocks_.Len(b)); }

  // Stage "fill the block cache" for block b, one slice per task.
  void AddFill(StageBatch& batch, int64_t b) {
    const size_t len = blocks_.Len(b);
    const Cache* cache = &CacheOf(b);
    batch.Add(Slices(len, kCacheSlice), [this, cache, len](size_t s) {
      fill_fn_(c_, *cache, s * kCacheSlice, std::min(len, (s + 1) * kCacheSlice));
    });
  }

  // Stage "compute terms" for block b: runs of chunks of energies through
  // the block.
  void AddTerms(StageBatch& batch, int64_t b, size_t np) {
    const size_t len = blocks_.Len(b);
    if (len == 0) return;
    const Cache* cache = &CacheOf(b);
    const size_t chunks = (np + kChunk - 1) / kChunk;
    const int64_t start = b * blocks_.size;
    const size_t runs = (chunks + runChunks_ - 1) / runChunks_;
    batch.Add(runs, [this, cache, len, np, start](size_t t) {
      const size_t e0 = t * runChunks_ * kChunk;
      const size_t e1 = std::min(np, e0 + runChunks_ * kChunk);
      for (size_t j0 = 0; j0 < len && !Cancelled(cancel_); j0 += kTermSlice) {
        for (size_t k0 = e0; k0 < e1; k0 += kChunk) {
          terms_fn_.sum(c_, *cache, start, j0, std::min(len, j0 + kTermSlice),
                        energies_.data() + k0, std::min(kChunk, e1 - k0), sums_.data() + 3 * k0);
        }
      }
    });
  }

  // Stage "sum terms" for block b: the l = 0 sum (the others are summed
  // with their terms).
  void AddSums(StageBatch& batch, int64_t b) {
    const size_t len = blocks_.Len(b);
    if (len == 0) return;
    const int64_t start = b * blocks_.size;
    const Cache* cache = &CacheOf(b);
    batch.Add(1, [this, cache, start, len](size_t) { SumTerm0(c_, *cache, start, len, INT0_); });
  }

  // All nodes in one block: its cache and the l = 0 sum are made once, and
  // the energies go to the threads in runs with no meeting between them.
  bool RunOneBlock() {
    StageBatch batch(cancel_);
    nextE_ = p_.m_W;
    Walk(0);
    AddFill(batch, 0);
    if (!batch.Run(team_)) return false;
    const Cache& cache = CacheOf(0);
    const size_t len = blocks_.Len(0);
    INT0_ = 0.0f;
    SumTerm0(c_, cache, 0, len, INT0_);
    constexpr size_t kRun = 16 * kChunk;  // energies per task
    std::atomic<size_t> finished{0};
    batch.Add((count_ + kRun - 1) / kRun, [&](size_t t) {
      const size_t e0 = t * kRun;
      const size_t e1 = std::min(count_, e0 + kRun);
      Energy q[kRun];
      float sums[3 * kRun] = {};
      for (size_t k = e0; k < e1; ++k) q[k - e0] = MakeEnergy(c_, Ep_[k]);
      // Slice by slice, so that each slice of the cache is read from near.
      for (size_t j0 = 0; j0 < len; j0 += kTermSlice) {
        if (Cancelled(cancel_)) return;
        for (size_t k0 = 0; k0 < e1 - e0; k0 += kChunk) {
          terms_fn_.sum(c_, cache, 0, j0, std::min(len, j0 + kTermSlice), q + k0,
                        std::min(kChunk, e1 - e0 - k0), sums + 3 * k0);
        }
      }
      int32_t ready = 0;  // points final already: NaN ones are recomputed below
      for (size_t k = e0; k < e1; ++k) {
        K_[k] = Finish(c_, INT0_, sums + 3 * (k - e0), Ep_[k]);
        ready += !std::isnan(K_[k]);
      }
      if (options_.done) options_.done->fetch_add(ready, std::memory_order_relaxed);
      const size_t now = finished.fetch_add(e1 - e0, std::memory_order_relaxed) + (e1 - e0);
      if (options_.permille) {
        RaiseShare(*options_.permille,
                   static_cast<int32_t>(static_cast<double>(now) * 1000 / static_cast<double>(count_)));
      }
    });
    if (!batch.Run(team_)) return false;
    nans_.clear();
    for (size_t k = 0; k < count_; ++k) {
      if (std::isnan(K_[k])) nans_.push_back(k);
    }
    if (!RecomputeNaNs()) return false;
    if (options_.done) {
      options_.done->fetch_add(static_cast<int32_t>(nans_.size()), std::memory_order_relaxed);
    }
    if (options_.permille) options_.permille->store(1000, std::memory_order_relaxed);
    return true;
  }

  // The split mode (model/KiveSplit.h), then as a group of all energies.
  bool RunSplit() {
    for (size_t k = 0; k < count_; ++k) energies_[k] = MakeEnergy(c_, Ep_[k]);
    const kernel::SplitJob job{c_,      energies_.data(), count_,         blocks_,
                               p_.m_W,  fill_fn_,         terms_fn_,      cancel_,
                               options_.permille, totalWork_, sums_.data(), &INT0_};
    if (!kernel::SumSplit(job, team_) || Cancelled(cancel_)) return false;
    if (!FinishGroup(0, count_)) return false;
    if (options_.permille) options_.permille->store(1000, std::memory_order_relaxed);
    return true;
  }

  bool RunGroup(size_t g0, size_t np) {
    for (size_t k = 0; k < np; ++k) energies_[k] = MakeEnergy(c_, Ep_[g0 + k]);
    std::fill(sums_.begin(), sums_.end(), 0.0f);
    INT0_ = 0.0f;
    nextE_ = p_.m_W;
    StageBatch batch(cancel_);
    if (blocks_.count > 0) {
      Walk(0);
      Walk(1);
      AddFill(batch, 0);
      if (!batch.Run(team_)) return false;
    }
    for (int64_t b = 0; b <= blocks_.count; ++b) {
      // Block b + 2's cache slot is block b - 1's: its nodes are written
      // while its gd0 is still read, which touch different arrays.
      if (blocks_.Len(b + 2) > 0) batch.Add(1, [this, b](size_t) { Walk(b + 2); });
      AddSums(batch, b - 1);
      AddTerms(batch, b, np);
      AddFill(batch, b + 1);
      if (!batch.Run(team_)) return false;
      Progress(blocks_.Len(b), np);
      // A NaN sum stays NaN to the end and makes the coefficient NaN, which
      // is then taken from the literal computation anyway (below). INT0 is
      // complete up to block b - 1 here, the others at least as far.
      if (AllNaN(np)) break;
    }
    return FinishGroup(g0, np);
  }

  void Progress(size_t nodes, size_t np) {
    workDone_ += static_cast<double>(nodes) * static_cast<double>(np);
    if (options_.permille && totalWork_ > 0) {
      options_.permille->store(static_cast<int32_t>(workDone_ * 1000 / totalWork_),
                               std::memory_order_relaxed);
    }
  }

  // Whether every energy of the group already has a NaN among its sums.
  bool AllNaN(size_t np) const {
    if (std::isnan(INT0_)) return true;
    for (size_t k = 0; k < np; ++k) {
      if (!std::isnan(sums_[3 * k]) && !std::isnan(sums_[3 * k + 1]) &&
          !std::isnan(sums_[3 * k + 2]))
        return false;
    }
    return true;
  }

  bool FinishGroup(size_t g0, size_t np) {
    nans_.clear();
    for (size_t k = 0; k < np; ++k) {
      K_[g0 + k] = Finish(c_, INT0_, sums_.data() + 3 * k, Ep_[g0 + k]);
      if (std::isnan(K_[g0 + k])) nans_.push_back(g0 + k);
    }
    if (!RecomputeNaNs()) return false;
    if (options_.done) {
      options_.done->fetch_add(static_cast<int32_t>(np), std::memory_order_relaxed);
    }
    return true;
  }

  // Which of two NaN operands an operation passes on is the compiler's
  // choice (it may swap the operands of + and *), so a NaN can differ from
  // the literal one in sign and payload; everything else cannot. Those
  // points are taken from the literal computation itself.
  bool RecomputeNaNs() {
    std::atomic<bool> stopped{false};
    team_.Run(nans_.size(), [&](size_t t) {
      const std::optional<float> literal = KiveReference(p_, Ep_[nans_[t]], cancel_);
      if (literal) {
        K_[nans_[t]] = *literal;
      } else {
        stopped.store(true, std::memory_order_relaxed);
      }
    });
    return !stopped.load() && !Cancelled(cancel_);
  }

  const EmissionParams& p_;
  const float* Ep_;
  float* K_;
  size_t count_;
  const KiveBatchOptions& options_;
  const std::atomic<bool>* cancel_;
  const Constants c_;
  std::optional<ThreadTeam> own_;
  ThreadTeam& team_;
  const KernelPath path_;
  const FillFn fill_fn_;
  const stages::TermStages terms_fn_;
  bool split_ = false;
  size_t group_ = 0;
  Blocks blocks_;
  size_t runChunks_ = 1;  // chunks per task in the fused mode
  BlockStore cache_[kGroupCaches];
  std::vector<Energy> energies_;
  std::vector<float> sums_;
  std::vector<size_t> nans_;
  float INT0_ = 0.0f;
  float nextE_ = 0.0f;  // the first node of the block still to be walked
  double totalWork_ = 0;
  double workDone_ = 0;
};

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
  return BatchRun(p, Ep, K, count, options).Run();
}

}  // namespace zelvor
