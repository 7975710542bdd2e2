// The fast coefficient's powers and term stages four doubles wide.
//
// Built with AVX2 and FMA enabled; called only when the CPU has both
// (model/KivePow.cpp). As in model/KivePowFma.cpp, only intrinsics, builtins
// and plain data from our headers are used here, so that nothing built for
// these instructions can be picked by the linker for code that runs on any
// CPU. Each lane does the same IEEE operation as the scalar code, in the
// same order; FMA appears only where written, for the exact residuals.
#include <immintrin.h>
#include <math.h>

#include <cstddef>
#include <cstdint>

#include "model/KivePow.h"
#include "model/KiveStages.h"

namespace zelvor::detail {

namespace {

using V = __m256d;

// The powers of model/KivePowFma.cpp, four lanes at a time; the argument
// for their bits is written there.
const double kNear = 0.46 - 0x1p-40;

inline V Ulp(V v) {
  const __m256i e = _mm256_and_si256(_mm256_castpd_si256(v),
                                     _mm256_set1_epi64x(0x7FF0000000000000));
  return _mm256_castsi256_pd(_mm256_sub_epi64(e, _mm256_set1_epi64x(int64_t{52} << 52)));
}

inline V Abs(V v) { return _mm256_andnot_pd(_mm256_set1_pd(-0.0), v); }

// All-ones lanes where |e| < 0.46 ULP of v and v is no power of two.
inline V Near(V e, V v) {
  const V close = _mm256_cmp_pd(Abs(e), _mm256_mul_pd(_mm256_set1_pd(kNear), Ulp(v)), _CMP_LT_OQ);
  const __m256i mant = _mm256_and_si256(_mm256_castpd_si256(v),
                                        _mm256_set1_epi64x(0x000FFFFFFFFFFFFF));
  const __m256i zero = _mm256_cmpeq_epi64(mant, _mm256_setzero_si256());
  return _mm256_andnot_pd(_mm256_castsi256_pd(zero), close);
}

inline V InRange(V x) {
  const V above = _mm256_cmp_pd(x, _mm256_set1_pd(0x1p-500), _CMP_GT_OQ);
  const V below = _mm256_cmp_pd(x, _mm256_set1_pd(0x1p500), _CMP_LT_OQ);
  const V one = _mm256_cmp_pd(x, _mm256_set1_pd(1.0), _CMP_NEQ_OQ);
  return _mm256_and_pd(_mm256_and_pd(above, below), one);
}

// Both powers of the four lanes of x; lanes the fast route cannot vouch
// for are taken from pow.
inline void Powers4(V x, V& h, V& t) {
  const V s = _mm256_sqrt_pd(x);
  const V r = _mm256_fnmadd_pd(s, s, x);  // x - s*s, exact
  const V c = _mm256_div_pd(r, _mm256_add_pd(s, s));
  const V p = _mm256_mul_pd(x, s);
  const V pe = _mm256_fmsub_pd(x, s, p);  // x*s - p, exact
  const V d = _mm256_add_pd(pe, _mm256_mul_pd(x, c));
  const V a = _mm256_add_pd(p, d);
  const V e = _mm256_add_pd(_mm256_sub_pd(p, a), d);
  const V range = InRange(x);
  const int ok05 = _mm256_movemask_pd(_mm256_and_pd(range, Near(c, s)));
  const int ok15 = _mm256_movemask_pd(_mm256_and_pd(range, Near(e, a)));
  h = s;
  t = a;
  if ((ok05 & ok15) == 0xF) return;
  alignas(32) double xs[4], hs[4], ts[4];
  _mm256_store_pd(xs, x);
  _mm256_store_pd(hs, h);
  _mm256_store_pd(ts, t);
  for (int l = 0; l < 4; ++l) {
    if (!(ok05 >> l & 1)) hs[l] = ::pow(xs[l], 0.5);
    if (!(ok15 >> l & 1)) ts[l] = ::pow(xs[l], 1.5);
  }
  h = _mm256_load_pd(hs);
  t = _mm256_load_pd(ts);
}

}  // namespace

void PowHalvesAvx2(const double* E, double Ep, size_t count, double* p05, double* p15) {
  const V ep = _mm256_set1_pd(Ep);
  size_t k = 0;
  for (; k + 4 <= count; k += 4) {
    V h, t;
    Powers4(_mm256_mul_pd(_mm256_loadu_pd(E + k), ep), h, t);
    _mm256_storeu_pd(p05 + k, h);
    _mm256_storeu_pd(p15 + k, t);
  }
  PowHalvesFma(E + k, Ep, count - k, p05 + k, p15 + k);
}

}  // namespace zelvor::detail
