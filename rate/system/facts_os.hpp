#pragma once
#include <vector>

#include "system/facts.hpp"

// The machine's facts and a step's conditions, gathered from the system's own
// tables (on Linux /proc, /sys and uname; on Windows the Win32 API), never by
// running other programs. One half per system (facts_posix.cpp,
// facts_win32.cpp).

machine_facts os_machine_facts();

// The conditions a step meets, taken at its start.
step_conditions os_step_conditions();

// Every CPU's ticks now (empty where the system does not report them).
std::vector<cpu_ticks> os_cpu_ticks();
