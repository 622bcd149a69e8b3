// A stand-in for the benchmark in the Windows platform layer's tests. What it
// does comes from LAUNCH_CHILD_MODE, which every copy of a step inherits:
//   report    writes its affinity mask and what standard input gave, then
//             two more lines 300 ms apart, one line to standard error, and
//             exits with status 7;
//   crash     writes a line, then writes through a null pointer;
//   silent    writes a line, then sleeps far longer than any test;
//   spawn     starts itself in silent mode, holding this copy's standard
//             output and error, writes a line and exits with status 0;
//   bench     writes a benchmark report line by line, 20 ms apart, and
//             exits with status 0, as relaxbench does with input at its end;
//   flood     writes to standard output without end.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "rate_fixture.hpp"

namespace {
void put(DWORD stream, const std::string& text) {
  DWORD wrote = 0;
  ::WriteFile(::GetStdHandle(stream), text.data(), static_cast<DWORD>(text.size()), &wrote,
              nullptr);
}

std::string mode() {
  char value[32] = {};
  const DWORD n = ::GetEnvironmentVariableA("LAUNCH_CHILD_MODE", value, sizeof value);
  return n > 0 && n < sizeof value ? std::string(value, n) : std::string();
}

int spawn_silent() {
  ::SetEnvironmentVariableA("LAUNCH_CHILD_MODE", "silent");
  wchar_t self[MAX_PATH];
  ::GetModuleFileNameW(nullptr, self, MAX_PATH);
  STARTUPINFOW si{};
  si.cb = sizeof si;
  si.dwFlags = STARTF_USESTDHANDLES;
  si.hStdInput = ::GetStdHandle(STD_INPUT_HANDLE);
  si.hStdOutput = ::GetStdHandle(STD_OUTPUT_HANDLE);
  si.hStdError = ::GetStdHandle(STD_ERROR_HANDLE);
  PROCESS_INFORMATION pi{};
  if (!::CreateProcessW(self, nullptr, nullptr, nullptr, TRUE, 0, nullptr, nullptr, &si, &pi)) {
    return 1;
  }
  put(STD_OUTPUT_HANDLE, "spawned\r\n");
  return 0;
}
}  // namespace

int main() {
  const std::string m = mode();
  if (m == "report") {
    DWORD_PTR process = 0, system = 0;
    ::GetProcessAffinityMask(::GetCurrentProcess(), &process, &system);
    char in[16];
    DWORD got = 0;
    const BOOL read = ::ReadFile(::GetStdHandle(STD_INPUT_HANDLE), in, sizeof in, &got, nullptr);
    char line[96];
    std::snprintf(line, sizeof line, "mask %llx input %s %lu\r\n",
                  static_cast<unsigned long long>(process), read ? "read" : "failed",
                  static_cast<unsigned long>(got));
    put(STD_OUTPUT_HANDLE, line);
    put(STD_OUTPUT_HANDLE, "first\r\n");
    ::Sleep(300);
    put(STD_OUTPUT_HANDLE, "second\r\n");
    put(STD_ERROR_HANDLE, "to standard error\n");
    return 7;
  }
  if (m == "crash") {
    put(STD_OUTPUT_HANDLE, "crashing\r\n");
    *static_cast<volatile int*>(nullptr) = 1;
    return 0;
  }
  if (m == "silent") {
    put(STD_OUTPUT_HANDLE, "silent\r\n");
    ::Sleep(600000);
    return 0;
  }
  if (m == "spawn") return spawn_silent();
  if (m == "bench") {
    for (const std::string& line : report_lines(sample_values())) {
      put(STD_OUTPUT_HANDLE, line);
      ::Sleep(20);
    }
    return 0;
  }
  if (m == "flood") {
    const std::string block(65536, 'y');
    for (;;) put(STD_OUTPUT_HANDLE, block);
  }
  return 2;
}
