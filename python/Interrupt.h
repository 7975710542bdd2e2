#pragma once
// Long calls run on a worker with the GIL released; the calling thread wakes
// every few milliseconds to let Python see Ctrl+C, which cancels the work.
#include <atomic>
#include <chrono>
#include <exception>
#include <future>
#include <thread>
#include <utility>

#include <pybind11/pybind11.h>

namespace zelvor::python {

// work(cancel) returns its result; a cancelled call raises KeyboardInterrupt
// (or whatever the signal handler raised) and returns nothing half-done.
// `brief` work, a few milliseconds at most, runs on the calling thread with
// the GIL released: a scalar call starts no thread.
template <class Work>
auto RunInterruptible(Work&& work, bool brief = false) {
  namespace py = pybind11;
  std::atomic<bool> cancel{false};
  using Result = decltype(work(&cancel));
  if (brief) {
    py::gil_scoped_release release;
    return work(&cancel);
  }
  std::packaged_task<Result()> task([&] { return work(&cancel); });
  std::future<Result> future = task.get_future();
  bool interrupted = false;
  {
    py::gil_scoped_release release;
    std::thread worker(std::move(task));
    while (future.wait_for(std::chrono::milliseconds(20)) != std::future_status::ready) {
      py::gil_scoped_acquire acquire;
      if (PyErr_CheckSignals() != 0) {
        interrupted = true;
        cancel.store(true);
        break;
      }
    }
    worker.join();
  }
  if (interrupted) {
    future.wait();
    throw py::error_already_set();
  }
  return future.get();  // rethrows what the work threw
}

}  // namespace zelvor::python
