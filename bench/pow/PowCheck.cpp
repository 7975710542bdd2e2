// The fast powers (x^0.5 and x^1.5 in batches, x^1.5 and x^3 one by one)
// against the library's pow on many arguments (10^9 unless
// told otherwise), bit for bit, on every path this machine offers:
//
//   pow_check [COUNT [THREADS]]
//
// Arguments come from a counter-based generator, so a run is reproducible
// and any failing argument is printed with its index. Exits 1 on any
// difference.
#include <algorithm>
#include <atomic>
#include <bit>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "model/KivePow.h"

namespace {

uint64_t Mix(uint64_t z) {  // splitmix64
  z += 0x9E3779B97F4A7C15u;
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9u;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBu;
  return z ^ (z >> 31);
}

// Argument number k: mostly E * Ep as the coefficient meets them, then the
// whole positive range, then any bit pattern.
double Argument(uint64_t k) {
  const uint64_t bits = Mix(k);
  switch (k % 8) {
    case 0:
      return std::bit_cast<double>(bits);
    case 1:
    case 2:
      return std::bit_cast<double>((bits & 0x000FFFFFFFFFFFFFu) |
                                   (static_cast<uint64_t>(1023 - 520 + (bits >> 52) % 1041) << 52));
    default: {
      const float E = 0.5f + static_cast<float>(bits & 0xFFFFFF) * (3000.0f / 0x1p24f);
      const float Ep = std::ldexp(1.0f + static_cast<float>((bits >> 24) & 0x7FFFFF) * 0x1p-23f,
                                  static_cast<int>((bits >> 47) % 28) - 7);
      return static_cast<double>(E) * static_cast<double>(Ep);
    }
  }
}

const char* Name(zelvor::KernelPath p) {
  return p == zelvor::KernelPath::Plain ? "plain" : p == zelvor::KernelPath::Fma ? "fma" : "avx2";
}

}  // namespace

int main(int argc, char** argv) {
  uint64_t count = 1000000000;
  unsigned threads = std::max(1u, std::thread::hardware_concurrency());
  if (argc > 1) std::from_chars(argv[1], argv[1] + std::strlen(argv[1]), count);
  if (argc > 2) std::from_chars(argv[2], argv[2] + std::strlen(argv[2]), threads);
  using zelvor::KernelPath;
  std::vector<KernelPath> paths;
  for (int p = 1; p <= static_cast<int>(zelvor::BestKernelPath()); ++p) {
    paths.push_back(static_cast<KernelPath>(p));
  }
  std::printf("pow_check: %llu arguments, %u threads, fast paths:",
              static_cast<unsigned long long>(count), threads);
  for (KernelPath p : paths) std::printf(" %s", Name(p));
  std::printf("%s\n", paths.empty() ? " none (nothing to compare)" : "");

  constexpr uint64_t kBatch = 4096;
  std::atomic<uint64_t> next{0};
  std::atomic<uint64_t> differences{0};
  std::mutex print;
  const auto start = std::chrono::steady_clock::now();
  auto work = [&] {
    std::vector<double> x(kBatch), w05(kBatch), w15(kBatch), w3(kBatch), p05(kBatch), p15(kBatch);
    const volatile double half = 0.5, threeHalves = 1.5, three = 3;  // kept from the compiler
    for (uint64_t b; (b = next.fetch_add(kBatch)) < count;) {
      const size_t n = static_cast<size_t>(std::min(kBatch, count - b));
      for (size_t k = 0; k < n; ++k) {
        x[k] = Argument(b + k);
        w05[k] = std::pow(x[k], half);
        w15[k] = std::pow(x[k], threeHalves);
        w3[k] = std::pow(x[k], three);
      }
      for (KernelPath path : paths) {
        zelvor::PowHalves(path, x.data(), 1.0, n, p05.data(), p15.data());
        for (size_t k = 0; k < n; ++k) {
          const double one15 = zelvor::Pow15(path, x[k]);
          const double cube = zelvor::PowCube(path, x[k]);
          const bool same = std::bit_cast<uint64_t>(p05[k]) == std::bit_cast<uint64_t>(w05[k]) &&
                            std::bit_cast<uint64_t>(p15[k]) == std::bit_cast<uint64_t>(w15[k]) &&
                            std::bit_cast<uint64_t>(one15) == std::bit_cast<uint64_t>(w15[k]) &&
                            std::bit_cast<uint64_t>(cube) == std::bit_cast<uint64_t>(w3[k]);
          if (same) continue;
          if (differences.fetch_add(1) < 20) {
            std::lock_guard<std::mutex> lock(print);
            std::printf("DIFFERENT %s #%llu x=%a: ^0.5 %a ^1.5 %a %a ^3 %a, pow %a %a %a\n",
                        Name(path), static_cast<unsigned long long>(b + k), x[k], p05[k], p15[k],
                        one15, cube, w05[k], w15[k], w3[k]);
          }
        }
      }
    }
  };
  std::vector<std::thread> team;
  for (unsigned t = 1; t < threads; ++t) team.emplace_back(work);
  work();
  for (std::thread& t : team) t.join();
  const double s =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("pow_check: %llu arguments checked in %.1f s, %llu differences\n",
              static_cast<unsigned long long>(count), s,
              static_cast<unsigned long long>(differences.load()));
  return differences.load() == 0 ? 0 : 1;
}
