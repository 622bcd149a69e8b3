// Four points per vector: the shared row update over AVX2 and FMA.
#include <immintrin.h>

#include "grid/sweep_paths.hpp"
#include "grid/sweep_simd.hpp"

namespace {

template <Source s>
struct Avx2 {
  using reg = __m256d;
  static constexpr int32_t lanes = 4;
  static constexpr int32_t group = 2;
  // Four lines ahead paid about a tenth on the AVX2-only cores this form was
  // tuned on, and still pays on AVX-512 ones.
  static constexpr std::ptrdiff_t ahead = 64;
  static constexpr Source source = s;

  static reg widen(const float* p) { return _mm256_cvtps_pd(_mm_loadu_ps(p)); }
  static reg load(const double* p) { return _mm256_loadu_pd(p); }
  static reg add(reg a, reg b) { return _mm256_add_pd(a, b); }
  static reg sub(reg a, reg b) { return _mm256_sub_pd(a, b); }
  static reg mul(reg a, reg b) { return _mm256_mul_pd(a, b); }
  static reg add_exact_product(reg sum, reg a, reg b) { return _mm256_fmadd_pd(a, b, sum); }
  static reg shift_in_before(reg before, reg cur) {
    const reg mid = _mm256_permute2f128_pd(before, cur, 0x21);
    return _mm256_shuffle_pd(mid, cur, 0x5);
  }
  static reg shift_in_after(reg cur, reg after) {
    const reg mid = _mm256_permute2f128_pd(cur, after, 0x21);
    return _mm256_shuffle_pd(cur, mid, 0x5);
  }
  static reg splat(double x) { return _mm256_set1_pd(x); }
  static void store(double* p, reg v) { _mm256_storeu_pd(p, v); }
  static void store_narrow(float* p, reg v) { _mm_storeu_ps(p, _mm256_cvtpd_ps(v)); }
  static void prefetch(const float* p) {
    _mm_prefetch(reinterpret_cast<const char*>(p), _MM_HINT_T0);
  }
};

}  // namespace

// Every stencil value widened from sol: 31 widenings a vector of four
// points. The default AVX2 form, as it measured faster than the ring on the
// one core both were timed on (AVX-512, family 26).
void relax_sweeps_avx2(Grid& g, int32_t nsweep, float& gosa) {
  pipelined_sweeps<SimdRow<Avx2<Source::direct>>>(g, nsweep, gosa);
}

// The stencil values read from a ring of sol rows widened once per plane
// that reads them: 15 widenings a vector, each sol value widened three times
// a sweep instead of nineteen. On cores with AVX2 and no AVX-512 a widening
// runs at about one a cycle on the pipes the additions use, so there the
// direct form's widenings may bound it; that is a model, not a measurement.
// Kept so that the two can be timed side by side on such a core, and made
// the default only if it comes out ahead there.
void relax_sweeps_avx2_ring(Grid& g, int32_t nsweep, float& gosa) {
  pipelined_sweeps<SimdRow<Avx2<Source::widened>>>(g, nsweep, gosa);
}
