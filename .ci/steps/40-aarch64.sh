#!/usr/bin/env bash
# The unit tests (golden values included) and one full run of the program,
# built for 64-bit ARM and run under qemu user-mode emulation: the results
# must not depend on the processor.
set -euo pipefail
bash .ci/install.sh g++-aarch64-linux-gnu qemu-user googletest
cmake --preset aarch64
cmake --build --preset aarch64
ctest --preset aarch64
