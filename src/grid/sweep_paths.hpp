#pragma once
#include <cstdint>
#include <span>

#include "grid/grid.hpp"

// Every form of the sweep leaves the same bits as relax_sweeps_ref; they
// differ only in which instructions the processor must offer.
using sweep_fn = void (*)(Grid& g, int32_t nsweep, float& gosa);

struct SweepPath {
  const char* name;
  sweep_fn fn;
  bool supported;  // this processor can run it
};

// The forms built into this binary, fastest last; relax_sweeps runs the
// fastest supported one that passes the start-up check (choose_sweep).
std::span<const SweepPath> sweep_paths();

void relax_sweeps_portable(Grid& g, int32_t nsweep, float& gosa);
void relax_sweeps_avx2_ring(Grid& g, int32_t nsweep, float& gosa);
void relax_sweeps_avx2(Grid& g, int32_t nsweep, float& gosa);
void relax_sweeps_avx2_fused(Grid& g, int32_t nsweep, float& gosa);
void relax_sweeps_avx2_terms(Grid& g, int32_t nsweep, float& gosa);
void relax_sweeps_avx512(Grid& g, int32_t nsweep, float& gosa);
void relax_sweeps_avx512_pair(Grid& g, int32_t nsweep, float& gosa);
void relax_sweeps_avx512_row(Grid& g, int32_t nsweep, float& gosa);
void relax_sweeps_avx512_unfetched(Grid& g, int32_t nsweep, float& gosa);
