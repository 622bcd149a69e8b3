/*
 * Copies the two planes out and back, and wraps that and the sweeps as plain functions bound to
 * the global grid, for use as hooks.
 */
#include "bench/probe_grid.hpp"

#include <algorithm>

namespace {
// 4.4 MB, touched only when a probe runs.
float kept_sol[Grid::plane];
float kept_snew[Grid::plane];

void probe_sweeps(int32_t nsweep) {
  float gosa = 0.0f;
  relax_sweeps(nsweep, gosa);
}

void keep_grid() { keep_sweep_state(grid); }
void restore_grid() { restore_sweep_state(grid); }
}  // namespace

void keep_sweep_state(const Grid& g) {
  std::copy_n(g.sol, Grid::plane, kept_sol);
  std::copy_n(g.snew, Grid::plane, kept_snew);
}

// Needs an earlier keep_sweep_state: the buffers start as zeros, which would overwrite the planes.
void restore_sweep_state(Grid& g) {
  std::copy_n(kept_sol, Grid::plane, g.sol);
  std::copy_n(kept_snew, Grid::plane, g.snew);
}

int32_t grid_sweep_count(float cpu, float tick, meter_fn meter) {
  return sweep_count(cpu, tick, ProbeHooks{meter, probe_sweeps, keep_grid, restore_grid});
}
