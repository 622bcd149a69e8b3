#include <errno.h>
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "system/system_os.hpp"

std::vector<int> os_usable_cpus() {
  // Masks wider than cpu_set_t's default occur on large machines.
  for (int count = CPU_SETSIZE;; count *= 2) {
    const std::size_t size = CPU_ALLOC_SIZE(static_cast<std::size_t>(count));
    cpu_set_t* set = CPU_ALLOC(static_cast<std::size_t>(count));
    if (set == nullptr) return {};
    CPU_ZERO_S(size, set);
    if (::sched_getaffinity(0, size, set) == 0) {
      std::vector<int> cpus;
      for (int c = 0; c < count; ++c)
        if (CPU_ISSET_S(static_cast<std::size_t>(c), size, set)) cpus.push_back(c);
      CPU_FREE(set);
      return cpus;
    }
    CPU_FREE(set);
    if (errno != EINVAL || count > (1 << 20)) return {};
  }
}

std::string os_self_dir() {
  std::string buf(4096, '\0');
  const ssize_t n = ::readlink("/proc/self/exe", buf.data(), buf.size());
  if (n <= 0 || static_cast<std::size_t>(n) >= buf.size()) return {};
  buf.resize(static_cast<std::size_t>(n));
  const std::size_t slash = buf.rfind('/');
  if (slash == std::string::npos) return {};
  return slash == 0 ? "/" : buf.substr(0, slash);
}

std::string os_program_file_name() { return "relaxbench"; }

bool os_is_executable(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

std::string os_find_on_path(const std::string& name) {
  const char* path = std::getenv("PATH");
  if (path == nullptr) return {};
  const std::string all = path;
  std::size_t from = 0;
  while (from <= all.size()) {
    std::size_t colon = all.find(':', from);
    if (colon == std::string::npos) colon = all.size();
    // An empty entry is the current directory, as the shell reads it.
    const std::string dir = colon == from ? "." : all.substr(from, colon - from);
    const std::string candidate = dir + "/" + name;
    if (os_is_executable(candidate)) return candidate;
    from = colon + 1;
  }
  return {};
}

bool os_stderr_is_terminal() { return ::isatty(2) == 1; }

std::string os_host_name() {
  // POSIX host names are at most 255 bytes; one cut to the buffer need not be
  // terminated, so the last byte is left 0.
  char name[257] = {};
  if (::gethostname(name, sizeof name - 1) != 0) return {};
  return name;
}
