#!/usr/bin/env bash
# The README's cluster launch under Slurm, on a one-node cluster this step
# sets up and tears down itself: munged with a key of its own, slurmctld and
# slurmd from a slurm.conf naming this host and its CPUs, every file in a
# scratch directory and on ports of their own, nothing of the system's
# configuration used. Then the README's srun lines: one relaxbench-rate on the
# node with all of its CPUs and --collect of its JSON, and three copies of
# relaxbench bound to cores and --collect of their reports. Then the shipped
# weekly job, twice through sbatch: its first run made the node's reference,
# its second made half as fast (the shim's factor), whose drain list is applied
# with scontrol, the node seen drained with the list's reason, the shipped
# health check agreeing, draining and resuming it. Every wait is bounded, and
# whatever the step started is ended on any exit.
set -euo pipefail
cd "$(dirname "$0")/../.."

bash .ci/install.sh slurm-wlm munge

repo=$PWD
build=$repo/build/release
rate=$build/src/relaxbench-rate
[ -x "$build/src/relaxbench" ] && [ -x "$rate" ] || { echo "build/release is not built" >&2; exit 1; }

# The README's lines, exactly; N and C are the node count and the node's CPUs.
srun_line="srun --nodes=N --ntasks-per-node=1 --exclusive --cpus-per-task=C sh -c 'relaxbench-rate --json rate.\$(hostname).json'"
collect_line='relaxbench-rate --collect rate.*.json'
# And the per-copy recipe for launchers that cannot start one task per node.
copies_line="srun --cpu-bind=cores sh -c 'relaxbench </dev/null >report.\$(hostname).\$SLURM_PROCID.txt'"
reports_line='relaxbench-rate --collect report.*.txt'
for line in "$srun_line" "$collect_line" "$copies_line" "$reports_line"; do
  grep -qF "    $line" README.md || { echo "README.md lost the line: $line" >&2; exit 1; }
done

work=$(mktemp -d)
daemons=()
cleanup() {
  local status=$?
  set +e
  if [ ${#daemons[@]} -gt 0 ]; then
    # A job still running ends with its step daemon before the daemons do.
    SLURM_CONF=$work/slurm.conf timeout 10 scancel --full --quiet --user=root 2>/dev/null
    for pid in "${daemons[@]}"; do kill -TERM "$pid" 2>/dev/null; done
    for _ in $(seq 50); do
      alive=0
      for pid in "${daemons[@]}"; do kill -0 "$pid" 2>/dev/null && alive=1; done
      [ "$alive" = 0 ] && break
      sleep 0.2
    done
    for pid in "${daemons[@]}"; do kill -KILL "$pid" 2>/dev/null; done
    wait 2>/dev/null
  fi
  if [ "$status" != 0 ]; then
    for log in "$work"/*.log "$work"/*.out; do
      [ -f "$log" ] && { echo "-- $log:"; tail -n 30 "$log"; }
    done
  fi
  rm -rf "$work"
  exit "$status"
}
trap cleanup EXIT

# munge: a key of this step's own, its socket and files in the scratch
# directory, which mktemp made private as munged requires.
mkdir -m 0700 "$work/munge"
dd if=/dev/urandom of="$work/munge/munge.key" bs=1024 count=1 status=none
chmod 0600 "$work/munge/munge.key"
socket=$work/munge/munge.socket
munged --foreground --force --key-file="$work/munge/munge.key" --socket="$socket" \
  --pid-file="$work/munge/munged.pid" --seed-file="$work/munge/munged.seed" \
  --log-file="$work/munged.log" </dev/null >"$work/munged.out" 2>&1 &
daemons+=($!)
for _ in $(seq 50); do [ -S "$socket" ] && break; sleep 0.2; done
[ -S "$socket" ] || { echo "munged did not start" >&2; exit 1; }

# Slurm: this host as the controller and the one node, with the CPUs slurmd
# finds on it (a count it does not find would have the node drained), at the
# loopback address, so that no name need resolve.
host=$(hostname -s)
node=$(slurmd -C | head -n 1)
case "$node" in
  "NodeName=$host "*) ;;
  *) echo "slurmd -C names another node: $node" >&2; exit 1 ;;
esac
cpus=$(sed -n 's/.* CPUs=\([0-9]*\) .*/\1/p' <<<"$node")
[ -n "$cpus" ] || { echo "slurmd -C gives no CPU count: $node" >&2; exit 1; }
mkdir "$work/state" "$work/spool"
cat >"$work/slurm.conf" <<EOF
ClusterName=ci
SlurmctldHost=$host(127.0.0.1)
SlurmUser=root
SlurmdUser=root
SlurmctldPort=26817
SlurmdPort=26818
AuthType=auth/munge
CredType=cred/munge
AuthInfo=socket=$socket
StateSaveLocation=$work/state
SlurmdSpoolDir=$work/spool
SlurmctldPidFile=$work/slurmctld.pid
SlurmdPidFile=$work/slurmd.pid
SlurmctldLogFile=$work/slurmctld.log
SlurmdLogFile=$work/slurmd.log
ProctrackType=proctrack/linuxproc
TaskPlugin=task/affinity
SelectType=select/cons_tres
SelectTypeParameters=CR_CPU
SchedulerType=sched/backfill
MpiDefault=none
SwitchType=switch/none
JobAcctGatherType=jobacct_gather/none
AccountingStorageType=accounting_storage/none
ReturnToService=2
MailProg=/bin/true
$node NodeAddr=127.0.0.1 State=UNKNOWN
PartitionName=ci Nodes=$host Default=YES MaxTime=INFINITE State=UP
EOF
export SLURM_CONF=$work/slurm.conf
slurmctld -D -i -f "$SLURM_CONF" </dev/null >"$work/slurmctld.out" 2>&1 &
daemons+=($!)
slurmd -D -f "$SLURM_CONF" </dev/null >"$work/slurmd.out" 2>&1 &
daemons+=($!)
state=
for _ in $(seq 120); do
  state=$(timeout 5 sinfo --noheader --nodes="$host" --format=%T 2>/dev/null || true)
  [ "$state" = idle ] && break
  sleep 0.5
done
[ "$state" = idle ] || { echo "the node is '$state', not idle, after 60 s" >&2; exit 1; }
echo "-- slurm: node $host up with $cpus CPUs"

# The copies' CPU time sped up by the test library, as in the rate step, and
# two copies at most: each step then takes about a second.
shim=$build/tests/libcpu_scale_shim.so
preload=
if [ -f "$shim" ]; then
  preload=$shim
  echo "-- slurm: copies' CPU time sped up by $shim"
fi
run_line=${srun_line/--nodes=N/--nodes=1}
run_line=${run_line/--cpus-per-task=C/--cpus-per-task=$cpus}
run_line=${run_line/relaxbench-rate /relaxbench-rate --copies 1,2 }
cd "$work"
echo "-- slurm: $run_line"
PATH=$build/src:$PATH LD_PRELOAD=$preload timeout 300 sh -c "$run_line"
json=rate.$(hostname).json
[ -f "$json" ] || { echo "srun's task wrote no $json" >&2; exit 1; }

echo "-- slurm: $collect_line"
PATH=$build/src:$PATH timeout 60 sh -c "$collect_line --json collect.json" | tee collect.log
# The row of the node, whose run was given every CPU of it: --cpus-per-task
# reached the task, not --exclusive's single CPU.
given=$(awk -v h="$(hostname)" '/^[^ ]/ && $1 == h { print $2 }' collect.log)
[ "$given" = "$cpus" ] || { echo "the task ran on '$given' CPUs, not $cpus" >&2; exit 1; }
grep -q '"host": "'"$(hostname)"'"' collect.json
echo "-- slurm: srun ran relaxbench-rate on all $cpus CPUs of $host, collected"

# The per-copy line as three tasks, each a copy bound to a core of its own,
# which srun says when asked.
ranks=3
copies_run=${copies_line/srun /srun --ntasks=$ranks }
copies_run=${copies_run/--cpu-bind=cores/--cpu-bind=verbose,cores}
echo "-- slurm: $copies_run"
PATH=$build/src:$PATH LD_PRELOAD=$preload timeout 300 sh -c "$copies_run" 2>&1 | tee srun.log
masks=$(grep -o 'mask 0x[0-9a-f]* set' srun.log | sort -u | wc -l)
[ "$masks" -eq "$ranks" ] || { echo "srun bound $ranks tasks to $masks CPU masks" >&2; exit 1; }
files=()
for rank in $(seq 0 $((ranks - 1))); do files+=("report.$(hostname).$rank.txt"); done
ls -l "${files[@]}"
echo "-- slurm: $reports_line"
PATH=$build/src:$PATH timeout 60 sh -c "$reports_line" | tee reports.log
for f in "${files[@]}"; do
  grep -qF "$f" reports.log || { echo "--collect printed no row for $f" >&2; exit 1; }
done
echo "-- slurm: srun ran $ranks copies of relaxbench, collected"

# The weekly job as shipped, into a folder of its own, its runs of two copies
# as above (copies this short cannot hand over under steady load on every
# CPU). Its first run, at the shim's usual factor, is the node's acceptance
# run; the second, with the CPU time running twice as fast (120 for 60), is
# the same node grown half as fast: far beyond the fifth by which runs this
# short differ on a busy machine, so that the verdict cannot depend on it.
weekly=$work/weekly
mkdir "$weekly"
weekly_job() {
  PATH=$build/src:$PATH LD_PRELOAD=$preload CPU_SCALE_SHIM_FACTOR=$1 RELAXBENCH_COPIES=2 timeout 900 \
    sbatch --wait --quiet --nodes=1 --output="$work/weekly-%j.out" \
    "$repo/dist/relaxbench-weekly.sbatch" "$weekly"
}
status=0
weekly_job 60 || status=$?
cat "$work"/weekly-*.out
[ "$status" = 0 ] || { echo "the first weekly job ended with $status, not 0" >&2; exit 1; }
first=$(readlink "$weekly/latest")
for f in collect.txt collect.json collect.html drain.sh relaxbench.prom regressions.txt \
  regressions.json regressions.html "rate.$(hostname).json"; do
  [ -f "$weekly/$first/$f" ] || { echo "the weekly job wrote no $first/$f" >&2; exit 1; }
done
if grep -v '^#' "$weekly/$first/drain.sh" | grep -q .; then
  echo "a lone node, judged against nothing, is in the drain list:" >&2
  cat "$weekly/$first/drain.sh" >&2
  exit 1
fi
PATH=$build/src:$PATH timeout 30 relaxbench-rate --store "$weekly/results.db" \
  --accept "$weekly/$first/rate.$(hostname).json"
echo "-- slurm: the weekly job's first run is $host's reference"

rm -f "$work"/weekly-*.out
status=0
weekly_job 120 || status=$?
cat "$work"/weekly-*.out
[ "$status" = 1 ] || { echo "the slower weekly job ended with $status, not 1" >&2; exit 1; }
second=$(readlink "$weekly/latest")
[ "$second" != "$first" ] || { echo "the second weekly job wrote into $first again" >&2; exit 1; }
drain=$weekly/latest/drain.sh
cat "$drain"
grep -q "^scontrol update NodeName=$host State=DRAIN Reason=\"relaxbench: " "$drain" ||
  { echo "the drain list does not name $host" >&2; exit 1; }
grep -q '"verdict": "slower"' "$weekly/latest/regressions.json" ||
  { echo "--regressions --json finds $host no slower than its reference" >&2; exit 1; }

# The node's state as sinfo gives it, once it is the one awaited (10 s at
# most: the controller takes an update in its own time).
state_becomes() {
  local state=
  for _ in $(seq 50); do
    state=$(timeout 5 sinfo --noheader --nodes="$host" --format=%T 2>/dev/null || true)
    [ "$state" = "$1" ] && return 0
    sleep 0.2
  done
  echo "$2: $host is '$state', not $1" >&2
  return 1
}

# The drain list applied as an administrator would, then Slurm's view of it.
sh "$drain"
expected=$(sed -n "s/^scontrol update NodeName=$host State=DRAIN Reason=\"\(.*\)\"$/\1/p" "$drain")
state_becomes drained "after the drain list"
reason=$(timeout 5 sinfo --noheader --nodes="$host" --format=%E)
[ "$reason" = "$expected" ] || { echo "drained for '$reason', not '$expected'" >&2; exit 1; }
echo "-- slurm: the drain list drained $host: $reason"

# The health check: the same verdict from the same list, in under a second's
# work; with --drain it drains the node itself, and resumes it once well.
health=$repo/dist/relaxbench-health
said=$(PATH=$build/src:$PATH SLURMD_NODENAME=$host timeout 30 sh "$health" "$drain") &&
  { echo "the health check passed a node its list names" >&2; exit 1; }
[ "$said" = "ERROR: $expected" ] || { echo "the health check said '$said'" >&2; exit 1; }
scontrol update NodeName="$host" State=RESUME
state_becomes idle "resumed by hand"
if PATH=$build/src:$PATH SLURMD_NODENAME=$host timeout 30 sh "$health" --drain "$drain" >/dev/null
then
  echo "the health check passed a node its list names" >&2
  exit 1
fi
state_becomes drained "after the health check --drain"
reason=$(timeout 5 sinfo --noheader --nodes="$host" --format=%E)
[ "$reason" = "$expected" ] || { echo "the health check drained for '$reason'" >&2; exit 1; }
: >"$work/well.sh"
PATH=$build/src:$PATH SLURMD_NODENAME=$host timeout 30 sh "$health" --drain "$work/well.sh"
state_becomes idle "after the health check found it well"
echo "-- slurm: the weekly job's drain list and the health check drained $host and resumed it"
