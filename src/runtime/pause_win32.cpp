#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <cstdlib>

#include "runtime/pause_os.hpp"

namespace {
// Ctrl+C or Ctrl+Break typed while a command runs reaches every process on
// the console: it must stop the command, not the program waiting for it. A
// handler, unlike ignoring the events, is not inherited by the command.
BOOL WINAPI outlast_interrupt(DWORD event) {
  return event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT;
}
}  // namespace

std::ptrdiff_t os_read_input(char* data, std::size_t size) {
  // The handle, not the C runtime's descriptor 0: that one is in text mode and
  // would drop the CR of each line end and stop at Ctrl+Z.
  DWORD got = 0;
  const DWORD want = size > 0x40000000u ? 0x40000000u : static_cast<DWORD>(size);
  if (!::ReadFile(::GetStdHandle(STD_INPUT_HANDLE), data, want, &got, nullptr)) {
    // A pipe whose writer has gone is the end of input, not a failure.
    return ::GetLastError() == ERROR_BROKEN_PIPE ? 0 : -1;
  }
  return static_cast<std::ptrdiff_t>(got);
}

void os_run_command(const char* command) {
  // system() runs %COMSPEC% /c with the command line and waits for it.
  ::SetConsoleCtrlHandler(outlast_interrupt, TRUE);
  (void)std::system(command);
  ::SetConsoleCtrlHandler(outlast_interrupt, FALSE);
}
