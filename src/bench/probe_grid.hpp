#pragma once
#include <cstdint>

#include "bench/calibrate_probe.hpp"
#include "grid/grid.hpp"

// A copy of what a sweep changes (sol and snew), in static storage, and
// putting it back: the probe's sweeps leave no trace in the measured run.
void keep_sweep_state(const Grid& g);
void restore_sweep_state(Grid& g);

// sweep_count over the run's grid, timed with `meter`: the probe's sweeps are
// relax_sweeps on `grid`, with their own residual and the planes put back.
int32_t grid_sweep_count(float cpu, float tick, meter_fn meter);
