/*
 * Converts text between UTF-8 and CP1251 through iconv. Each direction keeps one converter, opened
 * on first use and shared by its callers, so every run takes a lock and resets the conversion
 * state first. Input that cannot be converted does not stop a run: a replacement is written and
 * the direction's own rule says how many bytes to skip. Literals go through the UTF-8 direction
 * once and are then served from a cache.
 */
#include "text/Cp1251.h"

#include <iconv.h>

#include <cerrno>
#include <map>
#include <mutex>
#include <stdexcept>

namespace zelvor {

namespace {

class Converter {
 public:
  Converter(const char* to, const char* from) : cd_(iconv_open(to, from)) {
    if (cd_ == reinterpret_cast<iconv_t>(-1))
      throw std::runtime_error(std::string("iconv cannot convert ") + from + " to " + to);
  }
  ~Converter() { iconv_close(cd_); }
  // A copy would close the same descriptor twice.
  Converter(const Converter&) = delete;
  Converter& operator=(const Converter&) = delete;

  // Converts `in`; on a sequence it cannot convert it writes `replacement`
  // and skips `skip(in, at)` bytes.
  template <typename Skip>
  std::string Run(std::string_view in, std::string_view replacement, Skip skip) {
    std::lock_guard lock(mutex_);
    iconv(cd_, nullptr, nullptr, nullptr, nullptr);
    std::string out;
    // Three bytes out for each byte in is the most either direction needs, so growing the buffer
    // below is a fallback.
    out.resize(in.size() * 3 + 16);
    char* src = const_cast<char*>(in.data());
    size_t srcLeft = in.size();
    size_t done = 0;
    while (srcLeft > 0) {
      char* dst = out.data() + done;
      size_t dstLeft = out.size() - done;
      const size_t r = iconv(cd_, &src, &srcLeft, &dst, &dstLeft);
      done = out.size() - dstLeft;
      if (r != static_cast<size_t>(-1)) break;
      if (errno == E2BIG) {
        out.resize(out.size() * 2);
        continue;
      }
      // EILSEQ or EINVAL: an unconvertible or cut sequence.
      if (out.size() - done < replacement.size()) out.resize(out.size() * 2 + replacement.size());
      out.replace(done, replacement.size(), replacement);
      done += replacement.size();
      // Both skip rules give at least 1, so the loop always moves on. A two-byte é gives one '?',
      // but a cut E2 82 gives two, as its bytes are skipped singly.
      const size_t n = std::min(srcLeft, skip(std::string_view(src, srcLeft)));
      src += n;
      srcLeft -= n;
      iconv(cd_, nullptr, nullptr, nullptr, nullptr);
    }
    out.resize(done);
    return out;
  }

 private:
  iconv_t cd_;
  std::mutex mutex_;
};

// Length of the UTF-8 sequence that starts `s`, or 1 for a stray byte.
size_t Utf8SequenceLength(std::string_view s) {
  const auto b = static_cast<unsigned char>(s[0]);
  size_t n = 1;
  if (b >= 0xF0 && b <= 0xF4) n = 4;
  else if (b >= 0xE0) n = 3;
  else if (b >= 0xC2 && b < 0xE0) n = 2;
  if (n > s.size()) return 1;
  for (size_t i = 1; i < n; ++i)
    if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80) return 1;
  return n;
}

}  // namespace

std::string Utf8ToCp1251(std::string_view utf8) {
  static Converter conv("CP1251", "UTF-8");
  return conv.Run(utf8, "?", Utf8SequenceLength);
}

std::string Cp1251ToUtf8(std::string_view cp1251) {
  static Converter conv("UTF-8", "CP1251");
  return conv.Run(cp1251, "\xEF\xBF\xBD", [](std::string_view) { return size_t{1}; });
}

const std::string& Cp1251Literal(Utf8Literal utf8) {
  // Keyed by address: a literal's address is fixed and names one text.
  static std::mutex mutex;
  static std::map<const char*, std::string> cache;
  std::lock_guard lock(mutex);
  auto it = cache.find(utf8.Text());
  if (it == cache.end()) it = cache.emplace(utf8.Text(), Utf8ToCp1251(utf8.Text())).first;
  // The reference stays valid after the lock is released: map nodes do not move, and no entry is
  // erased or changed.
  return it->second;
}

}  // namespace zelvor
