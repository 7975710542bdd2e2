#include "platform/ReportBytes.h"

#include <algorithm>
#include <cstring>
#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace zelvor {

void FindLineStarts(const char* p, size_t n, char before, size_t base, std::vector<size_t>& starts) {
  const auto found = [&](size_t lf) {
    if ((lf > 0 ? p[lf - 1] : before) == '\r') starts.push_back(base + lf + 1);
  };
  size_t at = 0;
#ifdef __SSE2__
  // Sixteen bytes at a time: a report has a line end every few dozen.
  const __m128i newline = _mm_set1_epi8('\n');
  for (; at + 16 <= n; at += 16) {
    const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + at));
    for (unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(block, newline))); mask != 0; mask &= mask - 1)
      found(at + static_cast<size_t>(__builtin_ctz(mask)));
  }
#endif
  while (at < n) {
    const void* lf = std::memchr(p + at, '\n', n - at);
    if (!lf) break;
    const size_t i = static_cast<size_t>(static_cast<const char*>(lf) - p);
    found(i);
    at = i + 1;
  }
}

// Growing by half at least, so that k appends do not copy k times, and an
// eighth more than the text: the room past it costs no memory until written,
// and an edit and the next rows then fit without a copy of the whole text.
size_t RoomFor(size_t need, size_t capacity) { return std::max(need + need / 8, capacity + capacity / 2); }

void ReportBytes::Reserve(size_t n) {
  if (n <= m_capacity) return;
  std::unique_ptr<char[]> room(new char[n]);  // not zeroed: the copy is what touches it
  if (m_size > 0) std::memcpy(room.get(), m_data.get(), m_size);
  m_data = std::move(room);
  m_capacity = n;
}

void ReportBytes::Adopt(std::unique_ptr<char[]>& room, size_t capacity, size_t size) {
  m_data.swap(room);
  m_capacity = capacity;
  m_size = size;
}

}  // namespace zelvor
