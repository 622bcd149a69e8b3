#include <cpuid.h>

#include <cstdint>

#include "grid/sweep_paths.hpp"

namespace {

// A vector form needs two things: the processor must have its instructions
// (CPUID), and the operating system must save and restore the registers they
// use on every context switch, which it says by setting their bits in XCR0.
// XCR0 may be read only when CPUID reports OSXSAVE, i.e. the system has
// enabled XSAVE and XGETBV.
struct Features {
  bool avx2 = false;
  bool avx512 = false;
};

uint64_t read_xcr0() {
  uint32_t lo = 0;
  uint32_t hi = 0;
  // XGETBV with ecx = 0; written out so that this file needs no -mxsave.
  __asm__("xgetbv" : "=a"(lo), "=d"(hi) : "c"(0));
  return (uint64_t{hi} << 32) | lo;
}

Features probe() {
  Features f;
  unsigned a = 0, b = 0, c = 0, d = 0;
  if (!__get_cpuid(1, &a, &b, &c, &d)) return f;
  const bool fma = c & bit_FMA;
  const bool avx = c & bit_AVX;
  if (!(c & bit_OSXSAVE)) return f;
  const uint64_t xcr0 = read_xcr0();
  // Bits 1 and 2: SSE and AVX state (the xmm and upper ymm halves).
  const bool ymm_state = (xcr0 & 0x6) == 0x6;
  // Bits 5, 6 and 7: the opmask registers, the upper halves of zmm0-15 and
  // the whole of zmm16-31.
  const bool zmm_state = ymm_state && (xcr0 & 0xe0) == 0xe0;
  // __get_cpuid_count checks that leaf 7 exists.
  unsigned a7 = 0, b7 = 0, c7 = 0, d7 = 0;
  if (!__get_cpuid_count(7, 0, &a7, &b7, &c7, &d7)) return f;
  f.avx2 = avx && fma && (b7 & bit_AVX2) && ymm_state;
  // The AVX-512 form uses AVX512F instructions alone.
  f.avx512 = (b7 & bit_AVX512F) && zmm_state;
  return f;
}

}  // namespace

std::span<const SweepPath> sweep_paths() {
  // Built on first use, which may be during static initialisation: the probe
  // depends on nothing the runtime sets up.
  static const Features f = probe();
  static const SweepPath paths[] = {
      {"portable", relax_sweeps_portable, true},
      {"avx2_ring", relax_sweeps_avx2_ring, f.avx2},
      {"avx2_terms", relax_sweeps_avx2_terms, f.avx2},
      {"avx2_fused", relax_sweeps_avx2_fused, f.avx2},
      {"avx2", relax_sweeps_avx2, f.avx2},
      {"avx512_pair", relax_sweeps_avx512_pair, f.avx512},
      {"avx512_row", relax_sweeps_avx512_row, f.avx512},
      {"avx512_unfetched", relax_sweeps_avx512_unfetched, f.avx512},
      {"avx512", relax_sweeps_avx512, f.avx512},
  };
  return paths;
}
