#pragma once
// The row update of the vector forms, written once for every vector width.
// Each kernel file defines a vector type V for its instruction set and
// instantiates SimdRow<V> there, compiled with that file's flags:
//
//   using reg = ...;                       lanes doubles
//   static constexpr int32_t lanes;        points per vector
//   static constexpr std::ptrdiff_t ahead; software prefetch distance in
//                                          floats, 0 for none
//   reg widen(const float*)                lanes floats, each made a double
//   reg add(reg, reg), sub(reg, reg), mul(reg, reg)
//   reg add_exact_product(reg sum, reg a, reg b)
//                                          sum + a * b with one rounding: a
//                                          fused multiply-add, used only where
//                                          a and b are widened floats, whose
//                                          product is exact in double
//   reg splat(double)
//   void store(double*, reg)
//   void store_narrow(float*, reg)         rounded to single precision
//   void prefetch(const float*)
//
// Every operation is the one of the definition, in its order, so each lane
// gives the bits of the per-point form; only the sum into gosa stays scalar.
// The stencil values are widened straight from sol: a window of rows kept in
// double costs fewer conversions but crowds the level-1 cache that the
// fourteen plane streams already fill, and measured slower on AVX2.
#include "grid/sweep_pipeline.hpp"

namespace {

// Updates u vectors of points from p, leaving their squares in q. Several
// vectors side by side give the processor independent chains of additions
// to overlap.
template <class V, std::size_t u>
inline void update_vectors(Grid& g, std::ptrdiff_t p, typename V::reg relax, double* q) {
  using reg = typename V::reg;
  reg nsum[u], t[u], c[u], r[u];
  const float* s = g.sol + p;
  auto w = [](const float* a) { return V::widen(a); };
#define each for (std::size_t x = 0, y = 0; x < u; ++x, y += V::lanes)
  each nsum[x] = V::mul(w(g.cfa[0] + p + y), w(s + y + 1));
  each nsum[x] = V::add_exact_product(nsum[x], w(g.cfa[1] + p + y), w(s + y + sj));
  each nsum[x] = V::add_exact_product(nsum[x], w(g.cfa[2] + p + y), w(s + y + sk));
  each t[x] = V::add(V::sub(V::sub(w(s + y + 1 + sj), w(s + y + 1 - sj)), w(s + y - 1 + sj)),
                     w(s + y - 1 - sj));
  each nsum[x] = V::add(nsum[x], V::mul(w(g.cfb[0] + p + y), t[x]));
  each t[x] = V::add(V::sub(V::sub(w(s + y + sj + sk), w(s + y - sj + sk)), w(s + y + sj - sk)),
                     w(s + y - sj - sk));
  each nsum[x] = V::add(nsum[x], V::mul(w(g.cfb[1] + p + y), t[x]));
  each t[x] = V::add(V::sub(V::sub(w(s + y + 1 + sk), w(s + y - 1 + sk)), w(s + y + 1 - sk)),
                     w(s + y - 1 - sk));
  each nsum[x] = V::add(nsum[x], V::mul(w(g.cfb[2] + p + y), t[x]));
  each nsum[x] = V::add_exact_product(nsum[x], w(g.cfc[0] + p + y), w(s + y - 1));
  each nsum[x] = V::add_exact_product(nsum[x], w(g.cfc[1] + p + y), w(s + y - sj));
  each nsum[x] = V::add_exact_product(nsum[x], w(g.cfc[2] + p + y), w(s + y - sk));
  each nsum[x] = V::add(nsum[x], w(g.rhs + p + y));
  each c[x] = w(s + y);
  each r[x] = V::mul(V::sub(V::mul(nsum[x], w(g.cfa[3] + p + y)), c[x]), w(g.mask + p + y));
  each V::store(q + y, V::mul(r[x], r[x]));
  each V::store_narrow(g.snew + p + y, V::add(c[x], V::mul(relax, r[x])));
#undef each
}

template <class V>
struct SimdRow {
  // Vectors per step of the row loop.
  static constexpr int32_t u = 2;
  static constexpr int32_t step = u * V::lanes;
  // Runs of five of the previous row summed per step: enough to finish them
  // within the row, so the serial chain runs in the shadow of the vector work.
  static constexpr int32_t runs_per_step = (step + 4) / 5;

  float update(Grid& g, int32_t j, int32_t k, int32_t n, double relax, double* q,
               const double* prev, float gosa) {
    const std::ptrdiff_t p = at(2, j, k);
    if (n < V::lanes) {
      update_points(g, p, n, relax, q);
      return add_row(gosa, prev, n);
    }
    const typename V::reg vr = V::splat(relax);
    const int32_t runs = n / 5;
    // The twelve coefficient streams are more than the hardware prefetcher
    // of some cores keeps ahead of: every sixteen points, one line of each.
    const float* planes[] = {g.cfa[0], g.cfa[1], g.cfa[2], g.cfa[3], g.cfb[0], g.cfb[1],
                             g.cfb[2], g.cfc[0], g.cfc[1], g.cfc[2], g.rhs,    g.mask};
    int32_t m = 0;
    int32_t run = 0;
    for (; m + step <= n; m += step) {
      if (V::ahead > 0 && m % 16 == 0)
        for (const float* pl : planes) V::prefetch(pl + p + m + V::ahead);
      update_vectors<V, u>(g, p + m, vr, q + m);
      for (int32_t x = 0; x < runs_per_step && run < runs; ++x, ++run)
        gosa = add_run(gosa, prev + 5 * run);
    }
    for (; m + V::lanes <= n; m += V::lanes) update_vectors<V, 1>(g, p + m, vr, q + m);
    if (m < n) {
      // The last vector overlaps the one before; the shared points get the
      // same values again.
      alignas(64) double t[V::lanes];
      update_vectors<V, 1>(g, p + n - V::lanes, vr, t);
      for (int32_t x = 0; x < V::lanes; ++x) q[n - V::lanes + x] = t[x];
    }
    for (; run < runs; ++run) gosa = add_run(gosa, prev + 5 * run);
    return add_singles(gosa, prev + 5 * runs, n - 5 * runs);
  }
};

}  // namespace
