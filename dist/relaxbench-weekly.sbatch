#!/bin/sh
#SBATCH --job-name=relaxbench-weekly
#SBATCH --ntasks-per-node=1
#SBATCH --exclusive
#SBATCH --time=02:00:00
# The weekly check of a cluster's nodes with relaxbench-rate, as a Slurm
# batch job: one rate run per node on all of its CPUs, repeated enough for
# the store's test to judge a change, then the nodes collected and judged
# against their peers and their references, stored, and the page, the drain
# list, the metrics and the verdicts written into a dated folder of DIR:
#
#   sbatch --nodes=N --partition=P relaxbench-weekly.sbatch DIR [STORE]
#
# DIR is a directory every node can write (shared); STORE the results
# database (default DIR/results.db). DIR/latest then names the newest folder,
# whose drain.sh the health check (relaxbench-health) reads. Run one job a
# kind of node: peers are judged among nodes of one processor model and CPU
# count, and a job's tasks are given the first node's CPU count.
#
# RELAXBENCH_REPEAT (default 5) sets the repeats: the store's test needs 4 a
# side to find a change at all, 5 to find one at its default level with
# room. RELAXBENCH_SLOW (default 5) is the percent below peers or reference
# that makes a node slow. RELAXBENCH_COPIES (default all: one a CPU, the
# node's whole rate) is for trying the job out. relaxbench-rate is found on
# PATH, or at RELAXBENCH_RATE.
#
# The job's status: 0 when every node is well, 1 when a node is slow, failed
# or missing (the drain list names it), 2 when something could not be done
# (its message is in the job's output and DIR/<folder>/collect.txt).
set -u

dir=${1:?usage: sbatch relaxbench-weekly.sbatch DIR [STORE]}
store=${2:-$dir/results.db}
repeat=${RELAXBENCH_REPEAT:-5}
copies=${RELAXBENCH_COPIES:-all}
slow=${RELAXBENCH_SLOW:-5}
rate=${RELAXBENCH_RATE:-relaxbench-rate}
nodes=${SLURM_JOB_NODELIST:?not within a Slurm job: submit it with sbatch}
cpus=${SLURM_CPUS_ON_NODE:?Slurm gave no CPU count}

# The folder of this run: its day and its job, so that two runs of a day
# keep theirs apart.
folder=$(date -u +%Y-%m-%d)-job${SLURM_JOB_ID:-0}
out=$dir/$folder
mkdir -p "$out" || exit 2
echo "relaxbench-weekly: $nodes, $cpus CPUs a node, --copies $copies --repeat $repeat, into $out"

# One task a node with all its CPUs; each writes its run named by its host.
# A node whose run failed or wrote nothing is named by the collect, which
# expects every node of the job: its task's status is not the job's.
# shellcheck disable=SC2016 # the node's own $(hostname), in its task
srun --ntasks-per-node=1 --cpus-per-task="$cpus" \
  sh -c 'exec "$1" --copies "$2" --repeat "$3" --json "$4/rate.$(hostname).json"' \
  relaxbench-weekly "$rate" "$copies" "$repeat" "$out"
echo "relaxbench-weekly: srun ended with status $?"

set -- "$out"/rate.*.json
[ -e "$1" ] || set --
status=0
"$rate" --collect "$@" --expect "$nodes" --fail-below "$slow" --store "$store" \
  --json "$out/collect.json" --html "$out/collect.html" --drain "$out/drain.sh" \
  --prom "$out/relaxbench.prom" >"$out/collect.txt" 2>&1 || status=$?
cat "$out/collect.txt"
# 3: no gate could have failed (too few nodes or repeats): nobody is drained
# for it, and the folder says so.
[ "$status" = 3 ] && status=0

# Each node against its reference (or its past) in the store, for the page
# and for scripts; the drain list above already holds what it finds.
"$rate" --store "$store" --regressions --fail-below "$slow" --json "$out/regressions.json" \
  --html "$out/regressions.html" >"$out/regressions.txt" 2>&1
regressions=$?
cat "$out/regressions.txt"
[ "$regressions" = 2 ] && status=2

# The newest folder, renamed into place: a health check never sees no link.
ln -s "$folder" "$dir/.latest.$$" && mv -T "$dir/.latest.$$" "$dir/latest" || status=2
exit "$status"
