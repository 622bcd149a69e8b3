#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "runtime/convert.hpp"

namespace {

TEST(ToInt32, TruncatesAndSaturatesToMin) {
  const double inf = std::numeric_limits<double>::infinity();
  const std::pair<double, int32_t> cases[] = {
      {0.0, 0},
      {-0.0, 0},
      {449.99999, 449},
      {-2.7, -2},
      {2147483647.0, 2147483647},
      {2147483647.9, 2147483647},
      {2147483648.0, INT32_MIN},
      {-2147483648.0, INT32_MIN},
      {-2147483648.9, INT32_MIN},
      {-2147483649.0, INT32_MIN},
      {1e300, INT32_MIN},
      {inf, INT32_MIN},
      {-inf, INT32_MIN},
      {std::numeric_limits<double>::quiet_NaN(), INT32_MIN},
  };
  for (const auto& [x, n] : cases) EXPECT_EQ(to_int32(x), n) << x;
}

}  // namespace
