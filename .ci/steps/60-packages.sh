#!/usr/bin/env bash
# The release packages: the install tree and the manual page checked, the
# .tar.gz and .deb built, the .deb checked with dpkg-deb and lintian, then
# installed, its program run once through the end-to-end test, and removed.
set -euo pipefail
cd "$(dirname "$0")/../.."

bash .ci/install.sh dpkg-dev lintian groff-base man-db

cmake --preset release
cmake --build --preset release
build=build/release
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
deb_version=$version-1
echo "-- packages: version $version"

stage=$(mktemp -d)
installed=no
cleanup() {
  if [ "$installed" = yes ]; then dpkg -r relaxbench >/dev/null || true; fi
  rm -rf "$stage"
}
trap cleanup EXIT

# Compares a listing of files (one a line) with the expected one.
same_files() {
  local what=$1
  shift
  if ! diff -u <(printf '%s\n' "$@" | sort) <(sort); then
    echo "$what: not the expected files" >&2
    exit 1
  fi
}

# The manual page renders without a warning, and man reads it.
warnings=$(groff -man -Tutf8 -ww -z "$build/relaxbench.1" 2>&1)
if [ -n "$warnings" ]; then
  echo "$warnings" >&2
  exit 1
fi
man -l "$build/relaxbench.1" | grep -q '^THE CLOSING PAUSE'

# A plain install: the program, the manual page, the README and the licence,
# and nothing of the tests, benchmarks or tools.
cmake --install "$build" --prefix "$stage/plain" >/dev/null
(cd "$stage/plain" && find . -type f) | same_files "cmake --install" \
  ./bin/relaxbench ./share/doc/relaxbench/LICENSE ./share/doc/relaxbench/README.md \
  ./share/man/man1/relaxbench.1

cpack --preset release
tgz=$build/packages/relaxbench-$version-Linux.tar.gz
deb=$build/packages/relaxbench_${deb_version}_$(dpkg --print-architecture).deb

top=relaxbench-$version-Linux
tar -tzf "$tgz" | grep -v '/$' | same_files "$tgz" \
  "$top/bin/relaxbench" "$top/share/doc/relaxbench/LICENSE" \
  "$top/share/doc/relaxbench/README.md" "$top/share/man/man1/relaxbench.1"

dpkg-deb --info "$deb"
for field in Package Version Architecture Maintainer Depends Section Description; do
  [ -n "$(dpkg-deb --field "$deb" "$field")" ] || { echo "$deb: no $field" >&2; exit 1; }
done
[ "$(dpkg-deb --field "$deb" Version)" = "$deb_version" ]
dpkg-deb --field "$deb" Depends | grep -q 'libc6'
dpkg-deb --contents "$deb"
dpkg-deb --contents "$deb" | awk '$1 !~ /^d/ {print $6}' | same_files "$deb" \
  ./usr/bin/relaxbench ./usr/share/doc/relaxbench/README.md.gz \
  ./usr/share/doc/relaxbench/changelog.Debian.gz ./usr/share/doc/relaxbench/copyright \
  ./usr/share/lintian/overrides/relaxbench ./usr/share/man/man1/relaxbench.1.gz
# Errors and warnings fail the step; the package overrides the tags it means.
lintian --fail-on error,warning --display-info "$deb"

if dpkg-query -W -f='${Status}' relaxbench 2>/dev/null | grep -q 'install ok installed'; then
  echo "relaxbench is installed already: not replacing it" >&2
  exit 1
fi
installed=yes
dpkg -i "$deb"
[ "$(command -v relaxbench)" = /usr/bin/relaxbench ]
[ "$(man -w relaxbench)" = /usr/share/man/man1/relaxbench.1.gz ]
RELAXBENCH_BINARY=/usr/bin/relaxbench timeout 400 "$build/tests/end_to_end_test"
dpkg -r relaxbench
installed=no
[ ! -e /usr/bin/relaxbench ]
