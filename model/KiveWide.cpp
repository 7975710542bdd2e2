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

// All-ones lanes where |e| < 0.46 ULP of v times `scale`, and v is no power of two.
inline V Near(V e, V scale, V v) {
  const V bound = _mm256_mul_pd(_mm256_mul_pd(_mm256_set1_pd(kNear), scale), Ulp(v));
  const V close = _mm256_cmp_pd(Abs(e), bound, _CMP_LT_OQ);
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

// Both powers of the four lanes of x by the fast route (h = x^0.5,
// t = x^1.5), and the lanes it vouches for: bit l of *ok for h, bit l + 4
// for t.
inline void FastPowers4(V x, V& h, V& t, int& ok) {
  const V s = _mm256_sqrt_pd(x);
  const V r = _mm256_fnmadd_pd(s, s, x);  // x - s*s, exact
  const V p = _mm256_mul_pd(x, s);
  const V pe = _mm256_fmsub_pd(x, s, p);  // x*s - p, exact
  const V d = _mm256_add_pd(pe, _mm256_mul_pd(_mm256_mul_pd(r, s), _mm256_set1_pd(0.5)));
  const V a = _mm256_add_pd(p, d);
  const V e = _mm256_add_pd(_mm256_sub_pd(p, a), d);
  const V range = InRange(x);
  const V ok05 = _mm256_and_pd(range, Near(r, _mm256_add_pd(s, s), s));
  const V ok15 = _mm256_and_pd(range, Near(e, _mm256_set1_pd(1.0), a));
  ok = _mm256_movemask_pd(ok05) | _mm256_movemask_pd(ok15) << 4;
  h = s;
  t = a;
}

// The same, with the lanes it cannot vouch for taken from pow.
inline void Powers4(V x, V& h, V& t) {
  int ok;
  FastPowers4(x, h, t, ok);
  if (ok == 0xFF) return;
  alignas(32) double xs[4], hs[4], ts[4];
  _mm256_store_pd(xs, x);
  _mm256_store_pd(hs, h);
  _mm256_store_pd(ts, t);
  for (int l = 0; l < 4; ++l) {
    if (!(ok >> l & 1)) hs[l] = ::pow(xs[l], 0.5);
    if (!(ok >> (l + 4) & 1)) ts[l] = ::pow(xs[l], 1.5);
  }
  h = _mm256_load_pd(hs);
  t = _mm256_load_pd(ts);
}

inline V Bcast(double v) { return _mm256_set1_pd(v); }

inline V FromFloat(float v) { return _mm256_set1_pd(static_cast<double>(v)); }

// (double)(float)v in each lane.
inline V RoundToFloat(V v) { return _mm256_cvtps_pd(_mm256_cvtpd_ps(v)); }

// The energies of a chunk, one per lane; lanes past nq repeat the last one.
struct Lanes {
  V Ep, A2, B2, A3, B3, D3;

  Lanes(const stages::Energy* q, size_t nq) {
    alignas(32) double v[6][4];
    for (size_t l = 0; l < 4; ++l) {
      const stages::Energy& e = q[l < nq ? l : nq - 1];
      v[0][l] = e.Ep;
      v[1][l] = e.A2;
      v[2][l] = e.B2;
      v[3][l] = e.A3;
      v[4][l] = e.B3;
      v[5][l] = e.D3;
    }
    Ep = _mm256_load_pd(v[0]);
    A2 = _mm256_load_pd(v[1]);
    B2 = _mm256_load_pd(v[2]);
    A3 = _mm256_load_pd(v[3]);
    B3 = _mm256_load_pd(v[4]);
    D3 = _mm256_load_pd(v[5]);
  }
};

constexpr size_t kSlice = 256;  // nodes whose powers are taken before their terms

// The powers of x = E[j] * Ep for the four energies at nodes [j0, j1):
// x^0.5 of lane l at node j in h[4 (j - j0) + l], x^1.5 in t. The powers the
// fast route cannot vouch for are listed without branches during the
// vector pass and taken from pow after it.
void SlicePowers(const stages::Cache& b, size_t j0, size_t j1, const Lanes& q, double* h,
                 double* t) {
  uint16_t fix[8 * kSlice];  // (node offset << 3) | (x^1.5 ? 4 : 0) | lane
  size_t nfix = 0;
  for (size_t j = j0; j < j1; ++j) {
    V h4, t4;
    int ok;
    FastPowers4(_mm256_mul_pd(Bcast(b.E[j]), q.Ep), h4, t4, ok);
    _mm256_store_pd(h + 4 * (j - j0), h4);
    _mm256_store_pd(t + 4 * (j - j0), t4);
    const unsigned missing = ~static_cast<unsigned>(ok) & 0xFFu;
    const auto base = static_cast<unsigned>((j - j0) << 3);
    for (unsigned bit = 0; bit < 8; ++bit) {
      fix[nfix] = static_cast<uint16_t>(base | bit);
      nfix += (missing >> bit) & 1u;
    }
  }
  alignas(32) double ep[4];
  _mm256_store_pd(ep, q.Ep);
  for (size_t f = 0; f < nfix; ++f) {
    const unsigned e = fix[f];
    const size_t o = e >> 3;
    const unsigned l = e & 3u;
    const double x = b.E[j0 + o] * ep[l];
    if (e & 4u) {
      t[4 * o + l] = ::pow(x, 1.5);
    } else {
      h[4 * o + l] = ::pow(x, 0.5);
    }
  }
}

// g * dE of terms 1, 2, 3 at node j for the four energies, given the node's
// powers: the operations of SliceTerms in model/KiveKernel.cpp, with the
// node's values in every lane.
inline void NodeTerms(const stages::Constants& c, const stages::Cache& b, size_t j, const Lanes& q,
                      V p05, V p15, V& g1, V& g2, V& g3) {
  const V E = Bcast(b.E[j]);
  const V x = _mm256_mul_pd(E, q.Ep);
  const V Il1 = RoundToFloat(_mm256_mul_pd(_mm256_div_pd(Bcast(c.C1), p05), Bcast(b.F1[j])));
  const V Il2 = RoundToFloat(
      _mm256_mul_pd(_mm256_add_pd(_mm256_sub_pd(Bcast(b.E2x105[j]), _mm256_mul_pd(q.A2, E)), q.B2),
                    _mm256_div_pd(Bcast(c.C2), x)));
  const V P3 = _mm256_sub_pd(
      _mm256_add_pd(_mm256_sub_pd(Bcast(b.E3x525[j]), _mm256_mul_pd(Bcast(b.E2[j]), q.A3)),
                    _mm256_mul_pd(q.B3, E)),
      q.D3);
  const V Il3 = RoundToFloat(_mm256_mul_pd(P3, _mm256_div_pd(Bcast(c.C3), p15)));
  const V den = Bcast(b.den[j]);
  const V dE = FromFloat(c.dE);
  g1 = _mm256_mul_pd(_mm256_div_pd(_mm256_mul_pd(FromFloat(b.Ll1[j]), Il1), den), dE);
  g2 = _mm256_mul_pd(_mm256_div_pd(_mm256_mul_pd(FromFloat(b.Ll2[j]), Il2), den), dE);
  g3 = _mm256_mul_pd(_mm256_div_pd(_mm256_mul_pd(FromFloat(b.Ll3[j]), Il3), den), dE);
}

// One trapezoid step in each lane: INT <- float(gd + INT), or float(gd/2 + INT) at an end.
inline V Trapezoid(V INT, V gd, bool end) {
  if (end) gd = _mm256_div_pd(gd, Bcast(2.0));
  return RoundToFloat(_mm256_add_pd(gd, INT));
}

inline bool IsEnd(const stages::Constants& c, int64_t i) { return i == 0 || i == c.n; }

// The terms of the lanes' energies at every node of [j0, j1), slice by
// slice, each node's handed to use(j, g1, g2, g3). Inlined whole, so that
// the sums `use` carries stay in registers.
template <class Use>
[[gnu::always_inline]] inline void ForEachNodeTerms(const stages::Constants& c, const stages::Cache& b, size_t j0,
                             size_t j1, const Lanes& lanes, Use use) {
  alignas(32) double h05[4 * kSlice], h15[4 * kSlice];
  for (size_t s0 = j0; s0 < j1; s0 += kSlice) {
    const size_t s1 = s0 + kSlice < j1 ? s0 + kSlice : j1;
    SlicePowers(b, s0, s1, lanes, h05, h15);
    for (size_t j = s0; j < s1; ++j) {
      V g1, g2, g3;
      NodeTerms(c, b, j, lanes, _mm256_load_pd(h05 + 4 * (j - s0)),
                _mm256_load_pd(h15 + 4 * (j - s0)), g1, g2, g3);
      use(j, g1, g2, g3);
    }
  }
}

}  // namespace

void Avx2SumTerms(const stages::Constants& c, const stages::Cache& b, int64_t start, size_t j0,
                  size_t j1, const stages::Energy* q, size_t nq, float* sums) {
  const Lanes lanes(q, nq);
  alignas(32) double s[3][4] = {};
  for (size_t k = 0; k < nq; ++k) {
    for (int t = 0; t < 3; ++t) s[t][k] = sums[3 * k + t];
  }
  V I1 = _mm256_load_pd(s[0]), I2 = _mm256_load_pd(s[1]), I3 = _mm256_load_pd(s[2]);
  ForEachNodeTerms(c, b, j0, j1, lanes, [&](size_t j, V g1, V g2, V g3) {
    const bool end = IsEnd(c, start + static_cast<int64_t>(j));
    I1 = Trapezoid(I1, g1, end);
    I2 = Trapezoid(I2, g2, end);
    I3 = Trapezoid(I3, g3, end);
  });
  _mm256_store_pd(s[0], I1);
  _mm256_store_pd(s[1], I2);
  _mm256_store_pd(s[2], I3);
  for (size_t k = 0; k < nq; ++k) {
    for (int t = 0; t < 3; ++t) sums[3 * k + t] = static_cast<float>(s[t][k]);
  }
}

// One register of four lanes per term: the layout 12 j + 4 t + k.
static_assert(stages::kChunk == 4, "a chunk's energies are the four lanes of one register");

void Avx2StoreTerms(const stages::Constants& c, const stages::Cache& b, size_t j0, size_t j1,
                    const stages::Energy* q, size_t nq, double* out) {
  ForEachNodeTerms(c, b, j0, j1, Lanes(q, nq), [out](size_t j, V g1, V g2, V g3) {
    _mm256_storeu_pd(out + 12 * j, g1);
    _mm256_storeu_pd(out + 12 * j + 4, g2);
    _mm256_storeu_pd(out + 12 * j + 8, g3);
  });
}

void Avx2SumStored(const stages::Constants& c, int64_t start, size_t len, const double* in,
                   size_t nq, float* sums) {
  alignas(32) double s[3][4] = {};
  for (size_t k = 0; k < nq; ++k) {
    for (int u = 0; u < 3; ++u) s[u][k] = sums[3 * k + u];
  }
  V I1 = _mm256_load_pd(s[0]), I2 = _mm256_load_pd(s[1]), I3 = _mm256_load_pd(s[2]);
  for (size_t j = 0; j < len; ++j) {
    const bool end = IsEnd(c, start + static_cast<int64_t>(j));
    I1 = Trapezoid(I1, _mm256_loadu_pd(in + 12 * j), end);
    I2 = Trapezoid(I2, _mm256_loadu_pd(in + 12 * j + 4), end);
    I3 = Trapezoid(I3, _mm256_loadu_pd(in + 12 * j + 8), end);
  }
  _mm256_store_pd(s[0], I1);
  _mm256_store_pd(s[1], I2);
  _mm256_store_pd(s[2], I3);
  for (size_t k = 0; k < nq; ++k) {
    for (int u = 0; u < 3; ++u) sums[3 * k + u] = static_cast<float>(s[u][k]);
  }
}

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
