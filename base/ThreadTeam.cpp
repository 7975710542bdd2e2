#include "base/ThreadTeam.h"

#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <system_error>

namespace zelvor {

namespace {

// Batches follow each other within microseconds during a sweep, so a waiting
// thread spins a little (tens of microseconds) before it sleeps.
constexpr int kSpins = 2000;

// A small kernel file (a cgroup setting), at most 4 KiB of it; empty when it
// cannot be read.
std::string ReadSmallFile(const std::string& path) {
  std::string text;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return text;
  char buffer[4096];
  size_t got = 0;
  while (got < sizeof buffer) {
    const ssize_t n = ::read(fd, buffer + got, sizeof buffer - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<size_t>(n);
  }
  ::close(fd);
  text.assign(buffer, got);
  return text;
}

// A decimal count at the front of `text` (after blanks), advancing past it.
bool TakeCount(std::string_view& text, uint64_t& value) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc{}) return false;
  text.remove_prefix(static_cast<size_t>(end - text.data()));
  return true;
}

unsigned QuotaCap(uint64_t quota, uint64_t period) {
  if (quota == 0 || period == 0) return 0;
  const uint64_t cap = quota / period + (quota % period != 0 ? 1 : 0);
  return static_cast<unsigned>(std::min<uint64_t>(cap, 1u << 20));
}

// The smaller of two caps where 0 is none.
unsigned Tighter(unsigned a, unsigned b) { return a == 0 ? b : b == 0 ? a : std::min(a, b); }

// Each cgroup from `path` (below `base`) up to `base` itself.
template <class Visit>
void EachCgroupUp(const std::string& base, std::string_view path, const Visit& visit) {
  std::string dir(path);
  while (!dir.empty() && dir.back() == '/') dir.pop_back();
  for (;;) {
    visit(base + dir);
    if (dir.empty()) break;
    const size_t slash = dir.rfind('/');
    dir.resize(slash == std::string::npos ? 0 : slash);
  }
}

unsigned CgroupV1Cap(const std::string& dir) {
  const std::string quotaFile = ReadSmallFile(dir + "/cpu.cfs_quota_us");
  const std::string periodFile = ReadSmallFile(dir + "/cpu.cfs_period_us");
  std::string_view quotaText = quotaFile, periodText = periodFile;
  uint64_t quota = 0, period = 0;
  // A quota of -1 (none) reads as no count.
  if (!TakeCount(quotaText, quota) || !TakeCount(periodText, period)) return 0;
  return QuotaCap(quota, period);
}

}  // namespace

unsigned CpuMaxCap(std::string_view cpuMax) {
  uint64_t quota = 0, period = 0;
  if (!TakeCount(cpuMax, quota) || !TakeCount(cpuMax, period)) return 0;  // "max ..." too
  return QuotaCap(quota, period);
}

unsigned CgroupCpuCap(const std::string& root, std::string_view selfCgroup) {
  unsigned cap = 0;
  while (!selfCgroup.empty()) {
    const size_t end = std::min(selfCgroup.find('\n'), selfCgroup.size());
    const std::string_view line = selfCgroup.substr(0, end);
    selfCgroup.remove_prefix(std::min(end + 1, selfCgroup.size()));
    // hierarchy:controllers:path
    const size_t first = line.find(':');
    const size_t second = first == std::string_view::npos ? first : line.find(':', first + 1);
    if (second == std::string_view::npos) continue;
    const std::string_view controllers = line.substr(first + 1, second - first - 1);
    const std::string_view path = line.substr(second + 1);
    if (line.substr(0, first) == "0" && controllers.empty()) {
      EachCgroupUp(root, path, [&](const std::string& dir) {
        cap = Tighter(cap, CpuMaxCap(ReadSmallFile(dir + "/cpu.max")));
      });
      continue;
    }
    bool cpu = false;
    for (std::string_view rest = controllers; !rest.empty();) {
      const size_t comma = std::min(rest.find(','), rest.size());
      cpu = cpu || rest.substr(0, comma) == "cpu";
      rest.remove_prefix(std::min(comma + 1, rest.size()));
    }
    if (!cpu) continue;
    for (const char* mount : {"/cpu,cpuacct", "/cpuacct,cpu", "/cpu"}) {
      EachCgroupUp(root + mount, path, [&](const std::string& dir) { cap = Tighter(cap, CgroupV1Cap(dir)); });
    }
  }
  return cap;
}

unsigned UsableCores() {
  unsigned cores = 0;
  // Sized for machines with more processors than the fixed cpu_set_t holds.
  for (int size = 1024; size <= (1 << 16) && cores == 0; size *= 2) {
    cpu_set_t* set = CPU_ALLOC(static_cast<size_t>(size));
    if (!set) break;
    const size_t bytes = CPU_ALLOC_SIZE(static_cast<size_t>(size));
    if (sched_getaffinity(0, bytes, set) == 0) {
      cores = static_cast<unsigned>(CPU_COUNT_S(bytes, set));
    } else if (errno != EINVAL) {
      CPU_FREE(set);
      break;
    }
    CPU_FREE(set);
  }
  if (cores == 0) cores = std::max(1u, std::thread::hardware_concurrency());
  // The quota is the container's and does not change while the process runs.
  static const unsigned quota = CgroupCpuCap("/sys/fs/cgroup", ReadSmallFile("/proc/self/cgroup"));
  return std::max(1u, Tighter(cores, quota));
}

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
    MutexLock lock(mutex_);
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
      MutexLock lock(batch.errorMutex);
      if (!batch.error) batch.error = std::current_exception();
      batch.failed.store(true, std::memory_order_relaxed);
    }
  }
  if (ran > 0 && batch.done.fetch_add(ran, std::memory_order_acq_rel) + ran == batch.count) {
    MutexLock lock(mutex_);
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
    MutexLock lock(mutex_);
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
    MutexLock lock(mutex_);
    finished_.wait(lock.Waitable(), [&] { return batch->done.load(std::memory_order_acquire) == count; });
    break;
  }
  // Members that come late find every task taken; the batch object lives on
  // for them, the task itself is never touched again.
  std::exception_ptr error;
  {
    MutexLock lock(batch->errorMutex);
    error = batch->error;
  }
  if (error) std::rethrow_exception(error);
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
      MutexLock lock(mutex_);
      wake_.wait(lock.Waitable(), [&] {
        return generation_.load(std::memory_order_acquire) != seen ||
               stop_.load(std::memory_order_acquire);
      });
      break;
    }
    std::shared_ptr<Batch> batch;
    {
      MutexLock lock(mutex_);
      if (stop_.load(std::memory_order_acquire)) return;
      seen = generation_.load(std::memory_order_acquire);
      batch = batch_;
    }
    if (batch) Drain(*batch);
  }
}

}  // namespace zelvor
