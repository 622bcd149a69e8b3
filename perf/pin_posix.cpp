/*
 * Lists, narrows and restores CPU affinity through a fixed-size cpu_set_t, so CPUs numbered
 * CPU_SETSIZE or higher are neither listed nor bound.
 */
#include <sched.h>

#include <cstddef>

#include "pin.hpp"

// sched_getaffinity and sched_setaffinity with pid 0 act on the calling
// thread.
std::vector<int> usable_cpus() {
  std::vector<int> cpus;
  cpu_set_t set;
  CPU_ZERO(&set);
  if (::sched_getaffinity(0, sizeof set, &set) != 0) return cpus;
  for (std::size_t c = 0; c < CPU_SETSIZE; ++c)
    if (CPU_ISSET(c, &set)) cpus.push_back(static_cast<int>(c));
  return cpus;
}

namespace {
bool bind(const std::vector<int>& cpus) {
  cpu_set_t set;
  CPU_ZERO(&set);
  // Numbers outside the set are skipped; if none is left, the empty mask makes sched_setaffinity
  // fail.
  for (int c : cpus)
    if (c >= 0 && c < CPU_SETSIZE) CPU_SET(static_cast<std::size_t>(c), &set);
  return ::sched_setaffinity(0, sizeof set, &set) == 0;
}
}  // namespace

bool pin_thread(int cpu) { return bind({cpu}); }

void unpin_thread(const std::vector<int>& cpus) {
  if (!cpus.empty()) bind(cpus);
}
