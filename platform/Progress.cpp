#include "platform/Progress.h"

#include <QDialog>
#include <QEventLoop>
#include <QLabel>
#include <QTimer>
#include <string>
#include <thread>

#include "platform/Dialog.h"
#include "platform/Seam.h"
#include "platform/WidgetText.h"

namespace zelvor {
namespace {

constexpr int kProgressLabel = 100;

const DialogTemplate& ProgressTemplate() {
  static const DialogTemplate t{
      0,
      "Вычисление",
      0,
      0,
      180,
      50,
      "MS Sans Serif",
      8,
      kSysMenu | kModalFrame | kCentered,
      nullptr,
      {
          {ControlKind::Static, kProgressLabel, 10, 10, 160, 10, ""},
          {ControlKind::PushButton, IDCANCEL, 65, 28, 50, 14, "Отмена"},
      }};
  return t;
}

class CProgressDlg : public CDialog {
 public:
  CProgressDlg(CDialog* owner, const std::atomic<int32_t>& done, int32_t total, const std::atomic<int32_t>* permille,
               const std::atomic<bool>& finished, std::atomic<bool>& cancel)
      : CDialog(ProgressTemplate(), owner),
        m_done(done),
        m_total(total),
        m_permille(permille),
        m_finished(finished),
        m_cancel(cancel) {}

  bool OnInitDialog() override {
    CDialog::OnInitDialog();
    Refresh();
    auto* timer = new QTimer(Window());
    QObject::connect(timer, &QTimer::timeout, Window(), [this] { Refresh(); });
    timer->start(50);
    return true;
  }

  void OnCancel() override {
    m_cancel.store(true);
    CDialog::OnCancel();
  }

 private:
  void Refresh() {
    if (HasEnded()) return;
    if (m_finished.load()) {
      EndDialog(IDOK);
      return;
    }
    if (auto* label = qobject_cast<QLabel*>(GetDlgItem(kProgressLabel))) {
      QString text = QStringLiteral("Вычислено точек: %1 из %2").arg(m_done.load()).arg(m_total);
      if (m_permille) text += QStringLiteral(" (%1 %)").arg(m_permille->load() / 10);
      label->setText(text);
    }
  }

  const std::atomic<int32_t>& m_done;
  int32_t m_total;
  const std::atomic<int32_t>* m_permille;
  const std::atomic<bool>& m_finished;
  std::atomic<bool>& m_cancel;
};

}  // namespace

bool RunWithProgress(CDialog* owner, const std::function<void()>& work, const std::atomic<int32_t>& done,
                     int32_t total, std::atomic<bool>& cancel, const std::atomic<int32_t>* permille) {
  std::atomic<bool> finished{false};
  QEventLoop wait;
  QObject context;
  std::thread worker([&] {
    work();
    finished.store(true);
    QMetaObject::invokeMethod(&context, [&wait] { wait.quit(); }, Qt::QueuedConnection);
  });
  // The first half second: repaint, take no input, and show nothing more.
  QTimer::singleShot(kProgressDelayMs, &wait, [&wait] { wait.quit(); });
  if (!finished.load()) wait.exec(QEventLoop::ExcludeUserInputEvents);
  if (!finished.load()) {
    CProgressDlg progress(owner, done, total < 0 ? 0 : total, permille, finished, cancel);
    if (progress.DoModal() != IDOK) cancel.store(true);
  }
  worker.join();
  return finished.load() && !cancel.load();
}

}  // namespace zelvor
