// The closing pause's platform half for the fuzzer: reads come from a script,
// commands are recorded instead of run.
#include <algorithm>
#include <cstring>

#include "pause_script.hpp"
#include "runtime/pause_os.hpp"

PauseScript& script() {
  static PauseScript s;
  return s;
}

std::ptrdiff_t os_read_input(char* data, std::size_t size) {
  PauseScript& s = script();
  s.read_sizes.push_back(size);
  if (s.reads_made == s.reads.size()) return 0;
  const PauseRead& r = s.reads[s.reads_made++];
  if (r.result > 0) std::memcpy(data, r.bytes.data(), std::min(r.bytes.size(), size));
  return r.result;
}

void os_run_command(const char* command) { script().commands.emplace_back(command); }
