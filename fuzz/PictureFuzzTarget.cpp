// One input: a whole file for the picture loader, then the colour census
// and the sorted colour table of whatever picture comes back. The census
// must add up to width x height, the table must hold each colour once, in
// order, and both must say what a plain recount of the pixels says; the
// picture packed as PPM must hold its pixels.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "image/ImageFile.h"

namespace {

[[noreturn]] void Fail(const char* what, long long a, long long b) {
  std::fprintf(stderr, "%s: %lld vs %lld\n", what, a, b);
  std::abort();
}

void Expect(bool ok, const char* what, long long a = 0, long long b = 0) {
  if (!ok) Fail(what, a, b);
}

uint32_t ColourOf(const uint8_t* p) { return uint32_t{p[0]} << 16 | uint32_t{p[1]} << 8 | p[2]; }

uint32_t ColourOf(const zelvor::RGBPalEntry& e) { return uint32_t{e.red} << 16 | uint32_t{e.green} << 8 | e.blue; }

// (colour, pixels) of every distinct colour, by colour.
std::vector<std::pair<uint32_t, int64_t>> Recount(const zelvor::CImageFile& pic) {
  const size_t n = size_t(pic.GetWidth()) * size_t(pic.GetHeight());
  std::vector<uint32_t> colours(n);
  for (size_t i = 0; i < n; ++i) colours[i] = ColourOf(pic.GetPixels() + i * 4);
  std::sort(colours.begin(), colours.end());
  std::vector<std::pair<uint32_t, int64_t>> runs;
  for (uint32_t c : colours) {
    if (runs.empty() || runs.back().first != c)
      runs.emplace_back(c, 1);
    else
      ++runs.back().second;
  }
  return runs;
}

void CheckCensus(zelvor::CImageFile& pic) {
  const int64_t pixels = int64_t{pic.GetWidth()} * pic.GetHeight();
  const int colours = pic.GetColorCount();
  const auto table = pic.GetRGBPalEntries();
  Expect(pic.GetColorCount() == colours, "the sorted table changed the colour count", pic.GetColorCount(), colours);
  Expect(table != nullptr, "no sorted table");

  int64_t sum = 0;
  for (int i = 0; i < colours; ++i) {
    Expect(table[i].count >= 0, "a negative count", i, table[i].count);
    sum += int64_t{table[i].count} + 1;  // a count is the colour's pixels minus one
    if (i > 0) Expect(zelvor::CompareRGBPalEntry(&table[i - 1], &table[i]) < 0, "the table is out of order", i);
  }
  Expect(sum == pixels, "the census does not add up to width x height", sum, pixels);

  std::vector<std::pair<uint32_t, int64_t>> listed;
  for (int i = 0; i < colours; ++i) listed.emplace_back(ColourOf(table[i]), int64_t{table[i].count} + 1);
  std::sort(listed.begin(), listed.end());
  for (size_t i = 1; i < listed.size(); ++i)
    Expect(listed[i - 1].first != listed[i].first, "a colour listed twice", listed[i].first);
  const auto counted = Recount(pic);
  Expect(listed.size() == counted.size(), "colours in the table and in the pixels", (long long)listed.size(),
         (long long)counted.size());
  for (size_t i = 0; i < listed.size(); ++i) {
    Expect(listed[i].first == counted[i].first, "a colour the pixels do not have", listed[i].first,
           counted[i].first);
    Expect(listed[i].second == counted[i].second, "a colour's pixels miscounted", listed[i].second,
           counted[i].second);
  }
}

void CheckPpm(const zelvor::CImageFile& pic) {
  const zelvor::PpmBuffer ppm = zelvor::PackPpm(pic);
  const std::string head = "P6\n" + std::to_string(pic.GetWidth()) + " " + std::to_string(pic.GetHeight()) + "\n255\n";
  const size_t n = size_t(pic.GetWidth()) * size_t(pic.GetHeight());
  Expect(ppm.size() == head.size() + n * 3, "PPM length", (long long)ppm.size(), (long long)(head.size() + n * 3));
  Expect(ppm.view().substr(0, head.size()) == head, "PPM header");
  const char* body = ppm.view().data() + head.size();
  for (size_t i = 0; i < n; ++i)
    Expect(std::memcmp(body + i * 3, pic.GetPixels() + i * 4, 3) == 0, "PPM pixel", (long long)i);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const char kNothing = 0;
  const char* buf = size != 0 ? reinterpret_cast<const char*>(data) : &kNothing;
  try {
    zelvor::SetImageError(0, nullptr);
    auto pic = zelvor::CreateImage(buf, size);
    Expect((pic != nullptr) == (zelvor::GetImageError() == 0), "picture and error state disagree",
           pic != nullptr, zelvor::GetImageError());
    // Larger pictures are legal but would make each run slow.
    if (pic != nullptr && int64_t{pic->GetWidth()} * pic->GetHeight() <= (int64_t{1} << 20)) {
      CheckPpm(*pic);  // before the pixels are made, so it packs the indices
      CheckCensus(*pic);
    }
  } catch (const std::bad_alloc&) {
    // A declared size past the picture limit: the caller's "Out of memory.".
  }
  return 0;
}
