#include "platform/Aside.h"

#include <QCursor>
#include <QEventLoop>
#include <QGuiApplication>
#include <QObject>
#include <atomic>
#include <exception>
#include <thread>

namespace zelvor {

void RunAside(const std::function<void()>& work) {
  std::exception_ptr failed;
  std::atomic<bool> finished{false};
  QEventLoop wait;
  QObject context;
  QGuiApplication::setOverrideCursor(Qt::WaitCursor);
  std::thread worker([&] {
    try {
      work();
    } catch (...) {
      failed = std::current_exception();
    }
    finished.store(true);
    QMetaObject::invokeMethod(&context, [&wait] { wait.quit(); }, Qt::QueuedConnection);
  });
  if (!finished.load()) wait.exec(QEventLoop::ExcludeUserInputEvents);
  worker.join();
  QGuiApplication::restoreOverrideCursor();
  if (failed) std::rethrow_exception(failed);
}

}  // namespace zelvor
