#include "bench/driver.hpp"

#include "bench/calibrate.hpp"
#include "bench/records.hpp"
#include "grid/grid.hpp"
#include "runtime/cputime.hpp"
#include "runtime/pause.hpp"

namespace {
void write_records(int first, int last, const ReportValues& v) {
  for (int n = first; n <= last; ++n) write_record(report_record(n, v));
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
