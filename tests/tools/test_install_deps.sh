#!/bin/sh
# tools/install-deps on a machine of given missing packages, with dpkg-query,
# apt-get and id stood in for on PATH: what each form installs (the browser
# and jsonschema with --tests alone), what --dry-run says, and that nothing
# is run when nothing is missing. The machine's own packages are not touched.
set -eu
deps=$(cd "$(dirname "$0")/../.." && pwd)/tools/install-deps
fake=$(mktemp -d)
trap 'rm -rf "$fake"' EXIT

# dpkg-query: every package installed but those in $MISSING.
cat >"$fake/dpkg-query" <<'FAKE'
#!/bin/sh
for pkg; do :; done
case " $MISSING " in *" $pkg "*) exit 1 ;; esac
printf 'install ok installed'
FAKE
# apt-get: each call's words, one call a line.
cat >"$fake/apt-get" <<'FAKE'
#!/bin/sh
echo "$*" >>"$APT_LOG"
FAKE
printf '#!/bin/sh\necho 0\n' >"$fake/id"
chmod +x "$fake/dpkg-query" "$fake/apt-get" "$fake/id"

base="g++ cmake ninja-build libgtest-dev libbenchmark-dev libcli11-dev nlohmann-json3-dev libsqlite3-dev"
failed=0
# arguments | missing | what apt-get installs (- : no call) | what it prints
while IFS='|' read -r args missing installs prints; do
  : >"$fake/apt.log"
  # shellcheck disable=SC2086 # the arguments are words on purpose
  out=$(MISSING="$missing" APT_LOG="$fake/apt.log" PATH="$fake:$PATH" sh "$deps" $args 2>&1) ||
    { echo "FAIL: install-deps $args: exit status $?: $out"; failed=1; continue; }
  got=$(sed -n 's/^install -y -qq --no-install-recommends //p' "$fake/apt.log")
  [ -n "$got" ] || got=-
  [ "$got" = "$installs" ] ||
    { echo "FAIL: install-deps $args (missing: $missing) installed '$got', not '$installs'"; failed=1; }
  [ "$out" = "$prints" ] ||
    { echo "FAIL: install-deps $args (missing: $missing) printed '$out', not '$prints'"; failed=1; }
done <<CASES
|$base chromium python3-jsonschema|$base|install-deps: installing $base
--tests|$base chromium python3-jsonschema|$base chromium python3-jsonschema|install-deps: installing $base chromium python3-jsonschema
--tests|chromium|chromium|install-deps: installing chromium
|chromium|-|
--tests|-|-|
--tests --dry-run|chromium python3-jsonschema|-|install-deps: would install chromium python3-jsonschema
--dry-run|cmake|-|install-deps: would install cmake
wine|wine chromium|wine|install-deps: installing wine
CASES
[ "$failed" = 0 ] && echo "install-deps: every case as expected"
exit "$failed"
