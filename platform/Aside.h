#pragma once
// Work off the window's thread. RunAside: work of a fraction of a second to
// a few seconds (writing a long report) with no progress to show: the window
// goes on repainting and takes no input meanwhile, under the wait cursor.
// AsideThread: the worker itself, which RunWithProgress (platform/Progress.h)
// uses too.
#include <QObject>
#include <atomic>
#include <exception>
#include <functional>
#include <thread>

class QEventLoop;

namespace zelvor {

// Runs `work` on a thread of its own. When the work ends, finished() turns
// true and `wait` is told to quit (from the window's thread, queued); what
// the work throws is kept for Join.
class AsideThread {
 public:
  AsideThread(const std::function<void()>& work, QEventLoop& wait);
  ~AsideThread();  // joins if Join was not called
  AsideThread(const AsideThread&) = delete;
  AsideThread& operator=(const AsideThread&) = delete;

  const std::atomic<bool>& finished() const { return m_finished; }
  // Waits for the work's end; what it threw, if anything.
  std::exception_ptr Join();

 private:
  std::atomic<bool> m_finished{false};
  std::exception_ptr m_failure;
  QObject m_context;  // receives the quit; outlives the thread
  std::thread m_thread;
};

// Runs `work` on a worker thread and returns when it has ended. What `work`
// throws is thrown here, on the window's thread.
void RunAside(const std::function<void()>& work);

}  // namespace zelvor
