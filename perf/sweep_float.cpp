#include "bench_forms.hpp"

// The sweep's loops as they are defined, in single precision: one loop nest
// with gosa taken point by point in the innermost loop, then the copy-back.
// Whatever the compiler makes of them under the file's flags is the rival.
// The sum is a local, as in a program that returns it: through the reference
// every store into snew might change it, which no user's loop suffers.
void relax_sweeps_float(Grid& g, int32_t nsweep, float& gosa) {
  constexpr std::ptrdiff_t J = Grid::jstep;
  constexpr std::ptrdiff_t K = Grid::kstep;
  const float* s = g.sol;
  const float relax = g.relax;
  for (int32_t n = 0; n < nsweep; ++n) {
    float sum = 0.0f;
    for (int32_t k = 2; k <= g.kmax - 1; ++k)
      for (int32_t j = 2; j <= g.jmax - 1; ++j)
        for (int32_t i = 2; i <= g.imax - 1; ++i) {
          const std::ptrdiff_t p = at(i, j, k);
          const float nsum =
              g.cfa[0][p] * s[p + 1] + g.cfa[1][p] * s[p + J] + g.cfa[2][p] * s[p + K] +
              g.cfb[0][p] * (s[p + 1 + J] - s[p + 1 - J] - s[p - 1 + J] + s[p - 1 - J]) +
              g.cfb[1][p] * (s[p + J + K] - s[p - J + K] - s[p + J - K] + s[p - J - K]) +
              g.cfb[2][p] * (s[p + 1 + K] - s[p - 1 + K] - s[p + 1 - K] + s[p - 1 - K]) +
              g.cfc[0][p] * s[p - 1] + g.cfc[1][p] * s[p - J] + g.cfc[2][p] * s[p - K] + g.rhs[p];
          const float resid = (nsum * g.cfa[3][p] - s[p]) * g.mask[p];
          sum += resid * resid;
          g.snew[p] = s[p] + relax * resid;
        }
    gosa = sum;
    for (int32_t k = 2; k <= g.kmax - 1; ++k)
      for (int32_t j = 2; j <= g.jmax - 1; ++j)
        for (int32_t i = 2; i <= g.imax - 1; ++i) g.sol[at(i, j, k)] = g.snew[at(i, j, k)];
  }
}
