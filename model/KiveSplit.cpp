#include "model/KiveSplit.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <iterator>
#include <memory>
#include <thread>
#include <vector>

#include "base/ThreadTeam.h"
#include "model/KiveKernel.h"

namespace zelvor::kernel {

namespace {

// Block caches in flight. The tasks of a block wait only for those they
// read from, so a member preempted in mid-task (for a scheduler tick,
// milliseconds) holds up only what depends on it, while the others fill
// caches up to kSplitAhead blocks ahead of the terms; the walk before the
// fills and the blocks still being read take the other slots.
constexpr int64_t kSplitAhead = 3;
constexpr size_t kSplitCaches = kSplitAhead + 4;

// Waits until `counter` reaches `target`; false when cancelled. A task
// skipped for a cancel counts as finished too, so the cancel is looked at
// after the counter: what the counter promises may then be missing.
bool WaitFor(const std::atomic<size_t>& counter, size_t target,
             const std::atomic<bool>* cancel) {
  for (int spin = 0;; ++spin) {
    const bool reached = counter.load(std::memory_order_acquire) >= target;
    if (Cancelled(cancel)) return false;
    if (reached) return true;
    // The task waited for runs on a member the system may have put aside:
    // after a short spin, give the processor back.
    if (spin < 256) {
      SpinPause();
    } else {
      std::this_thread::yield();
    }
  }
  return true;
}

// The tasks go out in steps; step s walks the nodes of block
// s + kSplitAhead + 1, fills the cache of block s + kSplitAhead, sums the
// l = 0 term of block s and computes the terms of block s, slice by slice
// and chunk by chunk. A task waits only for the tasks it reads from and for
// the slot it writes to to be free; those always went out before it, so the
// earliest unfinished task can always run.
//
// Each chunk's stored terms are summed in node order by whichever task
// finds the next slice ready: most often the one that has just computed
// it, from its own scratch, so that the terms rarely leave the core.
class SplitRun {
 public:
  explicit SplitRun(const SplitJob& job)
      : c_(job.c),
        energies_(job.energies),
        count_(job.count),
        blocks_(job.blocks),
        fill_fn_(job.fill),
        terms_fn_(job.terms),
        cancel_(job.cancel),
        permille_(job.permille),
        totalWork_(job.totalWork),
        sums_(job.sums),
        INT0out_(job.INT0),
        nextE_(job.firstNode) {
    if (blocks_.nodes > 0) {
      for (BlockStore& store : cache_) store.Allocate(static_cast<size_t>(blocks_.size));
    }
  }

  bool Run(ThreadTeam& team) {
    chunks_ = (count_ + kChunk - 1) / kChunk;
    std::fill(sums_, sums_ + 3 * count_, 0.0f);
    INT0_ = 0.0f;
    wholeSlices_ = Slices(blocks_.Len(0), kTermSlice);
    chains_.reset(new Chain[chunks_]);
    ringSlices_ = std::clamp<size_t>(kRingBytes / (chunks_ * sizeof(double) * kSliceDoubles), 8,
                                     kMostRingSlices);
    ring_.reset(new double[chunks_ * ringSlices_ * kSliceDoubles]);
    ringReady_.reset(new ReadyFlag[chunks_ * ringSlices_]);
    segments_.clear();
    size_t total = 0;
    auto add = [&](Kind kind, int64_t b, size_t tasks) {
      if (b < 0 || b >= blocks_.count || tasks == 0) return;
      segments_.push_back({total, kind, b});
      total += tasks;
    };
    for (int64_t s = -kSplitAhead - 1; s < blocks_.count; ++s) {
      add(Kind::Walk, s + kSplitAhead + 1, 1);
      add(Kind::Fill, s + kSplitAhead, Slices(blocks_.Len(s + kSplitAhead), kCacheSlice));
      add(Kind::Sum0, s, 1);
      add(Kind::Terms, s, chunks_ * Slices(blocks_.Len(s), kTermSlice));
    }
    // In windows of tasks, so that a cancel ends the sum at the window's end
    // and not only after every task left has been handed out and skipped.
    // A task waits only on tasks before it, so each window can run alone.
    constexpr size_t kWindowTasks = size_t{1} << 18;
    for (size_t from = 0; from < total && !Cancelled(cancel_); from += kWindowTasks) {
      team.Run(std::min(kWindowTasks, total - from), [this, from](size_t t) { RunTask(from + t); });
    }
    *INT0out_ = INT0_;
    return !Cancelled(cancel_);
  }

 private:
  enum class Kind { Walk, Fill, Sum0, Terms };
  struct Segment {
    size_t first;  // the index of its first task
    Kind kind;
    int64_t block;
  };
  // A count of finished tasks, alone on its cache line.
  struct alignas(64) Counter {
    std::atomic<size_t> n{0};
  };
  // One chunk's sums: the next slice to add (slices count through the
  // blocks), who is adding, and whether every energy of it already has a
  // NaN sum (which stays NaN to the end and makes the coefficient NaN, then
  // taken from the literal computation anyway): the rest of its work is
  // skipped.
  struct alignas(64) Chain {
    std::atomic<size_t> next{0};
    std::atomic<bool> busy{false};
    std::atomic<bool> dead{false};
  };
  // Slice g of a chunk waits in ring slot g % ringSlices_; the slot holds
  // g + 1 once it is there.
  struct alignas(64) ReadyFlag {
    std::atomic<size_t> slice{0};
  };
  static constexpr size_t kSliceDoubles = 3 * kChunk * kTermSlice;
  // The ring's bound over all chunks, and its slices per chunk at most.
  static constexpr size_t kRingBytes = size_t{16} << 20;
  static constexpr size_t kMostRingSlices = 64;

  // Block b's tasks in a slot shared with every slots-th block count into
  // one counter; the blocks before b in it are whole.
  static size_t Target(int64_t b, size_t slots, size_t wholeTasks, size_t tasks) {
    return static_cast<size_t>(b) / slots * wholeTasks + tasks;
  }

  bool Dead(size_t chunk) const {
    return int0Dead_.load(std::memory_order_relaxed) ||
           chains_[chunk].dead.load(std::memory_order_relaxed);
  }

  void RunTask(size_t t) {
    // Once cancelled, the tasks left return at once (whoever waits on them
    // is told of the cancel too).
    if (Cancelled(cancel_)) return;
    const auto seg = std::prev(std::upper_bound(
        segments_.begin(), segments_.end(), t,
        [](size_t v, const Segment& sg) { return v < sg.first; }));
    const size_t k = t - seg->first;
    const int64_t b = seg->block;
    const size_t len = blocks_.Len(b);
    const auto slot = static_cast<size_t>(b) % kSplitCaches;
    const size_t fills = Slices(len, kCacheSlice), wholeFills = Slices(blocks_.Len(0), kCacheSlice);
    const size_t fillTarget = Target(b, kSplitCaches, wholeFills, fills);
    const Cache& cache = CacheOf(b);
    switch (seg->kind) {
      case Kind::Walk: {
        // After the walk before, and once the block that had the slot is
        // done with: its cache filled, its l = 0 sum and all its terms.
        bool ok = WaitFor(walked_.n, static_cast<size_t>(b), cancel_);
        const int64_t old = b - static_cast<int64_t>(kSplitCaches);
        if (old >= 0) {
          ok = ok && WaitFor(fillDone_[slot].n, Target(old, kSplitCaches, wholeFills, wholeFills),
                             cancel_) &&
               WaitFor(sum0Done_.n, static_cast<size_t>(old) + 1, cancel_) &&
               WaitFor(termsDone_[slot].n, Target(old, kSplitCaches, wholeSlices_ * chunks_,
                                                  wholeSlices_ * chunks_),
                       cancel_);
        }
        if (ok && !AllDead()) Walk(b);
        walked_.n.fetch_add(1, std::memory_order_release);
        return;
      }
      case Kind::Fill:
        if (WaitFor(walked_.n, static_cast<size_t>(b) + 1, cancel_) && !AllDead()) {
          fill_fn_(c_, cache, k * kCacheSlice, std::min(len, (k + 1) * kCacheSlice));
        }
        fillDone_[slot].n.fetch_add(1, std::memory_order_release);
        return;
      case Kind::Sum0:
        if (WaitFor(fillDone_[slot].n, fillTarget, cancel_) &&
            WaitFor(sum0Done_.n, static_cast<size_t>(b), cancel_) && !AllDead()) {
          SumTerm0(c_, cache, b * blocks_.size, len, INT0_);
          if (std::isnan(INT0_)) int0Dead_.store(true, std::memory_order_relaxed);
        }
        sum0Done_.n.fetch_add(1, std::memory_order_release);
        return;
      case Kind::Terms: {
        const size_t c = k % chunks_;
        const size_t j0 = (k / chunks_) * kTermSlice;
        const size_t g = static_cast<size_t>(b) * wholeSlices_ + k / chunks_;
        Chain& chain = chains_[c];
        // The ring slot is free once the slice it held is summed.
        if (WaitFor(fillDone_[slot].n, fillTarget, cancel_) &&
            (g < ringSlices_ || WaitFor(chain.next, g - ringSlices_ + 1, cancel_))) {
          ComputeSlice(b, c, j0, std::min(len, j0 + kTermSlice), g);
        }
        termsDone_[slot].n.fetch_add(1, std::memory_order_release);
        return;
      }
    }
  }

  // The terms of chunk c at nodes [j0, j1) of block b, slice g: summed at
  // once when the chunk's sums have come to it, kept in the ring otherwise.
  void ComputeSlice(int64_t b, size_t c, size_t j0, size_t j1, size_t g) {
    Chain& chain = chains_[c];
    const size_t k0 = c * kChunk, nq = std::min(kChunk, count_ - k0);
    static thread_local double scratch[kSliceDoubles];
    const bool dead = Dead(c);
    if (!dead) {
      const Cache& whole = CacheOf(b);
      Cache part{};
      part.E = whole.E + j0;
      part.den = whole.den + j0;
      part.gd0 = whole.gd0 + j0;
      part.F1 = whole.F1 + j0;
      part.E2x105 = whole.E2x105 + j0;
      part.E2 = whole.E2 + j0;
      part.E3x525 = whole.E3x525 + j0;
      part.Ll1 = whole.Ll1 + j0;
      part.Ll2 = whole.Ll2 + j0;
      part.Ll3 = whole.Ll3 + j0;
      terms_fn_.store(c_, part, 0, j1 - j0, energies_ + k0, nq, scratch);
    }
    if (chain.next.load(std::memory_order_acquire) == g && TryTake(chain)) {
      if (chain.next.load(std::memory_order_relaxed) == g) {
        PassSlice(c, g, dead || Dead(c) ? nullptr : scratch);
        chain.next.store(g + 1, std::memory_order_release);
        DrainChain(c, true);
        return;
      }
      chain.busy.store(false);
    }
    ReadyFlag& ready = ringReady_[c * ringSlices_ + g % ringSlices_];
    if (!dead) {
      std::memcpy(RingSlot(c, g), scratch, sizeof(double) * 12 * (j1 - j0));
    }
    ready.slice.store(g + 1);
    DrainChain(c, false);
  }

  double* RingSlot(size_t c, size_t g) {
    return ring_.get() + (c * ringSlices_ + g % ringSlices_) * kSliceDoubles;
  }

  // The flags of the ring and of the chain's holder are read and written in
  // one order for all threads (sequentially consistent): a slice put in the
  // ring either finds the chain free or is seen by its holder's last look.
  static bool TryTake(Chain& chain) { return !chain.busy.load() && !chain.busy.exchange(true); }

  // Sums the chunk's slices that wait in the ring in order; `held` when the
  // caller already holds the chain.
  void DrainChain(size_t c, bool held) {
    Chain& chain = chains_[c];
    for (;;) {
      if (!held && !TryTake(chain)) return;  // the holder will see what is ready
      held = false;
      size_t g = chain.next.load(std::memory_order_relaxed);
      while (ringReady_[c * ringSlices_ + g % ringSlices_].slice.load() == g + 1) {
        PassSlice(c, g, Dead(c) ? nullptr : RingSlot(c, g));
        chain.next.store(++g, std::memory_order_release);
      }
      chain.busy.store(false);
      // A slice made ready after the last look but before the release
      // found the chain busy and left it: look once more.
      if (ringReady_[c * ringSlices_ + g % ringSlices_].slice.load() != g + 1) return;
    }
  }

  // Adds slice g of chunk c's terms, at `in`, to its sums; a dead chunk's
  // slice (no `in`) only counts as done.
  void PassSlice(size_t c, size_t g, const double* in) {
    const auto b = static_cast<int64_t>(g / wholeSlices_);
    const size_t j0 = g % wholeSlices_ * kTermSlice;
    const size_t len = std::min(blocks_.Len(b), j0 + kTermSlice) - j0;
    const size_t k0 = c * kChunk, nq = std::min(kChunk, count_ - k0);
    if (in) {
      float* sums = sums_ + 3 * k0;
      terms_fn_.sumStored(c_, b * blocks_.size + static_cast<int64_t>(j0), len, in, nq, sums);
      bool dead = true;
      for (size_t e = 0; e < nq; ++e) {
        dead = dead && (std::isnan(sums[3 * e]) || std::isnan(sums[3 * e + 1]) ||
                        std::isnan(sums[3 * e + 2]));
      }
      if (dead && !chains_[c].dead.exchange(true, std::memory_order_relaxed)) {
        deadChains_.fetch_add(1, std::memory_order_relaxed);
      }
    }
    RaisePermille(len * nq);
  }

  // No sum can change the result any more: every task only counts as done.
  bool AllDead() const {
    return int0Dead_.load(std::memory_order_relaxed) ||
           deadChains_.load(std::memory_order_relaxed) == chunks_;
  }

  // Thousandths of the work, from node-energies summed.
  void RaisePermille(size_t nodeEnergies) {
    if (!permille_ || totalWork_ <= 0) return;
    const size_t now = workSummed_.fetch_add(nodeEnergies, std::memory_order_relaxed) + nodeEnergies;
    RaiseShare(*permille_, static_cast<int32_t>(static_cast<double>(now) * 1000 / totalWork_));
  }

  const Cache& CacheOf(int64_t b) const { return cache_[static_cast<size_t>(b) % kSplitCaches].view; }

  // Stage "walk the nodes": block b's nodes, continuing from the last walk.
  void Walk(int64_t b) { nextE_ = WalkNodes(nextE_, c_.dE, CacheOf(b).E, blocks_.Len(b)); }

  const Constants& c_;
  const Energy* energies_;
  size_t count_;
  const Blocks blocks_;
  const FillFn fill_fn_;
  const stages::TermStages terms_fn_;
  const std::atomic<bool>* cancel_;
  std::atomic<int32_t>* permille_;
  double totalWork_;
  float* sums_;
  float* INT0out_;
  float INT0_ = 0.0f;
  float nextE_;  // the first node of the block still to be walked
  size_t chunks_ = 0;
  size_t wholeSlices_ = 0;  // term slices of a whole block
  size_t ringSlices_ = 0;   // per chunk
  std::vector<Segment> segments_;
  Counter walked_, sum0Done_;
  Counter fillDone_[kSplitCaches];
  Counter termsDone_[kSplitCaches];
  std::unique_ptr<Chain[]> chains_;
  std::unique_ptr<double[]> ring_;  // [chunk][slot][node][term][energy in the chunk]
  std::unique_ptr<ReadyFlag[]> ringReady_;
  std::atomic<bool> int0Dead_{false};
  std::atomic<size_t> deadChains_{0};
  std::atomic<size_t> workSummed_{0};
  BlockStore cache_[kSplitCaches];
};

}  // namespace

bool SumSplit(const SplitJob& job, ThreadTeam& team) { return SplitRun(job).Run(team); }

}  // namespace zelvor::kernel
