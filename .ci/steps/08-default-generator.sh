#!/usr/bin/env bash
# The build as a user types it without the presets: CMake's default
# generator (Unix Makefiles; Ninja makes output directories that Make does
# not), no build type, no -G, every warning an error; then the unit tests of
# that build.
set -euo pipefail
cd "$(dirname "$0")/../.."

dir=build/default
rm -rf "$dir"
env -u CMAKE_GENERATOR cmake -S . -B "$dir" -DCMAKE_COMPILE_WARNING_AS_ERROR=ON
generator=$(sed -n 's/^CMAKE_GENERATOR:INTERNAL=//p' "$dir/CMakeCache.txt")
[ "$generator" = "Unix Makefiles" ] || { echo "the default generator here is '$generator'" >&2; exit 1; }
cmake --build "$dir" -j "${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}"
[ -x "$dir/src/relaxbench-rate" ] || { echo "relaxbench-rate was not built" >&2; exit 1; }
ctest --test-dir "$dir" -LE 'e2e|exhaustive' -j "$(nproc)" --output-on-failure
