#include "io/OwnedTemporaries.h"

#include <limits.h>
#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <new>
#include <thread>

namespace zelvor {

// A slot goes Free -> Filling -> Owned -> Free by its owner; a remover takes
// an Owned slot to Removing, unlinks, and leaves it Removed for the owner to
// free. Only lock-free atomics and unlink(), so a signal handler may remove.
struct OwnedTemporary::Slot {
  enum State : int { Free, Filling, Owned, Removing, Removed };
  std::atomic<int> state{Free};
  char path[PATH_MAX];
};

namespace {

static_assert(std::atomic<int>::is_always_lock_free);
static_assert(std::atomic<void*>::is_always_lock_free);

using Slot = OwnedTemporary::Slot;

constexpr int kSlotsPerBlock = 16;

// Blocks are only ever added, never freed, so a handler may walk them at any time.
struct Block {
  Slot slots[kSlotsPerBlock];
  std::atomic<Block*> next{nullptr};
};

Block g_first;

// Claims a free slot, adding a block when every one is taken.
Slot* ClaimSlot() {
  for (Block* block = &g_first;;) {
    for (Slot& slot : block->slots) {
      int expected = Slot::Free;
      if (slot.state.compare_exchange_strong(expected, Slot::Filling, std::memory_order_acquire)) return &slot;
    }
    Block* next = block->next.load(std::memory_order_acquire);
    if (next == nullptr) {
      Block* fresh = new (std::nothrow) Block;
      if (fresh == nullptr) return nullptr;
      if (block->next.compare_exchange_strong(next, fresh, std::memory_order_acq_rel)) {
        next = fresh;
      } else {
        delete fresh;  // another thread added one; `next` is it
      }
    }
    block = next;
  }
}

void RemoveAll() {
  for (Block* block = &g_first; block != nullptr; block = block->next.load(std::memory_order_acquire)) {
    for (Slot& slot : block->slots) {
      int expected = Slot::Owned;
      if (!slot.state.compare_exchange_strong(expected, Slot::Removing, std::memory_order_acquire)) continue;
      unlink(slot.path);
      slot.state.store(Slot::Removed, std::memory_order_release);
    }
  }
}

constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP};

std::atomic<int> g_holds{0};
std::atomic<int> g_pendingSignal{0};

// Removes the temporaries and ends the process by `signal`, with its default action.
void EndBy(int signal) {
  RemoveAll();
  struct sigaction plain {};
  plain.sa_handler = SIG_DFL;
  sigemptyset(&plain.sa_mask);
  sigaction(signal, &plain, nullptr);
  raise(signal);
  // Blocked, as in the handler, it is pending: let it in, so the process ends here.
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, signal);
  pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
}

void OnEndingSignal(int signal) {
  const int saved = errno;
  // Pending first, then the holds: the last hold's release sees one or the other.
  g_pendingSignal.store(signal);
  if (g_holds.load() == 0) EndBy(signal);
  errno = saved;
}

}  // namespace

OwnedTemporary& OwnedTemporary::operator=(OwnedTemporary&& other) noexcept {
  if (this != &other) {
    Release();
    slot_ = other.slot_;
    other.slot_ = nullptr;
  }
  return *this;
}

void OwnedTemporary::Take(const char* path) {
  Release();
  const size_t length = std::strlen(path);
  // A relative path is made whole now: removal must not depend on the
  // working folder at the time of the signal.
  char folder[PATH_MAX];
  size_t folderLength = 0;
  if (path[0] != '/') {
    if (getcwd(folder, sizeof folder) == nullptr) return;
    folderLength = std::strlen(folder);
    folder[folderLength++] = '/';
  }
  if (folderLength + length >= PATH_MAX) return;
  Slot* slot = ClaimSlot();
  if (slot == nullptr) return;
  std::memcpy(slot->path, folder, folderLength);
  std::memcpy(slot->path + folderLength, path, length + 1);
  slot->state.store(Slot::Owned, std::memory_order_release);
  slot_ = slot;
}

void OwnedTemporary::Release() {
  if (slot_ == nullptr) return;
  for (;;) {
    int expected = Slot::Owned;
    if (slot_->state.compare_exchange_strong(expected, Slot::Free, std::memory_order_release)) break;
    if (expected == Slot::Removed) {
      slot_->state.store(Slot::Free, std::memory_order_release);
      break;
    }
    std::this_thread::yield();  // a remover on another thread is at this path now
  }
  slot_ = nullptr;
}

void RemoveOwnedTemporaries() { RemoveAll(); }

EndingSignalHold& EndingSignalHold::operator=(EndingSignalHold&& other) noexcept {
  if (this != &other) {
    Release();
    held_ = other.held_;
    other.held_ = false;
  }
  return *this;
}

void EndingSignalHold::Take() {
  if (held_) return;
  g_holds.fetch_add(1);
  held_ = true;
}

void EndingSignalHold::Release() {
  if (!held_) return;
  held_ = false;
  if (g_holds.fetch_sub(1) != 1) return;
  if (const int signal = g_pendingSignal.exchange(0)) EndBy(signal);
}

bool EndingSignalPending() { return g_pendingSignal.load(std::memory_order_relaxed) != 0; }

void RemoveTemporariesOnSignals() {
  // A write past the file size limit (ulimit -f) then fails as a write, with
  // EFBIG, and is reported; by default its signal would end the program
  // with the temporary file left behind.
  struct sigaction size {};
  if (sigaction(SIGXFSZ, nullptr, &size) == 0 && (size.sa_flags & SA_SIGINFO) == 0 && size.sa_handler == SIG_DFL)
    ::signal(SIGXFSZ, SIG_IGN);
  for (const int signal : kSignals) {
    struct sigaction now {};
    if (sigaction(signal, nullptr, &now) != 0) continue;
    const bool plain = (now.sa_flags & SA_SIGINFO) == 0 && now.sa_handler == SIG_DFL;
    if (!plain) continue;
    struct sigaction remove {};
    remove.sa_handler = OnEndingSignal;
    sigemptyset(&remove.sa_mask);
    for (const int other : kSignals) sigaddset(&remove.sa_mask, other);
    remove.sa_flags = SA_RESTART;
    sigaction(signal, &remove, nullptr);
  }
}

}  // namespace zelvor
