#include "platform/Aside.h"

#include <QCursor>
#include <QEventLoop>
#include <QGuiApplication>

namespace zelvor {

AsideThread::AsideThread(const std::function<void()>& work, QEventLoop& wait)
    : m_thread([this, &work, &wait] {
        try {
          work();
        } catch (...) {
          m_failure = std::current_exception();
        }
        m_finished.store(true);
        QMetaObject::invokeMethod(&m_context, [&wait] { wait.quit(); }, Qt::QueuedConnection);
      }) {}

AsideThread::~AsideThread() {
  if (m_thread.joinable()) m_thread.join();
}

std::exception_ptr AsideThread::Join() {
  if (m_thread.joinable()) m_thread.join();
  return m_failure;
}

void RunAside(const std::function<void()>& work) {
  QEventLoop wait;
  AsideThread worker(work, wait);
  QGuiApplication::setOverrideCursor(Qt::WaitCursor);
  if (!worker.finished().load()) wait.exec(QEventLoop::ExcludeUserInputEvents);
  const std::exception_ptr failure = worker.Join();
  QGuiApplication::restoreOverrideCursor();
  if (failure) std::rethrow_exception(failure);
}

}  // namespace zelvor
