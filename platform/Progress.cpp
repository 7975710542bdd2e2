/*
 * Runs work aside and, once the delay has passed, shows a modal dialog that polls the worker's
 * atomics every 50 ms. Control flows back the same way: the finished flag closes the dialog with
 * IDOK, while a cancel sets the flag that the work has to watch. The dialog holds references to
 * these atomics, so they must outlive it.
 */
#include "platform/Progress.h"

#include <QDialog>
#include <QLabel>
#include <QTimer>
#include <algorithm>
#include <string>

#include "platform/Aside.h"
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
               const std::atomic<bool>& finished, std::atomic<bool>& cancel, const char* counted)
      : CDialog(ProgressTemplate(), owner),
        m_counted(counted),
        m_done(done),
        m_total(total),
        m_permille(permille),
        m_finished(finished),
        m_cancel(cancel) {}

  bool OnInitDialog() override {
    CDialog::OnInitDialog();
    // Fills the label before the first tick; work that has already finished ends the dialog right
    // here.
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
    // Nothing here stops the timer, so a tick may still come after the dialog has ended.
    if (HasEnded()) return;
    if (m_finished.load()) {
      EndDialog(IDOK);
      return;
    }
    if (auto* label = qobject_cast<QLabel*>(GetDlgItem(kProgressLabel))) {
      const int32_t permille = m_permille ? m_permille->load() : 0;
      label->setText(
          FromUtf8(ProgressLabel(m_done.load(), m_total, m_permille ? &permille : nullptr, m_batches, m_counted)));
    }
  }

  const char* m_counted;
  const std::atomic<int32_t>& m_done;
  int32_t m_total;
  const std::atomic<int32_t>* m_permille;
  const std::atomic<bool>& m_finished;
  std::atomic<bool>& m_cancel;
  bool m_batches = false;
};

}  // namespace

std::string ProgressLabel(int32_t done, int32_t total, const int32_t* permille, bool& batches, const char* counted) {
  if (permille && !batches && total > 0) {
    // 64 bits, because done * 1000 passes the int32_t range from 2147484 items on. With 0 of 8
    // done and a share of 620, 0 < 610 switches to the share; a gap of exactly 10 does not.
    const int64_t countPermille = int64_t{done} * 1000 / total;
    if (countPermille < *permille - 10 || countPermille > *permille + 10) batches = true;
  }
  // Whole percents, rounded down: 629 gives 62 %.
  if (permille && batches) return "Вычислено: " + std::to_string(std::clamp(*permille, 0, 1000) / 10) + " %";
  return std::string(counted ? counted : "Вычислено точек") + ": " + std::to_string(done) + " из " +
         std::to_string(total);
}

bool RunWithProgress(CDialog* owner, const std::function<void()>& work, const std::atomic<int32_t>& done,
                     int32_t total, std::atomic<bool>& cancel, const std::atomic<int32_t>* permille,
                     const char* countedUtf8) {
  // The first half second: repaint, take no input, and show nothing more.
  RunAside(work, kProgressDelayMs, [&](const std::atomic<bool>& finished) {
    CProgressDlg progress(owner, done, total < 0 ? 0 : total, permille, finished, cancel, countedUtf8);
    // Any ending but IDOK counts as a cancel, not just the button.
    if (progress.DoModal() != IDOK) cancel.store(true);
  });
  // A cancel that arrives as the work finishes still gives false, even if the work was completed.
  return !cancel.load();
}

}  // namespace zelvor
