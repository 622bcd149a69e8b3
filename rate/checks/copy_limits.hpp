#pragma once
#include <cstddef>

// A copy that wrote nothing for this long is ended.
constexpr double silence_limit = 600;

// What a copy may write to each stream: a report is about 1 KB.
constexpr std::size_t output_limit = std::size_t{1} << 20;

// The limits a step held its copies to, for the messages that name them.
struct copy_limits {
  double silence = silence_limit;     // seconds
  std::size_t output = output_limit;  // bytes a stream
};
