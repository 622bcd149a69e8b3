#include "grid/sweep_paths.hpp"

std::span<const SweepPath> sweep_paths() {
  // Built on first use, which may be during static initialisation: probe the
  // processor here rather than rely on the runtime having done it.
  static const SweepPath paths[] = {
      {"portable", relax_sweeps_portable, true},
      {"avx2", relax_sweeps_avx2,
       (__builtin_cpu_init(), __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma"))},
  };
  return paths;
}
