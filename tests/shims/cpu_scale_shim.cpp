// Preloaded into the program (LD_PRELOAD) by tests only: the process's CPU
// time runs 60 times faster than the real one, so that a calibrated run of
// about a minute of CPU time takes about a second, while the meter still
// steps by 60 microseconds. CPU_SCALE_SHIM_FACTOR (a whole number from 1 to
// 1000) sets another factor: a test makes a node slower by giving its runs a
// larger one (120: half the MFLOPS). The shipped program reads no
// environment and has no such switch.
#include <dlfcn.h>
#include <sys/resource.h>

#include <cstdlib>

namespace {
long factor() {
  const char* given = std::getenv("CPU_SCALE_SHIM_FACTOR");
  if (!given) return 60;
  char* end = nullptr;
  const long v = std::strtol(given, &end, 10);
  if (end == given || *end != '\0' || v < 1 || v > 1000) std::abort();
  return v;
}
const long scale = factor();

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
