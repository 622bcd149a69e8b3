#include <cstdint>
#include <cstring>

#include "bench_forms.hpp"

// The sweep's traffic done as fast as this build's widest vectors allow, so
// that no form of the sweep, which moves the same bytes and computes besides,
// can pass it. Memory moves whole cache lines, so the probe moves the lines
// each row of the sweep touches, each with one aligned load or store of a
// whole line: a 64-byte vector, one AVX-512 register where the building
// machine has them, two or four narrower ones elsewhere. The values it
// writes are garbage. Non-temporal stores (of snew, or of the copy-back),
// no software prefetch, or prefetcht1 in place of prefetcht0 measured
// slower, on one thread and on one per CPU.
namespace {

constexpr std::size_t line = 64;
using word = uint32_t __attribute__((vector_size(line)));
constexpr std::ptrdiff_t per_line = line / sizeof(float);
constexpr std::ptrdiff_t J = Grid::jstep;
constexpr std::ptrdiff_t K = Grid::kstep;

// The line that holds p.
inline const float* line_of(const float* p) {
  return reinterpret_cast<const float*>(reinterpret_cast<std::uintptr_t>(p) & ~(line - 1));
}

inline word load(const float* p) {
  word v;
  std::memcpy(&v, __builtin_assume_aligned(p, line), line);
  return v;
}

inline void store(const float* p, word v) {
  std::memcpy(const_cast<float*>(static_cast<const float*>(__builtin_assume_aligned(p, line))), &v,
              line);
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

Rows rows_of(const Grid& g, std::ptrdiff_t p) {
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

// One row from p: every line it reads, folded into the lines it writes so
// that no load can be dropped.
void row(Grid& g, std::ptrdiff_t p, std::ptrdiff_t lines) {
  const Rows r = rows_of(g, p);
  for (std::ptrdiff_t x = 0; x < lines; ++x) {
    const std::ptrdiff_t y = x * per_line;
    for (std::size_t c = 0; c < 12; ++c) __builtin_prefetch(r.in[c] + y + ahead, 0, 3);
    __builtin_prefetch(g.sol + p + y + 2 * J + K, 0, 3);
    word v = load(r.in[0] + y);
    for (std::size_t c = 1; c < 21; ++c) v ^= load(r.in[c] + y);
    store(r.out + y, v);
  }
}

// The lines of a row of snew into the lines of the same row of sol.
void copy_row(Grid& g, std::ptrdiff_t p, std::ptrdiff_t lines) {
  const float* from = line_of(g.snew + p);
  const float* to = line_of(g.sol + p);
  for (std::ptrdiff_t x = 0; x < lines; ++x) store(to + x * per_line, load(from + x * per_line));
}

}  // namespace

void move_sweep_bytes(Grid& g, int32_t nsweep) {
  const int32_t jl = g.jmax - 1;
  const int32_t kl = g.kmax - 1;
  if (g.imax < 3) return;
  // A row and the points on either side, wherever they start in a line.
  const std::ptrdiff_t lines = (g.imax + per_line - 1) / per_line + 1;
  for (int32_t s = 0; s < nsweep; ++s) {
    for (int32_t k = 2; k <= kl; ++k) {
      for (int32_t j = 2; j <= jl; ++j) {
        row(g, at(2, j, k), lines);
        // Row j of plane k was the last reader of row j-1 of plane k-1.
        if (k > 2 && j > 2) copy_row(g, at(2, j - 1, k - 1), lines);
      }
      if (k > 2) copy_row(g, at(2, jl, k - 1), lines);
    }
    for (int32_t j = 2; j <= jl; ++j) copy_row(g, at(2, j, kl), lines);
  }
}
