#pragma once

#include "grid/grid.hpp"

// A copy of what a sweep changes (sol and snew), in static storage, and
// putting it back: the probe's sweeps leave no trace in the measured run.
void keep_sweep_state(const Grid& g);
void restore_sweep_state(Grid& g);
