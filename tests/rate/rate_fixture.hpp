#pragma once
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "bench/calibrate.hpp"
#include "bench/records.hpp"
#include "bench/report.hpp"
#include "grid/grid.hpp"
#include "results/copy_capture.hpp"
#include "runtime/pause.hpp"

// Reports laid out by the benchmark's own record code, so that the fixtures
// follow the benchmark if its layout ever changes.

// The rehearsal's residual as the benchmark computes it: its fixed set-up
// and three sweeps of the reference form. Once per process.
inline float rehearsal_gosa() {
  static const float gosa = [] {
    const auto g = std::make_unique<Grid>();
    g->imax = 128;
    g->jmax = 64;
    g->kmax = 64;
    g->relax = 0.8f;
    setup_grid(*g);
    float sum = 0.0f;
    relax_sweeps_ref(*g, rehearsal_count, sum);
    return sum;
  }();
  return gosa;
}

// A report's values whose figures agree as the benchmark's would: 2712
// sweeps at the given rate, their time the one that makes it (a float, as
// the benchmark's), the score the rate's, the residual the rehearsal's.
// A rate that is no number keeps the time of a minute.
inline ReportValues sample_values(float mflops = 27149.12f) {
  constexpr int32_t sweeps = 2712;
  const double scaled = sweep_flops(128, 64, 64, sweeps) * static_cast<double>(mega);
  const double seconds = scaled / static_cast<double>(mflops);
  const float cpu = std::isfinite(seconds) && seconds > 0 ? static_cast<float>(seconds) : 60.0f;
  return ReportValues{128, 64, 64, sweeps, mflops, cpu, rehearsal_gosa(), score_of(mflops)};
}

// The report's lines with their CR LF, one string each, then the prompt.
inline std::vector<std::string> report_lines(const ReportValues& v) {
  std::vector<std::string> lines;
  for (int n = 1; n <= report_records; ++n)
    for (const std::string& line : layout_record(report_record(n, v)))
      lines.push_back(line + "\r\n");
  lines.emplace_back(pause_prompt);
  return lines;
}

inline std::string joined(const std::vector<std::string>& lines) {
  std::string out;
  for (const std::string& l : lines) out += l;
  return out;
}

inline std::string report_bytes(const ReportValues& v = sample_values()) {
  return joined(report_lines(v));
}

// A copy that ran well on cpu with its measured run (records 9 to 10) from
// start to end seconds into the step.
inline copy_capture good_copy(int cpu, double start, double end, float mflops = 27149.12f) {
  copy_capture c;
  c.cpu = cpu;
  c.out = report_bytes(sample_values(mflops));
  for (int k = 0; k < 8; ++k) c.line_times.push_back(start * (k + 1) / 9);
  c.line_times.push_back(start);
  for (int k = 9; k < 14; ++k) c.line_times.push_back(end);
  c.exit.exited = true;
  c.exit.exit_code = 0;
  return c;
}
