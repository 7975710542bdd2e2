#pragma once
// The CP1251 bytes the report area shows, and the rules of its line index.
#include <algorithm>
#include <cstddef>
#include <memory>
#include <string_view>
#include <vector>

namespace zelvor {

// The shown bytes. Their room grows without being zeroed first, so that a
// long text goes into fresh memory a few threads at once.
class ReportBytes {
 public:
  const char* data() const { return m_data.get(); }
  char* data() { return m_data.get(); }
  size_t size() const { return m_size; }
  size_t capacity() const { return m_capacity; }
  bool empty() const { return m_size == 0; }
  char operator[](size_t i) const { return m_data[i]; }
  operator std::string_view() const { return {m_data.get(), m_size}; }
  void clear() { m_size = 0; }
  // Room for `n` bytes in all; the bytes there stay.
  void Reserve(size_t n);
  // The bytes up to `n`, within the room, are written.
  void SetSize(size_t n) { m_size = n; }
  // `room` of `capacity` bytes, the first `size` of them written, in place
  // of its own, which `room` then holds.
  void Adopt(std::unique_ptr<char[]>& room, size_t capacity, size_t size);

 private:
  std::unique_ptr<char[]> m_data;
  size_t m_size = 0;
  size_t m_capacity = 0;
};

// The room to take when `need` bytes no longer fit in `capacity`.
size_t RoomFor(size_t need, size_t capacity);

// Adds to `starts` where a line begins after each CR LF of the `n` bytes at
// `p`, which stand at `base` in the text, `before` being the byte before
// them. A CR or LF alone is a character of its line.
void FindLineStarts(const char* p, size_t n, char before, size_t base, std::vector<size_t>& starts);

// Room for `need` elements, growing by half at least.
template <typename T>
void Grow(std::vector<T>& v, size_t need) {
  if (need > v.capacity()) v.reserve(std::max(need, v.capacity() + v.capacity() / 2));
}

}  // namespace zelvor
