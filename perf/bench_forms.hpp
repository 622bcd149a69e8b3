#pragma once
#include <cstdint>

#include "grid/grid.hpp"
#include "grid/sweep_paths.hpp"

// Comparison forms that exist only to be timed beside the exact sweep.

// The sweep's loops as defined, in single-precision arithmetic, built as a
// user would build them for speed: -O3, the compiler's own contraction into
// fused multiply-adds, -march=native. Their results differ from the sweep's.
void relax_sweeps_float(Grid& g, int32_t nsweep, float& gosa);

// The same loops with 256-bit or 512-bit vectors preferred
// (-mprefer-vector-width), for the machine's instruction set.
void relax_sweeps_float256(Grid& g, int32_t nsweep, float& gosa);
void relax_sweeps_float512(Grid& g, int32_t nsweep, float& gosa);

// The same loops for any AVX2 and FMA processor (-march=x86-64-v3), built only
// where the compiler offers that target; and for the default target, no -march.
void relax_sweeps_float_avx2(Grid& g, int32_t nsweep, float& gosa);
void relax_sweeps_float_base(Grid& g, int32_t nsweep, float& gosa);

// gosa of one sweep with nothing else: rows of n squares q, one after the
// other, summed as the sweep sums them (gosa loaded, five double additions,
// one rounding; then each point left over rounded on its own). No exact form
// can finish a sweep sooner than this chain of dependent operations.
float sum_squares_chain(const double* q, int32_t rows, int32_t n);

// Move the cache lines a sweep moves, in the same order, as fast as whole
// aligned lines move, with no arithmetic: the planes read, snew written, sol
// refreshed a plane behind. Leave garbage in snew and sol, boundary lines
// included. For a grid at a cache-line boundary (the benchmark's grids start
// at a page). Each moves a line with the registers of one instruction set
// (AVX-512F: one, AVX2: two), to be called only where the processor has it;
// the plain scalar loop with one 8-byte word of each line, with the same
// software prefetch or none.
void move_sweep_bytes_avx512(Grid& g, int32_t nsweep);
void move_sweep_bytes_avx2(Grid& g, int32_t nsweep);
void move_sweep_bytes_plain(Grid& g, int32_t nsweep);
void move_sweep_bytes_plain_unfetched(Grid& g, int32_t nsweep);

// The plain loop a user would write for the sweep's traffic alone: per row
// the twelve coefficient, mask and right-hand-side rows and the sol row no
// earlier row read, folded into snew; sol refreshed from snew row by row a
// plane behind (with the exact forms' software prefetch or none), or all of
// it after the sweep as the float loops do. Any grid, any alignment.
void move_sweep_bytes_loop(Grid& g, int32_t nsweep);
void move_sweep_bytes_loop_prefetch(Grid& g, int32_t nsweep);
void move_sweep_bytes_loop_after(Grid& g, int32_t nsweep);

// The plain traffic loop as STREAM would write it for these planes: per row
// the same streams summed in float into snew, sol refreshed a plane behind,
// the benchmark's row length compiled in where the grid has it; with every
// stream prefetched a row and a half ahead or none.
void move_sweep_bytes_stream(Grid& g, int32_t nsweep);
void move_sweep_bytes_stream_prefetch(Grid& g, int32_t nsweep);

// The exact form of that name with the previous row's squares left unsummed:
// its own vector work without the serial sum into gosa (a probe, not exact;
// gosa is left as it was). Null for a form without a probe.
sweep_fn work_probe(const char* form);

// The probes of one form's suspects by name ("avx2_aligned": the AVX2
// direct form with no load crossing a line); null where not built.
sweep_fn suspect_probe(const char* name);

// The reference loops built for this machine's full instruction set.
void relax_sweeps_ref_native(Grid& g, int32_t nsweep, float& gosa);
