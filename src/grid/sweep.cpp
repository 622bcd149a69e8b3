#include "grid/grid.hpp"

void relax_sweeps(int32_t nsweep, float& gosa) { relax_sweeps(grid, nsweep, gosa); }

void relax_sweeps(Grid& g, int32_t nsweep, float& gosa) { relax_sweeps_ref(g, nsweep, gosa); }
