/*
 * Runs work on a second thread while an event loop on the calling thread keeps windows repainting,
 * then joins the thread and rethrows what the work threw.
 */
#include "platform/Aside.h"

#include <QCursor>
#include <QEventLoop>
#include <QGuiApplication>
#include <QObject>
#include <QTimer>
#include <exception>
#include <thread>

namespace zelvor {

void RunAside(const std::function<void()>& work, int patienceMs,
              const std::function<void(const std::atomic<bool>& finished)>& meanwhile) {
  std::exception_ptr failed;
  std::atomic<bool> finished{false};
  QEventLoop wait;
  QObject context;
  std::thread worker([&] {
    try {
      work();
    } catch (...) {
      failed = std::current_exception();
    }
    finished.store(true);
    // `context` belongs to the calling thread, so the quit is queued there. If the work ends
    // between the check of `finished` and exec, the queued call still ends the loop.
    QMetaObject::invokeMethod(&context, [&wait] { wait.quit(); }, Qt::QueuedConnection);
  });
  // Should anything below throw, the worker is still waited for: it uses
  // what this frame holds.
  struct Joiner {
    std::thread& thread;
    ~Joiner() {
      if (thread.joinable()) thread.join();
    }
  } joiner{worker};
  // A negative patience starts no timer, so only the worker's end quits the loop.
  if (patienceMs >= 0) QTimer::singleShot(patienceMs, &wait, [&wait] { wait.quit(); });
  if (!finished.load()) wait.exec(QEventLoop::ExcludeUserInputEvents);
  if (!finished.load() && meanwhile) meanwhile(finished);
  // `failed` is not atomic; joining first makes it readable here.
  worker.join();
  if (failed) std::rethrow_exception(failed);
}

void RunAside(const std::function<void()>& work) {
  struct WaitCursor {
    WaitCursor() { QGuiApplication::setOverrideCursor(QCursor(Qt::WaitCursor)); }
    ~WaitCursor() { QGuiApplication::restoreOverrideCursor(); }
  } cursor;
  RunAside(work, -1, nullptr);
}

}  // namespace zelvor
