#!/usr/bin/env bash
# The Windows executable: cross-built with MinGW-w64, then its unit tests and
# one full run of the program checked under Wine, headless.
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
  rm -rf "$WINEPREFIX"
}
trap stop_wine EXIT
# The first start fills the prefix; its helpers keep whatever streams they
# are given, so they get a file, not the CI log's pipe.
wineboot -i >"$WINEPREFIX/wineboot.log" 2>&1 || { cat "$WINEPREFIX/wineboot.log"; exit 1; }
lap "Wine prefix"

cmake --preset windows
cmake --build --preset windows
exe=build/windows/src/relaxbench.exe
# Static libstdc++, libgcc and winpthread: only system DLLs may be imported.
if x86_64-w64-mingw32-objdump -p "$exe" | grep -iE 'DLL Name: *lib'; then
  echo "$exe needs MinGW run-time DLLs" >&2
  exit 1
fi
lap "cross build"

ctest --preset windows
lap "unit tests under Wine"

# The end-to-end test of the native build, pointed at the .exe: standard
# input and output are pipes, and the report is checked as on Linux.
cmake --preset release >/dev/null
cmake --build --preset release --target end_to_end_test
RELAXBENCH_LAUNCHER=wine RELAXBENCH_BINARY="$PWD/$exe" timeout 900 \
  build/release/tests/end_to_end_test
lap "end-to-end run under Wine"
