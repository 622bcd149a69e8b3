// Preloaded into the program (LD_PRELOAD) by tests only: a CPU-time meter
// whose every reading is one fixed step (RELAXBENCH_TEST_STEP_US
// microseconds, of user time) past the one before, whatever the program did
// in between. Every timed run then reads exactly one step, so the rehearsal,
// the probe and the sweep count the program derives from them are known in
// advance. The shipped program reads no environment and has no such switch.
#include <sys/resource.h>

#include <atomic>
#include <cstdlib>

namespace {
std::atomic<long> readings{0};

long step_us() {
  static const long step = [] {
    const char* s = std::getenv("RELAXBENCH_TEST_STEP_US");
    const long v = s ? std::strtol(s, nullptr, 10) : 0;
    return v > 0 ? v : 1000000L;
  }();
  return step;
}
}  // namespace

extern "C" int getrusage(int who, rusage* ru) noexcept {
  if (who != RUSAGE_SELF) return -1;
  const long us = (readings.fetch_add(1) + 1) * step_us();
  *ru = rusage{};
  ru->ru_utime = timeval{us / 1000000L, us % 1000000L};
  return 0;
}
