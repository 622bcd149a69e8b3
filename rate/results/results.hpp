#pragma once
#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "results/report_values.hpp"
#include "results/verdicts.hpp"
#include "system/facts.hpp"
#include "system/facts_text.hpp"

// One copy of a step as the rate run reports it.
struct copy_result {
  std::optional<int> cpu;           // where it was pinned (none for saved reports)
  std::optional<std::string> file;  // the saved report it was read from
  bool read = false;                // the report was read: values hold
  report_values values;
  bool ok = false;
  std::string error;  // why it failed, when it did
  // Its measured run in seconds since the step started: when the lines of
  // records 9 and 10 arrived. NaN when not seen.
  double start = NAN;
  double end = NAN;
  // The share of its measured run during which every CPU of its step had a
  // live copy; NaN when not known.
  double overlap = NAN;
  // Its measured run in UTC (ISO 8601); empty when not seen.
  std::string started;
  std::string ended;
  // Its CPU seconds over the wall seconds of its measured run: about 1 when
  // it had its CPU alone; none when not measured.
  std::optional<double> cpu_share;
  std::optional<std::int64_t> involuntary_switches;  // in its measured run
  std::optional<double> rehearsal_mflops;            // record 5's rate
};

// The figures of one step (see summarize).
struct step_summary {
  int copies = 0;
  int measured = 0;  // copies read that passed their checks; min to sum cover these
  double min = NAN;
  double median = NAN;
  double max = NAN;
  std::optional<std::size_t> slowest;  // index into the step's copies
  double sum = 0;
  double score = 0;
  std::optional<double> efficiency;  // fraction: 1 is perfect scaling
  // The smallest share, over the copies, of a measured run during which
  // every CPU of the step had a live copy.
  std::optional<double> overlap;
  double shortest = NAN;  // the shortest and longest measured run, seconds
  double longest = NAN;
  bool ok = false;  // every copy passed its checks
};

// One repeat of a step (of --repeat's K).
struct repeat_result {
  std::vector<copy_result> copies;
  step_summary summary;
  int load_copies = 0;
  std::string load_error;  // why a load copy failed this repeat; empty if none did
  std::string started;     // UTC; empty for a repeat read back
  std::string ended;
};

// What a step met at its start, and the share of its CPUs' time the
// hypervisor took while it ran; none where the system does not tell.
struct step_state {
  std::optional<double> load_1min;
  std::optional<int> runnable;
  std::optional<double> steal;
  // The CPUs other programs kept busy on average while the step ran, beyond
  // its own copies; none for a step too short to tell.
  std::optional<double> other_load;
};

// A step: the repeat it reports (the one of median sum) and every repeat.
struct step_result {
  std::vector<copy_result> copies;
  step_summary summary;
  // Both none for saved reports.
  std::optional<bool> fill;
  std::optional<int> load_copies;
  std::vector<repeat_result> repeats;  // in the order they ran; empty for saved reports
  // A rate run's own steps only: when it ran (UTC), what it met, and the
  // robust spread of its repeats' sums (none for one).
  std::string started;
  std::string ended;
  std::optional<step_state> conditions;
  std::optional<double> spread;
  // Each repeat's sum as a file read back holds it.
  std::vector<double> repeat_sums;
};

// Where and how a run ran, as it records it.
struct run_provenance {
  std::string rate_version;
  std::optional<std::string> program_sha256;
  std::optional<std::string> sweep_form;  // "exact/avx2"
  std::string sweep_form_reason;          // why none, when none
  std::string started;                    // UTC
  std::string ended;
  machine_facts system;
  launcher_ids launcher;
};

// What a file read back recorded of its provenance (schema 2): what a
// comparison and a collect carry on.
struct recorded_provenance {
  int schema = 1;  // 1: a file from before provenance, nothing below holds
  std::optional<std::string> rate_version;
  std::optional<std::string> program_sha256;
  std::optional<std::string> sweep_form;
  std::optional<std::string> started;
  std::optional<std::string> ended;
  std::optional<std::string> os;
  std::optional<std::string> kernel;
  std::optional<std::string> arch;
  std::optional<std::string> cpu_model;
  std::optional<int> cpus_online;  // what the load average is set against
  // The Slurm node name its launcher gave it (SLURMD_NODENAME), for a drain.
  std::optional<std::string> slurm_node_name;
};

// A node of a collect of rate runs' JSON files: the step its row shows.
struct node_result {
  std::string host;  // the node's name, or its file's when the JSON has none
  std::string file;
  std::optional<std::vector<int>> cpus;  // none in a JSON from before the key
  std::size_t step = 0;                  // the step's index in its file
  // That step is one copy per CPU of cpus (else it is the file's last step).
  bool all_cpus = false;
  step_result result;
  // Its step's failure in its run beyond its copies' (a load copy's, a
  // repeat's), as own_failure says it; empty when none.
  std::string own_failure;
  recorded_provenance provenance;  // its file's
};

struct rate_results {
  std::optional<std::string> program;  // none for saved reports
  // The node the run ran on (of --collect, the machine that collected) and
  // the CPUs it was given to pin copies to (none for --collect).
  std::optional<std::string> host;
  std::optional<std::vector<int>> cpus;
  std::vector<step_result> steps;
  std::vector<node_result> nodes;  // a collect of rate runs' JSON files only
  // The run was interrupted: steps holds those that finished before.
  bool interrupted = false;
  // This run's, when it is one being written; none for a file read back.
  std::optional<run_provenance> provenance;
  recorded_provenance recorded;  // a file read back's
  // A collect of nodes: what was decided of each.
  std::optional<collect_verdicts> verdicts;
};
