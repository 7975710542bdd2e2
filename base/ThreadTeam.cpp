#include "base/ThreadTeam.h"

#include <system_error>

namespace zelvor {

namespace {

// Batches follow each other within microseconds during a sweep, so a waiting
// thread spins a little (tens of microseconds) before it sleeps.
constexpr int kSpins = 2000;

}  // namespace

ThreadTeam::ThreadTeam(unsigned threads) {
  if (threads < 2) return;
  workers_.reserve(threads - 1);
  for (unsigned k = 1; k < threads; ++k) {
    try {
      workers_.emplace_back([this] { Work(); });
    } catch (const std::system_error&) {
      break;  // run with the threads we have
    }
  }
}

ThreadTeam::~ThreadTeam() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stop_.store(true, std::memory_order_release);
  }
  wake_.notify_all();
  for (std::thread& t : workers_) t.join();
}

// Every member touches the two shared counters, and on many cores each
// touch waits for the others' (a cache line passed around): the tasks a
// member ran are counted once, when it finds none left.
void ThreadTeam::Drain(Batch& batch) {
  size_t ran = 0;
  for (size_t k; (k = batch.next.fetch_add(1, std::memory_order_relaxed)) < batch.count; ++ran) {
    if (batch.failed.load(std::memory_order_relaxed)) continue;  // counted, not run
    try {
      (*batch.task)(k);
    } catch (...) {
      std::lock_guard<std::mutex> lock(batch.errorMutex);
      if (!batch.error) batch.error = std::current_exception();
      batch.failed.store(true, std::memory_order_relaxed);
    }
  }
  if (ran > 0 && batch.done.fetch_add(ran, std::memory_order_acq_rel) + ran == batch.count) {
    std::lock_guard<std::mutex> lock(mutex_);
    finished_.notify_all();
  }
}

void ThreadTeam::Run(size_t count, const std::function<void(size_t)>& task) {
  if (workers_.empty() || count <= 1) {
    for (size_t k = 0; k < count; ++k) task(k);
    return;
  }
  auto batch = std::make_shared<Batch>();
  batch->task = &task;
  batch->count = count;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    batch_ = batch;
    generation_.fetch_add(1, std::memory_order_release);
  }
  wake_.notify_all();
  Drain(*batch);
  for (int spin = 0; batch->done.load(std::memory_order_acquire) != count; ++spin) {
    if (spin < kSpins) {
      SpinPause();
      continue;
    }
    std::unique_lock<std::mutex> lock(mutex_);
    finished_.wait(lock, [&] { return batch->done.load(std::memory_order_acquire) == count; });
    break;
  }
  // Members that come late find every task taken; the batch object lives on
  // for them, the task itself is never touched again.
  if (batch->error) std::rethrow_exception(batch->error);
}

void ThreadTeam::Work() {
  uint64_t seen = 0;
  for (;;) {
    for (int spin = 0;; ++spin) {
      if (generation_.load(std::memory_order_acquire) != seen ||
          stop_.load(std::memory_order_acquire))
        break;
      if (spin < kSpins) {
        SpinPause();
        continue;
      }
      std::unique_lock<std::mutex> lock(mutex_);
      wake_.wait(lock, [&] {
        return generation_.load(std::memory_order_acquire) != seen ||
               stop_.load(std::memory_order_acquire);
      });
      break;
    }
    std::shared_ptr<Batch> batch;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (stop_.load(std::memory_order_acquire)) return;
      seen = generation_.load(std::memory_order_acquire);
      batch = batch_;
    }
    if (batch) Drain(*batch);
  }
}

}  // namespace zelvor
