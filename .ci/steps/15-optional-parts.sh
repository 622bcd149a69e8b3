#!/usr/bin/env bash
# The benchmark never waits on the other programs' libraries: configured with
# each of them hidden in turn, the build says in one line what it leaves out,
# builds the rest, registers no test of what it left out, and the benchmark
# runs (its CPU time sped up 60 times by the release build's test shim, so a
# run takes seconds).
set -euo pipefail
cd "$(dirname "$0")/../.."

shim=$PWD/build/release/tests/libcpu_scale_shim.so
[ -f "$shim" ] || { echo "build/release is not built" >&2; exit 1; }

# package name as CMake finds it | what the configure step must say | a test
# name that must not be registered (none: -)
cases=(
  "GTest|tests not built: GoogleTest not found (Debian: libgtest-dev)|-"
  "benchmark|perf/sweep_bench not built: Google Benchmark not found (Debian: libbenchmark-dev)|-"
  "CLI11|relaxbench-rate not built: CLI11 not found (Debian: libcli11-dev)|rate\\."
  "nlohmann_json|relaxbench-rate not built: nlohmann/json not found (Debian: nlohmann-json3-dev)|rate\\."
)
for c in "${cases[@]}"; do
  IFS='|' read -r name says absent <<<"$c"
  dir=build/without-$name
  rm -rf "$dir"
  echo "-- without $name"
  cmake --preset release -B "$dir" "-DCMAKE_DISABLE_FIND_PACKAGE_$name=ON" >"$dir.log" 2>&1 ||
    { cat "$dir.log"; exit 1; }
  grep -qxF -- "-- $says" "$dir.log" || { cat "$dir.log"; echo "configure did not say: $says" >&2; exit 1; }
  cmake --build "$dir" >"$dir.build.log" 2>&1 || { tail -40 "$dir.build.log"; exit 1; }
  if [ "$absent" != - ]; then
    if ctest --test-dir "$dir" -N | grep -E "Test +#[0-9]+: $absent"; then
      echo "tests of what is not built are registered" >&2
      exit 1
    fi
    [ ! -e "$dir/src/relaxbench-rate" ] || { echo "relaxbench-rate was built" >&2; exit 1; }
  fi
  report=$(LD_PRELOAD=$shim timeout 300 "$dir/src/relaxbench" </dev/null)
  lines=$(printf '%s' "$report" | grep -c $'\r$' || true)
  [ "$lines" -eq 13 ] || { printf '%s\n' "$report"; echo "the benchmark printed $lines records" >&2; exit 1; }
  printf '%s\n' "$report" | grep -F ' Gosa :'
done

# Without SQLite relaxbench-rate is built and its store left out: the
# store's options say so, and the store's tests are not registered.
dir=build/without-SQLite3
rm -rf "$dir"
echo "-- without SQLite3"
cmake --preset release -B "$dir" -DCMAKE_DISABLE_FIND_PACKAGE_SQLite3=ON >"$dir.log" 2>&1 ||
  { cat "$dir.log"; exit 1; }
says="relaxbench-rate: the store (--store) not built: SQLite not found (Debian: libsqlite3-dev)"
grep -qxF -- "-- $says" "$dir.log" || { cat "$dir.log"; echo "configure did not say: $says" >&2; exit 1; }
cmake --build "$dir" --target relaxbench-rate rate_unit_tests >"$dir.build.log" 2>&1 ||
  { tail -40 "$dir.build.log"; exit 1; }
if ctest --test-dir "$dir" -N | grep -E "Test +#[0-9]+: rate\.Store"; then
  echo "tests of the store are registered" >&2
  exit 1
fi
status=0
err=$("$dir/src/relaxbench-rate" --store "$dir/s.db" --history 2>&1) || status=$?
[ "$status" -eq 2 ] && [[ "$err" == *"built without the store"* ]] ||
  { echo "without SQLite, --store said ($status): $err" >&2; exit 1; }
echo "-- the benchmark built and ran without each optional library"
