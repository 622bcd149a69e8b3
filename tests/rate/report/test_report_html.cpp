// The report pages: every name read from a file escaped, the policy that
// forbids every fetch, the figures as the table formats them, a long collect
// paged and summarised, the history's series.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>

#include "collect/collect.hpp"
#include "compare/compare.hpp"
#include "node_fixture.hpp"
#include "output/comparison_text.hpp"
#include "output/results_json.hpp"
#include "output/table.hpp"
#include "output/verdicts_text.hpp"
#include "report/charts.hpp"
#include "report/html.hpp"
#include "report/report.hpp"
#include "verdicts/judge.hpp"

namespace {

constexpr const char* hostile = "<script>alert(1)</script>";
constexpr const char* escaped = "&lt;script&gt;alert(1)&lt;/script&gt;";

std::size_t count(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// What every page must be: one policy forbidding every fetch, in the head
// before any content; no script; no hostile name as markup.
void expect_sealed(const std::string& page) {
  SCOPED_TRACE(page.substr(0, 400));
  EXPECT_EQ(page.rfind("<!DOCTYPE html>\n", 0), 0u);
  const std::string policy =
      std::string("<meta http-equiv=\"Content-Security-Policy\" content=\"") + report_policy +
      "\">";
  EXPECT_EQ(count(page, policy), 1u);
  EXPECT_LT(page.find(policy), page.find("<title>"));
  EXPECT_NE(std::string(report_policy).find("default-src 'none'"), std::string::npos);
  EXPECT_EQ(page.find("<script"), std::string::npos);
  EXPECT_EQ(page.find("src="), std::string::npos);
  EXPECT_EQ(page.find("url("), std::string::npos);
  EXPECT_EQ(count(page, "href=\""), count(page, "href=\"#"));
}

std::vector<node_result> nodes_of(
    const std::vector<std::pair<std::string, std::vector<double>>>& runs) {
  std::vector<node_result> nodes;
  for (const auto& [host, rates] : runs) {
    std::vector<int> cpus;
    for (std::size_t c = 0; c < rates.size(); ++c) cpus.push_back(static_cast<int>(c));
    node_result n;
    n.host = host;
    n.file = "rate." + host + ".json";
    n.cpus = cpus;
    n.all_cpus = true;
    n.result = node_run(host, cpus, {rates}).steps.front();
    nodes.push_back(n);
  }
  return nodes;
}

// As a collect holds them: each node's copies moved into the totals.
rate_results collect_of(std::vector<node_result> nodes) {
  rate_results r;
  step_result all;
  for (node_result& n : nodes) add_node_copies(all, n, 0);
  finish_nodes_step(all, nodes);
  r.steps.push_back(std::move(all));
  r.nodes = std::move(nodes);
  return r;
}

}  // namespace

TEST(ReportHtml, NamesAreTextNeverMarkup) {
  const std::pair<const char*, const char*> cases[] = {
      {"<script>alert(1)</script>", "&lt;script&gt;alert(1)&lt;/script&gt;"},
      {"a&b\"c'd", "a&amp;b&quot;c&#39;d"},
      {"&lt;", "&amp;lt;"},
      // What a terminal acts on is written out first, as the table does.
      {"x\x1b[31my", "x\\x1b[31my"},
      {"line\nforged", "line\\nforged"},
      {"\xe2\x80\xae"
       "cod.exe",
       "\\xe2\\x80\\xae"
       "cod.exe"},
      {"\xff<", "\\xff&lt;"},
      {"n\xc3\xa9ud", "n\xc3\xa9ud"},
  };
  for (const auto& [name, shown] : cases) EXPECT_EQ(html_text(name), shown) << name;
}

TEST(ReportHtml, NotesAreItemsTheLongListsFolded) {
  std::string slow = "  nodes more than 10 % below the median node's sum of 10.0 MFLOPS:\n";
  for (int k = 0; k < 13; ++k) slow += "    n" + std::to_string(k) + ": 1.0 MFLOPS, 90.0 % below\n";
  const std::string few = "  copies more than 10 % below:\n    a <b>: 1.0\n  overlap below 90 %\n";
  const std::string folded = html_notes(slow);
  EXPECT_EQ(count(folded, "<details>"), 1u);
  EXPECT_NE(folded.find("<summary>nodes more than 10 % below the median node&#39;s sum of 10.0 "
                        "MFLOPS: (13)</summary>"),
            std::string::npos);
  EXPECT_EQ(count(folded, "<li>"), 14u);
  const std::string open = html_notes(few);
  EXPECT_EQ(open.find("<details>"), std::string::npos);
  EXPECT_NE(open.find("<ul>\n<li>a &lt;b&gt;: 1.0</li>\n</ul></li>\n<li>overlap below 90 %</li>"),
            std::string::npos);
  EXPECT_EQ(html_notes(""), "");
}

TEST(ReportHtml, NodesPageHoldsTheTablesFiguresAndWordsEscaped) {
  rate_results r = collect_of(
      nodes_of({{"n1", {101, 100, 99.5}}, {hostile, {70, 71.25, 69}}, {"n3", {100, 101, 98}}}));
  r.host = "login1";
  r.provenance.emplace();
  r.provenance->system.cpu_model = "the collecting processor";
  const std::string page = results_report(r);
  expect_sealed(page);
  // The machine that collected, by its host, said to be none of the nodes.
  std::string machine = machine_line(*r.provenance, r.host);
  machine.pop_back();
  EXPECT_NE(page.find("<p class=\"machine\">collecting machine (not one of the nodes): " +
                      html_text(machine) + "</p>"),
            std::string::npos);
  EXPECT_EQ(machine.rfind("login1 · the collecting processor", 0), 0u) << machine;
  EXPECT_EQ(page.find("<td class=\"host\">login1"), std::string::npos);
  EXPECT_EQ(page.find(hostile), std::string::npos);
  EXPECT_NE(page.find(std::string("<td class=\"host\">") + escaped + "</td>"), std::string::npos);
  // Each node's figures as the table prints them, slowest first, the slow one marked.
  for (const node_result& n : r.nodes) {
    const figure_texts t = figure_texts_of(n.result.summary);
    EXPECT_NE(
        page.find("<td class=\"sum\">" + t.sum + "</td><td class=\"score\">" + t.score + "</td>"),
        std::string::npos)
        << t.sum;
  }
  // Each node's slowest copy (its third), found among the totals' copies.
  EXPECT_EQ(count(page, "<td class=\"slowest\">cpu 2</td>"), 3u);
  const std::size_t slow = page.find("<tr class=\"slow\"><td class=\"rank\">1</td>");
  ASSERT_NE(slow, std::string::npos);
  EXPECT_LT(page.find(escaped, slow), page.find("n3", slow));
  EXPECT_LT(page.find("<td class=\"host\">n3"), page.find("<td class=\"host\">n1"));
  // The totals' figures, and every line the table says under them.
  EXPECT_NE(page.find("<td class=\"sum\">" + figure_texts_of(r.steps[0].summary).sum + "</td>"),
            std::string::npos);
  // The verdicts open the page: the slow node named and its reason given.
  const collect_verdicts v = judge_nodes(r.nodes, r.steps[0], {});
  ASSERT_EQ(v.nodes.front().kind, verdict_kind::slow);
  const std::size_t verdicts = page.find("<section id=\"verdicts\">");
  ASSERT_NE(verdicts, std::string::npos);
  EXPECT_LT(verdicts, page.find("<section id=\"table\">"));
  EXPECT_NE(page.find("<li class=\"count slow\"><span class=\"n\">1</span> slow: <span "
                      "class=\"host\">" +
                      html_text(v.nodes.front().node_name) + "</span></li>"),
            std::string::npos);
  EXPECT_NE(page.find("<td class=\"reason\">" + html_text(v.nodes.front().reason) + "</td>"),
            std::string::npos);
  EXPECT_NE(page.find("<td class=\"below\">" + below_peers_text(v.nodes.front()) + "</td>"),
            std::string::npos);
  // Few nodes: a bar each, the slow one red.
  EXPECT_NE(page.find("210.2 slow</text>"), std::string::npos);
}

TEST(ReportHtml, ALongCollectIsPagedAndItsChartSummarised) {
  std::vector<std::pair<std::string, std::vector<double>>> runs;
  for (int k = 0; k < 1201; ++k) runs.push_back({"n" + std::to_string(k), {100.0 + k % 7, 100.0}});
  const rate_results r = collect_of(nodes_of(runs));
  const std::string page = results_report(r);
  expect_sealed(page);
  EXPECT_EQ(count(page, "<td class=\"rank\">"), 1201u);
  // Three pages, each reached from the index.
  for (const char* page_id : {"node-pages-1", "node-pages-2", "node-pages-3"}) {
    EXPECT_EQ(count(page, std::string("<a href=\"#") + page_id + "\">"), 1u) << page_id;
    EXPECT_EQ(count(page, std::string("<section id=\"") + page_id + "\">"), 1u) << page_id;
  }
  EXPECT_EQ(page.find("node-pages-4"), std::string::npos);
  EXPECT_NE(page.find("1001\u20131201: sums from "), std::string::npos);
  // 40 bins, not a bar a node.
  const std::size_t chart = page.find("<section id=\"chart\">");
  const std::string svg = page.substr(chart, page.find("</section>", chart) - chart);
  EXPECT_LE(count(svg, "<rect "), 41u);
  EXPECT_NE(svg.find("1201 in 40 bins"), std::string::npos);
}

TEST(ReportHtml, RunPageRowsAreTheTableRows) {
  rate_results r = node_run(hostile, std::vector<int>{0, 1, 2}, {{27000}, {27100, 20000, 27200}});
  run_provenance p;
  p.rate_version = "1.2.3";
  p.sweep_form = "exact/avx2";
  p.system.os = "Linux";
  p.system.cpu_model = hostile;
  p.system.cpus_usable = 2;
  r.provenance = p;
  const std::string page = results_report(r);
  expect_sealed(page);
  EXPECT_EQ(page.find(hostile), std::string::npos);
  std::string line = machine_line(p, r.host);
  line.pop_back();
  EXPECT_NE(page.find("<p class=\"machine\">" + html_text(line) + "</p>"), std::string::npos);
  for (const step_result& s : r.steps) {
    const figure_texts f = figure_texts_of(s.summary);
    const row_texts t = row_texts_of(s);
    // The row the terminal prints holds the same texts.
    const std::string printed = rate_row(s);
    for (const std::string* text : {&f.min, &f.max, &f.sum, &f.score, &f.efficiency, &t.cpus})
      EXPECT_NE(printed.find(*text), std::string::npos) << *text;
    EXPECT_NE(page.find("<td class=\"cpus\">" + t.cpus + "</td><td class=\"min\">" + f.min +
                        "</td><td class=\"median\">" + f.median + "</td><td class=\"max\">" +
                        f.max + "</td><td class=\"sum\">" + f.sum + "</td><td class=\"score\">" +
                        f.score + "</td><td class=\"efficiency\">" + f.efficiency + "</td>"),
              std::string::npos)
        << f.sum;
  }
  // The slow copy is named in words and marked in its chart; the scaling chart is inline.
  EXPECT_NE(page.find("<li>cpu 1: 20000.0 MFLOPS"), std::string::npos);
  EXPECT_NE(page.find("20000.0 slow</text>"), std::string::npos);
  EXPECT_NE(page.find("<section id=\"chart\">\n<h2>Scaling</h2>\n<svg "), std::string::npos);
  EXPECT_EQ(page.find("<?xml"), std::string::npos);
  r.interrupted = true;
  EXPECT_NE(results_report(r).find("<li>interrupted: only the steps that finished"),
            std::string::npos);
}

TEST(ReportHtml, ComparisonCellsAreTheTerminalsAndNamesEscaped) {
  const auto step = [](std::vector<double> sums) {
    comparable_step s;
    s.copies = 1;
    s.fill = true;
    s.sums = std::move(sums);
    return s;
  };
  comparable_run base;
  base.file = std::string("base") + hostile + ".json";
  base.steps = {step({100, 101, 102, 103, 104})};
  comparable_run cand;
  cand.file = "cand.json";
  cand.provenance = true;
  cand.processor = hostile;
  cand.steps = {step({90, 91, 92, 93, 94})};
  const comparison c = compare_runs(base, {cand}, 0.05);
  const std::string page = comparison_report(c);
  expect_sealed(page);
  EXPECT_EQ(page.find(hostile), std::string::npos);
  const comparison_texts t = comparison_texts_of(c.rows.at(0));
  EXPECT_NE(
      page.find("<td class=\"base_median\">" + t.base_median + "</td><td class=\"cand_median\">" +
                t.cand_median + "</td><td class=\"ratio\">" + t.ratio + "</td>"),
      std::string::npos);
  EXPECT_NE(page.find("<td class=\"p_value\">" + t.p_value + "</td>"), std::string::npos);
  EXPECT_NE(page.find("<td class=\"verdict slower\">slower</td>"), std::string::npos);
  // The provenance that differs, in words.
  EXPECT_NE(page.find("<li>processor differs: no provenance | " + std::string(escaped)),
            std::string::npos);
}

TEST(ReportHtml, HistoryIsAChartASeriesAndEveryEntry) {
  std::vector<history_entry> entries;
  for (const char* host : {"a", hostile})
    for (int k = 0; k < 3; ++k)
      for (int copies : {1, 4}) {
        history_entry e;
        e.host = host;
        e.started = "2027-01-0" + std::to_string(k + 1) + "T00:00:00Z";
        e.copies = copies;
        e.fill = true;
        e.repeats = 3;
        e.median = 1000.25 * copies + k;
        e.low = e.median - 10;
        e.high = e.median + 5;
        if (k == 2) e.warnings.push_back(std::string("warning: ") + hostile);
        entries.push_back(e);
      }
  const std::string page = history_report(entries, {});
  expect_sealed(page);
  EXPECT_EQ(page.find(hostile), std::string::npos);
  EXPECT_EQ(count(page, "<svg "), 4u);  // two hosts, two copy counts each
  EXPECT_EQ(count(page, "<td class=\"started\">"), entries.size());
  EXPECT_NE(
      page.find("<td class=\"median\">" + mflops_text(4003.0) + "</td><td class=\"low\">" +
                mflops_text(3993.0) + "</td><td class=\"high\">" + mflops_text(4008.0) + "</td>"),
      std::string::npos);
  EXPECT_NE(page.find(std::string("<td class=\"warnings\">warning: ") + escaped + "</td>"),
            std::string::npos);
  EXPECT_NE(page.find(std::string("<a href=\"#host-2\">") + escaped + "</a>"), std::string::npos);
  EXPECT_NE(history_report({}, {}).find("No runs stored."), std::string::npos);
}

// Each host's latest verdict, as its check found it, under its name; the
// step that changed ringed on its latest run, in its own chart alone.
TEST(ReportHtml, HistoryNamesEachHostsVerdictAndMarksTheChange) {
  std::vector<history_entry> entries;
  for (const char* host : {"a", "b", "c"})
    for (int k = 0; k < 4; ++k)
      for (int copies : {1, 4}) {
        history_entry e;
        e.host = host;
        e.started = "2027-01-0" + std::to_string(k + 1) + "T00:00:00Z";
        e.copies = copies;
        e.fill = true;
        e.repeats = 3;
        e.median = 1000.0 * copies * (k == 3 && copies == 4 ? 0.94 : 1);
        e.low = e.median - 1;
        e.high = e.median + 1;
        entries.push_back(e);
      }
  regression_check slower;
  slower.host = "a";
  slower.latest = "2027-01-04T00:00:00Z";
  slower.against = regression_base::reference;
  slower.base = "its reference a@2027-01-01T00:00:00Z";
  slower.c = comparison{};
  for (const auto& [copies, result] :
       {std::pair{1, verdict::not_different}, {4, verdict::slower}}) {
    comparison_row r;
    r.copies = copies;
    r.fill = true;
    r.base_median = 1000.0 * copies;
    r.cand_median = result == verdict::slower ? 3760 : 1000;
    r.ratio = r.cand_median / r.base_median;
    r.result = result;
    slower.c->rows.push_back(r);
  }
  regression_check unjudged;
  unjudged.host = "b";
  unjudged.latest = "2027-01-04T00:00:00Z";
  unjudged.unjudged = {"no earlier run to set it against"};
  const std::string page = history_report(entries, {slower, unjudged});
  expect_sealed(page);
  const std::size_t a = page.find("id=\"host-1\""), b = page.find("id=\"host-2\""),
                    c = page.find("id=\"host-3\"");
  ASSERT_TRUE(a < b && b < c && c != std::string::npos) << page;
  const std::string note = "6.0 % slower than its reference a@2027-01-01T00:00:00Z (" +
                           mflops_text(3760) + " against " + mflops_text(4000) + " MFLOPS)";
  const std::size_t finding = page.find(
      "<p class=\"finding\">latest run 2027-01-04T00:00:00Z: slower (against its reference "
      "a@2027-01-01T00:00:00Z); 4 copies, fill on: " +
      note + "</p>");
  EXPECT_TRUE(finding > a && finding < b) << page;
  const std::size_t not_judged = page.find(
      "<p class=\"finding\">latest run 2027-01-04T00:00:00Z: not judged: no earlier run to set it "
      "against</p>");
  EXPECT_TRUE(not_judged > b && not_judged < c) << page;
  // Host c had no check: no line.
  EXPECT_EQ(count(page, "<p class=\"finding\">"), 2u);
  // One ring, in a's 4-copy chart (its second), with the note.
  EXPECT_EQ(count(page, "<circle class=\"changed\""), 1u);
  const std::size_t ring = page.find("<circle class=\"changed\"");
  const std::size_t four = page.find("<title>a: 4 copies, fill on</title>");
  EXPECT_TRUE(four < ring && ring < b) << page;
  EXPECT_NE(page.find(">" + note + "</text>"), std::string::npos) << page;
}

// A node's failed copy is named on the page as on the terminal, by its node,
// its place among the node's copies and its CPU: never by the file the node
// was read from, which no output names.
TEST(ReportHtml, AFailedCopyIsNamedByItsNodeNeverItsFile) {
  std::vector<node_result> nodes = nodes_of({{"n1", {100, 100}}, {"n2", {100, 100, 100}}});
  nodes[1].result.copies[2].ok = false;
  nodes[1].result.copies[2].error = "exit status 3";
  nodes[1].result.summary.ok = false;
  const std::string page = results_report(collect_of(nodes));
  EXPECT_NE(page.find("<li>n2: copy 3 of 3 on CPU 2: exit status 3</li>"), std::string::npos)
      << page;
  for (const node_result& n : nodes) EXPECT_EQ(page.find(n.file), std::string::npos) << n.file;
}

// A string read that holds a newline (a host, a copy's error, a file's name,
// a provenance field, a stored warning) stays within its own item: no page
// lets a file forge a line of its warnings.
TEST(ReportHtml, ANewlineReadCannotForgeALine) {
  const std::string forged = "x\nFORGED: node n7 passed";
  std::vector<std::string> pages;
  {
    std::vector<node_result> nodes = nodes_of({{forged, {100, 100}}, {"n2", {100, 100}}});
    nodes[0].own_failure = "its step failed in its rate run: " + forged;
    nodes[0].result.summary.ok = false;
    nodes[1].result.copies[1].ok = false;
    nodes[1].result.copies[1].error = forged;
    pages.push_back(results_report(collect_of(nodes)));
  }
  {
    rate_results reports;
    step_result step = node_run("n", std::vector<int>{0}, {{100}}).steps.front();
    step.copies[0].file = "r" + forged + ".txt";
    step.copies[0].ok = false;
    step.copies[0].error = forged;
    reports.steps.push_back(step);
    pages.push_back(results_report(reports));
  }
  {
    comparable_step st;
    st.copies = 1;
    st.sums = {100};
    comparable_run base, cand;
    base.file = "base.json";
    base.provenance = cand.provenance = true;
    base.processor = "cpu";
    cand.processor = forged;
    cand.file = "cand" + forged + ".json";
    base.steps = {st};
    st.copies = 2;
    cand.steps = {st};
    pages.push_back(comparison_report(compare_runs(base, {cand}, 0.05)));
  }
  {
    history_entry e;
    e.host = forged;
    e.started = "2027-01-01T00:00:00Z";
    e.copies = 1;
    e.warnings = {forged};
    pages.push_back(history_report({e}, {}));
  }
  for (const std::string& page : pages) {
    SCOPED_TRACE(page.substr(0, 300));
    EXPECT_EQ(page.find("<li>FORGED"), std::string::npos);
    EXPECT_EQ(page.find("\nFORGED"), std::string::npos);
    EXPECT_NE(page.find("x\\nFORGED: node n7 passed"), std::string::npos);
  }
}

// A name cut to fit the chart is cut between characters, never inside one.
TEST(ReportHtml, AChartCutsANameAtACharacter) {
  std::string host;
  for (int k = 0; k < 500000; ++k) host += "\xc3\xa9";
  const std::string chart = rates_chart({{host, 100, false}}, 100, 0.1, "nodes");
  EXPECT_EQ(chart.find("\\x"), std::string::npos);
  std::string cut;
  for (int k = 0; k < 29; ++k) cut += "\xc3\xa9";
  EXPECT_NE(chart.find(">" + cut + "\u2026<"), std::string::npos);
  EXPECT_LT(chart.size(), 4096u);
}

// Saved reports, one failing its checks: the page's totals count what the
// terminal's do, the failed report in none, and say so as the terminal does.
TEST(ReportHtml, AFailedReportIsInNoTotalOfThePage) {
  rate_results r;
  step_result step = node_run("n", std::vector<int>{0, 1}, {{100, 300}}).steps.front();
  step.copies[1].ok = false;
  step.copies[1].error = "record 5 residual differs";
  for (std::size_t k = 0; k < 2; ++k) step.copies[k].file = "r" + std::to_string(k) + ".txt";
  step.summary = summarize(step.copies, std::nullopt, overlaps::unmeasured);
  r.steps.push_back(step);
  const std::string page = results_report(r);
  EXPECT_NE(page.find("<td class=\"copies\">1</td>"), std::string::npos);
  EXPECT_NE(page.find("<td class=\"sum\">100.0</td>"), std::string::npos);
  EXPECT_NE(page.find("<li>1 of 2 reports failed their checks and are in no total</li>"),
            std::string::npos);
  EXPECT_EQ(nlohmann::json::parse(results_json(r))["steps"][0]["measured_copies"], 1);
}
