#pragma once
#include <cstdint>

// Seconds in a Windows count of 100-nanosecond units handed over as two
// 32-bit halves, the low one unsigned. The count is exact in double below
// 2^53 units (28 years), so only the division rounds.
inline double filetime_seconds(uint32_t high, uint32_t low) {
  return (static_cast<double>(high) * 4294967296.0 + static_cast<double>(low)) / 10000000.0;
}
