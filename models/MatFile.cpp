#include "models/MatFile.h"

#include <bit>
#include <cstring>
#include <limits>

namespace zelvor::models {
namespace {

// Data types and the array class, from the format's tables 1-1 and 1-3.
constexpr uint32_t miINT8 = 1;
constexpr uint32_t miINT32 = 5;
constexpr uint32_t miUINT32 = 6;
constexpr uint32_t miDOUBLE = 9;
constexpr uint32_t miMATRIX = 14;
constexpr uint32_t mxDOUBLE_CLASS = 6;

// Every data element starts on a 64-bit boundary.
constexpr uint64_t Padded(uint64_t n) { return (n + 7) / 8 * 8; }

// Written little-endian, with the endian indicator saying so.
void AppendU32(std::string& out, uint32_t v) {
  for (int k = 0; k < 4; ++k) out += static_cast<char>((v >> (8 * k)) & 0xFF);
}

void AppendTag(std::string& out, uint32_t type, uint64_t bytes) {
  AppendU32(out, type);
  AppendU32(out, static_cast<uint32_t>(bytes));
}

void AppendDoubles(std::string& out, const double* v, size_t m) {
  if constexpr (std::endian::native == std::endian::little) {
    out.append(reinterpret_cast<const char*>(v), m * sizeof(double));
  } else {
    for (size_t k = 0; k < m; ++k) {
      const uint64_t bits = std::bit_cast<uint64_t>(v[k]);
      for (int b = 0; b < 8; ++b) out += static_cast<char>((bits >> (8 * b)) & 0xFF);
    }
  }
}

}  // namespace

uint64_t MatFileWriter::VectorBytes(std::string_view name, size_t n) {
  // Tag, array flags (tag + 8), dimensions (tag + 2 x int32), name, real part.
  return 8 + 16 + 16 + 8 + Padded(name.size()) + 8 + uint64_t{8} * n;
}

bool MatFileWriter::Put(std::string_view bytes) {
  if (!ok_) return false;
  ok_ = file_.Write(bytes);
  if (ok_) written_ += bytes.size();
  return ok_;
}

bool MatFileWriter::Header(std::string_view text) {
  if (written_ != 0 || text.size() > 116) return ok_ = false;
  std::string head(text);
  head.resize(116, ' ');
  head.append(8, '\0');  // subsystem data offset: none
  head += '\x00';        // version 0x0100, little-endian
  head += '\x01';
  head += "IM";  // 'M' 'I' as a 16-bit value, little-endian
  return Put(head);
}

bool MatFileWriter::BeginVector(std::string_view name, size_t n) {
  const uint64_t matrixBytes = VectorBytes(name, n) - 8;
  if (valuesDue_ != 0 || written_ < kHeaderBytes || name.empty() || name.size() > 63 ||
      matrixBytes > std::numeric_limits<uint32_t>::max() || n > static_cast<size_t>(std::numeric_limits<int32_t>::max())) {
    return ok_ = false;
  }
  std::string e;
  AppendTag(e, miMATRIX, matrixBytes);
  AppendTag(e, miUINT32, 8);
  AppendU32(e, mxDOUBLE_CLASS);  // no complex, global or logical flag
  AppendU32(e, 0);
  AppendTag(e, miINT32, 8);
  AppendU32(e, 1);
  AppendU32(e, static_cast<uint32_t>(n));
  AppendTag(e, miINT8, name.size());
  e += name;
  e.append(Padded(name.size()) - name.size(), '\0');
  AppendTag(e, miDOUBLE, uint64_t{8} * n);
  valuesDue_ = n;
  return Put(e);
}

bool MatFileWriter::Values(const double* v, size_t m) {
  if (m > valuesDue_) return ok_ = false;
  valuesDue_ -= m;
  scratch_.clear();
  AppendDoubles(scratch_, v, m);
  return Put(scratch_);
}

}  // namespace zelvor::models
