/*
 * Clears the full fixed shape of the planes it fills, then gives the active box constant
 * coefficients and a sol that depends on k alone, so imax, jmax and kmax must be set beforehand.
 */
#include "grid/grid.hpp"

void setup_grid() { setup_grid(grid); }

void setup_grid(Grid& g) {
  for (int32_t k = 1; k <= Grid::mkmax; ++k)
    for (int32_t j = 1; j <= Grid::mjmax; ++j)
      for (int32_t i = 1; i <= Grid::mimax; ++i) {
        const std::ptrdiff_t p = at(i, j, k);
        for (auto& c : g.cfa) c[p] = 0.0f;
        for (auto& c : g.cfb) c[p] = 0.0f;
        for (auto& c : g.cfc) c[p] = 0.0f;
        g.sol[p] = 0.0f;
        g.rhs[p] = 0.0f;
        g.mask[p] = 0.0f;
      }

  const int32_t km1 = g.kmax - 1;
  const int32_t den = km1 * km1;
  for (int32_t k = 1; k <= g.kmax; ++k)
    for (int32_t j = 1; j <= g.jmax; ++j)
      for (int32_t i = 1; i <= g.imax; ++i) {
        const std::ptrdiff_t p = at(i, j, k);
        g.cfa[0][p] = 1.0f;
        g.cfa[1][p] = 1.0f;
        g.cfa[2][p] = 1.0f;
        g.cfa[3][p] = 1.0f / 6.0f;
        for (auto& c : g.cfb) c[p] = 0.0f;
        for (auto& c : g.cfc) c[p] = 1.0f;
        // With kmax = 1 this is 0/0: sol becomes NaN, as the IEEE rules say.
        const int32_t num = (k - 1) * (k - 1);
        // Rises from 0 at k = 1 to 1 at k = kmax: with kmax = 5, den is 16 and k = 3 gives 4/16 =
        // 0.25.
        g.sol[p] = static_cast<float>(static_cast<double>(num) / static_cast<double>(den));
        g.rhs[p] = 0.0f;
        g.mask[p] = 1.0f;
      }
}
