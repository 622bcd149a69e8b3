#include "grid/grid.hpp"
#include "grid/sweep_check.hpp"
#include "grid/sweep_paths.hpp"
#include "runtime/output.hpp"

namespace {
void check_then_sweep(Grid& g, int32_t nsweep, float& gosa);

// The form relax_sweeps runs. Until choose_sweep has run it is a stand-in
// that runs the check first, so that a caller that never chose (a unit test)
// gets a checked form too. The check is not run during
// static initialisation: every program linking the sweep would pay for it,
// and before main it would run outside the floating-point environment the
// sweeps run in. A constant initialiser: sound even for a call made from
// another file's static initialisation.
sweep_fn chosen = check_then_sweep;

void check_then_sweep(Grid& g, int32_t nsweep, float& gosa) {
  choose_sweep();
  chosen(g, nsweep, gosa);
}
}  // namespace

void choose_sweep() { chosen = choose_path(sweep_paths(), write_error); }

void relax_sweeps(int32_t nsweep, float& gosa) { relax_sweeps(grid, nsweep, gosa); }

void relax_sweeps(Grid& g, int32_t nsweep, float& gosa) { chosen(g, nsweep, gosa); }
