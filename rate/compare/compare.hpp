#pragma once
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "compare/statistics.hpp"

// --compare: the steps of a base run set against those of one or more
// candidate runs. The runs come in as plain values, however they were read.

// A step as a comparison sees it.
struct comparable_step {
  int copies = 0;
  std::optional<bool> fill;         // none for saved reports
  std::optional<std::string> host;  // a collected node's; none for a run's own steps
  // Each repeat's sum of the copies' rates (MFLOPS); one value for a single run.
  std::vector<double> sums;
  // Why no verdict may be drawn from it (its step failed in its run, the run
  // was interrupted); empty when it is sound.
  std::string failure;
};

// A run as a comparison sees it: its steps and what it recorded of where and
// how it ran.
struct comparable_run {
  std::string file;
  bool provenance = false;  // it recorded the fields below (none stands for unknown)
  std::optional<std::string> processor;
  std::optional<std::string> kernel;
  std::optional<std::string> form;
  std::optional<std::string> program_hash;
  std::vector<comparable_step> steps;
};

// One matched pair of steps.
struct comparison_row {
  std::size_t candidate = 0;  // index into the candidates
  int copies = 0;
  std::optional<bool> fill;
  std::optional<std::string> host;
  std::size_t base_repeats = 0;
  std::size_t cand_repeats = 0;
  double base_median = 0;
  double cand_median = 0;
  double ratio = 0;  // cand_median / base_median: above 1 is faster
  u_test test;
  verdict result = verdict::too_few_repeats;
  // "base: ..." or "candidate: ...": the side that failed, and why; the
  // verdict is then no_verdict.
  std::string failure;
};

// A field of provenance that a candidate does not share with the base.
struct provenance_difference {
  std::size_t candidate = 0;
  std::string field;  // processor, kernel, form, program hash, fill
  std::string base;
  std::string cand;
};

struct comparison {
  std::string base;  // the files, and whether each recorded provenance
  bool base_provenance = false;
  std::vector<std::string> candidates;
  std::vector<bool> candidate_provenance;
  double alpha = 0.05;
  std::vector<comparison_row> rows;
  std::vector<provenance_difference> differences;
};

// Steps match by copy count and fill; steps that both name a host (collected
// nodes) match by host too; a plain run's step (no host) stands beside every
// node of its copy count, whatever the node's fill says when it says none.
// Each base step meets at most one step of each candidate, each taken once
// in order (a run of 8,1,8 copies against another: two rows of 8), and a
// run's step meets each node once: rows never outnumber the steps and nodes
// of both sides. A failed side gives a row with no verdict. Throws std::invalid_argument for a step
// whose sums the rank test refuses.
comparison compare_runs(const comparable_run& base, const std::vector<comparable_run>& candidates,
                        double alpha);

// A step's fill as a comparison names it: "on", "off", or "unknown" for saved
// reports.
std::string fill_text(const std::optional<bool>& fill);

// The --fail-below gate: 1 when a match is slower, and by more than pct
// percent; else 3 when it could not have failed (no match, a failed side,
// sizes that cannot reach p < alpha), with why; else 0.
struct gate_result {
  int status = 0;
  std::string why;  // for 1 and 3: the match or the reason, one line
};
gate_result gate(const comparison& c, double pct);

// --fail-below PCT: some match is slower, and by more than pct percent (the
// gate's 1).
bool fails_below(const comparison& c, double pct);
