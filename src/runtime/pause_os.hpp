#pragma once
#include <cstddef>

// The platform's half of the closing pause.

// One read of at most size bytes from standard input, repeated only when a
// signal interrupts it: the count read, 0 at the end of input, negative on
// failure.
std::ptrdiff_t os_read_input(char* data, std::size_t size);

// Runs the command line through the system's command interpreter, with this
// process's standard streams, and waits until it has finished. Its status and
// a failure to start it are of no interest to the caller.
void os_run_command(const char* command);
