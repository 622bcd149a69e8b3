// The bytes probe as a plain scalar loop over the same lines: one 8-byte word
// of each line read or written, which moves the whole line all the same, so
// that the traffic costs next to no instructions; with the probe's software
// prefetch and without. The file is built without vectorisation: GCC would
// otherwise gather the lines' words into vectors.
#include <cstring>

#include "sweep_probe.hpp"

namespace {
struct WordLine {
  using word = uint64_t;
  static constexpr int words = 1;
  static word load(const float* p) {
    word v;
    std::memcpy(&v, p, sizeof v);
    return v;
  }
  static word fold(word a, word b) { return a ^ b; }
  static void store(float* p, word v) { std::memcpy(p, &v, sizeof v); }
};
}  // namespace

void move_sweep_bytes_plain(Grid& g, int32_t nsweep) { probe_sweeps<WordLine>(g, nsweep); }

void move_sweep_bytes_plain_unfetched(Grid& g, int32_t nsweep) {
  probe_sweeps<WordLine, false>(g, nsweep);
}
