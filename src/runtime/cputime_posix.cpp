/*
 * Supplies CPU times from getrusage and an elapsed-time clock that setting the system date does
 * not disturb.
 */
#include <sys/resource.h>
#include <time.h>

#include "runtime/cputime_os.hpp"

namespace {
timespec clock_start{};

double seconds(const timeval& tv) {
  // Whole microseconds first, then one division: the count is exact in double.
  return (static_cast<double>(tv.tv_sec) * 1000000.0 + static_cast<double>(tv.tv_usec)) / 1000000.0;
}
}  // namespace

bool os_process_times(double& user, double& system) {
  rusage ru{};
  if (::getrusage(RUSAGE_SELF, &ru) != 0) return false;
  user = seconds(ru.ru_utime);
  system = seconds(ru.ru_stime);
  return true;
}

void os_clock_start() { ::clock_gettime(CLOCK_MONOTONIC, &clock_start); }

uint32_t os_elapsed_ms() {
  timespec now{};
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  // The nanosecond part may be negative: from 1.9 s to 3.1 s it gives 2000 - 800 = 1200 ms.
  int64_t ms = (static_cast<int64_t>(now.tv_sec) - clock_start.tv_sec) * 1000 +
               (now.tv_nsec - clock_start.tv_nsec) / 1000000;
  // Wraps to 0 after 2^32 ms, about 49.7 days.
  return static_cast<uint32_t>(ms);
}
