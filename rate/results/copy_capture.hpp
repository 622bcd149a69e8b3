#pragma once
#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// How a copy ended.
struct copy_exit {
  bool exited = false;  // by returning or exit(): exit_code holds
  int exit_code = -1;
  // The signal (POSIX) or the exception / termination code (Windows) it died
  // of when it did not exit; 0 otherwise.
  int signal = 0;
};

// A copy's use of its CPU at one moment: the seconds it has run, and the
// times the system took the CPU from it while it could still run (none where
// that is not counted).
struct cpu_sample {
  double seconds = 0;
  std::optional<std::int64_t> involuntary_switches;
};

// What one counted copy of a step did, as seen from outside.
struct copy_capture {
  int cpu = -1;
  // Why it could not be started (pinning, pipes, the program itself); empty
  // when it started.
  std::string start_error;
  std::string out;  // standard output as received, up to the step's limit
  std::string err;  // standard error likewise
  // Seconds since the step started at which each of the first lines of out
  // was complete: line_times[k] is when the k-th line feed arrived.
  std::vector<double> line_times;
  // How it ended; as started (not exited, no signal) when the step ended it
  // or it never started.
  copy_exit exit;
  // Ended by the step after writing nothing for the silence limit.
  bool silenced = false;
  // Ended by the step for writing more than its limit to this stream
  // ("standard output", "standard error"); empty otherwise.
  std::string over_limit;
  // Ended by the step, or never started, because the step failed or was
  // interrupted: why, as a phrase ("ended when the load copy on CPU 3
  // failed"); empty otherwise.
  std::string stopped;
  // The share of its measured run (records 9 to 10) during which every CPU
  // of the step had a live copy; NaN when the run was not seen.
  double overlap = NAN;
  // Its CPU use when the lines of records 9 and 10 arrived; none when not
  // seen, or when the system could not tell.
  std::optional<cpu_sample> cpu_at_start;
  std::optional<cpu_sample> cpu_at_end;
};
