#pragma once
// A fixed team of threads that runs one batch of independent tasks at a time.
// The calling thread takes part; a batch ends when every task has returned,
// so consecutive batches are ordered as if run one after another. A batch
// does not wait for idle members: on a busy machine it ends as soon as its
// tasks are done, whoever ran them.
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

#include "base/Mutex.h"

namespace zelvor {

// The processors this process may run on (its CPU affinity), fewer when a
// cgroup CPU quota allows less (rounded up to whole processors); at least 1.
// What "every core" means wherever a thread count is left to the program.
unsigned UsableCores();

// The whole processors a cgroup v2 "cpu.max" text ("150000 100000", "max
// 100000") allows, rounded up; 0 for no limit or a text it cannot read.
unsigned CpuMaxCap(std::string_view cpuMax);
// The tightest such cap on the process whose /proc/self/cgroup text is
// `selfCgroup`, looked up under the cgroup file system at `root` from its own
// cgroup up to the root (v2), or in the v1 cpu controller's quota and period;
// 0 for none.
unsigned CgroupCpuCap(const std::string& root, std::string_view selfCgroup);

// Whether a cancel flag, if there is one, has been set.
inline bool Cancelled(const std::atomic<bool>* cancel) {
  return cancel && cancel->load(std::memory_order_relaxed);
}

// Calls part(k) for every k in [0, parts), each on a thread of its own, this
// one among them; when the system gives fewer threads, this one does the
// parts left over. Returns when all have returned. When a part throws, the
// parts not yet begun are skipped, and the first exception is rethrown here
// once every thread has ended.
// The first exception of parts run on several threads.
class FirstFailure {
 public:
  void Keep(std::exception_ptr e) {
    MutexLock lock(m_mutex);
    if (!m_first) m_first = std::move(e);
  }
  std::exception_ptr Get() {
    MutexLock lock(m_mutex);
    return m_first;
  }

 private:
  Mutex m_mutex;
  std::exception_ptr m_first ZELVOR_GUARDED_BY(m_mutex);
};

template <class Part>
void RunInParts(size_t parts, const Part& part) {
  std::atomic<bool> failed{false};
  FirstFailure first;
  const auto guarded = [&](size_t k) noexcept {
    if (failed.load(std::memory_order_relaxed)) return;
    try {
      part(k);
    } catch (...) {
      first.Keep(std::current_exception());
      failed.store(true, std::memory_order_relaxed);
    }
  };
  std::vector<std::thread> helpers;
  try {
    helpers.reserve(parts > 0 ? parts - 1 : 0);
    for (size_t k = 1; k < parts; ++k) helpers.emplace_back(guarded, k);
  } catch (const std::system_error&) {
    // fewer helpers
  } catch (const std::bad_alloc&) {
    // fewer helpers
  }
  if (parts > 0) guarded(0);
  for (size_t k = 1 + helpers.size(); k < parts; ++k) guarded(k);
  for (std::thread& t : helpers) t.join();
  if (const std::exception_ptr e = first.Get()) std::rethrow_exception(e);
}

// One step of a short wait for another thread: tells the CPU so.
inline void SpinPause() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#else
  std::this_thread::yield();
#endif
}

class ThreadTeam {
 public:
  // `threads` counts the caller; fewer are used if the system refuses more.
  explicit ThreadTeam(unsigned threads);
  ~ThreadTeam();
  ThreadTeam(const ThreadTeam&) = delete;
  ThreadTeam& operator=(const ThreadTeam&) = delete;

  unsigned size() const { return static_cast<unsigned>(workers_.size()) + 1; }

  // Calls task(k) once for every k in [0, count), in any order and on any
  // member of the team, and returns when all calls have returned. One batch
  // at a time: not from two threads at once, nor from inside a task. When a
  // task throws, the tasks not yet begun are skipped (the batch still ends
  // as a whole), and the first exception is rethrown here. Tasks that wait
  // for each other must not throw: a skipped task never does its part.
  void Run(size_t count, const std::function<void(size_t)>& task);

 private:
  struct Batch {
    const std::function<void(size_t)>* task = nullptr;
    size_t count = 0;
    std::atomic<size_t> next{0};
    std::atomic<size_t> done{0};
    std::atomic<bool> failed{false};
    Mutex errorMutex;
    std::exception_ptr error ZELVOR_GUARDED_BY(errorMutex);  // the first exception a task threw
  };

  void Work();
  void Drain(Batch& batch);

  std::vector<std::thread> workers_;
  Mutex mutex_;
  // Waited on with mutex_ held; what they wait for is atomic, and changes
  // under mutex_ so that no wake is lost.
  std::condition_variable wake_;
  std::condition_variable finished_;
  std::atomic<uint64_t> generation_{0};
  std::atomic<bool> stop_{false};
  std::shared_ptr<Batch> batch_ ZELVOR_GUARDED_BY(mutex_);  // the current batch
};

}  // namespace zelvor
