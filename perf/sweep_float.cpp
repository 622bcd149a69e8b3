#include "bench_forms.hpp"

void relax_sweeps_float(Grid& g, int32_t nsweep, float& gosa) {
  constexpr std::ptrdiff_t J = Grid::jstep;
  constexpr std::ptrdiff_t K = Grid::kstep;
  const float* s = g.sol;
  const float relax = g.relax;
  for (int32_t n = 0; n < nsweep; ++n) {
    gosa = 0.0f;
    for (int32_t k = 2; k <= g.kmax - 1; ++k)
      for (int32_t j = 2; j <= g.jmax - 1; ++j) {
        // The squares go through a row buffer so that the update vectorises;
        // gosa then takes them one by one, in order, as the single loop would.
        float sq[Grid::mimax];
        for (int32_t i = 2; i <= g.imax - 1; ++i) {
          const std::ptrdiff_t p = at(i, j, k);
          const float nsum =
              g.cfa[0][p] * s[p + 1] + g.cfa[1][p] * s[p + J] + g.cfa[2][p] * s[p + K] +
              g.cfb[0][p] * (s[p + 1 + J] - s[p + 1 - J] - s[p - 1 + J] + s[p - 1 - J]) +
              g.cfb[1][p] * (s[p + J + K] - s[p - J + K] - s[p + J - K] + s[p - J - K]) +
              g.cfb[2][p] * (s[p + 1 + K] - s[p - 1 + K] - s[p + 1 - K] + s[p - 1 - K]) +
              g.cfc[0][p] * s[p - 1] + g.cfc[1][p] * s[p - J] + g.cfc[2][p] * s[p - K] + g.rhs[p];
          const float resid = (nsum * g.cfa[3][p] - s[p]) * g.mask[p];
          sq[i - 2] = resid * resid;
          g.snew[p] = s[p] + relax * resid;
        }
        for (int32_t i = 2; i <= g.imax - 1; ++i) gosa += sq[i - 2];
      }
    for (int32_t k = 2; k <= g.kmax - 1; ++k)
      for (int32_t j = 2; j <= g.jmax - 1; ++j)
        for (int32_t i = 2; i <= g.imax - 1; ++i) g.sol[at(i, j, k)] = g.snew[at(i, j, k)];
  }
}
