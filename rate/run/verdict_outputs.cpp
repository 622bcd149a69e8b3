/*
 * Turns a finished run or collect into what other tools read: a drain list, a metrics text and an
 * exit status. The expected names are parsed separately, with errors returned as text in the same
 * variant as the names. The metrics are built from the verdicts when there are any, else from the
 * run's single node. The status of the writes is passed on to the final status, so the outputs
 * have to be written first.
 */
#include "run/verdict_outputs.hpp"

#include "collect/collect.hpp"
#include "collect/collect_file.hpp"
#include "output/drain_text.hpp"
#include "run/output_file.hpp"
#include "verdicts/judge.hpp"
#include "verdicts/node_list.hpp"

bool expect_names_a_file(const std::string& expect) {
  return expect.find_first_of("/\\") != std::string::npos;
}

std::variant<std::vector<std::string>, std::string> expected_nodes(const options& o) {
  if (!o.expect) return std::vector<std::string>{};
  const std::string& e = *o.expect;
  std::variant<std::vector<std::string>, std::string> names;
  // "lists/rack1" is opened as a file, while "n[1-4]" is expanded as it stands.
  if (expect_names_a_file(e)) {
    const collect_file f = read_collect_file(e, expect_file_limit);
    if (!f.bytes) return "--expect: " + e + " " + f.error;
    names = expand_node_file(*f.bytes);
    if (auto* why = std::get_if<std::string>(&names)) return "--expect: " + e + ": " + *why;
    return names;
  }
  names = expand_node_list(e);
  if (auto* why = std::get_if<std::string>(&names)) return "--expect: " + *why;
  return names;
}

std::vector<prom_node> prom_nodes_of(const rate_results& results) {
  std::vector<prom_node> out;
  if (results.verdicts) {
    for (const node_verdict& v : results.verdicts->nodes) {
      prom_node p;
      p.node = v.node_name;
      p.verdict = v.kind;
      // A verdict without a node, or with an index past the results, keeps its name and kind but
      // gets no measurements.
      if (v.node && *v.node < results.nodes.size()) {
        const node_result& n = results.nodes[*v.node];
        p.mflops = n.result.summary.sum;
        p.copies = n.result.summary.copies;
        p.fill = n.result.fill;
        if (n.provenance.ended) p.ended = unix_seconds(*n.provenance.ended);
      }
      out.push_back(std::move(p));
    }
    return out;
  }
  const auto node = node_of(results, results.host.value_or("this node"));
  prom_node p;
  if (const auto* n = std::get_if<node_result>(&node)) {
    p.mflops = n->result.summary.sum;
    p.copies = n->result.summary.copies;
    p.fill = n->result.fill;
    // An interrupted run counts as failed even when its summary is ok.
    p.verdict =
        n->result.summary.ok && !results.interrupted ? verdict_kind::ok : verdict_kind::failed;
  } else {
    p.verdict = verdict_kind::failed;  // a run that ended with no step
  }
  if (results.provenance) p.ended = unix_seconds(results.provenance->ended);
  out.push_back(std::move(p));
  return out;
}

int write_verdict_outputs(const rate_results& results, const options& o, const rate_io& io) {
  int status = 0;
  // A failed drain write does not stop the metrics from being written; either failure gives 2.
  if (o.drain && results.verdicts)
    if (auto e = write_whole(*o.drain, drain_text(*results.verdicts))) {
      say_read(io, "--drain " + *e);
      status = 2;
    }
  if (o.prom) {
    const collect_verdicts* counts = results.verdicts ? &*results.verdicts : nullptr;
    if (auto e = write_whole(*o.prom, prom_text(prom_nodes_of(results), counts))) {
      say_read(io, "--prom " + *e);
      status = 2;
    }
  }
  return status;
}

int collect_status(const collect_verdicts& v, int output_status, const options& o,
                   const rate_io& io) {
  // A failed write outranks the verdicts: 2 is returned even if a node failed too.
  if (output_status) return output_status;
  if (o.fail_below) {
    const collect_gate_result g = collect_gate(v);
    if (g.status) say_read(io, "--fail-below: " + g.why);
    return g.status;
  }
  // Without the gate, other verdicts leave the status at 0.
  const bool fails =
      verdict_count(v, verdict_kind::failed) || verdict_count(v, verdict_kind::missing);
  return fails ? 1 : 0;
}
