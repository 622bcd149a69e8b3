// The AVX2 forms' own vector work without the sum into gosa: the very row
// update of each form, built with the same flags.
#include "grid/sweep_avx2.hpp"
#include "sweep_work.hpp"

void work_sweeps_avx2(Grid& g, int32_t nsweep, float& gosa) {
  pipelined_sweeps<SimdRow<Avx2<Source::direct>, false>>(g, nsweep, gosa);
}
void work_sweeps_avx2_fused(Grid& g, int32_t nsweep, float& gosa) {
  pipelined_sweeps<SimdRow<Avx2<Source::direct, Adds::fused>, false>>(g, nsweep, gosa);
}
void work_sweeps_avx2_terms(Grid& g, int32_t nsweep, float& gosa) {
  pipelined_sweeps<SimdRow<Avx2<Source::direct, Adds::terms>, false>>(g, nsweep, gosa);
}
void work_sweeps_avx2_ring(Grid& g, int32_t nsweep, float& gosa) {
  pipelined_sweeps<SimdRow<Avx2<Source::widened>, false>>(g, nsweep, gosa);
}

namespace {
// The direct form with every float load moved down to the 16-byte boundary
// at or below it: wrong values, but no load crosses a cache line.
struct Aligned : Avx2<Source::direct> {
  static reg widen(const float* p) {
    const auto a = reinterpret_cast<std::uintptr_t>(p) & ~std::uintptr_t{15};
    return _mm256_cvtps_pd(_mm_load_ps(reinterpret_cast<const float*>(a)));
  }
};
}  // namespace

void aligned_sweeps_avx2(Grid& g, int32_t nsweep, float& gosa) {
  pipelined_sweeps<SimdRow<Aligned>>(g, nsweep, gosa);
}
