#pragma once
#include <cstddef>
#include <span>

#include "grid/sweep_paths.hpp"

// Takes one complete line of text in one call.
using line_writer = void (*)(const char* data, std::size_t size);

// The fastest form of paths (listed slowest first) that the processor
// supports and that leaves, on small grids of random values, every plane and
// gosa bit for bit as relax_sweeps_ref does; relax_sweeps_ref if none does.
// Each supported form faster than the one chosen is named in one line through
// err. A form the processor does not support is never run. Takes about a
// millisecond; uses two grids of its own in static storage.
sweep_fn choose_path(std::span<const SweepPath> paths, line_writer err);
