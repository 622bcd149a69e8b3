#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <string>
#include <vector>

#include "system/system_os.hpp"
#include "system/wide_win32.hpp"

std::vector<int> os_usable_cpus() {
  // Only the process's primary processor group: a mask of at most 64 CPUs,
  // which is all the affinity calls used here can pin to.
  DWORD_PTR process = 0, system = 0;
  std::vector<int> cpus;
  if (!::GetProcessAffinityMask(::GetCurrentProcess(), &process, &system)) return cpus;
  for (int k = 0; k < 64; ++k) {
    if ((process >> k) & 1) cpus.push_back(k);
  }
  return cpus;
}

std::string os_self_dir() {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = ::GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (n == 0) return {};
    if (n < path.size()) {
      path.resize(n);
      break;
    }
    path.resize(path.size() * 2);
  }
  const std::size_t slash = path.find_last_of(L"\\/");
  if (slash == std::wstring::npos) return {};
  path.resize(slash);
  return narrow(path);
}

std::string os_program_file_name() { return "relaxbench.exe"; }

bool os_is_executable(const std::string& path) {
  const std::wstring w = wide(path);
  const DWORD attributes = ::GetFileAttributesW(w.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
    return false;
  }
  // A file is executable when it is a program image, whatever its name ends
  // with: CreateProcess is given the path itself.
  DWORD type = 0;
  return ::GetBinaryTypeW(w.c_str(), &type) != 0;
}

std::string os_find_on_path(const std::string& name) {
  // Only PATH's directories and only this exact name: no current directory
  // first and no extensions from PATHEXT, unlike the command interpreter.
  const DWORD size = ::GetEnvironmentVariableW(L"PATH", nullptr, 0);
  if (size == 0) return {};
  std::wstring path(size, L'\0');
  path.resize(::GetEnvironmentVariableW(L"PATH", path.data(), size));
  std::size_t at = 0;
  while (at <= path.size()) {
    std::size_t end = path.find(L';', at);
    if (end == std::wstring::npos) end = path.size();
    std::wstring dir = path.substr(at, end - at);
    at = end + 1;
    if (dir.size() >= 2 && dir.front() == L'"' && dir.back() == L'"') {
      dir = dir.substr(1, dir.size() - 2);
    }
    if (dir.empty()) continue;
    if (dir.back() != L'\\' && dir.back() != L'/') dir += L'\\';
    const std::string candidate = narrow(dir) + name;
    if (os_is_executable(candidate)) return candidate;
  }
  return {};
}

bool os_stderr_is_terminal() {
  DWORD mode = 0;
  return ::GetConsoleMode(::GetStdHandle(STD_ERROR_HANDLE), &mode) != 0;
}

std::string os_host_name() {
  // The DNS host name, as cluster launchers and hostname(1) give it, not the
  // upper-case NetBIOS name.
  char name[256] = {};
  DWORD size = sizeof name;
  if (!::GetComputerNameExA(ComputerNameDnsHostname, name, &size)) return {};
  return std::string(name, size);
}
