// Four points per vector: the shared row update over AVX2 and FMA.
#include "grid/sweep_avx2.hpp"

#include "grid/sweep_paths.hpp"

// Every stencil value widened from sol: 31 widenings a vector of four
// points. The default AVX2 form: on the AVX2-only core the forms below were
// timed on (family 25) none of them came out ahead of it in two runs.
void relax_sweeps_avx2(Grid& g, int32_t nsweep, float& gosa) {
  pipelined_sweeps<SimdRow<Avx2<Source::direct>>>(g, nsweep, gosa);
}

// The direct form with every addition and subtraction a fused multiply-add
// by one, so that they leave the pipes the widenings share for the multiply
// pipes. Each is a cycle longer, and the chain of nsum is made of them.
void relax_sweeps_avx2_fused(Grid& g, int32_t nsweep, float& gosa) {
  pipelined_sweeps<SimdRow<Avx2<Source::direct, Adds::fused>>>(g, nsweep, gosa);
}

// The same for the nine inside the four-point differences alone, which no
// chain waits on: the chain of nsum keeps vaddpd.
void relax_sweeps_avx2_terms(Grid& g, int32_t nsweep, float& gosa) {
  pipelined_sweeps<SimdRow<Avx2<Source::direct, Adds::terms>>>(g, nsweep, gosa);
}

// The stencil values read from a ring of sol rows widened once per plane
// that reads them: 15 widenings a vector, each sol value widened three times
// a sweep instead of nineteen. Slower than the direct form on both kinds of
// core it was timed on; kept so that the two can be timed side by side.
void relax_sweeps_avx2_ring(Grid& g, int32_t nsweep, float& gosa) {
  pipelined_sweeps<SimdRow<Avx2<Source::widened>>>(g, nsweep, gosa);
}
