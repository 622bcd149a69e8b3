// The bytes probe as a plain loop a user would write for the sweep's traffic
// alone: one pass per row that reads the point's value of the twelve
// coefficient, mask and right-hand-side rows and of the one sol row no
// earlier row has read (j+1 of plane k+1), folds them and writes snew; sol
// refreshed from snew. The other stencil rows a sweep reads were read by
// earlier rows and are in the level-1 cache. Built as the float loops are
// (-O3 -march=native), so the compiler picks the registers.
#include <bit>
#include <cstring>

#include "bench_forms.hpp"

namespace {

constexpr std::ptrdiff_t J = Grid::jstep;
constexpr std::ptrdiff_t K = Grid::kstep;

// The same distance and spacing as the exact forms' software prefetch.
constexpr std::ptrdiff_t ahead = 193;
constexpr int32_t every = 16;

inline uint32_t word(const float* p, std::ptrdiff_t i) { return std::bit_cast<uint32_t>(p[i]); }

// Points from..to of the row from p.
inline void fold_points(Grid& g, std::ptrdiff_t p, int32_t from, int32_t to) {
  const float* s = g.sol + p + J + K;
  for (int32_t i = from; i < to; ++i) {
    const uint32_t v = word(g.cfa[0] + p, i) ^ word(g.cfa[1] + p, i) ^ word(g.cfa[2] + p, i) ^
                       word(g.cfa[3] + p, i) ^ word(g.cfb[0] + p, i) ^ word(g.cfb[1] + p, i) ^
                       word(g.cfb[2] + p, i) ^ word(g.cfc[0] + p, i) ^ word(g.cfc[1] + p, i) ^
                       word(g.cfc[2] + p, i) ^ word(g.rhs + p, i) ^ word(g.mask + p, i) ^
                       word(s, i);
    g.snew[p + i] = std::bit_cast<float>(v);
  }
}

template <bool prefetch>
void fold_row(Grid& g, std::ptrdiff_t p, int32_t n) {
  if constexpr (!prefetch) {
    fold_points(g, p, 0, n);
  } else {
    const float* planes[] = {g.cfa[0], g.cfa[1], g.cfa[2], g.cfa[3], g.cfb[0], g.cfb[1],
                             g.cfb[2], g.cfc[0], g.cfc[1], g.cfc[2], g.rhs,    g.mask};
    for (int32_t m = 0; m < n; m += every) {
      for (const float* pl : planes) __builtin_prefetch(pl + p + m + ahead, 0, 3);
      __builtin_prefetch(g.sol + p + 2 * J + K + m, 0, 3);
      fold_points(g, p, m, m + every < n ? m + every : n);
    }
  }
}

void copy_row(Grid& g, std::ptrdiff_t p, int32_t n) {
  std::memcpy(g.sol + p, g.snew + p, static_cast<std::size_t>(n) * sizeof(float));
}

// The sweep's rows in order, row(p, n) reading the streams of the n points
// from p into snew; n is fixed when that is not 0. behind: each sol row
// refreshed as soon as no later row reads it, as the exact forms do; else
// all of sol after the sweep, as the float loops do.
template <bool behind, int32_t fixed = 0, class Row>
void row_sweeps(Grid& g, int32_t nsweep, Row row) {
  const int32_t n = fixed > 0 ? fixed : g.imax - 2;
  const int32_t jl = g.jmax - 1;
  const int32_t kl = g.kmax - 1;
  if (n < 1 || jl < 2 || kl < 2) return;
  for (int32_t s = 0; s < nsweep; ++s) {
    for (int32_t k = 2; k <= kl; ++k) {
      for (int32_t j = 2; j <= jl; ++j) {
        row(at(2, j, k), n);
        if (behind && k > 2 && j > 2) copy_row(g, at(2, j - 1, k - 1), n);
      }
      if (behind && k > 2) copy_row(g, at(2, jl, k - 1), n);
    }
    if (behind) {
      for (int32_t j = 2; j <= jl; ++j) copy_row(g, at(2, j, kl), n);
    } else {
      for (int32_t k = 2; k <= kl; ++k)
        for (int32_t j = 2; j <= jl; ++j) copy_row(g, at(2, j, k), n);
    }
  }
}

template <bool prefetch, bool behind>
void loop_sweeps(Grid& g, int32_t nsweep) {
  row_sweeps<behind>(g, nsweep, [&g](std::ptrdiff_t p, int32_t n) { fold_row<prefetch>(g, p, n); });
}

// The plain traffic loop as STREAM would write one for these planes: per
// row, the ten coefficient rows, mask, right-hand side and the sol row of
// plane k+1 summed in float into snew (a sum, so that no stream can be left
// out), sol refreshed a plane behind. For the benchmark's extents the
// compiler is given them, as STREAM's arrays are sized when it is built: a
// row of 126 points it unrolls into whole vectors with no loop around them,
// which on the AVX-512 core (family 26) moved the sweep's bytes about a tenth
// sooner than the same loop over any row length. With prefetch, every
// stream a row and a half ahead at every line.
template <int32_t fixed>
inline void sum_points(Grid& g, std::ptrdiff_t p, int32_t from, int32_t to) {
  const float* s = g.sol + p + J + K;
  const int32_t end = fixed > 0 ? fixed : to;
  for (int32_t i = fixed > 0 ? 0 : from; i < end; ++i) {
    const std::ptrdiff_t x = p + i;
    g.snew[x] = g.cfa[0][x] + g.cfa[1][x] + g.cfa[2][x] + g.cfa[3][x] + g.cfb[0][x] + g.cfb[1][x] +
                g.cfb[2][x] + g.cfc[0][x] + g.cfc[1][x] + g.cfc[2][x] + g.rhs[x] + g.mask[x] + s[i];
  }
}

template <bool prefetch, int32_t fixed>
void stream_row(Grid& g, std::ptrdiff_t p, int32_t n) {
  if constexpr (!prefetch) {
    sum_points<fixed>(g, p, 0, n);
  } else {
    const float* streams[] = {g.cfa[0], g.cfa[1], g.cfa[2],     g.cfa[3], g.cfb[0],
                              g.cfb[1], g.cfb[2], g.cfc[0],     g.cfc[1], g.cfc[2],
                              g.rhs,    g.mask,   g.sol + J + K};
    int32_t m = 0;
    for (; m + every <= n; m += every) {
      for (const float* st : streams) __builtin_prefetch(st + p + m + ahead, 0, 3);
      sum_points<every>(g, p + m, 0, every);
    }
    sum_points<0>(g, p, m, n);
  }
}

// Rows of n points, n the benchmark's 126 at compile time or any at run time.
template <bool prefetch, int32_t fixed>
void stream_sweeps(Grid& g, int32_t nsweep) {
  row_sweeps<true, fixed>(
      g, nsweep, [&g](std::ptrdiff_t p, int32_t n) { stream_row<prefetch, fixed>(g, p, n); });
}

template <bool prefetch>
void stream_any(Grid& g, int32_t nsweep) {
  if (g.imax == 128)
    stream_sweeps<prefetch, 126>(g, nsweep);
  else
    stream_sweeps<prefetch, 0>(g, nsweep);
}

}  // namespace

void move_sweep_bytes_stream(Grid& g, int32_t nsweep) { stream_any<false>(g, nsweep); }
void move_sweep_bytes_stream_prefetch(Grid& g, int32_t nsweep) { stream_any<true>(g, nsweep); }
void move_sweep_bytes_loop(Grid& g, int32_t nsweep) { loop_sweeps<false, true>(g, nsweep); }
void move_sweep_bytes_loop_prefetch(Grid& g, int32_t nsweep) { loop_sweeps<true, true>(g, nsweep); }
void move_sweep_bytes_loop_after(Grid& g, int32_t nsweep) { loop_sweeps<false, false>(g, nsweep); }
