#include "bench/driver.hpp"

#include "bench/calibrate.hpp"
#include "bench/calibrate_probe.hpp"
#include "bench/probe_state.hpp"
#include "bench/records.hpp"
#include "grid/grid.hpp"
#include "runtime/cputime.hpp"
#include "runtime/pause.hpp"

namespace {
void write_records(int first, int last, const ReportValues& v) {
  for (int n = first; n <= last; ++n) write_record(report_record(n, v));
}

// A fresh process sweeps 10-40 % slower for its first fraction of a second
// (measured here), and a rehearsal of a few milliseconds would carry that
// into the sweep count. Reading the planes for a while first changes no
// value and lets the rehearsal predict the measured run. A count of passes,
// not a time: ending on a reading of a coarse CPU-time meter (Windows
// counts whole clock ticks) would start the rehearsal just after a tick, and
// a rehearsal shorter than a tick would then read zero.
void warm_up() {
  constexpr int warm_passes = 250;  // about 0.35 s here
  volatile float sink = 0.0f;
  for (int n = 0; n < warm_passes; ++n) sink = sink + touch_grid(grid);
}
}  // namespace

void run_benchmark() {
  ReportValues v{};
  CpuSplit start{};
  CpuSplit end{};

  grid.imax = 128;
  grid.jmax = 64;
  grid.kmax = 64;
  grid.relax = 0.8f;
  setup_grid();
  // One-time page faults belong to no timed region.
  prefault_grid(grid);
  warm_up();
  // The meter's step, seen before anything is timed: a rehearsal that spans
  // too few of them gets its count from a probe instead.
  const float tick = meter_step(cpu_times);

  v.imax = grid.imax;
  v.jmax = grid.jmax;
  v.kmax = grid.kmax;
  write_records(1, 2, v);
  v.nsweep = rehearsal_count;
  write_records(3, 4, v);

  cpu_delta(start);
  relax_sweeps(v.nsweep, v.gosa);
  v.cpu = cpu_delta(end);

  double flops = sweep_flops(grid.imax, grid.jmax, grid.kmax, v.nsweep);
  v.mflops = rehearsal_mflops(flops, v.cpu);
  write_records(5, 5, v);

  v.nsweep = calibrated_count(v.cpu);
  if (needs_probe(v.cpu, tick)) {
    // Its sweeps are called from this frame, as the timed ones are, so that
    // nothing about the call (such as the stack's alignment, which the Win64
    // AVX2 sweep once ran 40 % slower without) differs between the two; with
    // a residual of their own and the planes put back after.
    Probe p = start_probe(tick);
    float probe_gosa = 0.0f;
    keep_sweep_state(grid);
    cpu_delta(start);
    for (int32_t n = 1; n > 0; n = next_probe_batch(p, n, cpu_delta(end)))
      relax_sweeps(n, probe_gosa);
    restore_sweep_state(grid);
    v.nsweep = probe_count(p);
  }
  write_records(6, 9, v);

  cpu_delta(start);
  relax_sweeps(v.nsweep, v.gosa);
  v.cpu = cpu_delta(end);

  flops = sweep_flops(grid.imax, grid.jmax, grid.kmax, v.nsweep);
  v.mflops = measured_mflops(flops, v.cpu);
  write_records(10, 12, v);
  v.score = score_of(v.mflops);
  write_records(13, 13, v);

  closing_pause();
}
