/*
 * Writes whole HTML pages from results already in memory: a run, a collect of saved reports or of
 * nodes, a comparison, a history and a regressions check. results_report chooses among the first
 * three; the other pages have entry points of their own. A page builder collects table rows as
 * markup and warnings as plain lines ended by a newline, wraps them with section, table or
 * paged_table, and hands the joined body to html_page. The two kinds of string must not be mixed:
 * html_notes escapes the lines it is given, while section and table insert their body and rows
 * untouched.
 */
#include "report/report.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <map>
#include <span>

#include "checks/checks.hpp"
#include "compare/statistics.hpp"
#include "output/chart_svg.hpp"
#include "output/comparison_text.hpp"
#include "output/names.hpp"
#include "output/table.hpp"
#include "output/verdicts_text.hpp"
#include "report/charts.hpp"
#include "report/html.hpp"
#include "results/summary.hpp"
#include "verdicts/judge.hpp"

// Each string read (a host, a file's name, a copy's error, a provenance
// field) is escaped (shown_name) before it joins the text the page splits
// into list items: a newline in it must not make a line of its own.

namespace {

// The heading is escaped here; id and body are not, so the body must already be markup.
std::string section(const char* id, const std::string& heading, const std::string& body) {
  return std::string("<section id=\"") + id + "\">\n<h2>" + html_text(heading) + "</h2>\n" + body +
         "</section>\n";
}

// Headers are escaped, rows must be finished tr elements. A null id leaves the attribute out,
// which paged_table uses for its pages: there the id belongs to the div around them and must not
// occur twice.
std::string table(const std::vector<std::string>& headers, const std::string& rows,
                  const char* id = nullptr) {
  std::string out = "<div class=\"scroll\"><table";
  if (id) out += std::string(" id=\"") + id + "\"";
  out += ">\n<thead><tr>";
  for (const std::string& h : headers) out += header_cell(h);
  return out + "</tr></thead>\n<tbody>\n" + rows + "</tbody></table></div>\n";
}

// A null or empty cls gives a plain tr; callers pass "" for a row that needs no colour.
std::string row(const char* cls, const std::string& cells) {
  return std::string("<tr") + (cls && *cls ? std::string(" class=\"") + cls + "\"" : "") + ">" +
         cells + "</tr>\n";
}

std::string or_unknown(const std::optional<std::string>& v) { return v.value_or("unknown"); }

template <typename T>
std::string number_or_unknown(const std::optional<T>& v) {
  return v ? std::to_string(*v) : "unknown";
}

// Escapes both sides, so provenance fields can be passed as they were read.
std::string term(const std::string& name, const std::string& value) {
  return "<dt>" + html_text(name) + "</dt><dd>" + html_text(value) + "</dd>\n";
}

std::string status_text(bool ok) { return ok ? "ok" : "FAILED"; }

// Warnings in words, one list item a line; a section only when there are any.
std::string warnings_section(const std::string& lines) {
  // The section is written in either case: html_notes returns an empty string when no line holds
  // text, and the page then says "None.".
  const std::string list = html_notes(lines);
  if (list.empty()) return section("warnings", "Warnings and notes", "<p>None.</p>\n");
  return section("warnings", "Warnings and notes", list);
}

// A missing fact is shown as "unknown" instead of being dropped, so two pages list the same terms.
// The exception is program, whose line is left out when absent; the collect pages pass
// std::nullopt for it.
std::string provenance_list(const run_provenance& p, const std::optional<std::string>& program) {
  const machine_facts& m = p.system;
  std::string out = "<dl class=\"provenance\">\n";
  out += term("relaxbench-rate", p.rate_version);
  if (program) out += term("program", *program);
  out += term("program SHA-256", or_unknown(p.program_sha256));
  // When the form is not known, the recorded reason takes its place after "unknown: ".
  out += term("sweep form", p.sweep_form ? *p.sweep_form : "unknown: " + p.sweep_form_reason);
  out += term("started", p.started);
  out += term("ended", p.ended);
  out += term("system", m.os + " " + m.kernel + " " + m.arch);
  // The family decides whether the bracket is written at all. With family 6, model 85, stepping 7
  // and no microcode it reads "(family 6, model 85, stepping 7, microcode unknown)"; without a
  // family the other three are not shown.
  std::string cpu = or_unknown(m.cpu_model);
  if (m.cpu_family)
    cpu += " (family " + std::to_string(*m.cpu_family) + ", model " +
           number_or_unknown(m.cpu_model_number) + ", stepping " +
           number_or_unknown(m.cpu_stepping) + ", microcode " + or_unknown(m.microcode) + ")";
  out += term("processor", cpu);
  out += term("CPUs", number_or_unknown(m.cpus_online) + " online, " +
                          std::to_string(m.cpus_usable) + " usable, " + number_or_unknown(m.cores) +
                          " cores, " + number_or_unknown(m.threads_per_core) + " threads a core, " +
                          number_or_unknown(m.numa_nodes) + " NUMA nodes");
  // Joined with "; " between entries: a level 3 cache of 32768 KiB with 2 instances starts with
  // "L3" and ends in "32768 KiB x2".
  std::string caches;
  for (const cache_facts& c : m.caches)
    caches += (caches.empty() ? "" : "; ") + std::string("L") + std::to_string(c.level) + " " +
              c.type + " " + number_or_unknown(c.size_kib) + " KiB x" + std::to_string(c.instances);
  out += term("caches", caches.empty() ? "unknown" : caches);
  out += term("memory", m.memory_mib ? std::to_string(*m.memory_mib) + " MiB" : "unknown");
  // Three states: not recorded is "unknown", which differs from a recorded false, "no".
  out += term("hypervisor", !m.hypervisor ? "unknown" : *m.hypervisor ? "yes" : "no");
  out += term("governor", or_unknown(m.governor));
  // The two launchers do not exclude each other, as Open MPI can run inside a Slurm job; both are
  // then listed, joined by "; ". With neither the term says "none".
  std::string launcher;
  if (const auto& s = p.launcher.slurm)
    launcher += "Slurm job " + or_unknown(s->job) + " step " + or_unknown(s->step) + " task " +
                or_unknown(s->task) + " node " + or_unknown(s->node);
  if (const auto& o = p.launcher.open_mpi)
    launcher += (launcher.empty() ? "" : "; ") + std::string("Open MPI job ") + or_unknown(o->job) +
                " rank " + or_unknown(o->rank) + " of " + or_unknown(o->size);
  out += term("launcher", launcher.empty() ? "none" : launcher);
  return out + "</dl>\n";
}

// The failed copies of every run of a step, as the terminal names them.
std::string failures(const step_result& step, const std::string& prefix) {
  std::string out;
  // Adds one line for a load error, if there is one, then one for each copy that is not ok. Copies
  // are passed with their index because copy_message looks the copy up in the whole list.
  const auto of_run = [&](const std::vector<copy_result>& copies, const std::string& load_error,
                          const std::string& which) {
    if (!load_error.empty()) out += prefix + which + shown_name(load_error) + "\n";
    for (std::size_t i = 0; i < copies.size(); ++i)
      if (!copies[i].ok) out += prefix + which + shown_name(copy_message(copies, i)) + "\n";
  };
  // Without repeats the copies sit in the step itself. With repeats step.copies is not read here,
  // and the failures come from each repeat in turn.
  if (step.repeats.empty()) of_run(step.copies, {}, {});
  // Runs are numbered from 1 and named only when there are several: the second of three gives "run
  // 2 of 3: ", a single one gives no prefix.
  for (std::size_t k = 0; k < step.repeats.size(); ++k)
    of_run(step.repeats[k].copies, step.repeats[k].load_error,
           step.repeats.size() > 1 ? "run " + std::to_string(k + 1) + " of " +
                                         std::to_string(step.repeats.size()) + ": "
                                   : "");
  return out;
}

// The order of these cells must stay that of figure_headers, since nothing else ties a figure to
// its column.
std::string figure_cells(const figure_texts& t) {
  return cell("min", t.min) + cell("median", t.median) + cell("max", t.max) + cell("sum", t.sum) +
         cell("score", t.score) + cell("efficiency", t.efficiency);
}

// Headers for the six cells of figure_cells. The overlap is not among them: pages that show it add
// its header and cell themselves.
const std::vector<std::string> figure_headers = {"min MFLOPS", "median MFLOPS", "max MFLOPS",
                                                 "sum MFLOPS", "score",         "efficiency"};

// Takes a by value, so that shared lists such as figure_headers are extended in a copy and stay
// unchanged.
std::vector<std::string> with(std::vector<std::string> a, const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// A long table in pages of rows_per_page, each its own section with an
// anchor, and an index of them above: the rows come in the order given.
std::string paged_table(const char* id, const std::vector<std::string>& headers,
                        const std::vector<std::string>& rows,
                        const std::function<std::string(std::size_t)>& label) {
  // A table that fits on one page carries the id itself; a longer one gives it to the div around
  // the pages, so a link to the id works in both cases. No rows also ends here, as a table with
  // headers alone.
  if (rows.size() <= rows_per_page) {
    std::string all;
    for (const std::string& r : rows) all += r;
    return table(headers, all, id);
  }
  std::string index = "<nav class=\"pages\">";
  std::string pages;
  // first counts from 0, the shown range from 1. If rows_per_page were 500, 1200 rows would give
  // the pages 1 to 500, 501 to 1000 and 1001 to 1200, with the anchors id-1, id-2 and id-3.
  for (std::size_t first = 0, page = 1; first < rows.size(); first += rows_per_page, ++page) {
    const std::size_t last = std::min(rows.size(), first + rows_per_page);
    const std::string anchor = std::string(id) + "-" + std::to_string(page);
    const std::string name = std::to_string(first + 1) + "\u2013" + std::to_string(last);
    index += "<a href=\"#" + anchor + "\">" + html_text(name) + "</a> ";
    std::string body;
    for (std::size_t i = first; i < last; ++i) body += rows[i];
    // label gets the position of the page's first row in rows, not an index into the caller's own
    // data; a caller that sorted its rows must map it back through its order.
    pages += "<section id=\"" + anchor + "\">\n<h3>" + html_text(name + ": " + label(first)) +
             " <a href=\"#" + id + "\">(index)</a></h3>\n" + table(headers, body) + "</section>\n";
  }
  return std::string("<div id=\"") + id + "\">" + index + "</nav>\n" + pages + "</div>\n";
}

// Empty without provenance, so callers can append it unconditionally. lead is inserted unescaped
// and must be a literal.
std::string machine_paragraph(const rate_results& r, const char* lead) {
  if (!r.provenance) return {};
  std::string line = machine_line(*r.provenance, r.host);
  // The newline that ends the line for the terminal is taken off before the text goes inside the
  // paragraph.
  if (!line.empty() && line.back() == '\n') line.pop_back();
  return std::string("<p class=\"machine\">") + lead + html_text(line) + "</p>\n";
}

// Plain text ended by a newline, meant for html_notes and not for the body directly.
std::string interrupted_note(const rate_results& r) {
  return r.interrupted
             ? "interrupted: only the steps that finished before the interrupt are shown\n"
             : "";
}

// Goes over the steps twice: once for the table and the notes, which share a loop, and once for
// the charts of single copies, which come further down the page. Sections without content for
// copies or provenance are left out, while the warnings section is always there.
std::string run_report(const rate_results& r) {
  std::string body = "<h1>" +
                     html_text("relaxbench-rate: rate run on " + r.host.value_or("unknown host")) +
                     "</h1>\n" + machine_paragraph(r, "");
  std::string rows;
  std::string step_warnings;
  for (const step_result& s : r.steps) {
    const figure_texts f = figure_texts_of(s.summary);
    const row_texts t = row_texts_of(s);
    rows += row(s.summary.ok ? "" : "failed",
                cell("copies", std::to_string(s.summary.copies)) + cell("cpus", t.cpus) +
                    figure_cells(f) + cell("overlap", f.overlap) + cell("measured", t.measured) +
                    cell("slowest", t.slowest) + cell("sums", t.sums) +
                    cell("status", status_text(s.summary.ok)));
    // The three texts are joined before html_notes sees them, so one list holds all of a step's
    // notes. A step with nothing to say gets no heading below.
    const std::string words =
        html_notes(row_notes(s) + step_notes(s, r.provenance) + failures(s, ""));
    if (!words.empty())
      step_warnings += "<h3>" +
                       html_text("The step of " + std::to_string(s.summary.copies) +
                                 (s.summary.copies == 1 ? " copy" : " copies")) +
                       "</h3>\n" + words;
  }
  body += section("table", "Steps",
                  table(with(with({"copies", "cpus"}, figure_headers),
                             {"overlap", "measured s", "slowest", "sums", "status"}),
                        rows, "steps"));
  // Does not go through warnings_section: step_warnings is already markup, with headings and
  // lists, and html_notes would escape it. Only the interrupted note is still plain text, and it
  // comes first because it concerns the whole run.
  const std::string words = html_notes(interrupted_note(r)) + step_warnings;
  body += section("warnings", "Warnings and notes", words.empty() ? "<p>None.</p>\n" : words);
  body += section("chart", "Scaling", inline_svg(chart_svg(r)));
  std::string copies;
  for (const step_result& s : r.steps) {
    // One copy has no others to be compared with, so it gets no chart.
    if (s.copies.size() < 2) continue;
    std::vector<rated> rates;
    // Holds indexes into s.copies. The loop below leaves out copies that were not read, so the
    // lookup must use i and not the position in rates.
    const std::vector<std::size_t> slow = slow_copies(s.copies, s.summary.median);
    for (std::size_t i = 0; i < s.copies.size(); ++i)
      if (s.copies[i].read)
        rates.push_back({s.copies[i].cpu ? "cpu " + std::to_string(*s.copies[i].cpu) : "?",
                         s.copies[i].values.mflops,
                         std::find(slow.begin(), slow.end(), i) != slow.end()});
    copies += rates_chart(
        rates, s.summary.median, slow_copy_fraction,
        "Copies of the step of " + std::to_string(s.summary.copies) + ", slowest first");
  }
  // Empty when no step had two or more copies, as in a run of a single copy.
  if (!copies.empty()) body += section("copies", "Each copy's rate", copies);
  if (r.provenance)
    body += section("provenance", "Provenance", provenance_list(*r.provenance, r.program));
  return html_page("relaxbench-rate: rate run on " + r.host.value_or("unknown host"), body);
}

// Expects at least one step, and treats the copies of the first as the saved reports, one file
// each; results_report comes here only with exactly one. The same list of slow copies serves the
// chart and the table, so both mark the same files.
std::string reports_report(const rate_results& r) {
  const step_result& s = r.steps.front();
  std::string body = "<h1>" +
                     html_text("relaxbench-rate: collect of " + std::to_string(s.copies.size()) +
                               " saved reports") +
                     "</h1>\n" + machine_paragraph(r, "collecting machine: ");
  const figure_texts f = figure_texts_of(s.summary);
  // The copies cell shows summary.measured, while the page's heading counts all of s.copies, read
  // or not.
  body += section("table", "Totals",
                  table(with(with({"copies"}, figure_headers), {"slowest", "status"}),
                        row(s.summary.ok ? "" : "failed",
                            cell("copies", std::to_string(s.summary.measured)) + figure_cells(f) +
                                cell("slowest", row_texts_of(s).slowest) +
                                cell("status", status_text(s.summary.ok))),
                        "totals"));
  body += warnings_section(unmeasured_note(s) + row_notes(s) + failures(s, ""));
  const std::vector<std::size_t> slow = slow_copies(s.copies, s.summary.median);
  // i is an index into s.copies; this is why the sorting below moves indexes and leaves the copies
  // in place.
  const auto is_slow = [&](std::size_t i) {
    return std::find(slow.begin(), slow.end(), i) != slow.end();
  };
  // Reports that could not be read have no rate to draw. They are left out here and still get a
  // row in the table below.
  std::vector<rated> rates;
  for (std::size_t i = 0; i < s.copies.size(); ++i)
    if (s.copies[i].read)
      rates.push_back({s.copies[i].file.value_or("?"), s.copies[i].values.mflops, is_slow(i)});
  body +=
      section("chart", "Each report's rate",
              rates_chart(rates, s.summary.median, slow_copy_fraction, "Reports, slowest first"));
  // Slowest first, as the chart; unread reports last.
  std::vector<std::size_t> order(s.copies.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    // Read reports come before unread ones, then lower rates before higher. For 500, unread and
    // 300 the order becomes 2, 0, 1. Two unread reports compare as equal, and the stable sort
    // keeps them as given; their rates are not looked at.
    const copy_result &x = s.copies[a], &y = s.copies[b];
    if (x.read != y.read) return x.read;
    return x.read && x.values.mflops < y.values.mflops;
  });
  std::vector<std::string> rows;
  for (std::size_t i : order) {
    const copy_result& c = s.copies[i];
    const report_texts t = report_texts_of(c);
    // A report that was not read counts as failed whatever its ok flag says. Failed also wins over
    // slow for the row's colour, while the last cell says "slow" on its own account.
    const bool ok = c.read && c.ok;
    rows.push_back(row(!ok          ? "failed"
                       : is_slow(i) ? "slow"
                                    : "",
                       cell("file", c.file.value_or("")) + cell("mflops", t.mflops) +
                           cell("seconds", t.seconds) + cell("sweeps", t.sweeps) +
                           cell("gosa", t.gosa) + cell("checks", status_text(ok)) +
                           "<td class=\"mark\">" + (is_slow(i) ? "slow" : "") + "</td>"));
  }
  // rows was filled by walking order, so row number first belongs to s.copies[order[first]];
  // indexing s.copies with first itself would print another report's rate.
  body += section(
      "files", "Reports, slowest first",
      paged_table("reports", {"file", "MFLOPS", "time(s)", "sweeps", "gosa", "checks", ""}, rows,
                  [&](std::size_t first) {
                    return "from " + report_texts_of(s.copies[order[first]]).mflops + " MFLOPS";
                  }));
  if (r.provenance)
    body += section("provenance", "Provenance of the collect",
                    provenance_list(*r.provenance, std::nullopt));
  return html_page("relaxbench-rate: collect of saved reports", body);
}

// What the nodes recorded of where they ran, counted: one line a value.
std::string nodes_provenance(const std::vector<node_result>& nodes) {
  std::string out = "<dl class=\"provenance\">\n";
  // Counts the nodes for each distinct value of one field. Two nodes with the value A and one
  // without any give "A (2 nodes); unknown (1 node)". The map sorts by text, so the order of the
  // nodes has no effect on the line.
  const auto count = [&](const char* name, const std::function<std::optional<std::string>(
                                               const recorded_provenance&)>& field) {
    std::map<std::string, std::size_t> seen;
    // A schema below 2 is counted as "no provenance", apart from "unknown", which is a node that
    // has a newer record but lacks this field. The field is not read in the first case.
    for (const node_result& n : nodes)
      ++seen[n.provenance.schema < 2 ? "no provenance" : field(n.provenance).value_or("unknown")];
    std::string values;
    for (const auto& [v, k] : seen)
      values += (values.empty() ? "" : "; ") + v + " (" + std::to_string(k) +
                (k == 1 ? " node)" : " nodes)");
    out += term(name, values);
  };
  count("processor", [](const recorded_provenance& p) { return p.cpu_model; });
  count("kernel", [](const recorded_provenance& p) { return p.kernel; });
  count("sweep form", [](const recorded_provenance& p) { return p.sweep_form; });
  count("program SHA-256", [](const recorded_provenance& p) { return p.program_sha256; });
  count("relaxbench-rate", [](const recorded_provenance& p) { return p.rate_version; });
  return out + "</dl>\n";
}

// The nodes' sums, the slow red and the failed grey, by the median of the
// main group (the largest) and the verdicts' threshold.
std::string nodes_chart(const std::vector<node_result>& nodes, const collect_verdicts& verdicts) {
  // Stays NAN when there is no group of peers to take a median from, and is passed to rates_chart
  // like that.
  double median = NAN;
  int most = 0;
  // The comparison is strict, so the first of equally large groups is kept: with groups of 4, 8
  // and 8 nodes the median is that of the second. The comma puts both assignments under the if.
  for (const peer_group& g : verdicts.groups)
    if (g.nodes > most) most = g.nodes, median = g.median;
  // One entry for each node, in the order of nodes; null where a node has no verdict, which counts
  // as ok below.
  const std::vector<const node_verdict*> verdict = verdicts_by_node(verdicts, nodes.size());
  std::vector<rated> rates;
  for (std::size_t k = 0; k < nodes.size(); ++k) {
    const verdict_kind kind = verdict[k] ? verdict[k]->kind : verdict_kind::ok;
    // The colours come from the verdicts and not from the median found above, so a node of a
    // smaller group can be below the drawn line without being red. Other kinds, such as
    // too_few_peers, get no colour.
    rates.push_back({nodes[k].host, nodes[k].result.summary.sum,
                     kind == verdict_kind::slow || kind == verdict_kind::slow_reference,
                     kind == verdict_kind::failed});
  }
  return rates_chart(rates, median, verdicts.threshold, "Nodes' sums, slowest first");
}

// The verdicts first: how many of each, every node that is not ok named
// with its reason, and the groups of peers.
std::string verdicts_section(const collect_verdicts& v) {
  std::string counts;
  // This order is the order of the list on the page, with ok last. A kind without nodes is still
  // listed, with the count 0. A kind added to verdict_kind has to be added here too, or its nodes
  // go uncounted.
  for (verdict_kind k : {verdict_kind::slow, verdict_kind::slow_reference, verdict_kind::failed,
                         verdict_kind::missing, verdict_kind::other_processor,
                         verdict_kind::too_few_peers, verdict_kind::ok}) {
    std::string names;
    int count = 0;
    for (const node_verdict& n : v.nodes)
      if (n.kind == k) {
        ++count;
        // Nodes that are ok are counted but not named, so that the list names the exceptions.
        if (k != verdict_kind::ok)
          names += (names.empty() ? "" : ", ") + std::string("<span class=\"host\">") +
                   html_text(n.node_name) + "</span>";
      }
    // verdict_word serves as a class name and verdict_words_of as the text to read. names is added
    // outside html_text because it is markup already; each host in it was escaped on its own.
    counts += "<li class=\"count " + std::string(verdict_word(k)) + "\"><span class=\"n\">" +
              std::to_string(count) + "</span> " + html_text(verdict_words_of(k)) +
              (names.empty() ? "" : ": " + names) + "</li>\n";
  }
  // Lists each node that is not ok. The red tint is for the kinds acts_on accepts; the others get
  // a plain row with their reason.
  std::string rows;
  for (const node_verdict& n : v.nodes)
    if (n.kind != verdict_kind::ok)
      rows += row(acts_on(n.kind) ? "failed" : "",
                  cell("host", n.host) + cell("verdict", verdict_words_of(n.kind)) +
                      cell("below", below_peers_text(n)) + cell("reason", n.reason));
  char threshold[64];
  // The threshold is a fraction: 0.05 prints as "5.0 %".
  std::snprintf(threshold, sizeof threshold, "%.1f %%", v.threshold * 100);
  std::string body = "<p>" +
                     html_text(std::string("Slow: more than ") + threshold +
                               " below the median of its peers (nodes of one processor, CPU "
                               "count, copies, fill and sweep form), or a CPU that far below "
                               "their median copy.") +
                     "</p>\n<ul class=\"verdicts\">\n" + counts + "</ul>\n";
  // With all nodes ok there are no rows, and the table is left out instead of standing empty.
  if (!rows.empty())
    body += table({"node", "verdict", "below its peers", "reason"}, rows, "verdict-list");
  std::string groups;
  for (const peer_group& g : v.groups) {
    char figures[160];
    std::snprintf(figures, sizeof figures, "%.1f", g.median);
    std::string mad = mflops_text(g.mad);
    // A group that was not judged borrows the class "slow" for its tint; this does not say its
    // nodes are slow. Its last cell then reads "too few", with the distance apart when g.gap holds
    // one.
    groups += row(g.judged ? "" : "slow",
                  cell("processor", g.cpu_model.value_or("unknown")) +
                      cell("cpus", g.cpus ? std::to_string(*g.cpus) : "-") +
                      cell("copies", std::to_string(g.copies)) +
                      cell("fill", !g.fill   ? "unknown"
                                   : *g.fill ? "on"
                                             : "off") +
                      cell("form", g.sweep_form.value_or("unknown")) +
                      cell("nodes", std::to_string(g.nodes)) + cell("median", figures) +
                      cell("mad", mad) +
                      cell("judged", g.judged ? "yes"
                                     : g.gap  ? "too few; " + percent_text(*g.gap) + " apart"
                                              : "too few"));
  }
  body += "<h3>Peers</h3>\n" + table({"processor", "cpus", "copies", "fill", "form", "nodes",
                                      "median MFLOPS", "MAD MFLOPS", "judged"},
                                     groups, "groups");
  return section("verdicts", "Verdicts", body);
}

// Needs at least one step: the first holds the totals and the copies of all nodes in one list,
// from which each node's part is cut by its start index. Totals, chart, notes and table are all
// built from that list, the nodes and one set of verdicts.
std::string nodes_report(const rate_results& r) {
  const std::vector<node_result>& nodes = r.nodes;
  const step_result& all = r.steps.front();
  // Uses the verdicts that came with the results, else judges now with default inputs. They are
  // kept in a local because the vector below holds pointers to verdicts and is read until the last
  // row is made.
  const collect_verdicts verdicts =
      r.verdicts ? *r.verdicts : judge_nodes(nodes, all, verdict_inputs{});
  const std::vector<const node_verdict*> verdict = verdicts_by_node(verdicts, nodes.size());
  // Reads a missing verdict as ok, the same rule as in nodes_chart, so the table and the chart
  // agree.
  const auto kind_of = [&](std::size_t k) {
    return verdict[k] ? verdict[k]->kind : verdict_kind::ok;
  };
  std::string body =
      "<h1>" + html_text("relaxbench-rate: collect of " + std::to_string(nodes.size()) + " nodes") +
      "</h1>\n" + machine_paragraph(r, "collecting machine (not one of the nodes): ") +
      verdicts_section(verdicts);
  const figure_texts t = figure_texts_of(all.summary);
  // Here too the copies cell is the number measured; the number of nodes is that of all nodes.
  body += section("table", "Totals",
                  table(with(with({"nodes", "copies"}, figure_headers), {"slowest", "status"}),
                        row(all.summary.ok ? "" : "failed",
                            cell("nodes", std::to_string(nodes.size())) +
                                cell("copies", std::to_string(all.summary.measured)) +
                                figure_cells(t) + cell("slowest", total_slowest(nodes, all)) +
                                cell("status", status_text(all.summary.ok))),
                        "totals"));
  std::string notes = nodes_notes(nodes);
  // A node's copies are held once, in the totals.
  const std::vector<std::size_t> first = node_copy_starts(nodes);
  for (std::size_t k = 0; k < nodes.size(); ++k) {
    const node_result& n = nodes[k];
    // The newline is added after shown_name has run, so it is the one that ends the line.
    if (!n.own_failure.empty()) notes += shown_name(n.host + ": " + n.own_failure) + "\n";
    // Node k owns the copies from first[k] up to first[k + 1], so first needs one entry more than
    // there are nodes. Both ends are clamped to the copies held: with starts 0, 3, 5 and only 4
    // copies the second node gets one copy, and with only 2 copies it gets an empty span instead
    // of reading past the end.
    const std::size_t end = std::min(first[k + 1], all.copies.size());
    const std::span<const copy_result> mine(all.copies.data() + std::min(first[k], end),
                                            all.copies.data() + end);
    // i counts within the node's own span, not within all.copies; node_copy_message is given that
    // same span.
    for (std::size_t i = 0; i < mine.size(); ++i)
      if (!mine[i].ok) notes += shown_name(n.host + ": " + node_copy_message(mine, i)) + "\n";
  }
  body += section("chart", "Each node's sum", nodes_chart(nodes, verdicts));
  body += warnings_section(notes);
  // Indexes into nodes, slowest first. The nodes stay where they are, because first and verdict
  // are indexed by their original positions.
  const std::vector<std::size_t> order = nodes_slowest_first(nodes);
  std::vector<std::string> rows;
  // rank is the position in the table, printed from 1. Whatever belongs to the node (verdict,
  // start of its copies) must be looked up with order[rank]; using rank would show another node's
  // data.
  for (std::size_t rank = 0; rank < order.size(); ++rank) {
    const node_result& n = nodes[order[rank]];
    const step_summary& s = n.result.summary;
    const figure_texts f = figure_texts_of(s);
    const verdict_kind kind = kind_of(order[rank]);
    // Both kinds of slow count, as in nodes_chart, so the rows tinted as slow are the bars drawn
    // red.
    const bool slow = kind == verdict_kind::slow || kind == verdict_kind::slow_reference;
    rows.push_back(row(
        kind == verdict_kind::failed ? "failed"
        : slow                       ? "slow"
                                     : "",
        cell("rank", std::to_string(rank + 1)) + cell("host", n.host) +
            cell("cpus", n.cpus ? std::to_string(n.cpus->size()) : "-") +
            cell("copies", std::to_string(s.copies)) + figure_cells(f) +
            cell("overlap", f.overlap) +
            cell("below", verdict[order[rank]] ? below_peers_text(*verdict[order[rank]]) : "-") +
            cell("slowest", node_slowest(n, first[order[rank]], all)) +
            cell("status", status_text(s.ok)) + "<td class=\"mark\">" +
            html_text(verdict_words_of(kind)) + "</td>"));
  }
  // The label turns a row's position back into a node through order, and gives the sum of the
  // page's first node, the slowest on it.
  body += section(
      "nodes", "Nodes, slowest first",
      paged_table("node-pages",
                  with(with({"#", "node", "cpus", "copies"}, figure_headers),
                       {"overlap", "% below its peers", "slowest", "status", "verdict"}),
                  rows, [&](std::size_t page_first) {
                    return "sums from " + mflops_text(nodes[order[page_first]].result.summary.sum) +
                           " MFLOPS";
                  }));
  std::string provenance = nodes_provenance(nodes);
  // Describes the machine that did the collecting, which is why it has a heading of its own below
  // what the nodes recorded.
  if (r.provenance)
    provenance += "<h3>The collect</h3>\n" + provenance_list(*r.provenance, std::nullopt);
  body += section("provenance", "Provenance", provenance);
  return html_page("relaxbench-rate: collect of nodes", body);
}

}  // namespace

// The chart of the nodes page by itself, with the same fallback when the results carry no
// verdicts, so both show the same colours. Needs at least one step, for the copies that are
// judged.
std::string nodes_chart_svg(const rate_results& results) {
  const step_result& all = results.steps.front();
  return nodes_chart(results.nodes,
                     results.verdicts ? *results.verdicts : judge_nodes(results.nodes, all, {}));
}

// The order of the tests matters. Nodes decide first, whatever else is set; then results without a
// program and with exactly one step are taken for saved reports. A run of one step still has its
// program and so goes to run_report, as do results without a program that have any other number of
// steps.
std::string results_report(const rate_results& results) {
  if (!results.nodes.empty()) return nodes_report(results);
  if (!results.program && results.steps.size() == 1) return reports_report(results);
  return run_report(results);
}

// Makes one section for each candidate, with its own differences and table, and repeats the
// warnings of all of them in one list at the end. candidate_provenance is read with the same index
// as candidates and must be as long.
std::string comparison_report(const comparison& c) {
  std::string body = "<h1>relaxbench-rate: comparison</h1>\n<p>base: <span class=\"file\">" +
                     html_text(c.base) + "</span>" + (c.base_provenance ? "" : " (no provenance)") +
                     "</p>\n";
  // Decided once over all rows: if a single row names a host, the tables of all candidates get the
  // column, and rows without a host show "-".
  bool hosts = false;
  for (const comparison_row& r : c.rows) hosts = hosts || r.host.has_value();
  std::string warnings;
  for (std::size_t k = 0; k < c.candidates.size(); ++k) {
    std::string part = "<p>candidate: <span class=\"file\">" + html_text(c.candidates[k]) +
                       "</span>" + (c.candidate_provenance[k] ? "" : " (no provenance)") + "</p>\n";
    // The differences of this candidate, one line each. They are used twice, as a list in its
    // section and as text in the page's warnings, and are therefore kept as plain lines.
    std::string differs;
    for (const provenance_difference& d : c.differences)
      if (d.candidate == k)
        differs += shown_name(d.field + " differs: " + d.base + " | " + d.cand) + "\n";
    part += html_lines(differs, "warnings");
    warnings += differs.empty() ? "" : shown_name(c.candidates[k]) + ":\n" + differs;
    std::string rows;
    for (const comparison_row& r : c.rows) {
      // The rows of all candidates are in one list; this picks out those of candidate k.
      if (r.candidate != k) continue;
      const comparison_texts t = comparison_texts_of(r);
      // Only faster and slower are coloured; any other result keeps the plain verdict cell and is
      // told by its text.
      const char* cls = r.result == verdict::faster   ? "faster"
                        : r.result == verdict::slower ? "slower"
                                                      : "";
      rows += row("", cell("copies", std::to_string(r.copies)) + cell("fill", t.fill) +
                          (hosts ? cell("host", r.host.value_or("-")) : "") +
                          cell("base_median", t.base_median) + cell("cand_median", t.cand_median) +
                          cell("ratio", t.ratio) + cell("repeats", t.repeats) +
                          cell("p_value", t.p_value) + cell("prob_faster", t.prob_faster) +
                          "<td class=\"verdict " + cls + "\">" + html_text(t.verdict) + "</td>");
    }
    std::vector<std::string> headers = {"copies", "fill"};
    // Must follow the same flag as the host cell in the rows above, or the headers shift against
    // the figures.
    if (hosts) headers.push_back("host");
    headers = with(headers,
                   {"base MFLOPS", "cand MFLOPS", "ratio", "repeats", "p", "P(faster)", "verdict"});
    // Said in the candidate's section and again in the warnings, because an absent table is easily
    // overlooked among several candidates.
    if (rows.empty()) {
      part += "<p class=\"mark\">no step matches the base's (by copies and fill)</p>\n";
      warnings +=
          shown_name(c.candidates[k]) + ": no step matches the base's (by copies and fill)\n";
    } else {
      part += table(headers, rows);
    }
    body += "<section class=\"candidate\" id=\"candidate-" + std::to_string(k + 1) + "\">\n<h2>" +
            html_text("Candidate " + std::to_string(k + 1)) + "</h2>\n" + part + "</section>\n";
  }
  char alpha[64];
  // %g drops trailing zeros, so an alpha of 0.05 prints as "0.05".
  std::snprintf(alpha, sizeof alpha, "%g", c.alpha);
  body +=
      "<p>" +
      html_text(std::string(
                    "Medians of the repeat sums; p: exact two-sided Mann-Whitney U test, alpha ") +
                alpha + "; P(faster): chance a candidate repeat beats a base repeat.") +
      "</p>\n";
  body += warnings_section(warnings);
  return html_page("relaxbench-rate: comparison", body);
}

namespace {

// A host's latest run as its regressions check found it: a line for the
// page, and a mark for each series whose step changed (keyed as the page's
// series are, by copies and fill), on its last run, which is the latest.
struct history_finding {
  std::string line;
  // The second half of the key is the fill: -1 unknown, 0 off, 1 on. history_report codes its
  // series in the same way; if the two differed, the lookup there would find no mark.
  std::map<std::pair<int, int>, std::string> marks;
};

// Builds the line in the order latest run, verdict, base, reasons for not judging, and then one
// part for each changed step. The same note goes into the line and into the mark, so the chart
// repeats the wording above it.
history_finding finding_of(const regression_check& h) {
  history_finding f;
  std::string words = regression_verdict_name(host_verdict(h));
  // The verdict's name is written with underscores; the page shows it with blanks.
  std::replace(words.begin(), words.end(), '_', ' ');
  f.line = "latest run " + h.latest + ": " + words;
  if (!h.base.empty()) f.line += " (against " + h.base + ")";
  std::string why;
  for (const std::string& w : h.unjudged) why += (why.empty() ? "" : "; ") + w;
  if (!why.empty()) f.line += ": " + why;
  // Without a comparison there are no rows to go through; the line still gives the verdict and the
  // reasons, and no run is ringed.
  if (!h.c) return f;
  for (const comparison_row& r : h.c->rows) {
    if (!changed(r)) continue;
    char pct[32];
    // A ratio of 0.94 gives "6.0 % " and one of 1.06 the same: the sign is dropped because the
    // word after it tells the direction. The trailing blank is part of the text, as the word
    // follows directly.
    std::snprintf(pct, sizeof pct, "%.1f %% ", std::fabs(1 - r.ratio) * 100);
    const std::string note = pct + std::string(r.result == verdict::slower ? "slower" : "faster") +
                             " than " + h.base + " (" + mflops_text(r.cand_median) + " against " +
                             mflops_text(r.base_median) + " MFLOPS)";
    f.marks[{r.copies, r.fill ? int(*r.fill) : -1}] = note;
    f.line += "; " + step_name(r.copies, r.fill) + ": " + note;
  }
  return f;
}

}  // namespace

// Groups the entries by host and then by copies and fill, and gives each host a section with its
// finding and, for each series, a chart and a table. Entries must come oldest first, since the
// series keep their order and the mark is put on the last run.
std::string history_report(const std::vector<history_entry>& entries,
                           const std::vector<regression_check>& checks) {
  // Hosts in the order they first come, each host's series by copies and fill.
  std::vector<std::string> hosts;
  // The series hold pointers into entries, which must therefore stay alive and unchanged while the
  // page is built. Within a host the map orders by copies, then fill unknown, off, on.
  std::map<std::string, std::map<std::pair<int, int>, std::vector<const history_entry*>>> series;
  for (const history_entry& e : entries) {
    // Must come before the line below, where operator[] creates the host's entry; after it, count
    // would find every host and hosts would stay empty.
    if (!series.count(e.host)) hosts.push_back(e.host);
    series[e.host][{e.copies, e.fill ? int(*e.fill) : -1}].push_back(&e);
  }
  std::string body = "<h1>" +
                     html_text("relaxbench-rate: history of " + std::to_string(hosts.size()) +
                               (hosts.size() == 1 ? " host" : " hosts")) +
                     "</h1>\n";
  if (entries.empty()) body += "<p>No runs stored.</p>\n";
  std::string index = "<nav class=\"pages\">";
  std::string parts;
  std::string warnings;
  for (std::size_t h = 0; h < hosts.size(); ++h) {
    const std::string anchor = "host-" + std::to_string(h + 1);
    index += "<a href=\"#" + anchor + "\">" + html_text(hosts[h]) + "</a> ";
    std::string part;
    history_finding found;
    // When several checks name this host the last one counts. With none, found stays empty: no
    // finding is printed and no run is marked.
    for (const regression_check& c : checks)
      if (c.host == hosts[h]) found = finding_of(c);
    if (!found.line.empty()) part += "<p class=\"finding\">" + html_text(found.line) + "</p>\n";
    for (const auto& [key, runs] : series[hosts[h]]) {
      const std::string fill = key.second < 0 ? "fill unknown"
                               : key.second   ? "fill on"
                                              : "fill off";
      std::optional<history_mark> mark;
      // The mark goes on the series' last run. A series exists only because a run was added to it,
      // so size() - 1 cannot wrap.
      if (auto m = found.marks.find(key); m != found.marks.end())
        mark = history_mark{runs.size() - 1, m->second};
      part += history_chart(runs, hosts[h] + ": " + std::to_string(key.first) + " copies, " + fill,
                            mark);
      std::string rows;
      for (const history_entry* e : runs) {
        std::string words;
        // The run's warnings are joined with "; " for its cell in the table, and below they go one
        // by one, with host and start time, into the list at the top of the page.
        for (const std::string& w : e->warnings) words += (words.empty() ? "" : "; ") + w;
        for (const std::string& w : e->warnings)
          warnings += shown_name(hosts[h] + " " + e->started + ": " + w) + "\n";
        // Here the class "slow" only tints a run that has warnings; it is no statement about its
        // rate.
        rows += row(e->warnings.empty() ? "" : "slow",
                    cell("started", e->started) + cell("form", or_unknown(e->sweep_form)) +
                        cell("copies", std::to_string(e->copies)) +
                        cell("fill", !e->fill   ? "unknown"
                                     : *e->fill ? "on"
                                                : "off") +
                        cell("repeats", std::to_string(e->repeats)) +
                        cell("median", mflops_text(e->median)) + cell("low", mflops_text(e->low)) +
                        cell("high", mflops_text(e->high)) +
                        cell("spread", percent_text(e->spread)) + cell("warnings", words));
      }
      part += table({"started", "form", "copies", "fill", "repeats", "median MFLOPS", "least sum",
                     "greatest sum", "spread", "warnings"},
                    rows);
    }
    parts += "<section class=\"host\" id=\"" + anchor + "\">\n<h2>" + html_text(hosts[h]) +
             "</h2>\n" + part + "</section>\n";
  }
  // With one host there is nothing to jump to, so the index is dropped whole, its nav element
  // included.
  if (hosts.size() > 1) body += index + "</nav>\n";
  // The sections were gathered in parts and not in body, so that the warnings found while building
  // them can stand above them.
  body += warnings_section(warnings);
  body += parts;
  return html_page("relaxbench-rate: history", body);
}

// Makes one table over all hosts, with a row for each step compared, and counts what changed and
// what was not judged for the sentence at the top. The rows are built first because that sentence
// and the warnings need the totals.
std::string regressions_report(const std::vector<regression_check>& checks,
                               const std::string& against, double alpha) {
  std::size_t changes = 0, unjudged = 0;
  std::string warnings;
  std::vector<std::string> rows;
  for (const regression_check& h : checks) {
    changes += changed(h);
    // A host is counted once however many reasons it has, while each reason gets its own line: two
    // reasons add 1 to the count and two warnings. Such a host still shows its rows if a
    // comparison exists.
    if (!h.unjudged.empty()) {
      ++unjudged;
      for (const std::string& w : h.unjudged) warnings += h.host + ": not judged: " + w + "\n";
    }
    // Explains why earlier runs were kept out of a base, and so is told only where there is a
    // comparison with one.
    for (const provenance_change& d : h.changes)
      if (h.c)
        warnings += h.host + ": " + std::to_string(d.runs) +
                    (d.runs == 1 ? " earlier run is" : " earlier runs are") +
                    " not in its base: " + d.field + " " + d.earlier + " | " + d.latest + "\n";
    // Repeated on each of the host's rows, so that a row can be read alone when a page ends
    // between two steps of one host.
    const std::string lead = cell("host", h.host) + cell("latest", h.latest) + cell("base", h.base);
    // A host without a comparison, or with an empty one, still gets a row, so it does not vanish
    // from the table. The dashes fill the same ten columns as the rows below.
    if (!h.c || h.c->rows.empty()) {
      rows.push_back(row("", lead + cell("step", "-") + cell("base_median", "-") +
                                 cell("cand_median", "-") + cell("ratio", "-") +
                                 cell("repeats", "-") + cell("p_value", "-") +
                                 "<td class=\"verdict\">not judged</td>"));
      // Needed: the loop below reads h.c, which may be empty here.
      continue;
    }
    for (const comparison_row& r : h.c->rows) {
      const comparison_texts t = comparison_texts_of(r);
      const char* cls = r.result == verdict::faster   ? "faster"
                        : r.result == verdict::slower ? "slower"
                                                      : "";
      rows.push_back(row(
          "", lead + cell("step", step_name(r.copies, r.fill)) +
                  cell("base_median", t.base_median) + cell("cand_median", t.cand_median) +
                  cell("ratio", t.ratio) + cell("repeats", t.repeats) + cell("p_value", t.p_value) +
                  "<td class=\"verdict " + cls + "\">" + html_text(t.verdict) + "</td>"));
    }
  }
  char a[64];
  std::snprintf(a, sizeof a, "%g", alpha);
  std::string body = "<h1>" +
                     html_text("relaxbench-rate: regressions of " + std::to_string(checks.size()) +
                               (checks.size() == 1 ? " host" : " hosts")) +
                     "</h1>\n<p>" +
                     html_text(std::to_string(changes) + " changed, " + std::to_string(unjudged) +
                               " not judged; each latest run against " + against +
                               "; medians of the repeat sums; p: exact two-sided Mann-Whitney U "
                               "test, alpha " +
                               a + ".") +
                     "</p>\n";
  if (checks.empty()) body += "<p>No runs stored.</p>\n";
  body += warnings_section(warnings);
  // The rows are steps of hosts, in the order of checks, and are not sorted by rate. The label
  // therefore has no figure to give and ignores the position it is passed.
  body += section("hosts", "Each host's latest run",
                  paged_table("host-rows",
                              {"host", "latest run", "set against", "step", "base MFLOPS",
                               "latest MFLOPS", "ratio", "repeats", "p", "verdict"},
                              rows, [](std::size_t) { return std::string("hosts"); }));
  return html_page("relaxbench-rate: regressions", body);
}
