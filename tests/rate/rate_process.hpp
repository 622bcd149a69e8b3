#pragma once
// What the tests that run the built relaxbench-rate as a process (end to end,
// under faults) share: POSIX only.
#include <sched.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "scratch_dir.hpp"

// A file's bytes; empty when it cannot be read.
inline std::string slurp(const std::string& path) { return read_file(path).value_or(""); }

// Writes bytes to a file, with these permissions if given.
inline void spill(const std::string& path, const std::string& bytes,
                  std::optional<std::filesystem::perms> mode = std::nullopt) {
  std::ofstream(path, std::ios::binary) << bytes;
  if (mode) std::filesystem::permissions(path, *mode);
}

// Shell words: single-quoted.
inline std::string quoted(const std::string& w) {
  std::string q = "'";
  for (char c : w) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

// The CPUs this test may use, ascending.
inline std::vector<int> usable_cpus() {
  cpu_set_t set;
  CPU_ZERO(&set);
  std::vector<int> cpus;
  if (::sched_getaffinity(0, sizeof set, &set) != 0) return cpus;
  for (int c = 0; c < CPU_SETSIZE; ++c)
    if (CPU_ISSET(static_cast<std::size_t>(c), &set)) cpus.push_back(c);
  return cpus;
}
