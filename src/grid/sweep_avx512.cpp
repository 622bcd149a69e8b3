// Eight points per vector: the shared row update over AVX-512F.
#include "grid/sweep_avx512.hpp"

#include "grid/sweep_paths.hpp"

void relax_sweeps_avx512(Grid& g, int32_t nsweep, float& gosa) {
  pipelined_sweeps<SimdRow<Avx512>>(g, nsweep, gosa);
}
