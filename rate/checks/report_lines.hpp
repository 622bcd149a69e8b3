#pragma once
#include <cstddef>
#include <vector>

// The records of a report the rate run reads or times by number, numbered as
// the benchmark numbers them (bench/records.hpp). Each record is one line, so
// record k is line k, complete at line_times[k - 1].
constexpr int extents_record = 2;        // imax, jmax, kmax
constexpr int rehearsal_record = 5;      // the rehearsal's rate, time and residual
constexpr int announce_record = 7;       // the sweeps the measured run will do
constexpr int measure_start_record = 9;  // written as the measured run starts
constexpr int measure_end_record = 10;   // written as it ends: the sweeps done
constexpr int gosa_record = 11;          // its residual
constexpr int rate_record = 12;          // its rate and time
constexpr int score_record = 13;
// The closing prompt counts as the record after the last one.
constexpr int prompt_record = 14;

// Whether record k's line is complete.
inline bool record_seen(const std::vector<double>& line_times, int k) {
  return line_times.size() >= static_cast<std::size_t>(k);
}

// When record k's line was complete; record_seen must hold.
inline double record_time(const std::vector<double>& line_times, int k) {
  return line_times[static_cast<std::size_t>(k - 1)];
}
