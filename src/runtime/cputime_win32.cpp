#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include "runtime/cputime_os.hpp"
#include "runtime/filetime.hpp"

namespace {
// 100-nanosecond units of the system clock when the meter started.
uint64_t clock_start = 0;

double seconds(const FILETIME& ft) { return filetime_seconds(ft.dwHighDateTime, ft.dwLowDateTime); }

uint64_t system_clock() {
  FILETIME ft{};
  ::GetSystemTimeAsFileTime(&ft);
  // Widened before the shift, because shifting a 32-bit value by 32 is undefined.
  return (static_cast<uint64_t>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
}
}  // namespace

bool os_process_times(double& user, double& system) {
  FILETIME creation{}, exit{}, kernel{}, usr{};
  // The call requires all four pointers, though only the kernel and user durations are used.
  if (!::GetProcessTimes(::GetCurrentProcess(), &creation, &exit, &kernel, &usr)) return false;
  user = seconds(usr);
  system = seconds(kernel);
  return true;
}

void os_clock_start() { clock_start = system_clock(); }

// 10000 units of 100 ns make one millisecond; the cast keeps the low 32 bits.
uint32_t os_elapsed_ms() { return static_cast<uint32_t>((system_clock() - clock_start) / 10000); }
