#pragma once
#include <string>
#include <string_view>

#include "results/report_values.hpp"

// The records of a report the rate run reads, numbered as the benchmark
// numbers them (bench/records.hpp); each is one line, so a record's number
// is also its line's.
constexpr int extents_record = 2;    // imax, jmax, kmax
constexpr int rehearsal_record = 5;  // the rehearsal's rate, time and residual
constexpr int announce_record = 7;   // the sweeps the measured run will do
constexpr int wait_record = 9;       // written as the measured run starts
constexpr int sweeps_record = 10;    // written as it ends: the sweeps done
constexpr int gosa_record = 11;      // its residual
constexpr int rate_record = 12;      // its rate and time
constexpr int score_record = 13;
// The closing prompt counts as the record after the last one.
constexpr int prompt_record = 14;

struct report_read {
  bool ok = false;
  int record = 0;        // the first wrong record (1 to 13, or prompt_record)
  std::string error;     // what is wrong with it, one line
  report_values values;  // as far as they were read
};

// Reads one report exactly as the benchmark writes it: 13 records, each ended
// by CR LF and laid out as the benchmark lays it out, then the closing prompt
// once and nothing after it. The rate and the score must be finite.
report_read read_report(std::string_view bytes);

// Whether the report is only cut short: what is there is the start of a
// report.
bool cut_short(const report_read& r);

// "record 7: ..." or "the closing prompt: ...".
std::string describe(const report_read& r);
