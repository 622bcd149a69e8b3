// The bytes probe with the registers of AVX2: two 32-byte registers a line.
#include <immintrin.h>

#include "sweep_probe.hpp"

namespace {
struct Avx2Line {
  using word = __m256i;
  static constexpr int words = 2;
  static word load(const float* p) { return _mm256_load_si256(reinterpret_cast<const word*>(p)); }
  static word fold(word a, word b) { return _mm256_xor_si256(a, b); }
  static void store(float* p, word v) { _mm256_store_si256(reinterpret_cast<word*>(p), v); }
};
}  // namespace

void move_sweep_bytes_avx2(Grid& g, int32_t nsweep) { probe_sweeps<Avx2Line>(g, nsweep); }
