#!/usr/bin/env bash
# The second compiler users have: clang builds everything with the project's
# warnings as errors (Release, Ninja), and runs the unit tests.
set -euo pipefail
cd "$(dirname "$0")/../.."

bash .ci/install.sh clang-14
dir=build/clang
rm -rf "$dir"
CXX=clang++-14 cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_COMPILE_WARNING_AS_ERROR=ON
grep -qx 'set(CMAKE_CXX_COMPILER_ID "Clang")' "$dir"/CMakeFiles/*/CMakeCXXCompiler.cmake ||
  { echo "$dir is not a clang build" >&2; exit 1; }
cmake --build "$dir"
ctest --test-dir "$dir" -LE 'e2e|exhaustive' -j "$(nproc)" --output-on-failure
