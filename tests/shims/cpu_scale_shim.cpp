// Preloaded into the program (LD_PRELOAD) by tests only: the process's CPU
// time runs 60 times faster than the real one, so that a calibrated run of
// about a minute of CPU time takes about a second, while the meter still
// steps by 60 microseconds. The shipped program reads no environment and has
// no such switch.
#include <dlfcn.h>
#include <sys/resource.h>

namespace {
constexpr long scale = 60;

timeval scaled(const timeval& tv) {
  const long us = (tv.tv_sec * 1000000L + tv.tv_usec) * scale;
  return timeval{us / 1000000L, us % 1000000L};
}
}  // namespace

extern "C" int getrusage(int who, rusage* ru) noexcept {
  using fn = int (*)(int, rusage*);
  static const auto real = reinterpret_cast<fn>(::dlsym(RTLD_NEXT, "getrusage"));
  const int rc = real(who, ru);
  if (rc != 0 || who != RUSAGE_SELF) return rc;
  ru->ru_utime = scaled(ru->ru_utime);
  ru->ru_stime = scaled(ru->ru_stime);
  return rc;
}
