// Four points at a time in double, widened from single-precision loads. Every
// operation is the one of the definition, in its order, so the lanes give the
// bits of the per-point form; only the sum into gosa stays scalar.
#include <immintrin.h>

#include "grid/sweep_paths.hpp"
#include "grid/sweep_pipeline.hpp"

namespace {

inline __m256d load(const float* p) { return _mm256_cvtps_pd(_mm_loadu_ps(p)); }
inline __m256d add(__m256d a, __m256d b) { return _mm256_add_pd(a, b); }
inline __m256d sub(__m256d a, __m256d b) { return _mm256_sub_pd(a, b); }
inline __m256d mul(__m256d a, __m256d b) { return _mm256_mul_pd(a, b); }

// Updates the four points from p, leaving their squares in q.
inline void update_block(Grid& g, std::ptrdiff_t p, __m256d relax, double* q) {
  const float* s = g.sol + p;
  __m256d nsum = mul(load(g.cfa[0] + p), load(s + 1));
  nsum = add(nsum, mul(load(g.cfa[1] + p), load(s + sj)));
  nsum = add(nsum, mul(load(g.cfa[2] + p), load(s + sk)));
  __m256d d = sub(load(s + 1 + sj), load(s + 1 - sj));
  d = add(sub(d, load(s - 1 + sj)), load(s - 1 - sj));
  nsum = add(nsum, mul(load(g.cfb[0] + p), d));
  d = sub(load(s + sj + sk), load(s - sj + sk));
  d = add(sub(d, load(s + sj - sk)), load(s - sj - sk));
  nsum = add(nsum, mul(load(g.cfb[1] + p), d));
  d = sub(load(s + 1 + sk), load(s - 1 + sk));
  d = add(sub(d, load(s + 1 - sk)), load(s - 1 - sk));
  nsum = add(nsum, mul(load(g.cfb[2] + p), d));
  nsum = add(nsum, mul(load(g.cfc[0] + p), load(s - 1)));
  nsum = add(nsum, mul(load(g.cfc[1] + p), load(s - sj)));
  nsum = add(nsum, mul(load(g.cfc[2] + p), load(s - sk)));
  nsum = add(nsum, load(g.rhs + p));
  const __m256d c = load(s);
  const __m256d r = mul(sub(mul(nsum, load(g.cfa[3] + p)), c), load(g.mask + p));
  _mm256_storeu_pd(q, mul(r, r));
  _mm_storeu_ps(g.snew + p, _mm256_cvtpd_ps(add(c, mul(relax, r))));
}

struct Avx2Row {
  static float update(Grid& g, std::ptrdiff_t p, int32_t n, double relax, double* q,
                      const double* prev, float gosa) {
    if (n < 4) {
      update_points(g, p, n, relax, q);
      return add_row(gosa, prev, n);
    }
    const __m256d vr = _mm256_set1_pd(relax);
    const int32_t runs = n / 5;
    const int32_t blocks = n / 4;
    // One run of the previous row's sum per block: the serial chain runs in
    // the shadow of the vector work.
    int32_t b = 0;
    for (; b < blocks; ++b) {
      update_block(g, p + 4 * b, vr, q + 4 * b);
      if (b < runs) gosa = add_run(gosa, prev + 5 * b);
    }
    if (n % 4 != 0) {
      // The last block overlaps the one before; the shared points get the
      // same values again.
      update_block_tail(g, p, n, vr, q);
    }
    return add_singles(gosa, prev + 5 * runs, n - 5 * runs);
  }

  static void update_block_tail(Grid& g, std::ptrdiff_t p, int32_t n, __m256d vr, double* q) {
    alignas(32) double t[4];
    update_block(g, p + n - 4, vr, t);
    for (int32_t m = 0; m < 4; ++m) q[n - 4 + m] = t[m];
  }
};

}  // namespace

void relax_sweeps_avx2(Grid& g, int32_t nsweep, float& gosa) {
  pipelined_sweeps<Avx2Row>(g, nsweep, gosa);
}
