#pragma once
// Work off the window's thread. The window goes on repainting and takes no
// input meanwhile; what the work throws is thrown on the window's thread.
#include <atomic>
#include <functional>

namespace zelvor {

// Work of a fraction of a second to a few seconds with no progress to show
// (writing a long report): under the wait cursor, returning when it has ended.
void RunAside(const std::function<void()>& work);

// The same without the cursor, for work that may take long: once it has run
// `patienceMs`, `meanwhile` runs on the window's thread (a modal progress
// dialog) and returns when `finished` is set or it has told the work to stop.
void RunAside(const std::function<void()>& work, int patienceMs,
              const std::function<void(const std::atomic<bool>& finished)>& meanwhile);

}  // namespace zelvor
