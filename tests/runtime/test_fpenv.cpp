#include <gtest/gtest.h>

#include <bit>
#include <cfenv>
#include <cmath>
#include <cstdint>

#include "runtime/fpenv.hpp"

namespace {

float mul(float a, float b) { return a * b; }
float quo(float a, float b) { return a / b; }
float sum(float a, float b) { return a + b; }

float bits(uint32_t u) { return std::bit_cast<float>(u); }

struct Case {
  const char* what;
  float (*op)(float, float);
  uint32_t a, b, want;
};

// Every case would trap, flush or round differently if the environment were
// not the benchmark's: each result is compared bit for bit.
const Case cases[] = {
    {"division by zero", quo, 0x3f800000, 0x00000000, 0x7f800000},
    {"negative division by zero", quo, 0xbf800000, 0x00000000, 0xff800000},
    {"overflow", mul, 0x7f7fffff, 0x40000000, 0x7f800000},
    {"negative overflow", mul, 0xff7fffff, 0x40000000, 0xff800000},
    // Half the smallest normal is a subnormal, not zero (no flush-to-zero).
    {"gradual underflow", mul, 0x00800000, 0x3f000000, 0x00400000},
    // A subnormal operand counts (no denormals-are-zero): 2^-149 * 2^23.
    {"subnormal operand", mul, 0x00000001, 0x4b000000, 0x00800000},
    // 1 + half an ulp ties to 1 (even); (1 + ulp) + half an ulp ties up.
    {"tie to even, down", sum, 0x3f800000, 0x33800000, 0x3f800000},
    {"tie to even, up", sum, 0x3f800001, 0x33800000, 0x3f800002},
    {"inexact", quo, 0x3f800000, 0x40400000, 0x3eaaaaab},
};

TEST(FpEnv, MaskedExceptionsGradualUnderflowNearestEven) {
  init_fpenv();
  EXPECT_EQ(std::fegetround(), FE_TONEAREST);
  for (const auto& c : cases) {
    volatile float a = bits(c.a);
    volatile float b = bits(c.b);
    EXPECT_EQ(std::bit_cast<uint32_t>(c.op(a, b)), c.want) << c.what;
  }
  volatile float zero = 0.0f;
  EXPECT_TRUE(std::isnan(quo(zero, zero))) << "invalid operation gives NaN";
  volatile float inf = bits(0x7f800000);
  EXPECT_TRUE(std::isnan(sum(inf, -inf))) << "inf - inf gives NaN";
}

}  // namespace
