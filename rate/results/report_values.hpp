#pragma once
#include <string>

// What the rate run takes from one copy's report. Numbers hold the values as
// printed (the report's 7 or 8 significant digits), not the program's floats.
struct report_values {
  // The rehearsal's residual: record 5's last field as printed, all 15
  // columns, compared as text between copies.
  std::string rehearsal_gosa;
  double rehearsal_mflops = 0;  // record 5's rate
  int sweeps = 0;               // record 10
  double gosa = 0;              // record 11: the measured run's residual
  double mflops = 0;            // record 12
  double seconds = 0;           // record 12
  double score = 0;             // record 13
};
