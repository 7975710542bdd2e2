#pragma once
// Fresh memory mapped ahead of a long write.
#include <sys/mman.h>

#include <cstddef>
#include <cstdint>

namespace zelvor {

// Has the system map the pages of [p, p + bytes) now: touched one at a time
// by the write that fills them, fresh pages cost more than the write. Only
// advice: where it is refused, the write maps them.
inline void MapPagesNow(char* p, size_t bytes) {
#ifdef MADV_POPULATE_WRITE
  constexpr uintptr_t kPage = 4096;
  const uintptr_t first = (reinterpret_cast<uintptr_t>(p) + kPage - 1) & ~(kPage - 1);
  const uintptr_t end = (reinterpret_cast<uintptr_t>(p) + bytes) & ~(kPage - 1);
  if (end > first) madvise(reinterpret_cast<void*>(first), end - first, MADV_POPULATE_WRITE);
#else
  (void)p;
  (void)bytes;
#endif
}

}  // namespace zelvor
