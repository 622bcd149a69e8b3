#pragma once
// The AVX-512F vector type of the shared row update: eight points per
// vector. A header so that the bench's probe of the form's own work builds
// the very same update; included only by files built with -mavx512f.
#include <immintrin.h>

#include "grid/sweep_simd.hpp"

namespace {

struct Avx512 {
  using reg = __m512d;
  static constexpr int32_t lanes = 8;
  // With the rows kept, one vector at a time measured faster than two side
  // by side, with GCC and clang.
  static constexpr int32_t group = 1;
  // A row and a half ahead: one or two rows ahead measured the same, four
  // lines slower, none a sixth slower.
  static constexpr std::ptrdiff_t ahead = 193;
  // Widening shares the add pipes and runs at little more than one per
  // cycle: shifting a kept vector by a lane, in place of a second and third
  // widening of the same values, measured about 4 % faster.
  static constexpr Source source = Source::sliding;
  static constexpr int32_t row = 0;

  static reg widen(const float* p) { return _mm512_cvtps_pd(_mm256_loadu_ps(p)); }
  static reg load(const double* p) { return _mm512_loadu_pd(p); }
  static reg add(reg a, reg b) { return _mm512_add_pd(a, b); }
  static reg sub(reg a, reg b) { return _mm512_sub_pd(a, b); }
  static reg term_add(reg a, reg b) { return add(a, b); }
  static reg term_sub(reg a, reg b) { return sub(a, b); }
  static reg mul(reg a, reg b) { return _mm512_mul_pd(a, b); }
  static reg add_exact_product(reg sum, reg a, reg b) { return _mm512_fmadd_pd(a, b, sum); }
  static reg shift_in_before(reg before, reg cur) {
    return _mm512_castsi512_pd(
        _mm512_alignr_epi64(_mm512_castpd_si512(cur), _mm512_castpd_si512(before), 7));
  }
  static reg shift_in_after(reg cur, reg after) {
    return _mm512_castsi512_pd(
        _mm512_alignr_epi64(_mm512_castpd_si512(after), _mm512_castpd_si512(cur), 1));
  }
  static reg splat(double x) { return _mm512_set1_pd(x); }
  static void store(double* p, reg v) { _mm512_storeu_pd(p, v); }
  static void store_narrow(float* p, reg v) { _mm256_storeu_ps(p, _mm512_cvtpd_ps(v)); }
  static void prefetch(const float* p) {
    _mm_prefetch(reinterpret_cast<const char*>(p), _MM_HINT_T0);
  }
};

// Two vectors a step, each with its own kept rows: two independent chains
// of nsum for the processor to overlap, at the price of the registers of a
// second set of kept rows.
struct Avx512Pair : Avx512 {
  static constexpr int32_t group = 2;
};

// The benchmark's rows of 126 points (imax 128) compiled in.
struct Avx512Row : Avx512 {
  static constexpr int32_t row = 126;
};

// No software prefetch: the hardware's alone.
struct Avx512Unfetched : Avx512 {
  static constexpr std::ptrdiff_t ahead = 0;
};

}  // namespace
