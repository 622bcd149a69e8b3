#include "grid/grid.hpp"
#include "grid/sweep_paths.hpp"

namespace {
sweep_fn fastest_path() {
  sweep_fn fn = relax_sweeps_ref;
  for (const SweepPath& p : sweep_paths())
    if (p.supported) fn = p.fn;
  return fn;
}

// Chosen once while the program starts, so no timed region pays for it.
const sweep_fn chosen = fastest_path();
}  // namespace

void relax_sweeps(int32_t nsweep, float& gosa) { relax_sweeps(grid, nsweep, gosa); }

void relax_sweeps(Grid& g, int32_t nsweep, float& gosa) { chosen(g, nsweep, gosa); }
