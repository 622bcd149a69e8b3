// The bytes probe with the registers of AVX-512F: one register a line.
#include <immintrin.h>

#include "sweep_probe.hpp"

namespace {
struct Avx512Line {
  using word = __m512i;
  static constexpr int words = 1;
  static word load(const float* p) { return _mm512_load_si512(p); }
  static word fold(word a, word b) { return _mm512_xor_si512(a, b); }
  static void store(float* p, word v) { _mm512_store_si512(p, v); }
};
}  // namespace

void move_sweep_bytes_avx512(Grid& g, int32_t nsweep) { probe_sweeps<Avx512Line>(g, nsweep); }
