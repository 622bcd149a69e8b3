/*
 * Runs the shared sweep frame with a scalar row update, point by point.
 */
#include "grid/sweep_paths.hpp"
#include "grid/sweep_pipeline.hpp"

namespace {
struct PortableRow {
  float update(Grid& g, int32_t j, int32_t k, int32_t n, double relax, double* q,
               const double* prev, float gosa) {
    update_points(g, at(2, j, k), n, relax, q);
    // Sums the row before; this row's squares wait in q.
    return add_row(gosa, prev, n);
  }
};
}  // namespace

void relax_sweeps_portable(Grid& g, int32_t nsweep, float& gosa) {
  pipelined_sweeps<PortableRow>(g, nsweep, gosa);
}
