#!/bin/sh
# The shipped health check as Slurm or a health check framework calls it,
# over relaxbench-rate --health: usage: test_health_script.sh SCRIPT RATE.
# Each case: the drain list, how the script is called, the status and the
# first line it must print (empty: nothing at all; a trailing * matches any
# end). Draining is left to CI's
# one-node Slurm, which can be drained.
set -u
script=$1
rate=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
node=n07
printf '%s\n' "# two nodes" \
  "scontrol update NodeName=$node State=DRAIN Reason=\"relaxbench: 6.2 % below its reference\"" \
  "scontrol update NodeName=n1 State=DRAIN Reason=\"relaxbench: wrote no file\"" >"$work/drain.sh"
: >"$work/empty.sh"
printf 'RELAXBENCH_DRAIN_LIST=%s\n' "$work/drain.sh" >"$work/conf"
failures=0
check() {
  expected_status=$1 expected=$2
  shift 2
  said=$(SLURMD_NODENAME=$node RELAXBENCH_RATE=${program:-$rate} \
    RELAXBENCH_HEALTH_CONF=${conf:-$work/none} sh "$script" "$@")
  status=$?
  # shellcheck disable=SC2254 # the expected line is a pattern
  case "$said" in
    $expected) matched=yes ;;
    *) matched=no ;;
  esac
  if [ "$status" != "$expected_status" ] || [ "$matched" != yes ]; then
    echo "FAILED: $* (conf ${conf:-none}): status $status, said '$said';" \
      "expected $expected_status, '$expected'" >&2
    failures=$((failures + 1))
  fi
}
check 1 "ERROR: relaxbench: 6.2 % below its reference" "$work/drain.sh"
check 0 "" "$work/empty.sh"
check 1 "ERROR: relaxbench: cannot read its verdicts: $work/gone.sh cannot be read: No such file or directory" "$work/gone.sh"
check 1 "ERROR: relaxbench: no drain list to judge by: give one, or set RELAXBENCH_DRAIN_LIST in $work/none"
# Slurm's HealthCheckProgram gives no argument: the site's defaults file names the list.
conf=$work/conf check 1 "ERROR: relaxbench: 6.2 % below its reference"
# A relaxbench-rate that cannot run is a fault, said in the same form.
program=$work/absent check 1 "ERROR: relaxbench: *absent*" "$work/drain.sh"
[ "$failures" = 0 ] || exit 1
echo "relaxbench-health: 6 cases passed"
