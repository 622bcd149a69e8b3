#pragma once
#include <cstdint>

// The platform's half of the CPU-time meter.

// Process user and system CPU time in seconds; false on failure.
bool os_process_times(double& user, double& system);

// Starts the elapsed-time clock used when the CPU-time query fails.
void os_clock_start();

// Milliseconds since os_clock_start, kept to 32 bits.
uint32_t os_elapsed_ms();
