// The probes of the exact forms' own work, by the form's name.
#include "sweep_work.hpp"

#include <cstring>

#include "bench_forms.hpp"
#include "grid/sweep_pipeline.hpp"

namespace {

// The portable form's per-point update, its squares left unsummed.
struct PortableWork {
  float update(Grid& g, int32_t j, int32_t k, int32_t n, double relax, double* q, const double*,
               float gosa) {
    update_points(g, at(2, j, k), n, relax, q);
    // The empty asm emits no instruction, but it names q as an input and clobbers memory, so the
    // compiler must assume the values in q are read. Without it the stores into q, which nothing
    // here sums, could be dropped along with the arithmetic behind them.
    __asm__ volatile("" : : "r"(q) : "memory");
    // Handed back unchanged, as this form adds nothing to the sum.
    return gosa;
  }
};

void work_sweeps_portable(Grid& g, int32_t nsweep, float& gosa) {
  pipelined_sweeps<PortableWork>(g, nsweep, gosa);
}

struct Work {
  const char* form;
  sweep_fn fn;
};

constexpr Work probes[] = {
    {"portable", work_sweeps_portable},
#ifdef HAVE_WORK_X86
    {"avx2", work_sweeps_avx2},
    {"avx2_fused", work_sweeps_avx2_fused},
    {"avx2_terms", work_sweeps_avx2_terms},
    {"avx2_ring", work_sweeps_avx2_ring},
    {"avx512", work_sweeps_avx512},
    {"avx512_pair", work_sweeps_avx512_pair},
    {"avx512_row", work_sweeps_avx512_row},
    {"avx512_unfetched", work_sweeps_avx512_unfetched},
#endif
};

}  // namespace

// Compares the text of the names in table order. An unknown name gives null, and so does a vector
// form's name when HAVE_WORK_X86 is not defined, so test the result before calling it.
sweep_fn work_probe(const char* form) {
  for (const Work& w : probes)
    if (std::strcmp(w.form, form) == 0) return w.fn;
  return nullptr;
}

sweep_fn suspect_probe(const char* name) {
#ifdef HAVE_WORK_X86
  if (std::strcmp(name, "avx2_aligned") == 0) return aligned_sweeps_avx2;
#endif
  (void)name;
  return nullptr;
}
