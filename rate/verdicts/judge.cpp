/*
 * Turns the results of a collect's nodes into one verdict each, sorted worst kind first, and those
 * verdicts into a gate status. judge_nodes makes two passes: the first groups the nodes that did
 * not fail by key_of and gathers their figures for measure, the second judges each node against
 * its finished group. There against_peers comes first, and against_reference and not_judged change
 * only a verdict that is still ok. Both passes find a node's copies in the shared list by its
 * offset, so nodes and copies must be in the same order.
 */
#include "verdicts/judge.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <set>
#include <tuple>

namespace {

// pattern must take exactly one double. A text longer than 63 characters is cut, not overrun.
std::string figure(const char* pattern, double v) {
  char text[64];
  std::snprintf(text, sizeof text, pattern, v);
  return text;
}

std::string mflops(double v) { return figure("%.1f", v) + " MFLOPS"; }
std::string percent(double fraction) { return figure("%.1f", fraction * 100) + " %"; }

// A node's run failed: a copy failed its checks, or a repeat or load copy
// failed beyond them. Its figures judge nothing.
bool failed(const node_result& n) { return !n.result.summary.ok || !n.own_failure.empty(); }

// Why a node failed, in one line: its own failure, else its first failed
// copy's.
std::string failure_reason(const node_result& n, const step_result& all, std::size_t first) {
  if (!n.own_failure.empty()) return n.own_failure;
  // The node's copies are the summary's count of entries from first on; the second bound stops the
  // loop if the list is shorter than the counts say.
  for (std::size_t i = first;
       i < first + static_cast<std::size_t>(n.result.summary.copies) && i < all.copies.size();
       ++i) {
    const copy_result& c = all.copies[i];
    if (!c.ok)
      return (c.cpu ? "cpu " + std::to_string(*c.cpu) + ": " : std::string()) +
             (c.error.empty() ? "failed its checks" : c.error);
  }
  // Reached when the summary is not ok but no copy in the node's range is marked as failed.
  return "its run failed";
}

// What makes nodes comparable, as one key.
using group_key = std::tuple<std::optional<std::string>, std::optional<int>, int,
                             std::optional<bool>, std::optional<std::string>>;

// Absent values compare equal to each other and unequal to any present one, so nodes of unknown
// processor are grouped together, apart from the known ones. Of the CPUs only their number counts,
// not which they are.
group_key key_of(const node_result& n) {
  return {n.provenance.cpu_model,
          n.cpus ? std::optional<int>(static_cast<int>(n.cpus->size())) : std::nullopt,
          n.result.summary.copies, n.result.fill, n.provenance.sweep_form};
}

peer_group group_of(const group_key& k) {
  peer_group g;
  g.cpu_model = std::get<0>(k);
  g.cpus = std::get<1>(k);
  g.copies = std::get<2>(k);
  g.fill = std::get<3>(k);
  g.sweep_form = std::get<4>(k);
  return g;
}

// A group's figures from its nodes' sums and copies' rates.
void measure(peer_group& g, const std::vector<double>& sums, const std::vector<double>& copies) {
  g.nodes = static_cast<int>(sums.size());
  g.median = peer_median(sums);
  std::vector<double> deviations;
  for (double s : sums) deviations.push_back(std::fabs(s - g.median));
  // The median distance from the median: sums of 100, 98 and 90 have median 98 and distances 2, 0
  // and 8, so the MAD is 2. One far outlier hardly moves it.
  g.mad = peer_median(deviations);
  // If no copy of the group was read and passed, this is NaN, which against_peers tests for before
  // using it.
  g.median_copy = peer_median(copies);
  deviations.clear();
  for (double c : copies) deviations.push_back(std::fabs(c - g.median_copy));
  g.mad_copy = peer_median(deviations);
  g.judged = g.nodes >= least_peers;
  if (!g.judged && sums.size() >= 2) {
    const auto [lo, hi] = std::minmax_element(sums.begin(), sums.end());
    // The slower of two nodes as a fraction below the faster: 90 against 100 gives 0.1. A node
    // alone leaves gap unset.
    g.gap = 1 - *lo / *hi;
  }
}

// The node's slowest copy that was read and passed, as (rate, cpu).
std::optional<std::pair<double, int>> slowest_copy(const node_result& n, const step_result& all,
                                                   std::size_t first) {
  std::optional<std::pair<double, int>> least;
  for (std::size_t i = first;
       i < first + static_cast<std::size_t>(n.result.summary.copies) && i < all.copies.size();
       ++i) {
    const copy_result& c = all.copies[i];
    // The strict comparison keeps the first of equally slow copies.
    if (c.read && c.ok && (!least || c.values.mflops < least->first))
      least = std::pair{c.values.mflops, c.cpu.value_or(-1)};
  }
  return least;
}

std::string group_words(const peer_group& g) {
  return std::to_string(g.nodes) + (g.nodes == 1 ? " node" : " nodes");
}

// A node against its group: slow by its sum, else by its slowest copy (a
// slow core barely moves the sum of many).
void against_peers(node_verdict& v, const peer_group& g, std::optional<std::pair<double, int>> copy,
                   double threshold) {
  // A node alone is no peer's measure.
  if (g.nodes < 2) return;
  // Positive below the median and negative above it. It is set for a group of two as well, though
  // such a group gives no verdict.
  v.below_peers = 1 - v.sum / g.median;
  // With a MAD of 0 the distance has no measure, so mads_below stays unset instead of dividing by
  // zero.
  if (g.mad > 0) v.mads_below = (g.median - v.sum) / g.mad;
  if (!g.judged) return;
  // A node exactly at the threshold still passes.
  if (*v.below_peers > threshold) {
    v.kind = verdict_kind::slow;
    v.reason = "sum " + mflops(v.sum) + ", " + percent(*v.below_peers) +
               " below its peers' median of " + mflops(g.median) + " (" + group_words(g) +
               ", MAD " + mflops(g.mad) + ")";
    // The sum decides first: a node slow by its sum has no single CPU named.
    return;
  }
  // The wider of the two margins counts. With a median copy of 1000, a threshold of 0.05 and a MAD
  // of 5, the margins are 50 and 30 and the line is 950; with a MAD of 20 they are 50 and 120 and
  // the line is 880.
  const double copy_line =
      g.median_copy - std::max(threshold * g.median_copy, slow_copy_mads * g.mad_copy);
  if (copy && std::isfinite(copy_line) && copy->first < copy_line) {
    v.kind = verdict_kind::slow;
    v.slow_cpu = copy->second;
    v.slow_cpu_below = 1 - copy->first / g.median_copy;
    v.reason = "cpu " + std::to_string(copy->second) + " at " + mflops(copy->first) + ", " +
               percent(*v.slow_cpu_below) + " below its peers' median copy of " +
               mflops(g.median_copy);
  }
}

// r.sum must be above 0, as judge_nodes checks before calling, because it is the divisor here.
void against_reference(node_verdict& v, const host_reference& r, double threshold) {
  v.reference = r.sum;
  v.below_reference = 1 - v.sum / r.sum;
  // The reference figures are recorded in any case, but a node already slow against its peers
  // keeps that verdict and its reason.
  if (v.kind != verdict_kind::ok || *v.below_reference <= threshold) return;
  v.kind = verdict_kind::slow_reference;
  v.reason = "sum " + mflops(v.sum) + ", " + percent(*v.below_reference) +
             " below its reference of " + mflops(r.sum) +
             (r.accepted.empty() ? std::string() : " (accepted " + r.accepted + ")");
}

// A node neither slow nor judged: why not.
void not_judged(node_verdict& v, const peer_group& g,
                const std::optional<std::string>& main_model) {
  // Only groups of one or two nodes get here, since measure marks larger ones as judged; for two,
  // gap is set.
  const std::string others =
      g.nodes == 1 ? "no comparable node"
                   : group_words(g) + " comparable, " + percent(g.gap.value_or(0)) + " apart";
  if (g.cpu_model != main_model) {
    v.kind = verdict_kind::other_processor;
    v.reason = "processor " + g.cpu_model.value_or("unknown") + ", not the collect's main one; " +
               others + ", too few to judge";
    return;
  }
  v.kind = verdict_kind::too_few_peers;
  v.reason = others + ": fewer than " + std::to_string(least_peers) + " to judge";
}

// The sort key of judge_nodes: a lower rank is listed earlier. Ranks only order the list; the gate
// does not use them.
int rank_of(verdict_kind k) {
  switch (k) {
    case verdict_kind::failed:
      return 0;
    case verdict_kind::missing:
      return 1;
    case verdict_kind::slow:
      return 2;
    case verdict_kind::slow_reference:
      return 3;
    case verdict_kind::too_few_peers:
      return 4;
    case verdict_kind::other_processor:
      return 5;
    case verdict_kind::ok:
      return 6;
  }
  return 6;
}

// Without a dot, find gives npos and substr returns the whole name.
std::string short_name(const std::string& host) { return host.substr(0, host.find('.')); }

}  // namespace

std::string node_name_of(const node_result& n) {
  // A recorded but empty Slurm name counts as none.
  if (n.provenance.slurm_node_name && !n.provenance.slurm_node_name->empty())
    return *n.provenance.slurm_node_name;
  return short_name(n.host);
}

std::vector<std::size_t> nodes_slowest_first(const std::vector<node_result>& nodes) {
  std::vector<std::size_t> order(nodes.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  // Only the indices move, and nodes with equal sums keep their input order.
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    return nodes[a].result.summary.sum < nodes[b].result.summary.sum;
  });
  return order;
}

// Taken by value because nth_element reorders it.
double peer_median(std::vector<double> values) {
  if (values.empty()) return NAN;
  const std::size_t half = values.size() / 2;
  std::nth_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(half),
                   values.end());
  const double upper = values[half];
  if (values.size() % 2) return upper;
  // nth_element leaves nothing greater than upper before position half, so the largest value there
  // is the lower middle one. For 4, 1, 3, 2 the upper is 3, the lower 2 and the median 2.5.
  const double lower =
      *std::max_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(half));
  return lower + (upper - lower) / 2;
}

collect_verdicts judge_nodes(const std::vector<node_result>& nodes, const step_result& all,
                             const verdict_inputs& in) {
  collect_verdicts out;
  out.threshold = in.threshold;
  // Where each node's copies start in all.copies: counts of 4, 4 and 2 give 0, 4 and 8. Failed
  // nodes count too, or the offsets after them would shift.
  std::vector<std::size_t> first(nodes.size());
  for (std::size_t k = 1; k < nodes.size(); ++k)
    first[k] = first[k - 1] + static_cast<std::size_t>(nodes[k - 1].result.summary.copies);

  // Peers: the nodes that did not fail, by what makes them comparable.
  std::map<group_key, std::size_t> index;
  std::vector<std::size_t> group_at(nodes.size(), 0);
  std::vector<std::vector<double>> sums, rates;
  for (std::size_t k = 0; k < nodes.size(); ++k) {
    // A failed node's figures must not move its peers' median. Its group_at entry stays 0, which
    // the second pass does not read because it tests for failure first.
    if (failed(nodes[k])) continue;
    const group_key key = key_of(nodes[k]);
    // For a new key the stored index is that of the group pushed just below; for a known key
    // emplace keeps the old one. groups, sums and rates grow together so that one index serves all
    // three.
    const auto [at, added] = index.emplace(key, out.groups.size());
    if (added) {
      out.groups.push_back(group_of(key));
      sums.emplace_back();
      rates.emplace_back();
    }
    group_at[k] = at->second;
    sums[at->second].push_back(nodes[k].result.summary.sum);
    for (std::size_t i = first[k];
         i < first[k] + static_cast<std::size_t>(nodes[k].result.summary.copies) &&
         i < all.copies.size();
         ++i)
      if (all.copies[i].read && all.copies[i].ok)
        rates[at->second].push_back(all.copies[i].values.mflops);
  }
  // Medians need the whole group, so measuring waits until each node has been sorted in.
  for (std::size_t g = 0; g < out.groups.size(); ++g) measure(out.groups[g], sums[g], rates[g]);
  // The collect's main processor: its largest group's (the first of equals).
  std::optional<std::string> main_model;
  int most = 0;
  for (const peer_group& g : out.groups)
    if (g.nodes > most) {
      most = g.nodes;
      main_model = g.cpu_model;
    }

  std::set<std::string> seen;
  for (std::size_t k = 0; k < nodes.size(); ++k) {
    const node_result& n = nodes[k];
    node_verdict v;
    v.host = n.host;
    v.node_name = node_name_of(n);
    // The sort at the end moves verdicts, so each keeps the index of its node.
    v.node = k;
    v.sum = n.result.summary.sum;
    // Both names are noted, so an expected node is found by its node name or by its full host
    // name.
    seen.insert(v.node_name);
    seen.insert(n.host);
    const std::optional<host_reference> ref = in.reference ? in.reference(n.host) : std::nullopt;
    if (failed(n)) {
      v.kind = verdict_kind::failed;
      v.reason = failure_reason(n, all, first[k]);
    } else {
      v.group = group_at[k];
      const peer_group& g = out.groups[group_at[k]];
      against_peers(v, g, slowest_copy(n, all, first[k]), in.threshold);
      if (ref && ref->sum > 0) against_reference(v, *ref, in.threshold);
      // A node of a group too small to judge stays ok if it has a reference and is not slow
      // against it.
      if (v.kind == verdict_kind::ok && !g.judged && !v.reference) not_judged(v, g, main_model);
    }
    out.nodes.push_back(std::move(v));
  }
  for (const std::string& name : in.expected) {
    if (seen.count(name)) continue;
    seen.insert(name);  // a name expected twice is missing once
    node_verdict v;
    v.kind = verdict_kind::missing;
    v.host = name;
    v.node_name = name;
    v.reason = "expected, but no file of it was given";
    out.nodes.push_back(std::move(v));
  }
  // Within one kind the least sum comes first; the stable sort keeps the earlier order for equal
  // sums.
  std::stable_sort(out.nodes.begin(), out.nodes.end(),
                   [](const node_verdict& a, const node_verdict& b) {
                     if (rank_of(a.kind) != rank_of(b.kind))
                       return rank_of(a.kind) < rank_of(b.kind);
                     return a.sum < b.sum;
                   });
  return out;
}

int verdict_count(const collect_verdicts& v, verdict_kind k) {
  return static_cast<int>(std::count_if(v.nodes.begin(), v.nodes.end(),
                                        [&](const node_verdict& n) { return n.kind == k; }));
}

collect_gate_result collect_gate(const collect_verdicts& v) {
  std::string acted, unjudged_names;
  int acted_count = 0, unjudged_count = 0;
  for (const node_verdict& n : v.nodes) {
    // The last choice only gives the reference something to bind to: a kind in neither class is
    // skipped on the next line before list is used.
    std::string& list = acts_on(n.kind) ? acted : unjudged(n.kind) ? unjudged_names : acted;
    if (!acts_on(n.kind) && !unjudged(n.kind)) continue;
    (acts_on(n.kind) ? acted_count : unjudged_count) += 1;
    list +=
        (list.empty() ? "" : ", ") + n.node_name + " (" + std::string(verdict_word(n.kind)) + ")";
  }
  const auto nodes = [](int k) { return std::to_string(k) + (k == 1 ? " node" : " nodes"); };
  // A node to act on outranks unjudged ones: with one slow and two unjudged nodes the status is 1
  // and only the slow one is named.
  if (acted_count)
    return {1, nodes(acted_count) + " slow by more than " + percent(v.threshold) +
                   ", failed or missing: " + acted};
  if (unjudged_count)
    return {3, "could not have failed for " + nodes(unjudged_count) + ": " + unjudged_names};
  // An empty collect must not pass as a good one.
  if (v.nodes.empty()) return {3, "could not have failed: no node"};
  return {0, {}};
}
