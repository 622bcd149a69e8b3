#pragma once
// The frame every fast form of the sweep shares: rows visited in the order of
// the definition, the squares of one row summed into gosa while the next row
// is computed, and sol refreshed from snew as soon as no later row reads the
// old values. A form supplies only how one row is updated.
//
// Included by each kernel file, which may be compiled for its own instruction
// set: everything here has internal linkage so that no copy built for one set
// can stand in for another at link time.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "grid/grid.hpp"

namespace {

constexpr std::ptrdiff_t sj = Grid::jstep;
constexpr std::ptrdiff_t sk = Grid::kstep;

// Residual of point p with every operation in double, in the order of the
// definition: the per-point form used for rows too short for vectors.
inline double point_residual(const Grid& g, std::ptrdiff_t p) {
  const float* s = g.sol;
  double nsum = double{g.cfa[0][p]} * s[p + 1];
  nsum += double{g.cfa[1][p]} * s[p + sj];
  nsum += double{g.cfa[2][p]} * s[p + sk];
  nsum +=
      double{g.cfb[0][p]} * (double{s[p + 1 + sj]} - s[p + 1 - sj] - s[p - 1 + sj] + s[p - 1 - sj]);
  nsum += double{g.cfb[1][p]} *
          (double{s[p + sj + sk]} - s[p - sj + sk] - s[p + sj - sk] + s[p - sj - sk]);
  nsum +=
      double{g.cfb[2][p]} * (double{s[p + 1 + sk]} - s[p - 1 + sk] - s[p + 1 - sk] + s[p - 1 - sk]);
  nsum += double{g.cfc[0][p]} * s[p - 1];
  nsum += double{g.cfc[1][p]} * s[p - sj];
  nsum += double{g.cfc[2][p]} * s[p - sk];
  nsum += double{g.rhs[p]};
  return (nsum * g.cfa[3][p] - s[p]) * g.mask[p];
}

// Updates n points from p on, leaving their squares in q.
inline void update_points(Grid& g, std::ptrdiff_t p, int32_t n, double relax, double* q) {
  for (int32_t m = 0; m < n; ++m) {
    const double r = point_residual(g, p + m);
    g.snew[p + m] = static_cast<float>(g.sol[p + m] + relax * r);
    q[m] = r * r;
  }
}

// gosa after one run of five squares: loaded once, five additions in double,
// rounded once.
inline float add_run(float gosa, const double* q) {
  double sum = gosa;
  sum += q[0];
  sum += q[1];
  sum += q[2];
  sum += q[3];
  sum += q[4];
  return static_cast<float>(sum);
}

// The points of a row left over after its runs, each rounded into gosa.
inline float add_singles(float gosa, const double* q, int32_t n) {
  for (int32_t m = 0; m < n; ++m) gosa = static_cast<float>(gosa + q[m]);
  return gosa;
}

inline float add_row(float gosa, const double* q, int32_t n) {
  const int32_t runs = n / 5;
  for (int32_t r = 0; r < runs; ++r) gosa = add_run(gosa, q + 5 * r);
  return add_singles(gosa, q + 5 * runs, n - 5 * runs);
}

inline void copy_row(Grid& g, std::ptrdiff_t p, int32_t n) {
  std::memcpy(g.sol + p, g.snew + p, static_cast<std::size_t>(n) * sizeof(float));
}

// Squares of one row, a whole number of vectors long.
using Squares = double[(Grid::mimax + 7) / 8 * 8];

// The sweeps with row.update(g, j, k, n, relax, q, prev, gosa) updating the n
// points of row j of plane k into snew and q, and returning gosa advanced
// over all squares of the previous row in prev. Rows come in the order of the
// definition.
template <class Row>
void pipelined_sweeps(Grid& g, int32_t nsweep, float& gosa) {
  if (nsweep <= 0) return;
  const int32_t n = g.imax - 2;
  const int32_t jl = g.jmax - 1;
  const int32_t kl = g.kmax - 1;
  const double relax = g.relax;
  alignas(64) Squares q[2];
  Row row;
  for (int32_t s = 0; s < nsweep; ++s) {
    float sum = 0.0f;
    if (n < 1 || jl < 2 || kl < 2) {
      gosa = sum;
      continue;
    }
    // The first row sums a row of zeros, which leaves gosa +0.
    std::memset(q[1], 0, sizeof q[1]);
    int cur = 0;
    for (int32_t k = 2; k <= kl; ++k) {
      for (int32_t j = 2; j <= jl; ++j) {
        sum = row.update(g, j, k, n, relax, q[cur], q[cur ^ 1], sum);
        cur ^= 1;
        // Row j of plane k was the last reader of row j-1 of plane k-1.
        if (k > 2 && j > 2) copy_row(g, at(2, j - 1, k - 1), n);
      }
      if (k > 2) copy_row(g, at(2, jl, k - 1), n);
    }
    sum = add_row(sum, q[cur ^ 1], n);
    for (int32_t j = 2; j <= jl; ++j) copy_row(g, at(2, j, kl), n);
    gosa = sum;
  }
}

}  // namespace
