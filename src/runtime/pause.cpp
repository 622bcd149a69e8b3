#include "runtime/pause.hpp"

#include <cstring>

#include "runtime/output.hpp"
#include "runtime/pause_os.hpp"

namespace {
constexpr std::size_t input_size = 1024;

void write_prompt() { write_raw(pause_prompt.data(), pause_prompt.size()); }
}  // namespace

void closing_pause() {
  // The byte past the 1024 a read may fill stays zero. With the buffer zeroed
  // before each read, the command string therefore ends at the first zero byte
  // the read delivered, or right after its last byte: never beyond them.
  char input[input_size + 1];
  write_prompt();
  for (;;) {
    std::memset(input, 0, sizeof input);
    if (os_read_input(input, input_size) <= 0) return;
    // Only the first byte decides: an empty line ends the pause.
    if (input[0] == '\r' || input[0] == '\n') return;
    os_run_command(input);
    write_prompt();
  }
}
