#pragma once
#include <cstddef>
#include <vector>

// The records of a report the rate run reads or times by number. Each record
// is one line, so record k is line k, complete at line_times[k - 1].
constexpr int rehearsal_record = 5;      // the rehearsal's figures and residual
constexpr int measure_start_record = 9;  // the measured run begins after it
constexpr int measure_end_record = 10;   // the measured run has ended

// Whether record k's line is complete.
inline bool record_seen(const std::vector<double>& line_times, int k) {
  return line_times.size() >= static_cast<std::size_t>(k);
}

// When record k's line was complete; record_seen must hold.
inline double record_time(const std::vector<double>& line_times, int k) {
  return line_times[static_cast<std::size_t>(k - 1)];
}
