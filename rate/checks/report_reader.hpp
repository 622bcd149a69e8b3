#pragma once
#include <string>
#include <string_view>

#include "checks/report_lines.hpp"
#include "results/report_values.hpp"

// What reading a report gives back: the values, and whether it is one.
struct report_outcome {
  bool ok = false;
  int record = 0;        // the first wrong record (1 to 13, or prompt_record)
  std::string error;     // what is wrong with it, one line
  report_values values;  // as far as they were read
};

// Reads one report exactly as the benchmark writes it: 13 records, each ended
// by CR LF and laid out as the benchmark lays it out, then the closing prompt
// once and nothing after it. The rate and the score must be finite.
report_outcome read_report(std::string_view bytes);

// Whether the report is only cut short: what is there is the start of a
// report.
bool cut_short(const report_outcome& r);

// "record 7: ..." or "the closing prompt: ...".
std::string describe(const report_outcome& r);
