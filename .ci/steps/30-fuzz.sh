#!/usr/bin/env bash
# Each libFuzzer target for 30 s, from the committed seeds; a property
# violation or a sanitizer report fails the step and leaves the input in
# build/fuzz/.
set -euo pipefail
# CLI11 and nlohmann/json for the rate program, whose reader is fuzzed too.
bash .ci/install.sh clang-14 libclang-rt-14-dev libcli11-dev nlohmann-json3-dev
cmake --preset fuzz
cmake --build --preset fuzz
for target in layout pause collect; do
  work=build/fuzz/corpus-$target
  mkdir -p "$work"
  # New inputs go to the first directory, so the committed seeds stay as they are.
  "./build/fuzz/fuzz/${target}_fuzzer" -max_total_time=30 -print_final_stats=1 \
    -artifact_prefix="build/fuzz/$target-" "$work" "fuzz/corpus/$target"
done
