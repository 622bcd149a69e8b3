#include <windows.h>

#include "pin.hpp"

// The process's affinity mask covers the CPUs of its processor group, at most
// as many as a mask has bits.
std::vector<int> usable_cpus() {
  std::vector<int> cpus;
  DWORD_PTR process = 0;
  DWORD_PTR system = 0;
  if (!GetProcessAffinityMask(GetCurrentProcess(), &process, &system)) return cpus;
  for (int c = 0; c < static_cast<int>(8 * sizeof process); ++c)
    if (process & (DWORD_PTR{1} << c)) cpus.push_back(c);
  return cpus;
}

namespace {
bool bind(const std::vector<int>& cpus) {
  DWORD_PTR mask = 0;
  for (int c : cpus)
    if (c >= 0 && c < static_cast<int>(8 * sizeof mask)) mask |= DWORD_PTR{1} << c;
  return mask != 0 && SetThreadAffinityMask(GetCurrentThread(), mask) != 0;
}
}  // namespace

bool pin_thread(int cpu) { return bind({cpu}); }

void unpin_thread(const std::vector<int>& cpus) {
  if (!cpus.empty()) bind(cpus);
}
