#pragma once
// The AVX2 and FMA vector type of the shared row update: four points per
// vector. A header so that the bench's probe of the form's own work builds
// the very same update; included only by files built with -mavx2 -mfma.
#include <immintrin.h>

#include "grid/sweep_simd.hpp"

namespace {

// Where the additions and subtractions of the update go.
enum class Adds {
  // vaddpd and vsubpd: on the pipes the widenings use on Zen 3.
  plain,
  // Fused multiply-adds by one: a * 1 is exact, so the one rounding is the
  // addition's and the bits are the same, but they issue on the multiply
  // pipes, which the update leaves half idle.
  fused,
  // Only those inside the four-point differences fused, which nothing waits
  // on but their product: the chain of nsum keeps the shorter latency of
  // vaddpd.
  terms,
};

template <Source s, Adds a = Adds::plain>
struct Avx2 {
  using reg = __m256d;
  static constexpr int32_t lanes = 4;
  static constexpr int32_t group = 2;
  // Four lines ahead paid about a tenth on the AVX2-only cores this form was
  // tuned on, and still pays on AVX-512 ones.
  static constexpr std::ptrdiff_t ahead = 64;
  static constexpr Source source = s;
  static constexpr int32_t row = 0;

  static reg widen(const float* p) { return _mm256_cvtps_pd(_mm_loadu_ps(p)); }
  static reg load(const double* p) { return _mm256_loadu_pd(p); }
  static reg add(reg x, reg y) {
    if constexpr (a == Adds::fused)
      return _mm256_fmadd_pd(x, _mm256_set1_pd(1.0), y);
    else
      return _mm256_add_pd(x, y);
  }
  static reg sub(reg x, reg y) {
    // x - y as -(y * 1) + x: the same one rounding, the same sign of zero.
    if constexpr (a == Adds::fused)
      return _mm256_fnmadd_pd(y, _mm256_set1_pd(1.0), x);
    else
      return _mm256_sub_pd(x, y);
  }
  static reg term_add(reg x, reg y) {
    return a == Adds::terms ? _mm256_fmadd_pd(x, _mm256_set1_pd(1.0), y) : add(x, y);
  }
  static reg term_sub(reg x, reg y) {
    return a == Adds::terms ? _mm256_fnmadd_pd(y, _mm256_set1_pd(1.0), x) : sub(x, y);
  }
  static reg mul(reg x, reg y) { return _mm256_mul_pd(x, y); }
  static reg add_exact_product(reg sum, reg x, reg y) { return _mm256_fmadd_pd(x, y, sum); }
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
