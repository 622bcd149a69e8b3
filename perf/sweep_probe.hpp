#pragma once
// The sweep's traffic done as fast as the processor's registers allow, so
// that no form of the sweep, which moves the same bytes and computes besides,
// can pass it. Memory moves whole cache lines, so the probe moves the lines
// each row of the sweep touches, each line with whole aligned registers: one
// 64-byte vector type would be one AVX-512 register, but where a build has
// no AVX-512 the compiler splits it through the stack, so each instruction
// set has a file of its own with the line type of its registers, and the
// widest the processor runs is chosen at start. The values it writes are
// garbage. Non-temporal stores (of snew, or of the copy-back), no software
// prefetch, or prefetcht1 in place of prefetcht0 measured slower, on one
// thread and on one per CPU.
//
// Included by each probe file, which may be compiled for its own instruction
// set: internal linkage, so that no copy stands in for another at link time.
// A line type L has:
//
//   using word = ...;                      a register
//   static constexpr int words;            registers per 64-byte line
//   word load(const float*)                aligned
//   word fold(word, word)                  exclusive or
//   void store(float*, word)               aligned
#include <cstdint>

#include "bench_forms.hpp"

namespace {

constexpr std::size_t line = 64;
constexpr std::ptrdiff_t per_line = line / sizeof(float);
constexpr std::ptrdiff_t J = Grid::jstep;
constexpr std::ptrdiff_t K = Grid::kstep;

// The line that holds p.
inline const float* line_of(const float* p) {
  return reinterpret_cast<const float*>(reinterpret_cast<std::uintptr_t>(p) & ~(line - 1));
}

// The fastest form's software prefetch: at every sixteen points of a row, a
// line of each coefficient plane a row and a half ahead, and of the sol row
// the next row reads first.
constexpr std::ptrdiff_t ahead = 193;

// The rows one row of the sweep reads, from their first point (the rows
// through the points from i-1, for their i-1 values), and the row it writes.
struct Rows {
  const float* in[21];
  const float* out;
};

inline Rows rows_of(const Grid& g, std::ptrdiff_t p) {
  const float* s = g.sol + p;
  Rows r = {{g.cfa[0] + p, g.cfa[1] + p, g.cfa[2] + p, g.cfa[3] + p, g.cfb[0] + p, g.cfb[1] + p,
             g.cfb[2] + p, g.cfc[0] + p, g.cfc[1] + p, g.cfc[2] + p, g.rhs + p,    g.mask + p,
             s + J + K,    s - J + K,    s + J - K,    s - J - K,    s - 1,        s - 1 + J,
             s - 1 - J,    s - 1 + K,    s - 1 - K},
            g.snew + p};
  for (const float*& x : r.in) x = line_of(x);
  r.out = line_of(r.out);
  return r;
}

constexpr std::ptrdiff_t step_of(int words) { return per_line / words; }

// One row from p: every line it reads, folded into the lines it writes so
// that no load can be dropped.
template <class L, bool prefetch>
void probe_row(Grid& g, std::ptrdiff_t p, std::ptrdiff_t lines) {
  constexpr std::ptrdiff_t w = step_of(L::words);
  const Rows r = rows_of(g, p);
  for (std::ptrdiff_t x = 0; x < lines; ++x) {
    const std::ptrdiff_t y = x * per_line;
    if constexpr (prefetch) {
      for (std::size_t c = 0; c < 12; ++c) __builtin_prefetch(r.in[c] + y + ahead, 0, 3);
      __builtin_prefetch(g.sol + p + y + 2 * J + K, 0, 3);
    }
    // The registers of a line side by side, each line read whole at once.
    typename L::word v[L::words];
    for (int h = 0; h < L::words; ++h) v[h] = L::load(r.in[0] + y + h * w);
    for (std::size_t c = 1; c < 21; ++c)
      for (int h = 0; h < L::words; ++h) v[h] = L::fold(v[h], L::load(r.in[c] + y + h * w));
    for (int h = 0; h < L::words; ++h) L::store(const_cast<float*>(r.out + y + h * w), v[h]);
  }
}

// The lines of a row of snew into the lines of the same row of sol.
template <class L>
void probe_copy_row(Grid& g, std::ptrdiff_t p, std::ptrdiff_t lines) {
  constexpr std::ptrdiff_t w = step_of(L::words);
  const float* from = line_of(g.snew + p);
  float* to = const_cast<float*>(line_of(g.sol + p));
  for (std::ptrdiff_t z = 0; z < lines * per_line; z += w) L::store(to + z, L::load(from + z));
}

template <class L, bool prefetch = true>
void probe_sweeps(Grid& g, int32_t nsweep) {
  const int32_t jl = g.jmax - 1;
  const int32_t kl = g.kmax - 1;
  if (g.imax < 3) return;
  // A row and the points on either side, wherever they start in a line.
  const std::ptrdiff_t lines = (g.imax + per_line - 1) / per_line + 1;
  for (int32_t s = 0; s < nsweep; ++s) {
    for (int32_t k = 2; k <= kl; ++k) {
      for (int32_t j = 2; j <= jl; ++j) {
        probe_row<L, prefetch>(g, at(2, j, k), lines);
        // Row j of plane k was the last reader of row j-1 of plane k-1.
        if (k > 2 && j > 2) probe_copy_row<L>(g, at(2, j - 1, k - 1), lines);
      }
      if (k > 2) probe_copy_row<L>(g, at(2, jl, k - 1), lines);
    }
    for (int32_t j = 2; j <= jl; ++j) probe_copy_row<L>(g, at(2, j, kl), lines);
  }
}

}  // namespace
