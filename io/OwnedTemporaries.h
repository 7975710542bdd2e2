#pragma once
// The temporary files the atomic writer has made and not yet renamed or
// removed, kept where a signal handler can reach them, so that an ended
// program leaves no hidden partial file beside its outputs.
#include <signal.h>

namespace zelvor {

// From now on SIGINT, SIGTERM and SIGHUP first remove every temporary file
// still owned, then end the process by the same signal, as it would have
// ended (the exit status stays right). A signal that is ignored, or already
// has a handler, is left as it is. SIGXFSZ at its default is ignored, so
// that a write past the file size limit fails, is reported and costs
// nothing. For programs of our own, called early in main: a host such as
// Python keeps its own handlers.
void RemoveTemporariesOnSignals();

// Removes every temporary file still owned now: a program that quits while
// writes are unfinished. Those writes then fail; their targets keep their
// old content.
void RemoveOwnedTemporaries();

// One owned path; the atomic writer holds one per temporary file. Taken
// before the file is made and released once it is renamed or removed, so a
// signal in between finds at worst a name that does not exist.
class OwnedTemporary {
 public:
  OwnedTemporary() = default;
  ~OwnedTemporary() { Release(); }
  OwnedTemporary(OwnedTemporary&& other) noexcept : slot_(other.slot_) { other.slot_ = nullptr; }
  OwnedTemporary& operator=(OwnedTemporary&& other) noexcept;
  OwnedTemporary(const OwnedTemporary&) = delete;
  OwnedTemporary& operator=(const OwnedTemporary&) = delete;

  // Owns `path` (an earlier path is released first). A path too long for
  // any file name, or no memory for one more entry, leaves it unowned: the
  // write goes on, and only a signal could then leave it behind.
  void Take(const char* path);
  void Release();

  struct Slot;

 private:
  Slot* slot_ = nullptr;
};

// Holds an ending signal back while a file is overwritten in place, where a
// signal would leave it half old, half new: the signal waits until the old
// bytes are put back or the write is complete, and EndingSignalPending tells
// the writer to stop at its next chunk and put them back.
class EndingSignalHold {
 public:
  EndingSignalHold() = default;
  ~EndingSignalHold() { Release(); }
  EndingSignalHold(EndingSignalHold&& other) noexcept : held_(other.held_) { other.held_ = false; }
  EndingSignalHold& operator=(EndingSignalHold&& other) noexcept;
  EndingSignalHold(const EndingSignalHold&) = delete;
  EndingSignalHold& operator=(const EndingSignalHold&) = delete;

  void Take();
  // The last hold to go ends the process by a signal that came meanwhile.
  void Release();

 private:
  bool held_ = false;
};

// Whether an ending signal waits for the holds to go.
bool EndingSignalPending();

}  // namespace zelvor
