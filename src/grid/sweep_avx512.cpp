// Eight points per vector: the shared row update over AVX-512F.
#include "grid/sweep_avx512.hpp"

#include "grid/sweep_paths.hpp"

void relax_sweeps_avx512(Grid& g, int32_t nsweep, float& gosa) {
  pipelined_sweeps<SimdRow<Avx512>>(g, nsweep, gosa);
}

// Two vectors a step: not ahead of one on the cores it was timed on; kept so
// that the two can be timed side by side.
void relax_sweeps_avx512_pair(Grid& g, int32_t nsweep, float& gosa) {
  pipelined_sweeps<SimdRow<Avx512Pair>>(g, nsweep, gosa);
}

// No software prefetch: not ahead of the prefetching form on the cores it
// was timed on; kept so that the two can be timed side by side.
void relax_sweeps_avx512_unfetched(Grid& g, int32_t nsweep, float& gosa) {
  pipelined_sweeps<SimdRow<Avx512Unfetched>>(g, nsweep, gosa);
}

// The benchmark's row length compiled in beside any other: level with the
// default on the core it was timed on; kept so that the two can be timed
// side by side.
void relax_sweeps_avx512_row(Grid& g, int32_t nsweep, float& gosa) {
  pipelined_sweeps<SimdRow<Avx512Row>>(g, nsweep, gosa);
}
