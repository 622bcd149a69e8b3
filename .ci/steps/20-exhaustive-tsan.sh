#!/usr/bin/env bash
# The exhaustive real-field checker is the only multi-threaded program: build
# it with ThreadSanitizer and run it on a slice of the range long enough for
# several progress reports (0.03 to 0.5, across the switch to fixed form).
set -euo pipefail
cmake --preset tsan
cmake --build --preset tsan
TSAN_OPTIONS=halt_on_error=1 ./build/tsan/tools/exhaustive_real_field \
  --from 0x3D000000 --to 0x3EFFFFFF --threads 8
