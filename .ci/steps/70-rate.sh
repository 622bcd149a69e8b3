#!/usr/bin/env bash
# The cluster launches of the README on this machine with Open MPI's mpirun:
# one relaxbench-rate per node, given every CPU, writing its JSON to a file
# named by host, then --collect of the JSON; and the per-copy recipe, three
# copies of relaxbench bound to cores, each writing its report to a file named
# with host and rank, then --collect of the reports, whose chart is checked as
# XML and rendered to PNG. The node's metrics and drain list are written by
# the README's lines and read by Prometheus's own checker.
set -euo pipefail
cd "$(dirname "$0")/../.."

bash .ci/install.sh openmpi-bin librsvg2-bin libxml2-utils prometheus

build=$PWD/build/release
readme=$PWD/README.md
# The JSON files as dist/'s schema describes them, checked with the Python
# the build found with jsonschema.
schema_python=$(sed -n 's/^RELAXBENCH_SCHEMA_PYTHON:FILEPATH=//p' "$build/CMakeCache.txt")
checker=$PWD/tests/rate/check_json_schema.py
schema=$PWD/dist/relaxbench-rate-results.schema.json
[ -x "$schema_python" ] || { echo "build/release found no Python with jsonschema" >&2; exit 1; }
rate=$build/src/relaxbench-rate
[ -x "$build/src/relaxbench" ] && [ -x "$rate" ] || { echo "build/release is not built" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

# The test library that runs the copies' CPU time 60 times faster turns
# their calibrated minute into about a second; without it each copy takes
# its full minute.
shim=$build/tests/libcpu_scale_shim.so
preload=()
if [ -f "$shim" ]; then
  preload=(-x "LD_PRELOAD=$shim")
  echo "-- rate: copies' CPU time sped up by $shim"
fi

# One rate run per node: the README's lines exactly, with what this machine
# needs (root may not run mpirun unasked; the shim), and two copies at most.
node_line="mpirun --map-by ppr:1:node --bind-to none sh -c 'relaxbench-rate --json rate.\$(hostname).json'"
collect_line='relaxbench-rate --collect rate.*.json'
for line in "$node_line" "$collect_line"; do
  grep -qF "    $line" "$readme" || { echo "README.md lost the line: $line" >&2; exit 1; }
done
run_line=${node_line/mpirun /mpirun --allow-run-as-root ${preload[*]} }
run_line=${run_line/relaxbench-rate /relaxbench-rate --copies 1,2 }
echo "-- rate: $run_line"
PATH=$build/src:$PATH timeout 300 sh -c "$run_line"
json=rate.$(hostname).json
[ -f "$json" ] || { echo "mpirun's task wrote no $json" >&2; exit 1; }
"$schema_python" "$checker" "$schema" "$json"
PATH=$build/src:$PATH timeout 60 sh -c "$collect_line" | tee nodes.log
# Unbound, the task had every CPU this step may use.
given=$(awk -v h="$(hostname)" '/^[^ ]/ && $1 == h { print $2 }' nodes.log)
[ "$given" = "$(nproc)" ] || { echo "the task ran on '$given' CPUs, not $(nproc)" >&2; exit 1; }

# The verdicts a site acts on: the README's line, the one node named as
# expected, its metrics checked by promtool, its drain list read by a shell
# (with scontrol standing in: nothing is drained here).
verdict_line="relaxbench-rate --collect rate.*.json --expect $(hostname -s) --drain drain.txt --prom relaxbench.prom"
grep -qF "    relaxbench-rate --collect rate.*.json --expect" "$readme" ||
  { echo "README.md lost the line of --expect, --drain and --prom" >&2; exit 1; }
set +e
PATH=$build/src:$PATH timeout 60 sh -c "$verdict_line" >verdicts.log
status=$?
set -e
# One node is too few peers to judge: not a failure, no node to drain.
[ "$status" -eq 0 ] || { cat verdicts.log; echo "the verdicts' collect exited $status" >&2; exit 1; }
grep -q "too few peers: 1 ($(hostname -s))" verdicts.log
promtool check metrics <relaxbench.prom
grep -q "^relaxbench_node_verdict{node=\"$(hostname -s)\",verdict=\"too_few_peers\"} 1$" relaxbench.prom
sh -c 'scontrol() { echo "scontrol $*"; }; . ./drain.txt' >drained.log
[ ! -s drained.log ] || { cat drained.log; echo "a sound node was put on the drain list" >&2; exit 1; }
RELAXBENCH_REQUIRE_PROMTOOL=1 ctest --test-dir "$build" -R '^rate\.Prom\.' --output-on-failure
rm "$json"

# The per-copy recipe: the README's line, with what this machine needs: root
# may not run mpirun unasked, and a machine of fewer than three cores must
# take three ranks and bind two of them to one core.
ranks=3
PATH=$build/src:$PATH timeout 600 \
  mpirun --allow-run-as-root --oversubscribe --bind-to core:overload-allowed --report-bindings \
  -np "$ranks" "${preload[@]}" \
  sh -c 'relaxbench </dev/null >report.$(hostname).$OMPI_COMM_WORLD_RANK.txt' 2>&1 | tee mpirun.log
bound=$(grep -c 'bound to' mpirun.log || true)
[ "$bound" -eq "$ranks" ] || { echo "mpirun bound $bound of $ranks ranks to cores" >&2; exit 1; }

files=()
for rank in $(seq 0 $((ranks - 1))); do
  files+=("report.$(hostname).$rank.txt")
done
ls -l "${files[@]}"

"$rate" --collect "${files[@]}" --json rate.json --svg rate.svg | tee collect.log
# A row, and a run in the JSON, for every file.
for f in "${files[@]}"; do
  grep -qF "$f" collect.log || { echo "--collect printed no row for $f" >&2; exit 1; }
  grep -qF "\"file\": \"$f\"" rate.json || { echo "rate.json has no run of $f" >&2; exit 1; }
done
grep -q '"program": null' rate.json
"$schema_python" "$checker" "$schema" rate.json

xmllint --noout rate.svg
rsvg-convert -o rate.png rate.svg
[ "$(head -c 8 rate.png | od -An -tx1 | tr -d ' \n')" = 89504e470d0a1a0a ] ||
  { echo "rsvg-convert made no PNG" >&2; exit 1; }
echo "-- rate: $ranks ranks collected, chart rendered ($(wc -c <rate.png) bytes of PNG)"
