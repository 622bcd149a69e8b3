#include "checks/reference.hpp"

#include <memory>

#include "bench/calibrate.hpp"
#include "bench/records.hpp"
#include "grid/grid.hpp"

namespace {

std::string compute() {
  // On the heap: the grid is larger than any stack.
  const auto g = std::make_unique<Grid>();
  // The driver's extents and factor, as the benchmark sets them.
  g->imax = 128;
  g->jmax = 64;
  g->kmax = 64;
  g->relax = 0.8f;
  setup_grid(*g);
  float gosa = 0.0f;
  relax_sweeps_ref(*g, rehearsal_count, gosa);
  ReportValues v{};
  v.imax = g->imax;
  v.jmax = g->jmax;
  v.kmax = g->kmax;
  v.nsweep = rehearsal_count;
  v.gosa = gosa;
  const std::string line = layout_record(report_record(5, v)).back();
  return line.substr(line.size() - 15);
}

}  // namespace

const std::string& reference_residual() {
  static const std::string residual = compute();
  return residual;
}
