#pragma once
// One sweep's residuals and gosa computed straight from the definition, point
// by point, for tests of how a sweep groups the squares into gosa.
#include <cstdint>

#include "grid/grid.hpp"

// Residual of one point written straight from its definition.
inline double point_residual(const Grid& g, int32_t i, int32_t j, int32_t k) {
  auto s = [&](int32_t a, int32_t b, int32_t c) { return double{g.sol[at(a, b, c)]}; };
  const std::ptrdiff_t p = at(i, j, k);
  double nsum = g.cfa[0][p] * s(i + 1, j, k);
  nsum = nsum + g.cfa[1][p] * s(i, j + 1, k);
  nsum = nsum + g.cfa[2][p] * s(i, j, k + 1);
  nsum = nsum + g.cfb[0][p] * (((s(i + 1, j + 1, k) - s(i + 1, j - 1, k)) - s(i - 1, j + 1, k)) +
                               s(i - 1, j - 1, k));
  nsum = nsum + g.cfb[1][p] * (((s(i, j + 1, k + 1) - s(i, j - 1, k + 1)) - s(i, j + 1, k - 1)) +
                               s(i, j - 1, k - 1));
  nsum = nsum + g.cfb[2][p] * (((s(i + 1, j, k + 1) - s(i - 1, j, k + 1)) - s(i + 1, j, k - 1)) +
                               s(i - 1, j, k - 1));
  nsum = nsum + g.cfc[0][p] * s(i - 1, j, k);
  nsum = nsum + g.cfc[1][p] * s(i, j - 1, k);
  nsum = nsum + g.cfc[2][p] * s(i, j, k - 1);
  nsum = nsum + g.rhs[p];
  return (nsum * g.cfa[3][p] - s(i, j, k)) * g.mask[p];
}

// gosa of one sweep over g's current sol, with the squares of point i of a
// row of n points rounded into gosa after the run they belong to: runs of
// five while five remain, singles after. group = 1 rounds after every point.
inline float expected_gosa(const Grid& g, int group) {
  float gosa = 0.0f;
  const int32_t n = g.imax - 2;
  for (int32_t k = 2; k < g.kmax; ++k)
    for (int32_t j = 2; j < g.jmax; ++j) {
      double sum = gosa;
      for (int32_t m = 0; m < n; ++m) {
        const double r = point_residual(g, m + 2, j, k);
        sum += r * r;
        const bool in_run = m < n / group * group;
        if (!in_run || m % group == group - 1) {
          gosa = static_cast<float>(sum);
          sum = gosa;
        }
      }
    }
  return gosa;
}
