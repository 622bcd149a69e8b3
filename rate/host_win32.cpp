#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <string>

#include "launch.hpp"

std::string os_host_name() {
  // The DNS host name, as cluster launchers and hostname(1) give it, not the
  // upper-case NetBIOS name.
  char name[256] = {};
  DWORD size = sizeof name;
  if (!::GetComputerNameExA(ComputerNameDnsHostname, name, &size)) return {};
  return std::string(name, size);
}
