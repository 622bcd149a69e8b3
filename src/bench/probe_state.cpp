#include "bench/probe_state.hpp"

#include <algorithm>

namespace {
// 4.4 MB, touched only when a probe runs.
float kept_sol[Grid::plane];
float kept_snew[Grid::plane];
}  // namespace

void keep_sweep_state(const Grid& g) {
  std::copy_n(g.sol, Grid::plane, kept_sol);
  std::copy_n(g.snew, Grid::plane, kept_snew);
}

void restore_sweep_state(Grid& g) {
  std::copy_n(kept_sol, Grid::plane, g.sol);
  std::copy_n(kept_snew, Grid::plane, g.snew);
}
