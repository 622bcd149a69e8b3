#include <unistd.h>

#include <string>

#include "launch.hpp"

std::string os_host_name() {
  // POSIX host names are at most 255 bytes; one cut to the buffer need not be
  // terminated, so the last byte is left 0.
  char name[257] = {};
  if (::gethostname(name, sizeof name - 1) != 0) return {};
  return name;
}
