#pragma once
#include <cstddef>
#include <string>
#include <vector>

// What the fake platform half of the closing pause hands out and records.
struct pause_read {
  std::ptrdiff_t result;  // > 0: bytes delivered; 0: end of input; < 0: failure
  std::string bytes;
};

struct pause_script {
  std::vector<pause_read> reads;
  std::size_t reads_made = 0;
  std::vector<std::size_t> read_sizes;  // the size each read asked for
  std::vector<std::string> commands;    // each command string run
};

pause_script& script();
