#pragma once
#include <array>
#include <cmath>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// What a collect decided of each node, once (verdicts/judge.cpp): the text,
// the JSON, the page, the metrics, the drain list and the exit status print
// it and decide nothing.

enum class verdict_kind {
  ok,
  slow,             // below its peers by more than the threshold (its sum or a CPU)
  slow_reference,   // below its own accepted reference by more than the threshold
  failed,           // its run failed: a copy's checks, a repeat, a load copy
  other_processor,  // not the main group's processor, and too few like it to judge
  missing,          // expected, no file
  too_few_peers,    // its group of comparable nodes is too small to judge
};

// The words a script reads (the JSON's "verdict", the metrics' label), in
// the order of verdict_kind.
constexpr std::array<std::string_view, 7> verdict_words{
    "ok", "slow", "slow_reference", "failed", "other_processor", "missing", "too_few_peers"};

inline std::string_view verdict_word(verdict_kind k) {
  return verdict_words[static_cast<std::size_t>(k)];
}

// Nodes that can be compared: the same processor model, usable CPUs,
// copies, fill and sweep form.
struct peer_group {
  std::optional<std::string> cpu_model;
  std::optional<int> cpus;
  int copies = 0;
  std::optional<bool> fill;
  std::optional<std::string> sweep_form;
  int nodes = 0;             // the group's nodes that did not fail
  double median = NAN;       // of their sums
  double mad = NAN;          // median absolute deviation of their sums
  double median_copy = NAN;  // of their copies' rates
  double mad_copy = NAN;     // and those rates' median absolute deviation
  bool judged = false;       // enough nodes to judge
  // For a group too small to judge of two or more: how far its least sum
  // is below its greatest, as a fraction.
  std::optional<double> gap;
};

struct node_verdict {
  verdict_kind kind = verdict_kind::ok;
  std::string host;                  // as its file names it; the expected name when missing
  std::string node_name;             // the Slurm node name, else the short host name
  std::optional<std::size_t> node;   // into the collect's nodes; none when missing
  std::optional<std::size_t> group;  // into groups; none when failed or missing
  std::string reason;                // one line, for people
  double sum = NAN;
  std::optional<double> below_peers;  // fraction below its group's median (negative: above)
  std::optional<double> mads_below;   // the same in the group's MADs
  std::optional<int> slow_cpu;        // a copy below the peers' median copy
  std::optional<double> slow_cpu_below;
  std::optional<double> reference;        // its accepted sum, when one is given
  std::optional<double> below_reference;  // fraction below it
};

struct collect_verdicts {
  double threshold = 0.05;  // fraction
  std::vector<peer_group> groups;
  // Those that act first (failed, missing, slow, slow against its reference),
  // then those not judged, then ok; within each, least sum first.
  std::vector<node_verdict> nodes;
};

// A verdict that puts the node on the drain list and fails the gate.
inline bool acts_on(verdict_kind k) {
  return k == verdict_kind::slow || k == verdict_kind::slow_reference ||
         k == verdict_kind::failed || k == verdict_kind::missing;
}

// A verdict that says the node could not be judged.
inline bool unjudged(verdict_kind k) {
  return k == verdict_kind::other_processor || k == verdict_kind::too_few_peers;
}
