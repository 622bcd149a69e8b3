#pragma once
#include <cstddef>
#include <string>
#include <vector>

// What the fake platform half of the closing pause hands out and records.
struct PauseRead {
  std::ptrdiff_t result;  // > 0: bytes delivered; 0: end of input; < 0: failure
  std::string bytes;
};

struct PauseScript {
  std::vector<PauseRead> reads;
  std::size_t reads_made = 0;
  std::vector<std::size_t> read_sizes;  // the size each read asked for
  std::vector<std::string> commands;    // each command string run
};

PauseScript& script();
