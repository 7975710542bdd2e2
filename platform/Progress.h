#pragma once
// Long work off the window's thread: the window keeps repainting, and when
// the work is still running after about half a second a modal progress
// dialog ("points done of N", "Отмена") appears.
#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

namespace zelvor {

class CDialog;

inline constexpr int kProgressDelayMs = 500;

// Runs `work` on a worker thread and returns when it has ended. `done` is
// the worker's count of finished items out of `total`. Cancelling sets
// `cancel`, which `work` must heed. True when the work ran to its end
// without being cancelled. `permille`, when given, is the finer share of
// the whole work done (thousandths), for items that finish together. What
// `work` throws is rethrown here, on the calling thread, once it has ended.
bool RunWithProgress(CDialog* owner, const std::function<void()>& work, const std::atomic<int32_t>& done,
                     int32_t total, std::atomic<bool>& cancel,
                     const std::atomic<int32_t>* permille = nullptr, const char* countedUtf8 = nullptr);

// The progress dialog's label (UTF-8): "Вычислено точек: k из N" while the
// count keeps up with the share of the work; once they part by more than a
// percent (points finishing in batches: no point done at 62 % of the work),
// the share alone, "Вычислено: 62 %", and so on to the end (`batches`
// remembers it). Without a share, always the count. `countedUtf8` names what
// is counted instead of the points ("Выполнено пусков").
std::string ProgressLabel(int32_t done, int32_t total, const int32_t* permille, bool& batches,
                          const char* countedUtf8 = nullptr);

}  // namespace zelvor
