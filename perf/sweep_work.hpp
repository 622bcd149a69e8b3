#pragma once
#include <cstdint>

#include "grid/grid.hpp"

// Each vector form's row update with the squares left unsummed, one file per
// instruction set (see work_probe in bench_forms.hpp).
void work_sweeps_avx2(Grid& g, int32_t nsweep, float& gosa);
void work_sweeps_avx2_fused(Grid& g, int32_t nsweep, float& gosa);
void work_sweeps_avx2_terms(Grid& g, int32_t nsweep, float& gosa);
void work_sweeps_avx2_ring(Grid& g, int32_t nsweep, float& gosa);
void work_sweeps_avx512(Grid& g, int32_t nsweep, float& gosa);
void work_sweeps_avx512_pair(Grid& g, int32_t nsweep, float& gosa);
void work_sweeps_avx512_row(Grid& g, int32_t nsweep, float& gosa);
void work_sweeps_avx512_unfetched(Grid& g, int32_t nsweep, float& gosa);

// The AVX2 direct form, the sum into gosa kept, with every load of floats
// moved to the 16-byte boundary below it: no load crosses a line (a probe;
// its values are wrong).
void aligned_sweeps_avx2(Grid& g, int32_t nsweep, float& gosa);
