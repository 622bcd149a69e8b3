#pragma once
#include <cstddef>
#include <cstdint>

// The benchmark's fields: fourteen single-precision planes of 129 x 65 x 65
// points, stored column-major (i fastest, then j, then k), indices from 1.
// The ten coefficient planes form one contiguous block: cfa 1-4, cfb 1-3,
// cfc 1-3. The shape is part of the workload and does not follow the active
// extents.
struct Grid {
  static constexpr int32_t mimax = 129;
  static constexpr int32_t mjmax = 65;
  static constexpr int32_t mkmax = 65;
  static constexpr std::ptrdiff_t jstep = mimax;
  static constexpr std::ptrdiff_t kstep = static_cast<std::ptrdiff_t>(mimax) * mjmax;
  static constexpr std::size_t plane = static_cast<std::size_t>(mimax) * mjmax * mkmax;

  float sol[plane];
  float cfa[4][plane];
  float cfb[3][plane];
  float cfc[3][plane];
  float mask[plane];
  float rhs[plane];
  float snew[plane];

  // Active extents and relaxation factor, set by the driver.
  int32_t imax;
  int32_t jmax;
  int32_t kmax;
  float relax;
};

// Offset of element (i, j, k) from the start of a plane.
constexpr std::ptrdiff_t at(int32_t i, int32_t j, int32_t k) {
  return (i - 1) + Grid::jstep * (j - 1) + Grid::kstep * (k - 1);
}

// The one grid of the run, in static storage, zero at program start.
extern Grid grid;

// Fills every plane but snew for the active extents.
void setup_grid();
void setup_grid(Grid& g);

// Writes every page of snew once with the value it already holds, so the
// first timed sweep does not pay for the zero pages' first writes.
void prefault_grid(Grid& g);

// Reads one value of every cache line of every plane; the result depends on
// all of them, so that no read can be left out.
float touch_grid(const Grid& g);

// nsweep Jacobi sweeps over the interior; gosa receives the residual sum of
// squares of the last sweep. A count of zero or less changes nothing. Runs
// the form choose_sweep chose, choosing first if nobody has.
void relax_sweeps(int32_t nsweep, float& gosa);
void relax_sweeps(Grid& g, int32_t nsweep, float& gosa);

// Chooses the fastest form of the sweep this processor runs that leaves the
// bits of relax_sweeps_ref on a small random grid; a faster form that does not
// is named on standard error. A few milliseconds at most: to be called before
// anything is timed.
void choose_sweep();

// The loops exactly as the sweep is defined: the oracle for relax_sweeps.
void relax_sweeps_ref(Grid& g, int32_t nsweep, float& gosa);
