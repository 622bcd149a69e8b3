/*
 * Turns process CPU readings into float seconds and per-interval differences. cpu_delta reads
 * through cpu_times and subtracts the shared last reading, so all its callers divide one timeline
 * among them. The fallback measures from the moment init_cpu_meter ran, so that call has to come
 * first.
 */
#include "runtime/cputime.hpp"

#include <mutex>

#include "runtime/cputime_os.hpp"

cpu_query_fn cpu_query = os_process_times;

namespace {
// The latest reading, shared by every caller of cpu_delta.
CpuSplit last{0.0f, 0.0f};
std::mutex last_lock;
}  // namespace

void init_cpu_meter() { os_clock_start(); }

float cpu_times(CpuSplit& out) {
  double user = 0.0;
  double system = 0.0;
  if (cpu_query(user, system)) {
    out.user = static_cast<float>(user);
    out.system = static_cast<float>(system);
    return out.user + out.system;
  }
  // Fallback: elapsed wall-clock seconds, all counted as user time.
  double t = os_elapsed_ms() / 1000.0;
  out.user = static_cast<float>(t);
  out.system = 0.0f;
  return static_cast<float>(t);
}

float cpu_delta(CpuSplit& out) {
  CpuSplit now{};
  cpu_times(now);
  {
    std::lock_guard<std::mutex> hold(last_lock);
    out.user = static_cast<float>(static_cast<double>(now.user) - last.user);
    out.system = static_cast<float>(static_cast<double>(now.system) - last.system);
    // Readings of 2.0 and then 5.5 user seconds yield 2.0 and 3.5.
    last = now;
  }
  return out.user + out.system;
}
