#!/usr/bin/env bash
# The release packages: the install tree and the manual pages checked, the
# .tar.gz and .deb built, the .deb checked with dpkg-deb and lintian, then
# installed, its benchmark run once through the end-to-end test, its rate
# program asked for its version, and removed.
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

# The manual pages render without a warning, and man reads them.
for page in relaxbench.1:'THE CLOSING PAUSE' relaxbench-rate.1:CLUSTERS; do
  warnings=$(groff -man -Tutf8 -ww -z "$build/${page%%:*}" 2>&1)
  if [ -n "$warnings" ]; then
    echo "${page%%:*}: $warnings" >&2
    exit 1
  fi
  man -l "$build/${page%%:*}" | grep -q "^${page#*:}"
done

# A plain install: the programs, the manual pages, the schemas, the README
# and the licence, and nothing of the tests, benchmarks or tools.
cmake --install "$build" --prefix "$stage/plain" >/dev/null
(cd "$stage/plain" && find . -type f) | same_files "cmake --install" \
  ./bin/relaxbench ./bin/relaxbench-rate ./share/doc/relaxbench/LICENSE \
  ./share/doc/relaxbench/README.md ./share/man/man1/relaxbench.1 \
  ./share/man/man1/relaxbench-rate.1 ./share/relaxbench/relaxbench-rate-results.schema.json \
  ./share/relaxbench/relaxbench-rate-comparison.schema.json \
  ./share/relaxbench/relaxbench-rate-regressions.schema.json \
  ./share/relaxbench/relaxbench-weekly.sbatch ./share/relaxbench/relaxbench-health
# The cluster's scripts are installed to be run.
for script in relaxbench-weekly.sbatch relaxbench-health; do
  [ -x "$stage/plain/share/relaxbench/$script" ] || { echo "$script: not executable" >&2; exit 1; }
done

cpack --preset release
tgz=$build/packages/relaxbench-$version-Linux.tar.gz
deb=$build/packages/relaxbench_${deb_version}_$(dpkg --print-architecture).deb

top=relaxbench-$version-Linux
tar -tzf "$tgz" | grep -v '/$' | same_files "$tgz" \
  "$top/bin/relaxbench" "$top/bin/relaxbench-rate" "$top/share/doc/relaxbench/LICENSE" \
  "$top/share/doc/relaxbench/README.md" "$top/share/man/man1/relaxbench.1" \
  "$top/share/man/man1/relaxbench-rate.1" \
  "$top/share/relaxbench/relaxbench-rate-results.schema.json" \
  "$top/share/relaxbench/relaxbench-rate-comparison.schema.json" \
  "$top/share/relaxbench/relaxbench-rate-regressions.schema.json" \
  "$top/share/relaxbench/relaxbench-weekly.sbatch" "$top/share/relaxbench/relaxbench-health"

dpkg-deb --info "$deb"
for field in Package Version Architecture Maintainer Depends Section Description; do
  [ -n "$(dpkg-deb --field "$deb" "$field")" ] || { echo "$deb: no $field" >&2; exit 1; }
done
[ "$(dpkg-deb --field "$deb" Version)" = "$deb_version" ]
dpkg-deb --field "$deb" Depends | grep -q 'libc6'
# The long description is dist/package-description.txt to the character
# (written as a CMake list it once lost its semicolon).
described=$(dpkg-deb --field "$deb" Description | tail -n +2)
if [ "$described" != "$(sed 's/^/ /' dist/package-description.txt)" ]; then
  diff -u <(sed 's/^/ /' dist/package-description.txt) <(printf '%s\n' "$described") >&2 || true
  echo "$deb: the Description is not dist/package-description.txt" >&2
  exit 1
fi
dpkg-deb --contents "$deb"
dpkg-deb --contents "$deb" | awk '$1 !~ /^d/ {print $6}' | same_files "$deb" \
  ./usr/bin/relaxbench ./usr/bin/relaxbench-rate ./usr/share/doc/relaxbench/README.md.gz \
  ./usr/share/doc/relaxbench/changelog.Debian.gz ./usr/share/doc/relaxbench/copyright \
  ./usr/share/lintian/overrides/relaxbench ./usr/share/man/man1/relaxbench.1.gz \
  ./usr/share/man/man1/relaxbench-rate.1.gz \
  ./usr/share/relaxbench/relaxbench-rate-results.schema.json \
  ./usr/share/relaxbench/relaxbench-rate-comparison.schema.json \
  ./usr/share/relaxbench/relaxbench-rate-regressions.schema.json \
  ./usr/share/relaxbench/relaxbench-weekly.sbatch ./usr/share/relaxbench/relaxbench-health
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
[ "$(command -v relaxbench-rate)" = /usr/bin/relaxbench-rate ]
[ "$(man -w relaxbench-rate)" = /usr/share/man/man1/relaxbench-rate.1.gz ]
RELAXBENCH_BINARY=/usr/bin/relaxbench timeout 400 "$build/tests/end_to_end_test"
[[ $(relaxbench-rate --version) == *"$version"* ]]
[[ $(relaxbench-rate --help) == *--collect* ]]
# The packaged (stripped) benchmark is one the rate program knows as its own,
# so that its runs record the sweep form.
own=$(sha256sum /usr/bin/relaxbench | cut -c1-64)
grep -q "$own" /usr/bin/relaxbench-rate ||
  { echo "relaxbench-rate does not know the packaged relaxbench ($own) as its own" >&2; exit 1; }
dpkg -r relaxbench
installed=no
[ ! -e /usr/bin/relaxbench ]
[ ! -e /usr/bin/relaxbench-rate ]
