/*
 * Lists the portable sweep alone, which needs no processor probe.
 */
#include "grid/sweep_paths.hpp"

std::span<const SweepPath> sweep_paths() {
  static const SweepPath paths[] = {
      {"portable", relax_sweeps_portable, true},
  };
  return paths;
}
