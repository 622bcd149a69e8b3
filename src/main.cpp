#include "bench/driver.hpp"
#include "runtime/cputime.hpp"
#include "runtime/fpenv.hpp"
#include "runtime/output.hpp"

int main() {
  init_fpenv();
  init_cpu_meter();
  init_output();
  run_benchmark();
  return 0;
}
