// Four points at a time in double. Every operation is the one of the
// definition, in its order, so the lanes give the bits of the per-point form;
// only the sum into gosa stays scalar.
//
// Widening a float to double costs about as much as the arithmetic it feeds,
// so each row of sol that the stencil touches is widened once per row step
// into a small window of double rows, and the 19 stencil values are plain
// loads from it.
#include <immintrin.h>

#include "grid/sweep_paths.hpp"
#include "grid/sweep_pipeline.hpp"

namespace {

inline __m256d widen(const float* p) { return _mm256_cvtps_pd(_mm_loadu_ps(p)); }
inline __m256d load(const double* p) { return _mm256_loadu_pd(p); }
inline __m256d add(__m256d a, __m256d b) { return _mm256_add_pd(a, b); }
inline __m256d sub(__m256d a, __m256d b) { return _mm256_sub_pd(a, b); }
inline __m256d mul(__m256d a, __m256d b) { return _mm256_mul_pd(a, b); }

// One row of sol in double: element m is sol(1 + m, j, k). The base is offset
// so that the centre values of a block, m = 4b + 1, are aligned.
constexpr int row_pad = 3;
constexpr int row_len = (row_pad + Grid::mimax + 3) / 4 * 4;

// sol rows j-1, j, j+1 of planes k-1, k, k+1 around the row being updated.
struct Window {
  const double* r[3][3];  // [plane k-1, k, k+1][row j-1, j, j+1]
};

// The products of two single-precision values are exact in double, so a
// fused multiply-add of one rounds exactly as the product and the sum would.
inline __m256d add_exact_product(__m256d sum, __m256d a, __m256d b) {
  return _mm256_fmadd_pd(a, b, sum);
}

// Updates u blocks of four points from p (element m of the window's rows is
// point i = 1 + m), leaving their squares in q. Several blocks side by side
// give the processor independent chains of additions to overlap.
template <std::size_t u>
inline void update_blocks(Grid& g, std::ptrdiff_t p, const Window& w, int32_t m, __m256d relax,
                          double* q) {
  __m256d nsum[u], t[u], s[u], r[u];
  const double* a = w.r[1][0] + m;  // plane k, row j-1
  const double* b = w.r[1][1] + m;  // plane k, row j
  const double* c = w.r[1][2] + m;  // plane k, row j+1
  const double* d = w.r[0][0] + m;  // plane k-1
  const double* e = w.r[0][1] + m;
  const double* f = w.r[0][2] + m;
  const double* o = w.r[2][0] + m;  // plane k+1
  const double* h = w.r[2][1] + m;
  const double* v = w.r[2][2] + m;
#define each for (std::size_t x = 0, y = 0; x < u; ++x, y += 4)
  each nsum[x] = mul(widen(g.cfa[0] + p + y), load(b + y + 2));
  each nsum[x] = add_exact_product(nsum[x], widen(g.cfa[1] + p + y), load(c + y + 1));
  each nsum[x] = add_exact_product(nsum[x], widen(g.cfa[2] + p + y), load(h + y + 1));
  each t[x] = add(sub(sub(load(c + y + 2), load(a + y + 2)), load(c + y)), load(a + y));
  each nsum[x] = add(nsum[x], mul(widen(g.cfb[0] + p + y), t[x]));
  each t[x] = add(sub(sub(load(v + y + 1), load(o + y + 1)), load(f + y + 1)), load(d + y + 1));
  each nsum[x] = add(nsum[x], mul(widen(g.cfb[1] + p + y), t[x]));
  each t[x] = add(sub(sub(load(h + y + 2), load(h + y)), load(e + y + 2)), load(e + y));
  each nsum[x] = add(nsum[x], mul(widen(g.cfb[2] + p + y), t[x]));
  each nsum[x] = add_exact_product(nsum[x], widen(g.cfc[0] + p + y), load(b + y));
  each nsum[x] = add_exact_product(nsum[x], widen(g.cfc[1] + p + y), load(a + y + 1));
  each nsum[x] = add_exact_product(nsum[x], widen(g.cfc[2] + p + y), load(e + y + 1));
  each nsum[x] = add(nsum[x], widen(g.rhs + p + y));
  each s[x] = load(b + y + 1);
  each r[x] = mul(sub(mul(nsum[x], widen(g.cfa[3] + p + y)), s[x]), widen(g.mask + p + y));
  each _mm256_storeu_pd(q + y, mul(r[x], r[x]));
  each _mm_storeu_ps(g.snew + p + y, _mm256_cvtpd_ps(add(s[x], mul(relax, r[x]))));
#undef each
}

class Avx2Row {
 public:
  float update(Grid& g, int32_t j, int32_t k, int32_t n, double relax, double* q,
               const double* prev, float gosa) {
    if (n < 4) {
      update_points(g, at(2, j, k), n, relax, q);
      return add_row(gosa, prev, n);
    }
    // A plane starts with its first three rows; each row step widens the
    // row after next of each plane, a step ahead, so that no load of a
    // window row waits for the stores that filled it.
    if (j == 2)
      for (int32_t pl = 0; pl < 3; ++pl)
        for (int32_t jj = 1; jj <= 3; ++jj) widen_row(row(pl, jj), sol_row(g, jj, k - 1 + pl), n);
    Window w;
    for (int32_t pl = 0; pl < 3; ++pl)
      for (int32_t r = 0; r < 3; ++r) w.r[pl][r] = row(pl, j - 1 + r);
    // The last row of a plane has no row after next to prepare.
    const bool ahead = j + 2 <= g.jmax;
    double* next[3];
    const float* src[3];
    for (int32_t pl = 0; pl < 3; ++pl) {
      next[pl] = row(pl, j + 2);
      src[pl] = sol_row(g, ahead ? j + 2 : j, k - 1 + pl);
    }

    const std::ptrdiff_t p = at(2, j, k);
    const __m256d vr = _mm256_set1_pd(relax);
    const int32_t runs = n / 5;
    // Two runs of the previous row's sum per eight points: the serial chain
    // runs in the shadow of the vector work.
    int32_t m = 0;
    int32_t run = 0;
    for (; m + 8 <= n; m += 8) {
      update_blocks<2>(g, p + m, w, m, vr, q + m);
      for (int32_t x = 0; x < 2 && run < runs; ++x, ++run) gosa = add_run(gosa, prev + 5 * run);
      if (ahead)
        for (int32_t pl = 0; pl < 3; ++pl) {
          _mm256_storeu_pd(next[pl] + m, widen(src[pl] + m));
          _mm256_storeu_pd(next[pl] + m + 4, widen(src[pl] + m + 4));
        }
    }
    if (ahead)
      for (int32_t pl = 0; pl < 3; ++pl) widen_tail(next[pl], src[pl], m, n + 2);
    if (m + 4 <= n) {
      update_blocks<1>(g, p + m, w, m, vr, q + m);
      m += 4;
    }
    if (m < n) {
      // The last block overlaps the one before; the shared points get the
      // same values again.
      alignas(32) double t[4];
      update_blocks<1>(g, p + n - 4, w, n - 4, vr, t);
      for (int32_t x = 0; x < 4; ++x) q[n - 4 + x] = t[x];
    }
    for (; run < runs; ++run) gosa = add_run(gosa, prev + 5 * run);
    return add_singles(gosa, prev + 5 * runs, n - 5 * runs);
  }

 private:
  alignas(32) double rows_[3][4][row_len];

  double* row(int32_t pl, int32_t j) { return rows_[pl][j & 3] + row_pad; }
  static const float* sol_row(const Grid& g, int32_t j, int32_t k) { return g.sol + at(1, j, k); }

  // Widens values from ... len of a row of len >= 4 values; the last vector
  // overlaps the one before rather than read past the row.
  static void widen_tail(double* dst, const float* src, int32_t from, int32_t len) {
    int32_t m = from;
    for (; m + 4 <= len; m += 4) _mm256_storeu_pd(dst + m, widen(src + m));
    if (m < len) _mm256_storeu_pd(dst + len - 4, widen(src + len - 4));
  }

  // Widens the n + 2 values of a row from src on; the last vector overlaps
  // the one before rather than read past the row.
  static void widen_row(double* dst, const float* src, int32_t n) {
    const int32_t len = n + 2;
    int32_t m = 0;
    for (; m + 4 <= len; m += 4) _mm256_storeu_pd(dst + m, widen(src + m));
    if (m < len) _mm256_storeu_pd(dst + len - 4, widen(src + len - 4));
  }
};

}  // namespace

void relax_sweeps_avx2(Grid& g, int32_t nsweep, float& gosa) {
  pipelined_sweeps<Avx2Row>(g, nsweep, gosa);
}
