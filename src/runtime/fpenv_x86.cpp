#include <xmmintrin.h>

#include "runtime/fpenv.hpp"

void fpenv_gradual_underflow() {
  // MXCSR bit 15 is flush-to-zero, bit 6 denormals-are-zero; a runtime
  // built with fast-math may have set either.
  unsigned csr = _mm_getcsr();
  csr &= ~(0x8000u | 0x0040u);
  // Keep every exception masked as well (bits 7 to 12).
  csr |= 0x1F80u;
  _mm_setcsr(csr);
}
