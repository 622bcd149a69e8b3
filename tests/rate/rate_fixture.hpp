#pragma once
#include <string>
#include <vector>

#include "bench/records.hpp"
#include "bench/report.hpp"
#include "results/copy_capture.hpp"
#include "runtime/pause.hpp"

// Reports laid out by the benchmark's own record code, so that the fixtures
// follow the benchmark if its layout ever changes.

inline ReportValues sample_values(float mflops = 27149.12f) {
  return ReportValues{128, 64, 64, 2712, mflops, 60.12345f, 0.0012345678f, mflops / 82.84f};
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
  c.exited = true;
  c.exit_code = 0;
  return c;
}
