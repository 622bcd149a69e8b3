#pragma once
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "checks/copy_limits.hpp"
#include "results/copy_capture.hpp"
#include "step/launch_os.hpp"

// One step of the rate run: its rules, over the platform's primitives.
//
// With fill (steady load), every CPU of the step runs the program for the
// whole step. Load copies (the same program, pinned alike, their figures not
// counted) start on every CPU but the first; once each is in its measured
// run (record 9), the counted copies take over one CPU at a time in the
// order of cpus, each ending that CPU's load copy, the next one once every
// other CPU's copy has settled (a load copy in its measured run, a counted
// one past its rehearsal, record 5). So every counted copy rehearses and is
// timed while all other CPUs are past their set-up. A CPU whose copy ended,
// counted or load, gets a load copy again while any counted copy has not
// ended; then the load copies are ended. Without fill the counted copies
// start together and nothing else runs.
//
// A load copy is checked as far as it got: one that fails by itself (or
// cannot start, falls silent, writes too much) fails the step, which then
// ends every copy; one the step ends is no failure. A counted copy that
// fails fails itself only, as its check will tell.

// The platform's primitives (launch_os.hpp), or a stand-in's.
struct step_platform {
  std::function<double()> now;
  std::function<int(const std::string& program, int cpu, std::string& error)> start;
  std::function<std::string(int copy)> release;
  std::function<void(int copy)> end;
  std::function<copy_event(double seconds)> wait;
  // A copy's CPU use now (os_copy_cpu); none where not given.
  std::function<std::optional<cpu_sample>(int copy)> cpu;
};

struct step_request {
  std::string program;
  std::vector<int> cpus;  // one counted copy each; the hand-over's order
  bool fill = true;
  double silence = silence_limit;
  std::size_t limit = output_limit;
  // Record 5's residual every copy must print, the benchmark's own: a load
  // copy that prints another fails the step as soon as it does. Empty: not
  // checked while the step runs.
  std::string residual;

  copy_limits limits() const { return {silence, limit}; }
};

// What a step is doing, for the progress line.
struct step_counts {
  int counted = 0;   // counted copies running
  int load = 0;      // load copies running
  int finished = 0;  // counted copies ended
  int total = 0;     // counted copies of the step
};

// Called about once a second while the step runs: seconds since its start.
using step_progress = std::function<void(double, const step_counts&)>;

struct step_outcome {
  std::vector<copy_capture> counted;  // in the order of cpus
  int load_copies = 0;                // load copies started
  // Why a load copy failed the step ("load copy on CPU 3: exit status 1");
  // empty when none did.
  std::string load_error;
  // Record 5's residual of each load copy that got that far, with its CPU:
  // the same arithmetic as the counted copies', or the step fails.
  std::vector<std::pair<int, std::string>> load_residuals;
  int interrupt = 0;  // the signal that ended the step, 0 if none
};

step_outcome run_step(const step_platform& os, const step_request& request,
                      const step_progress& progress);
