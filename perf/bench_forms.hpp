#pragma once
#include <cstdint>

#include "grid/grid.hpp"

// Comparison forms that exist only to be timed beside the exact sweep.

// The sweep's loops in single-precision arithmetic: what a user would write
// for speed without the exact roundings. Its results differ from the sweep's.
void relax_sweeps_float(Grid& g, int32_t nsweep, float& gosa);

// Moves the bytes a sweep moves, in the same order, with no arithmetic: the
// planes read, snew written, sol refreshed a plane behind. Leaves garbage in
// snew and the interior of sol.
void move_sweep_bytes(Grid& g, int32_t nsweep);

// The reference loops built for this machine's full instruction set.
void relax_sweeps_ref_native(Grid& g, int32_t nsweep, float& gosa);
