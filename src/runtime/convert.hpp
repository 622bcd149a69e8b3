#pragma once
#include <cmath>
#include <cstdint>

// Real to 32-bit integer as the benchmark defines it: truncation toward zero,
// and -2147483648 for NaN, infinities and anything out of range. A plain cast
// of such a value is undefined behaviour in C++, so every conversion goes here.
inline int32_t to_int32(double x) {
  if (!(x > -2147483649.0 && x < 2147483648.0)) return INT32_MIN;
  return static_cast<int32_t>(x);
}
