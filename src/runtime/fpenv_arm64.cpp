#include <cstdint>

#include "runtime/fpenv.hpp"

void fpenv_gradual_underflow() {
  // FPCR bit 24 (FZ) flushes subnormal operands and results to zero and bit 0
  // (FIZ, where implemented) flushes subnormal inputs; a runtime built with
  // fast-math may have set them. Bits 8 to 12 and 15 enable exception traps:
  // clear as well, so every exception stays masked.
  uint64_t fpcr = 0;
  asm volatile("mrs %0, fpcr" : "=r"(fpcr));
  fpcr &= ~(uint64_t{1} << 24 | uint64_t{1} << 0 | uint64_t{0x9F00});
  asm volatile("msr fpcr, %0" : : "r"(fpcr));
}
