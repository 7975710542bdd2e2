#pragma once
// What the fast coefficient's schedulers share: the per-block cache, its
// stage functions and the blocks of nodes (model/KiveKernel.cpp, and the
// split scheduler in model/KiveSplit.cpp). Internal to model/; never
// included by the files built for wider instruction sets (KiveStages.h says
// why).
#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "model/KiveFormula.h"
#include "model/KiveStages.h"

namespace zelvor::kernel {

using stages::Cache;
using stages::Constants;
using stages::Energy;
using stages::kChunk;

inline constexpr size_t kCacheSlice = 512;  // nodes per task that fills the block cache
inline constexpr size_t kTermSlice = 512;   // nodes per task (or cancel check) of the term sums

inline size_t Slices(size_t len, size_t slice) { return (len + slice - 1) / slice; }

// The nodes of one integration in blocks of `size`, the last one shorter.
struct Blocks {
  int64_t size = 1;
  int64_t count = 0;
  int64_t nodes = 0;

  size_t Len(int64_t b) const {
    return b >= 0 && b < count ? static_cast<size_t>(std::min(size, nodes - b * size)) : size_t{0};
  }
};

// The storage behind one block's cache. Left uninitialised: every value is
// written before it is read, and the pages are first touched by the threads
// that fill them.
class BlockStore {
 public:
  static constexpr size_t kDoubles = 7;
  static constexpr size_t kFloats = 3;
  Cache view{};

  void Allocate(size_t nodes) {
    doubles_.reset(new double[kDoubles * nodes]);
    floats_.reset(new float[kFloats * nodes]);
    double** d[kDoubles] = {&view.E,  &view.den, &view.gd0,   &view.F1,
                            &view.E2x105, &view.E2, &view.E3x525};
    for (size_t k = 0; k < kDoubles; ++k) *d[k] = doubles_.get() + k * nodes;
    float** f[kFloats] = {&view.Ll1, &view.Ll2, &view.Ll3};
    for (size_t k = 0; k < kFloats; ++k) *f[k] = floats_.get() + k * nodes;
  }

 private:
  std::unique_ptr<double[]> doubles_;
  std::unique_ptr<float[]> floats_;
};

// Stage "fill the block cache": nodes [j0, j1) of a block from their E.
using FillFn = void (*)(const Constants& c, const Cache& b, size_t j0, size_t j1);

inline bool IsEnd(const Constants& c, int64_t i) { return i == 0 || i == c.n; }

// The sum of the l = 0 term over a block; it does not depend on Ep.
inline void SumTerm0(const Constants& c, const Cache& b, int64_t start, size_t len, float& INT0) {
  for (size_t j = 0; j < len; ++j) {
    formula::Trapezoid(INT0, b.gd0[j], IsEnd(c, start + static_cast<int64_t>(j)));
  }
}

// Raises a share of the work done that several threads store: their stores
// may come out of order, so the largest stays.
inline void RaiseShare(std::atomic<int32_t>& permille, int32_t share) {
  int32_t seen = permille.load(std::memory_order_relaxed);
  while (seen < share && !permille.compare_exchange_weak(seen, share, std::memory_order_relaxed)) {
  }
}

}  // namespace zelvor::kernel
