#include <gtest/gtest.h>

#include <cstdint>

#include "runtime/filetime.hpp"

namespace {

struct Case {
  uint32_t high, low;
  double want;
};

TEST(FileTime, HalvesToSecondsInOneRounding) {
  const Case cases[] = {
      {0, 0, 0.0},
      {0, 1, 1e-7},
      {0, 156250, 0.015625},  // one Windows clock tick
      {0, 10000000, 1.0},
      // The low half is unsigned: its top bit adds, never subtracts.
      {0, 0x80000000u, 214.7483648},
      {0, 0xffffffffu, 429.4967295},
      {1, 0, 429.4967296},
      {1, 0xffffffffu, 858.9934591},
      // 2^52 + 1 units: exact in double, so only the division rounds.
      {0x00100000u, 1, 4503599627370497.0 / 10000000.0},
  };
  for (const auto& c : cases)
    EXPECT_EQ(filetime_seconds(c.high, c.low), c.want) << c.high << ' ' << c.low;
}

}  // namespace
