// Preloaded into the program (LD_PRELOAD) by tests only: process CPU time in
// whole clock ticks of 15.625 ms, as Windows counts it, so that the Linux
// build can be run against such a meter. The shipped program reads no
// environment and has no such switch.
#include <dlfcn.h>
#include <sys/resource.h>

namespace {
constexpr long tick_us = 15625;

long micros(const timeval& tv) { return tv.tv_sec * 1000000L + tv.tv_usec; }

timeval from_micros(long us) { return timeval{us / 1000000L, us % 1000000L}; }
}  // namespace

extern "C" int getrusage(int who, rusage* ru) noexcept {
  using fn = int (*)(int, rusage*);
  static const auto real = reinterpret_cast<fn>(::dlsym(RTLD_NEXT, "getrusage"));
  const int rc = real(who, ru);
  if (rc != 0) return rc;
  // Whole ticks of the sum, the system part's own whole ticks, the rest user:
  // both members and their sum step by whole ticks.
  const long ticks = (micros(ru->ru_utime) + micros(ru->ru_stime)) / tick_us;
  const long sys = micros(ru->ru_stime) / tick_us;
  ru->ru_stime = from_micros(sys * tick_us);
  ru->ru_utime = from_micros((ticks - sys) * tick_us);
  return rc;
}
