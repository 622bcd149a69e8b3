// Four points at a time in double, widened from single-precision loads. Every
// operation is the one of the definition, in its order, so the lanes give the
// bits of the per-point form; only the sum into gosa stays scalar.
//
// The stencil values are widened straight from sol: a window of rows kept in
// double costs fewer conversions but crowds the level-1 cache that the
// fourteen plane streams already fill, and measured slower.
#include <immintrin.h>

#include "grid/sweep_paths.hpp"
#include "grid/sweep_pipeline.hpp"

namespace {

inline __m256d widen(const float* p) { return _mm256_cvtps_pd(_mm_loadu_ps(p)); }
inline __m256d add(__m256d a, __m256d b) { return _mm256_add_pd(a, b); }
inline __m256d sub(__m256d a, __m256d b) { return _mm256_sub_pd(a, b); }
inline __m256d mul(__m256d a, __m256d b) { return _mm256_mul_pd(a, b); }

// The products of two single-precision values are exact in double, so a
// fused multiply-add of one rounds exactly as the product and the sum would.
inline __m256d add_exact_product(__m256d sum, __m256d a, __m256d b) {
  return _mm256_fmadd_pd(a, b, sum);
}

// Updates u blocks of four points from p, leaving their squares in q.
// Several blocks side by side give the processor independent chains of
// additions to overlap.
template <std::size_t u>
inline void update_blocks(Grid& g, std::ptrdiff_t p, __m256d relax, double* q) {
  __m256d nsum[u], t[u], c[u], r[u];
  const float* s = g.sol + p;
#define each for (std::size_t x = 0, y = 0; x < u; ++x, y += 4)
  each nsum[x] = mul(widen(g.cfa[0] + p + y), widen(s + y + 1));
  each nsum[x] = add_exact_product(nsum[x], widen(g.cfa[1] + p + y), widen(s + y + sj));
  each nsum[x] = add_exact_product(nsum[x], widen(g.cfa[2] + p + y), widen(s + y + sk));
  each t[x] = add(sub(sub(widen(s + y + 1 + sj), widen(s + y + 1 - sj)), widen(s + y - 1 + sj)),
                  widen(s + y - 1 - sj));
  each nsum[x] = add(nsum[x], mul(widen(g.cfb[0] + p + y), t[x]));
  each t[x] = add(sub(sub(widen(s + y + sj + sk), widen(s + y - sj + sk)), widen(s + y + sj - sk)),
                  widen(s + y - sj - sk));
  each nsum[x] = add(nsum[x], mul(widen(g.cfb[1] + p + y), t[x]));
  each t[x] = add(sub(sub(widen(s + y + 1 + sk), widen(s + y - 1 + sk)), widen(s + y + 1 - sk)),
                  widen(s + y - 1 - sk));
  each nsum[x] = add(nsum[x], mul(widen(g.cfb[2] + p + y), t[x]));
  each nsum[x] = add_exact_product(nsum[x], widen(g.cfc[0] + p + y), widen(s + y - 1));
  each nsum[x] = add_exact_product(nsum[x], widen(g.cfc[1] + p + y), widen(s + y - sj));
  each nsum[x] = add_exact_product(nsum[x], widen(g.cfc[2] + p + y), widen(s + y - sk));
  each nsum[x] = add(nsum[x], widen(g.rhs + p + y));
  each c[x] = widen(s + y);
  each r[x] = mul(sub(mul(nsum[x], widen(g.cfa[3] + p + y)), c[x]), widen(g.mask + p + y));
  each _mm256_storeu_pd(q + y, mul(r[x], r[x]));
  each _mm_storeu_ps(g.snew + p + y, _mm256_cvtpd_ps(add(c[x], mul(relax, r[x]))));
#undef each
}

struct Avx2Row {
  float update(Grid& g, int32_t j, int32_t k, int32_t n, double relax, double* q,
               const double* prev, float gosa) {
    const std::ptrdiff_t p = at(2, j, k);
    if (n < 4) {
      update_points(g, p, n, relax, q);
      return add_row(gosa, prev, n);
    }
    const __m256d vr = _mm256_set1_pd(relax);
    const int32_t runs = n / 5;
    // Two runs of the previous row's sum per eight points: the serial chain
    // runs in the shadow of the vector work.
    // The twelve coefficient streams are more than the hardware prefetcher
    // keeps ahead of: every sixteen points, one line of each, ask for the
    // line four on.
    const float* planes[] = {g.cfa[0], g.cfa[1], g.cfa[2], g.cfa[3], g.cfb[0], g.cfb[1],
                             g.cfb[2], g.cfc[0], g.cfc[1], g.cfc[2], g.rhs,    g.mask};
    int32_t m = 0;
    int32_t run = 0;
    for (; m + 8 <= n; m += 8) {
      if (m % 16 == 0)
        for (const float* pl : planes)
          _mm_prefetch(reinterpret_cast<const char*>(pl + p + m + 64), _MM_HINT_T0);
      update_blocks<2>(g, p + m, vr, q + m);
      for (int32_t x = 0; x < 2 && run < runs; ++x, ++run) gosa = add_run(gosa, prev + 5 * run);
    }
    if (m + 4 <= n) {
      update_blocks<1>(g, p + m, vr, q + m);
      m += 4;
    }
    if (m < n) {
      // The last block overlaps the one before; the shared points get the
      // same values again.
      alignas(32) double t[4];
      update_blocks<1>(g, p + n - 4, vr, t);
      for (int32_t x = 0; x < 4; ++x) q[n - 4 + x] = t[x];
    }
    for (; run < runs; ++run) gosa = add_run(gosa, prev + 5 * run);
    return add_singles(gosa, prev + 5 * runs, n - 5 * runs);
  }
};

}  // namespace

void relax_sweeps_avx2(Grid& g, int32_t nsweep, float& gosa) {
  pipelined_sweeps<Avx2Row>(g, nsweep, gosa);
}
