/*
 * Builds the JSON a script reads from a collect's verdicts, as a tree of nlohmann values whose
 * keys keep the order they are set in. The top-level function writes the threshold and the counts,
 * then calls one helper for each group and another for each node. A helper sets the same keys for
 * every entry, with null where a figure is absent, so a reader need not test whether a key exists.
 */
#include "output/verdicts_json.hpp"

#include <cmath>
#include <string>

namespace {

using json = nlohmann::ordered_json;

json number_or_null(double v) { return std::isfinite(v) ? json(v) : json(nullptr); }

template <class T>
json or_null(const std::optional<T>& v) {
  return v ? json(*v) : json(nullptr);
}

// A fraction of 0.084 is written as 8.4; an absent, infinite or NaN one as null.
json percent_or_null(const std::optional<double>& fraction) {
  return fraction && std::isfinite(*fraction) ? json(*fraction * 100) : json(nullptr);
}

json group_json(const peer_group& g) {
  json j;
  j["cpu_model"] = or_null(g.cpu_model);
  j["cpus"] = or_null(g.cpus);
  j["copies"] = g.copies;
  j["fill"] = or_null(g.fill);
  j["sweep_form"] = or_null(g.sweep_form);
  j["nodes"] = g.nodes;
  j["median_mflops"] = number_or_null(g.median);
  j["mad_mflops"] = number_or_null(g.mad);
  j["median_copy_mflops"] = number_or_null(g.median_copy);
  j["mad_copy_mflops"] = number_or_null(g.mad_copy);
  j["judged"] = g.judged;
  j["gap_percent"] = percent_or_null(g.gap);
  return j;
}

json node_json(const node_verdict& n) {
  json j;
  j["host"] = n.host;
  j["node_name"] = n.node_name;
  j["verdict"] = std::string(verdict_word(n.kind));
  j["reason"] = n.reason;
  j["group"] = or_null(n.group);
  j["aggregate_mflops"] = number_or_null(n.sum);
  j["below_peers_percent"] = percent_or_null(n.below_peers);
  j["mads_below"] =
      n.mads_below && std::isfinite(*n.mads_below) ? json(*n.mads_below) : json(nullptr);
  j["slow_cpu"] = or_null(n.slow_cpu);
  j["slow_cpu_below_percent"] = percent_or_null(n.slow_cpu_below);
  j["reference_mflops"] = or_null(n.reference);
  j["below_reference_percent"] = percent_or_null(n.below_reference);
  return j;
}

}  // namespace

json verdicts_json(const collect_verdicts& v) {
  json j;
  j["threshold_percent"] = v.threshold * 100;
  json counts;
  // Each word starts at 0, so that a verdict no node got still has its key, and get<int>() below
  // finds a number: on a null it would throw.
  for (std::string_view word : verdict_words) counts[std::string(word)] = 0;
  for (const node_verdict& n : v.nodes)
    counts[std::string(verdict_word(n.kind))] =
        counts[std::string(verdict_word(n.kind))].get<int>() + 1;
  j["counts"] = counts;
  // An explicit array, so that no groups gives [] and not null.
  j["groups"] = json::array();
  for (const peer_group& g : v.groups) j["groups"].push_back(group_json(g));
  j["nodes"] = json::array();
  for (const node_verdict& n : v.nodes) j["nodes"].push_back(node_json(n));
  return j;
}
