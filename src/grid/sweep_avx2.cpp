// Four points per vector: the shared row update over AVX2 and FMA.
#include <immintrin.h>

#include "grid/sweep_paths.hpp"
#include "grid/sweep_simd.hpp"

namespace {

struct Avx2 {
  using reg = __m256d;
  static constexpr int32_t lanes = 4;
  // Four lines ahead paid about a tenth on cores whose hardware prefetcher
  // falls behind the fourteen streams.
  static constexpr std::ptrdiff_t ahead = 64;

  static reg widen(const float* p) { return _mm256_cvtps_pd(_mm_loadu_ps(p)); }
  static reg add(reg a, reg b) { return _mm256_add_pd(a, b); }
  static reg sub(reg a, reg b) { return _mm256_sub_pd(a, b); }
  static reg mul(reg a, reg b) { return _mm256_mul_pd(a, b); }
  static reg add_exact_product(reg sum, reg a, reg b) { return _mm256_fmadd_pd(a, b, sum); }
  static reg splat(double x) { return _mm256_set1_pd(x); }
  static void store(double* p, reg v) { _mm256_storeu_pd(p, v); }
  static void store_narrow(float* p, reg v) { _mm_storeu_ps(p, _mm256_cvtpd_ps(v)); }
  static void prefetch(const float* p) {
    _mm_prefetch(reinterpret_cast<const char*>(p), _MM_HINT_T0);
  }
};

}  // namespace

void relax_sweeps_avx2(Grid& g, int32_t nsweep, float& gosa) {
  pipelined_sweeps<SimdRow<Avx2>>(g, nsweep, gosa);
}
