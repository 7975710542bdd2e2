#pragma once
// Work of a fraction of a second to a few seconds (writing a long report)
// off the window's thread, with no progress to show: the window goes on
// repainting and takes no input meanwhile, under the wait cursor.
#include <functional>

namespace zelvor {

// Runs `work` on a worker thread and returns when it has ended. What `work`
// throws is thrown here, on the window's thread.
void RunAside(const std::function<void()>& work);

}  // namespace zelvor
