#pragma once
#include <functional>
#include <string>
#include <vector>

// The platform's half of the rate run: which CPUs this process may use, where
// programs are, and starting, watching and ending the copies of one step.

// The CPUs of this process's affinity mask, ascending.
std::vector<int> os_usable_cpus();

// The directory holding this executable, without a trailing separator; empty
// when the system cannot tell.
std::string os_self_dir();

// The benchmark's file name on this system ("relaxbench", "relaxbench.exe").
std::string os_program_file_name();

// Whether path names a regular file this process may execute.
bool os_is_executable(const std::string& path);

// The first directory of PATH holding an executable file of this name, joined
// with it; empty when there is none.
std::string os_find_on_path(const std::string& name);

// Whether standard error is a terminal (the progress line goes there only).
bool os_stderr_is_terminal();

// What one copy did, as seen from outside.
struct copy_result {
  int cpu = -1;
  // Why it could not be started (pinning, pipes, the program itself); empty
  // when it started.
  std::string start_error;
  std::string out;  // standard output, every byte as received
  std::string err;  // standard error, every byte as received
  // Seconds since the step started (steady clock) at which each line of out
  // was complete: line_times[k] is when the k-th line feed arrived.
  std::vector<double> line_times;
  bool exited = false;  // ended by returning or exit(): exit_code holds
  int exit_code = -1;
  // The signal (POSIX) or the exception / termination code (Windows) it died
  // of when it did not exit; 0 otherwise.
  int signal = 0;
  // Ended by us after writing nothing for silence_limit seconds.
  bool silenced = false;
};

// Called about once a second while a step runs, from the waiting loop (never
// from a signal handler): seconds since the start, and the copies so far.
using step_progress = std::function<void(double, const std::vector<copy_result>&)>;

// Runs one copy of program (no arguments) per entry of cpus, all started
// together, each pinned to its CPU before it runs any of its own code,
// standard input at end of file, standard output and error captured. Waits
// until every copy has ended; a copy silent on both streams for
// silence_limit seconds is ended and marked silenced. Results in the order
// of cpus.
std::vector<copy_result> os_run_step(const std::string& program, const std::vector<int>& cpus,
                                     double silence_limit, const step_progress& progress);

// From now on an interrupt (POSIX: SIGINT, SIGTERM, SIGHUP; Windows: Ctrl-C,
// Ctrl-Break, the console closing) ends every running copy and then this
// process with status 128 + the signal number (130 for Ctrl-C).
void os_install_interrupt_handling();

// This machine's name as the network knows it (a cluster node's name); empty
// when the system cannot tell.
std::string os_host_name();
