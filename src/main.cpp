#include "bench/driver.hpp"
#include "grid/grid.hpp"
#include "runtime/cputime.hpp"
#include "runtime/fpenv.hpp"
#include "runtime/output.hpp"

int main() {
  init_fpenv();
  init_cpu_meter();
  init_output();
  // The sweep form is checked once here: after the floating-point environment
  // the sweeps run in and the quiet SIGPIPE are set, before the driver times
  // anything.
  choose_sweep();
  run_benchmark();
  return 0;
}
