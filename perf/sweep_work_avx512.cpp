// The AVX-512 form's own vector work without the sum into gosa.
#include "grid/sweep_avx512.hpp"
#include "sweep_work.hpp"

void work_sweeps_avx512(Grid& g, int32_t nsweep, float& gosa) {
  // The false leaves the squares unsummed, here and in the three functions below;
  // aligned_sweeps_avx2 omits that argument and keeps its sum. Only the row type differs between
  // these four.
  pipelined_sweeps<SimdRow<Avx512, false>>(g, nsweep, gosa);
}

void work_sweeps_avx512_pair(Grid& g, int32_t nsweep, float& gosa) {
  pipelined_sweeps<SimdRow<Avx512Pair, false>>(g, nsweep, gosa);
}

void work_sweeps_avx512_unfetched(Grid& g, int32_t nsweep, float& gosa) {
  pipelined_sweeps<SimdRow<Avx512Unfetched, false>>(g, nsweep, gosa);
}

void work_sweeps_avx512_row(Grid& g, int32_t nsweep, float& gosa) {
  pipelined_sweeps<SimdRow<Avx512Row, false>>(g, nsweep, gosa);
}
