/*
 * Words a collect's verdicts for the terminal: a heading with the threshold, a count for each kind
 * that occurs, a line for each node that is not ok, then the groups of peers. The counts come from
 * one pass over the nodes for each kind, so the fixed list of kinds sets their order, while the
 * lines after them keep the order of v.nodes. Two further functions give the text of one figure
 * and a lookup from node index to verdict.
 */
#include "output/verdicts_text.hpp"

#include <array>
#include <cmath>
#include <cstdio>

#include "output/names.hpp"

namespace {

// The pattern must take exactly one double. snprintf cuts what does not fit, so the text is at
// most 63 characters.
std::string figure(const char* pattern, double v) {
  char text[64];
  std::snprintf(text, sizeof text, pattern, v);
  return text;
}

std::string group_line(const peer_group& g) {
  std::string out = "  " + std::to_string(g.nodes) + (g.nodes == 1 ? " node" : " nodes") + " of " +
                    shown_name(g.cpu_model.value_or("unknown processor")) + ", " +
                    (g.cpus ? std::to_string(*g.cpus) : std::string("?")) + " CPUs, " +
                    std::to_string(g.copies) + " copies, " +
                    (!g.fill   ? "fill unknown"
                     : *g.fill ? "fill"
                               : "no fill") +
                    ", " + shown_name(g.sweep_form.value_or("form unknown")) + ": ";
  // A judged group shows its median and MAD, whatever its gap. One not judged shows the gap when
  // it has one: 0.031 reads "3.1 % apart".
  if (g.judged)
    return out + "median " + figure("%.1f", g.median) + " MFLOPS, MAD " + figure("%.1f", g.mad) +
           " MFLOPS\n";
  if (g.gap)
    return out + "too few to judge; least and greatest sums " + figure("%.1f", *g.gap * 100) +
           " % apart\n";
  return out + "too few to judge\n";
}

}  // namespace

std::string verdict_words_of(verdict_kind k) {
  switch (k) {
    case verdict_kind::ok:
      return "ok";
    case verdict_kind::slow:
      return "slow";
    case verdict_kind::slow_reference:
      return "slow against its reference";
    case verdict_kind::failed:
      return "failed";
    case verdict_kind::other_processor:
      return "other processor";
    case verdict_kind::missing:
      return "missing";
    case verdict_kind::too_few_peers:
      return "too few peers";
  }
  // Reached only by a value that is none of the enumerators; each of those returns above.
  return "?";
}

std::string below_peers_text(const node_verdict& v) {
  if (!v.below_peers || !std::isfinite(*v.below_peers)) return "-";
  return figure("%.1f", *v.below_peers * 100) + " %";
}

std::vector<const node_verdict*> verdicts_by_node(const collect_verdicts& v, std::size_t nodes) {
  // The pointers lead into v.nodes, so v must outlive the result and its nodes must not be moved.
  // An index without a verdict stays null, a verdict without an index or with one past the end is
  // passed over, and of two for the same index the later one stays.
  std::vector<const node_verdict*> out(nodes, nullptr);
  for (const node_verdict& n : v.nodes)
    if (n.node && *n.node < nodes) out[*n.node] = &n;
  return out;
}

std::string verdicts_text(const collect_verdicts& v) {
  // The kinds in the order the verdicts list them.
  constexpr std::array<verdict_kind, 7> kinds{verdict_kind::failed,
                                              verdict_kind::missing,
                                              verdict_kind::slow,
                                              verdict_kind::slow_reference,
                                              verdict_kind::too_few_peers,
                                              verdict_kind::other_processor,
                                              verdict_kind::ok};
  std::string out = "verdicts (slow: more than " + figure("%.1f", v.threshold * 100) +
                    " % below the median of its peers, nodes of one processor, CPU count, "
                    "copies, fill and sweep form):\n";
  // A kind left out of the array above would get no count here, though its nodes would still have
  // their own lines below.
  for (verdict_kind k : kinds) {
    std::string names;
    int count = 0;
    for (const node_verdict& n : v.nodes)
      if (n.kind == k) {
        ++count;
        // Nodes that are ok are counted but not named, which leaves names empty and drops the
        // parentheses.
        if (k != verdict_kind::ok) names += (names.empty() ? "" : ", ") + shown_name(n.node_name);
      }
    if (count == 0) continue;
    out += "  " + verdict_words_of(k) + ": " + std::to_string(count) +
           (names.empty() ? "" : " (" + names + ")") + "\n";
  }
  for (const node_verdict& n : v.nodes)
    if (n.kind != verdict_kind::ok)
      out += "  " + shown_name(n.host) + ": " + verdict_words_of(n.kind) + ": " +
             shown_name(n.reason) + "\n";
  out += "peers:\n";
  for (const peer_group& g : v.groups) out += group_line(g);
  return out;
}
