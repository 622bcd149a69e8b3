#pragma once
// The row update of the vector forms, written once for every vector width.
// Each kernel file defines a vector type V for its instruction set and runs
// pipelined_sweeps<SimdRow<V>> there, compiled with that file's flags. V has:
//
//   using reg = ...;                       lanes doubles
//   static constexpr int32_t lanes;        points per vector
//   static constexpr int32_t group;        vectors updated side by side
//   static constexpr std::ptrdiff_t ahead; prefetch distance of the
//                                          coefficient streams in floats,
//                                          0 for no software prefetch
//   static constexpr Source source;        where the stencil values come
//                                          from (Direct, Sliding, Widened)
//   static constexpr int32_t row;          a row length compiled in as well
//                                          as any, 0 for none
//   reg widen(const float*)                lanes floats, each made a double
//   reg load(const double*)                lanes doubles, any alignment
//   void store(double*, reg)               lanes doubles, any alignment
//   reg add(reg, reg), sub(reg, reg), mul(reg, reg)
//   reg term_add(reg, reg), term_sub(reg, reg)
//                                          the additions and subtractions
//                                          inside the four-point differences,
//                                          off the chain of nsum
//   reg add_exact_product(reg sum, reg a, reg b)
//                                          sum + a * b with one rounding: a
//                                          fused multiply-add, used only where
//                                          a and b are widened floats, whose
//                                          product is exact in double
//   reg shift_in_before(reg before, reg cur)
//                                          cur's lanes moved up by one, the
//                                          last lane of before entering
//   reg shift_in_after(reg cur, reg after) cur's lanes moved down by one, the
//                                          first lane of after entering
//   reg splat(double)
//   void store_narrow(float*, reg)         rounded to single precision
//   void prefetch(const float*)
//
// Every operation is the one of the definition, in its order, so each lane
// gives the bits of the per-point form; only the sum into gosa stays scalar.
#include <algorithm>
#include <type_traits>

#include "grid/sweep_pipeline.hpp"

namespace {

// How a form makes the nineteen stencil values of a vector of points.
enum class Source {
  // Every value widened from sol where it is needed: nineteen widenings.
  direct,
  // The five rows through the point widened once and shifted by a lane.
  sliding,
  // Every row of sol widened once per plane that reads it, into a ring of
  // double rows that stays in the level-1 cache: the values are plain loads.
  widened,
};

// The offset of a stencil value from its point, as a type, so that each
// source picks how to make the value while the kernel is compiled.
template <std::ptrdiff_t d>
constexpr std::integral_constant<std::ptrdiff_t, d> off{};

// Stencil values of u vectors of points from s, each widened from sol where
// it is needed.
template <class V>
struct Direct {
  const float* s;
  template <std::ptrdiff_t d>
  typename V::reg at(std::size_t x, std::integral_constant<std::ptrdiff_t, d>) const {
    return V::widen(s + static_cast<std::ptrdiff_t>(x) * V::lanes + d);
  }
};

// Stencil values of u vectors of points from s, for a loop that steps along
// the row: the five rows that give three values each (i-1, i, i+1) are
// widened once per vector and kept, and their i-1 and i+1 values are made
// by shifting a lane in from the vector before or after. The four diagonal
// rows give one value each and are widened directly. The first and last
// vectors kept reach a vector beyond the row's ends, into storage of the
// grid; only the lanes next to the row are used.
template <class V, std::size_t u>
struct Sliding {
  using reg = typename V::reg;
  static constexpr std::ptrdiff_t rows[5] = {0, sj, -sj, sk, -sk};
  const float* s;
  // w[r][x]: row r at s + (x - 1) * lanes, for x = 0 ... u + 1.
  reg w[5][u + 2];

  void start(const float* p) {
    s = p;
    for (std::size_t r = 0; r < 5; ++r) {
      w[r][0] = V::widen(s + rows[r] - V::lanes);
      w[r][1] = V::widen(s + rows[r]);
    }
  }
  // Widens the vectors after the ones kept, up to the last one step needs.
  void load() {
    for (std::size_t r = 0; r < 5; ++r)
      for (std::size_t x = 2; x < u + 2; ++x)
        w[r][x] = V::widen(s + rows[r] + static_cast<std::ptrdiff_t>(x - 1) * V::lanes);
  }
  void advance() {
    s += static_cast<std::ptrdiff_t>(u) * V::lanes;
    for (std::size_t r = 0; r < 5; ++r) {
      w[r][0] = w[r][u];
      w[r][1] = w[r][u + 1];
    }
  }
  // The kept row an offset lies on, or -1.
  static constexpr int row_of(std::ptrdiff_t d) {
    for (int r = 0; r < 5; ++r)
      if (d >= rows[r] - 1 && d <= rows[r] + 1) return r;
    return -1;
  }
  template <std::ptrdiff_t d>
  reg at(std::size_t x, std::integral_constant<std::ptrdiff_t, d>) const {
    constexpr int r = row_of(d);
    if constexpr (r < 0)
      return V::widen(s + static_cast<std::ptrdiff_t>(x) * V::lanes + d);
    else if constexpr (d < rows[r])
      return V::shift_in_before(w[r][x], w[r][x + 1]);
    else if constexpr (d > rows[r])
      return V::shift_in_after(w[r][x + 1], w[r][x + 2]);
    else
      return w[r][x + 1];
  }
};

// The rows of sol one plane of rows reads, widened to double once each: for
// the planes k-1, k and k+1, rows j-1 ... j+1 and row j+2, which is widened
// while row j is updated, in slot j % 4. A row holds its points i = 1 ... imax,
// point i = 2 at index lanes, so that the points' own values are aligned.
// Some 13 KiB: it stays in the level-1 cache beside the plane streams.
template <class V>
struct Ring {
  static constexpr std::ptrdiff_t width =
      (V::lanes + Grid::mimax + V::lanes - 1) / V::lanes * V::lanes;
  alignas(64) double rows[4][3][static_cast<std::size_t>(width)];

  // The three rows of row j, planes k-1, k and k+1, width apart.
  double* slot(int32_t j) { return rows[j & 3][0]; }

  // Points m ... m + lanes - 1 from s, the row's point i = 2, into r.
  static void widen_vector(double* r, const float* s, int32_t m) {
    V::store(r + V::lanes + m, V::widen(s + m));
  }
  // The points no whole vector from s covers: i = 1, and those from whole on,
  // up to imax (n + 2).
  static void widen_ends(double* r, const float* s, int32_t whole, int32_t n) {
    r[V::lanes - 1] = s[-1];
    for (int32_t m = whole; m <= n; ++m) r[V::lanes + m] = s[m];
  }
  // All of row j of the three planes, from s, its point i = 2 in plane k-1.
  void fill(int32_t j, const float* s, int32_t whole, int32_t n) {
    double* r = slot(j);
    for (std::ptrdiff_t d = 0; d < 3; ++d) {
      for (int32_t m = 0; m < whole; m += V::lanes) widen_vector(r + d * width, s + d * sk, m);
      widen_ends(r + d * width, s + d * sk, whole, n);
    }
  }
};

// An offset d = i + j * sj + k * sk with i, j and k in -1 ... 1, split up.
struct Split {
  int i, j, k;
};
constexpr Split split(std::ptrdiff_t d) {
  for (int k = -1; k <= 1; ++k)
    for (int j = -1; j <= 1; ++j)
      for (int i = -1; i <= 1; ++i)
        if (i + j * sj + k * sk == d) return {i, j, k};
  return {2, 2, 2};
}

// Stencil values of u vectors of points from the ring: c[dj + 1] is row
// j + dj of plane k-1 at the first point, planes k and k+1 following it.
template <class V>
struct Widened {
  const double* c[3];
  template <std::ptrdiff_t d>
  typename V::reg at(std::size_t x, std::integral_constant<std::ptrdiff_t, d>) const {
    constexpr Split o = split(d);
    static_assert(o.i != 2, "not a stencil offset");
    return V::load(c[o.j + 1] + (o.k + 1) * Ring<V>::width +
                   static_cast<std::ptrdiff_t>(x) * V::lanes + o.i);
  }
};

// Updates u vectors of points from p, leaving their squares in q; n gives
// the stencil values. Several vectors side by side give the processor
// independent chains of additions to overlap.
template <class V, std::size_t u, class Src>
inline void update_vectors(Grid& g, std::ptrdiff_t p, typename V::reg relax, double* q,
                           const Src& n) {
  using reg = typename V::reg;
  reg nsum[u], t[u], c[u], r[u];
  auto w = [](const float* a) { return V::widen(a); };
#define each for (std::size_t x = 0, y = 0; x < u; ++x, y += V::lanes)
  each nsum[x] = V::mul(w(g.cfa[0] + p + y), n.at(x, off<1>));
  each nsum[x] = V::add_exact_product(nsum[x], w(g.cfa[1] + p + y), n.at(x, off<sj>));
  each nsum[x] = V::add_exact_product(nsum[x], w(g.cfa[2] + p + y), n.at(x, off<sk>));
  each t[x] = V::term_add(
      V::term_sub(V::term_sub(n.at(x, off<1 + sj>), n.at(x, off<1 - sj>)), n.at(x, off<-1 + sj>)),
      n.at(x, off<-1 - sj>));
  each nsum[x] = V::add(nsum[x], V::mul(w(g.cfb[0] + p + y), t[x]));
  each t[x] = V::term_add(V::term_sub(V::term_sub(n.at(x, off<sj + sk>), n.at(x, off<-sj + sk>)),
                                      n.at(x, off<sj - sk>)),
                          n.at(x, off<-sj - sk>));
  each nsum[x] = V::add(nsum[x], V::mul(w(g.cfb[1] + p + y), t[x]));
  each t[x] = V::term_add(
      V::term_sub(V::term_sub(n.at(x, off<1 + sk>), n.at(x, off<-1 + sk>)), n.at(x, off<1 - sk>)),
      n.at(x, off<-1 - sk>));
  each nsum[x] = V::add(nsum[x], V::mul(w(g.cfb[2] + p + y), t[x]));
  each nsum[x] = V::add_exact_product(nsum[x], w(g.cfc[0] + p + y), n.at(x, off<-1>));
  each nsum[x] = V::add_exact_product(nsum[x], w(g.cfc[1] + p + y), n.at(x, off<-sj>));
  each nsum[x] = V::add_exact_product(nsum[x], w(g.cfc[2] + p + y), n.at(x, off<-sk>));
  each nsum[x] = V::add(nsum[x], w(g.rhs + p + y));
  each c[x] = n.at(x, off<0>);
  each r[x] = V::mul(V::sub(V::mul(nsum[x], w(g.cfa[3] + p + y)), c[x]), w(g.mask + p + y));
  each V::store(q + y, V::mul(r[x], r[x]));
  each V::store_narrow(g.snew + p + y, V::add(c[x], V::mul(relax, r[x])));
#undef each
}

struct NoRing {};

// With chain false, a probe of the bench and no form of the sweep: the
// previous row's squares are left unsummed (the compiler is told they are
// read), so that the row update's own work can be timed without the serial
// sum into gosa.
template <class V, bool chain = true>
struct SimdRow {
  static constexpr int32_t step = V::group * V::lanes;
  static constexpr bool widened = V::source == Source::widened;
  [[no_unique_address]] std::conditional_t<widened, Ring<V>, NoRing> ring;

  float update(Grid& g, int32_t j, int32_t k, int32_t n, double relax, double* q,
               const double* prev, float gosa) {
    if constexpr (V::row > 0)
      if (n == V::row) return update_row<V::row>(g, j, k, n, relax, q, prev, gosa);
    return update_row<0>(g, j, k, n, relax, q, prev, gosa);
  }

  // A row of n points, or of fixed points when that is not 0: the compiler
  // then knows every trip count of the row, and which runs of five each
  // step sums.
  template <int32_t fixed>
  float update_row(Grid& g, int32_t j, int32_t k, int32_t any, double relax, double* q,
                   const double* prev, float gosa) {
    const int32_t n = fixed > 0 ? fixed : any;
    constexpr std::size_t u = V::group;
    const std::ptrdiff_t p = at(2, j, k);
    if (n < V::lanes) {
      update_points(g, p, n, relax, q);
      if constexpr (!chain) return unsummed(gosa, prev);
      return add_row(gosa, prev, n);
    }
    const typename V::reg vr = V::splat(relax);
    const int32_t runs = n / 5;
    const int32_t whole = n / V::lanes * V::lanes;
    // The twelve coefficient streams and sol are more than the hardware
    // prefetcher keeps ahead of: every sixteen points, one line of each
    // coefficient plane, and of the sol row the next row reads first (with
    // the ring, the one the next row widens).
    const float* planes[] = {g.cfa[0], g.cfa[1], g.cfa[2], g.cfa[3], g.cfb[0], g.cfb[1],
                             g.cfb[2], g.cfc[0], g.cfc[1], g.cfc[2], g.rhs,    g.mask};
    const float* sol_ahead = g.sol + p + (widened ? 3 * sj + sk : 2 * sj + sk);
    // With the ring: rows j-1, j and j+1 read, row j+2 (if a later row reads
    // it) widened along with this row's points.
    const double* rows[3] = {};
    double* next = nullptr;
    const float* from = nullptr;
    if constexpr (widened) {
      if (j == 2)
        for (int32_t r = 1; r <= 3; ++r) ring.fill(r, g.sol + at(2, r, k - 1), whole, n);
      for (int32_t d = 0; d < 3; ++d) rows[d] = ring.slot(j - 1 + d) + V::lanes;
      if (j + 2 <= g.jmax) {
        next = ring.slot(j + 2);
        from = g.sol + at(2, j + 2, k - 1);
      }
    }
    auto widen_next = [&](int32_t m, int32_t count) {
      for (std::ptrdiff_t d = 0; d < 3; ++d)
        for (int32_t y = 0; y < count; y += V::lanes)
          Ring<V>::widen_vector(next + d * Ring<V>::width, from + d * sk, m + y);
    };
    // The source of the stencil values of the vectors from point m.
    auto one = [&](int32_t m) {
      if constexpr (widened)
        return Widened<V>{{rows[0] + m, rows[1] + m, rows[2] + m}};
      else
        return Direct<V>{g.sol + p + m};
    };
    int32_t m = 0;
    int32_t run = 0;
    Sliding<V, u> slide;
    if constexpr (V::source == Source::sliding) slide.start(g.sol + p);
    for (; m + step <= n; m += step) {
      if (V::ahead > 0 && m % 16 == 0) {
        for (const float* pl : planes) V::prefetch(pl + p + m + V::ahead);
        V::prefetch(sol_ahead + m);
      }
      if constexpr (V::source == Source::sliding) {
        slide.load();
        update_vectors<V, u>(g, p + m, vr, q + m, slide);
        slide.advance();
      } else {
        if (widened && next) widen_next(m, step);
        update_vectors<V, u>(g, p + m, vr, q + m, one(m));
      }
      // The previous row's runs of five keep pace with this row's points,
      // so that the serial chain runs in the shadow of the vector work
      // rather than after it.
      if constexpr (chain)
        for (const int32_t upto = std::min((m + step) / 5, runs); run < upto; ++run)
          gosa = add_run(gosa, prev + 5 * run);
    }
    for (; m + V::lanes <= n; m += V::lanes) {
      if (widened && next) widen_next(m, V::lanes);
      update_vectors<V, 1>(g, p + m, vr, q + m, one(m));
    }
    if (widened && next)
      for (std::ptrdiff_t d = 0; d < 3; ++d)
        Ring<V>::widen_ends(next + d * Ring<V>::width, from + d * sk, whole, n);
    if (m < n) {
      // The last vector overlaps the one before; the shared points get the
      // same values again.
      alignas(64) double t[V::lanes];
      update_vectors<V, 1>(g, p + n - V::lanes, vr, t, one(n - V::lanes));
      for (int32_t x = 0; x < V::lanes; ++x) q[n - V::lanes + x] = t[x];
    }
    if constexpr (!chain) return unsummed(gosa, prev);
    for (; run < runs; ++run) gosa = add_run(gosa, prev + 5 * run);
    return add_singles(gosa, prev + 5 * runs, n - 5 * runs);
  }

  // gosa as it was, the squares kept as though they were read.
  static float unsummed(float gosa, const double* prev) {
    __asm__ volatile("" : : "r"(prev) : "memory");
    return gosa;
  }
};

}  // namespace
