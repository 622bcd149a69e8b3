/*
 * Runs Jacobi sweeps with plain scalar loops, one point at a time. Each sweep computes snew from
 * sol over the whole interior, adding the squared residuals into gosa, and only then copies snew
 * back to sol, so every update reads the previous sweep's values.
 */
#include "grid/grid.hpp"

namespace {
// Residual of point p, every operation in double; the operands are widened
// from single precision as they are loaded.
inline double residual(const Grid& g, std::ptrdiff_t p) {
  const float* s = g.sol;
  constexpr std::ptrdiff_t J = Grid::jstep;
  constexpr std::ptrdiff_t K = Grid::kstep;
  // The terms are added left to right; regrouping them would change the rounding, and with it the
  // bits the other forms are compared against.
  const double nsum =
      static_cast<double>(g.cfa[0][p]) * s[p + 1] + static_cast<double>(g.cfa[1][p]) * s[p + J] +
      static_cast<double>(g.cfa[2][p]) * s[p + K] +
      static_cast<double>(g.cfb[0][p]) *
          (static_cast<double>(s[p + 1 + J]) - s[p + 1 - J] - s[p - 1 + J] + s[p - 1 - J]) +
      static_cast<double>(g.cfb[1][p]) *
          (static_cast<double>(s[p + J + K]) - s[p - J + K] - s[p + J - K] + s[p - J - K]) +
      static_cast<double>(g.cfb[2][p]) *
          (static_cast<double>(s[p + 1 + K]) - s[p - 1 + K] - s[p + 1 - K] + s[p - 1 - K]) +
      static_cast<double>(g.cfc[0][p]) * s[p - 1] + static_cast<double>(g.cfc[1][p]) * s[p - J] +
      static_cast<double>(g.cfc[2][p]) * s[p - K] + static_cast<double>(g.rhs[p]);
  return (nsum * g.cfa[3][p] - s[p]) * g.mask[p];
}

// Updates point p and returns its square.
inline double update(Grid& g, std::ptrdiff_t p) {
  const double resid = residual(g, p);
  g.snew[p] = static_cast<float>(g.sol[p] + static_cast<double>(g.relax) * resid);
  return resid * resid;
}
}  // namespace

void relax_sweeps_ref(Grid& g, int32_t nsweep, float& gosa) {
  if (nsweep <= 0) return;
  for (int32_t n = 0; n < nsweep; ++n) {
    gosa = 0.0f;
    for (int32_t k = 2; k <= g.kmax - 1; ++k)
      for (int32_t j = 2; j <= g.jmax - 1; ++j) {
        int32_t i = 2;
        const int32_t last = g.imax - 1;
        // Runs of five: one load of gosa, five double additions, one store.
        for (; last - i + 1 >= 5; i += 5) {
          // Rounding to float happens once per run, not once per point, so the run length of five
          // affects the bits of gosa.
          double sum = gosa;
          for (int32_t r = 0; r < 5; ++r) sum += update(g, at(i + r, j, k));
          gosa = static_cast<float>(sum);
        }
        // With imax = 41 the runs cover i = 2 to 36, and this loop rounds after each of 37 to 40.
        for (; i <= last; ++i) gosa = static_cast<float>(gosa + update(g, at(i, j, k)));
      }
    for (int32_t k = 2; k <= g.kmax - 1; ++k)
      for (int32_t j = 2; j <= g.jmax - 1; ++j)
        for (int32_t i = 2; i <= g.imax - 1; ++i) g.sol[at(i, j, k)] = g.snew[at(i, j, k)];
  }
}
