/*
 * Finds once which instruction path the CPU and C library allow, keeps the path in use in one
 * atomic, and sends each power call to the matching route. The power functions don't read that
 * atomic: callers pass a path in, and it is lowered to the detected best before any route that
 * needs special instructions is reached.
 */
#include "model/KivePow.h"

#include <gnu/libc-version.h>

#include <atomic>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string_view>

namespace zelvor {

namespace {

// glibc's pow is the one with the documented 0.54 ULP bound from 2.28 on.
bool PowMeetsTheBound() {
  const std::string_view v = gnu_get_libc_version();
  int major = 0;
  int minor = 0;
  const char* end = v.data() + v.size();
  // Parts are compared as numbers, so 2.4 counts as older than 2.28. Text that doesn't parse
  // returns false, which leads to Plain.
  auto [p, ec] = std::from_chars(v.data(), end, major);
  if (ec != std::errc() || p == end || *p != '.') return false;
  auto [q, ec2] = std::from_chars(p + 1, end, minor);
  if (ec2 != std::errc()) return false;
  return major > 2 || (major == 2 && minor >= 28);
}

KernelPath Detect() {
#if defined(__x86_64__) && defined(__GLIBC__)
  __builtin_cpu_init();
  if (!PowMeetsTheBound() || !__builtin_cpu_supports("fma")) return KernelPath::Plain;
  return __builtin_cpu_supports("avx2") ? KernelPath::Avx2 : KernelPath::Fma;
#else
  return KernelPath::Plain;
#endif
}

KernelPath Lower(KernelPath a, KernelPath b) {
  // Relies on the enum's values rising with what each path requires; a new path must keep that
  // order.
  return static_cast<int>(a) < static_cast<int>(b) ? a : b;
}

KernelPath Requested(KernelPath best) {
  const char* env = std::getenv("ZELVOR_KERNEL");
  if (!env) return best;
  if (std::strcmp(env, "plain") == 0) return KernelPath::Plain;
  if (std::strcmp(env, "fma") == 0) return Lower(KernelPath::Fma, best);
  // Reached for "avx2" and for unknown text alike.
  return best;
}

std::atomic<int>& Active() {
  // The environment is read on first use only; later changes to it have no effect.
  static std::atomic<int> path{static_cast<int>(Requested(BestKernelPath()))};
  return path;
}

}  // namespace

KernelPath BestKernelPath() {
  static const KernelPath best = Detect();
  return best;
}

KernelPath ActiveKernelPath() {
  return static_cast<KernelPath>(Active().load(std::memory_order_relaxed));
}

KernelPath SetKernelPath(KernelPath path) {
  const int want = static_cast<int>(Lower(path, BestKernelPath()));
  // The exchange hands back the old path, so a test can restore it.
  return static_cast<KernelPath>(Active().exchange(want, std::memory_order_relaxed));
}

void PowHalves(KernelPath path, const double* E, double Ep, size_t count, double* p05,
               double* p15) {
  switch (Lower(path, BestKernelPath())) {
    case KernelPath::Avx2:
      return detail::PowHalvesAvx2(E, Ep, count, p05, p15);
    case KernelPath::Fma:
      return detail::PowHalvesFma(E, Ep, count, p05, p15);
    case KernelPath::Plain:
      break;
  }
  detail::PowHalvesPlain(E, Ep, count, p05, p15);
}

double Pow15(KernelPath path, double x) {
  return Lower(path, BestKernelPath()) == KernelPath::Plain ? std::pow(x, 1.5)
                                                            : detail::Pow15Fma(x);
}

double PowCube(KernelPath path, double y) {
  return Lower(path, BestKernelPath()) == KernelPath::Plain ? std::pow(y, 3)
                                                            : detail::PowCubeFma(y);
}

namespace detail {

void PowHalvesPlain(const double* E, double Ep, size_t count, double* p05, double* p15) {
  for (size_t k = 0; k < count; ++k) {
    // Both powers start from this one rounded product, as in the FMA route; otherwise the bits
    // could differ.
    const double x = E[k] * Ep;
    p05[k] = std::pow(x, 0.5);
    p15[k] = std::pow(x, 1.5);
  }
}

}  // namespace detail

}  // namespace zelvor
