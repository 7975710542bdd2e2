#pragma once
// A mutex clang's thread-safety analysis knows (-Wthread-safety): members
// marked ZELVOR_GUARDED_BY(m) may be touched only while m is held, and the
// build says where they are not. libstdc++'s std::mutex carries no such
// marks. Other compilers see plain std::mutex and std::unique_lock.
#include <condition_variable>
#include <mutex>

#if defined(__clang__)
#define ZELVOR_THREAD_ANNOTATION(x) __attribute__((x))
#else
#define ZELVOR_THREAD_ANNOTATION(x)
#endif

#define ZELVOR_CAPABILITY(x) ZELVOR_THREAD_ANNOTATION(capability(x))
#define ZELVOR_SCOPED_CAPABILITY ZELVOR_THREAD_ANNOTATION(scoped_lockable)
#define ZELVOR_GUARDED_BY(x) ZELVOR_THREAD_ANNOTATION(guarded_by(x))
#define ZELVOR_REQUIRES(...) ZELVOR_THREAD_ANNOTATION(requires_capability(__VA_ARGS__))
#define ZELVOR_ACQUIRE(...) ZELVOR_THREAD_ANNOTATION(acquire_capability(__VA_ARGS__))
#define ZELVOR_RELEASE(...) ZELVOR_THREAD_ANNOTATION(release_capability(__VA_ARGS__))

namespace zelvor {

class ZELVOR_CAPABILITY("mutex") Mutex {
 public:
  void lock() ZELVOR_ACQUIRE() { m_mutex.lock(); }
  void unlock() ZELVOR_RELEASE() { m_mutex.unlock(); }

 private:
  friend class MutexLock;
  std::mutex m_mutex;
};

// Holds `mutex` for its lifetime; a condition variable waits on it through Waitable().
class ZELVOR_SCOPED_CAPABILITY MutexLock {
 public:
  explicit MutexLock(Mutex& mutex) ZELVOR_ACQUIRE(mutex) : m_lock(mutex.m_mutex) {}
  ~MutexLock() ZELVOR_RELEASE() {}
  MutexLock(const MutexLock&) = delete;
  MutexLock& operator=(const MutexLock&) = delete;

  // For std::condition_variable::wait: released while waiting, held again on return.
  std::unique_lock<std::mutex>& Waitable() { return m_lock; }

 private:
  std::unique_lock<std::mutex> m_lock;
};

}  // namespace zelvor
