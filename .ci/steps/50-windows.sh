#!/usr/bin/env bash
# The Windows executables: cross-built with MinGW-w64 and packed into the
# .zip; their unit tests, one full run of the benchmark unpacked from the
# .zip, and one step of two copies of it run by the rate program unpacked
# beside it, checked under Wine, headless.
set -euo pipefail
cd "$(dirname "$0")/../.."

lap_start=$SECONDS
lap() {
  echo "-- windows: $1 took $((SECONDS - lap_start)) s"
  lap_start=$SECONDS
}

bash .ci/install.sh g++-mingw-w64-x86-64 wine wine64
lap "install"

export WINEDEBUG=-all
# No Mono or Gecko: nothing here needs them, and installing them is slow.
export WINEDLLOVERRIDES="mscoree,mshtml="
WINEPREFIX="$(mktemp -d)"
export WINEPREFIX
unpacked="$(mktemp -d)"

# A server of our own, persistent, so that no Wine process started later
# spawns one that inherits (and holds open) the pipes it was given. Its own
# streams go nowhere for the same reason.
wineserver -f -p </dev/null >/dev/null 2>&1 &
server=$!
stop_wine() {
  # Ends the prefix's processes (services.exe and the like), then the server.
  wineserver -k >/dev/null 2>&1 || true
  kill "$server" 2>/dev/null || true
  wait "$server" 2>/dev/null || true
  rm -rf "$WINEPREFIX" "$unpacked"
}
trap stop_wine EXIT
# The first start fills the prefix; its helpers keep whatever streams they
# are given, so they get a file, not the CI log's pipe.
wineboot -i >"$WINEPREFIX/wineboot.log" 2>&1 || { cat "$WINEPREFIX/wineboot.log"; exit 1; }
lap "Wine prefix"

# A format the Microsoft C library does not take is an error here, where only
# this build sees it.
cmake --preset windows -DCMAKE_CXX_FLAGS=-Werror=format
cmake --build --preset windows
lap "cross build"

# The package: the programs, and the README and licence as CR LF text.
cpack --preset windows
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' build/windows/CMakeCache.txt)
zip=$PWD/build/windows/packages/relaxbench-$version-win64.zip
(cd "$unpacked" && cmake -E tar xf "$zip")
top=relaxbench-$version-win64
listed=$(cd "$unpacked" && find . -type f | sort)
expected=$(printf './%s\n' "$top/LICENSE.txt" "$top/README.txt" "$top/relaxbench.exe" \
  "$top/relaxbench-rate.exe" | sort)
if [ "$listed" != "$expected" ]; then
  printf '%s holds\n%s\n' "$zip" "$listed" >&2
  exit 1
fi
for text in README.md:README.txt LICENSE:LICENSE.txt; do
  packed=$unpacked/$top/${text#*:}
  if grep -q $'[^\r]$\|^$' "$packed" || ! tr -d '\r' <"$packed" | cmp -s - "${text%:*}"; then
    echo "$packed is not ${text%:*} with CR LF line ends" >&2
    exit 1
  fi
done
exe=$unpacked/$top/relaxbench.exe
for program in "$exe" "$unpacked/$top/relaxbench-rate.exe"; do
  # Static libstdc++, libgcc and winpthread: only system DLLs may be imported.
  if x86_64-w64-mingw32-objdump -p "$program" | grep -iE 'DLL Name: *lib'; then
    echo "$program needs MinGW run-time DLLs" >&2
    exit 1
  fi
  bash .ci/check-version-resource.sh "$program" "$version"
done
lap "package"

ctest --preset windows
lap "unit tests under Wine"

# The end-to-end test of the native build, pointed at the packed .exe:
# standard input and output are pipes, and the report is checked as on Linux.
cmake --preset release >/dev/null
cmake --build --preset release --target end_to_end_test
RELAXBENCH_LAUNCHER=wine RELAXBENCH_BINARY="$exe" timeout 900 \
  build/release/tests/end_to_end_test
lap "end-to-end run under Wine"

# One step of two copies of the packed benchmark started by the packed rate
# program: both copies suspended, pinned, resumed and their reports checked;
# the row must show the step and no failure.
(cd "$unpacked/$top" &&
  timeout 600 wine relaxbench-rate.exe --copies 2 --program relaxbench.exe >rate.txt 2>rate.err) || {
  status=$?
  cat "$unpacked/$top/rate.txt" "$unpacked/$top/rate.err" >&2
  echo "relaxbench-rate.exe --copies 2 under Wine: exit status $status" >&2
  exit 1
}
cat "$unpacked/$top/rate.txt"
if ! grep -qE '^ +2  [0-9]' "$unpacked/$top/rate.txt" || grep -q FAILED "$unpacked/$top/rate.txt"; then
  echo "relaxbench-rate.exe --copies 2 under Wine: no passing row of 2 copies" >&2
  exit 1
fi
lap "rate step of 2 copies under Wine"
