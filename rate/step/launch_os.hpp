#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "results/copy_capture.hpp"

// The platform's primitives a step is made of: start a copy pinned and held,
// release it, wait for what happens next, end it. What a step does with them
// is portable code (step.hpp).

// What os_wait_event saw.
struct copy_event {
  enum kind_t {
    none,       // the time limit passed
    output,     // bytes from one of the copy's streams
    closed,     // that stream's end
    ended,      // the copy has ended and is reaped, with whatever it started
    interrupt,  // POSIX: SIGINT, SIGTERM or SIGHUP arrived (signal)
  } kind = none;
  int copy = -1;
  bool is_err = false;  // output and closed: standard error, else output
  std::string bytes;    // output: at most 64 KiB
  copy_exit exit;       // ended
  int signal = 0;       // interrupt
  double at = 0;        // os_now() when it was seen
};

// Seconds on a steady clock.
double os_now();

// Makes a copy of program (no arguments) pinned to cpu, standard input at end
// of file, standard output and error going to this process, and holds it
// before it runs any code of its own. Its number, or -1 with error set.
int os_start_copy(const std::string& program, int cpu, std::string& error);

// Lets a held copy run. Empty, or why it could not become the program (it
// then ends by itself, and its end is still reported).
std::string os_release_copy(int copy);

// Ends the copy and whatever it started, if it has not ended yet, and stops
// listening to its streams: no output or closed event comes for it after
// this call, but its ended event does, once more if it came before (a copy
// that had exited with a stream still open), so that a caller waiting for
// its end always hears of it.
void os_end_copy(int copy);

// The next event of any copy, or none after at most seconds. A copy is
// forgotten once its end and both its streams' ends (or os_end_copy) are
// reported. What a copy started is ended with it, wherever it went (POSIX:
// its group, and what it left behind in sessions of their own); a stream
// still held open a few seconds after its copy ended is reported closed.
copy_event os_wait_event(double seconds);

// From now on an interrupt (POSIX: SIGINT, SIGTERM, SIGHUP; Windows: Ctrl-C,
// Ctrl-Break, the console closing) ends every copy there is and then this
// process with status 128 + the signal number (130 for Ctrl-C). On POSIX the
// interrupt is reported by os_wait_event while copies exist, for the caller
// to end them; on Windows the handler ends them itself.
void os_install_interrupt_handling();

// The copy's CPU use so far; none once it has ended or where the system cannot
// tell. Cheap enough to call as a line of its arrives.
std::optional<cpu_sample> os_copy_cpu(int copy);
