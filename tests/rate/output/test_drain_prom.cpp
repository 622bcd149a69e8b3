// The drain list and the metrics a site acts on: read by a real shell and
// by Prometheus's own checker, with names that try to break out of them.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

#include "output/drain_text.hpp"
#include "output/prom_text.hpp"
#include "scratch_dir.hpp"

namespace {

// The host and the node name get the same text, so an awkward name reaches the output whichever of
// the two a writer prints.
node_verdict verdict(const std::string& name, verdict_kind k, const std::string& reason = {}) {
  node_verdict v;
  v.host = name;
  v.node_name = name;
  v.kind = k;
  v.reason = reason;
  return v;
}

// What a command prints, and its status.
std::pair<std::string, int> run(const std::string& command) {
  std::string out;
  std::FILE* p = popen(command.c_str(), "r");
  if (!p) return {"", -1};
  char buf[4096];
  for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
  // The braces evaluate left to right, after the pipe has been read to its end. pclose gives the
  // wait status, not the bare exit code: 0 is a normal exit with 0, and an exit with 1 is 256 on
  // Linux.
  return {out, pclose(p)};
}

TEST(Drain, EachNodeActedOnIsOneScontrolLineAShellReadsAsGiven) {
  collect_verdicts v;
  node_verdict slow = verdict("node07", verdict_kind::slow);
  // A fraction, not a percentage: 0.084 is printed as 8.4 %. The next node names a CPU as well,
  // which changes the reason to that copy's own shortfall, 0.31 as 31.0 %.
  slow.below_peers = 0.084;
  node_verdict core = verdict("node08", verdict_kind::slow);
  core.slow_cpu = 5;
  core.slow_cpu_below = 0.31;
  // Seven verdicts give four scontrol calls. The ok node and the one with another processor ask
  // for none, and the name holding a newline gets only a comment line.
  v.nodes = {slow, core,
             // A copy's error is read from a file: it must stay text.
             verdict("n'; touch pwned #", verdict_kind::failed, "exit \"$(touch pwned)\" `id`"),
             verdict("node09", verdict_kind::missing), verdict("ok1", verdict_kind::ok),
             verdict("xeon1", verdict_kind::other_processor),
             verdict("evil\ntouch pwned", verdict_kind::slow)};
  const std::string text = drain_text(v);
  scratch s;
  ASSERT_FALSE(write_file(s.path("drain.sh"), text));
  // The list piped to a shell, scontrol standing in: each argument as it
  // arrives, one line a node, nothing else run.
  const auto [out, status] =
      run("cd '" + s.dir.string() +
          "' && sh -c 'scontrol() { printf \"[%s]\" \"$@\"; echo; }; . ./drain.sh' 2>&1");
  EXPECT_EQ(status, 0) << out;
  // The brackets show where each argument starts and ends. The quote in the third name arrives
  // unchanged inside one argument, while in the reason double quotes, dollar signs and backquotes
  // each become an underscore and the parentheses stay.
  EXPECT_EQ(out,
            "[update][NodeName=node07][State=DRAIN][Reason=relaxbench: slow, 8.4 % below its "
            "peers' median]\n"
            "[update][NodeName=node08][State=DRAIN][Reason=relaxbench: slow, cpu 5 31.0 % below "
            "its peers' median copy]\n"
            "[update][NodeName=n'; touch pwned #][State=DRAIN][Reason=relaxbench: failed: exit "
            "__(touch pwned)_ _id_]\n"
            "[update][NodeName=node09][State=DRAIN][Reason=relaxbench: no result from the "
            "node]\n")
      << text;
  // The shell changed into the scratch directory first, so a touch that got loose from a name or
  // reason would leave its file here.
  EXPECT_FALSE(std::filesystem::exists(s.path("pwned")));
  // The newline is written as a backslash and an n. Printed raw, it would end the comment and
  // leave the rest of the name as a command.
  EXPECT_NE(text.find("# not drained: the node name evil\\ntouch pwned"), std::string::npos)
      << text;
  EXPECT_EQ(drain_text(collect_verdicts{}), "# relaxbench: no node to drain\n");
}

// promtool's verdict on a metrics file: its output, empty when it is sound.
std::optional<std::string> promtool(const std::string& text) {
  // The status is echoed and read as text, so nullopt means no promtool was found (or no shell
  // could be started), which callers keep apart from a failed check.
  if (run("command -v promtool >/dev/null 2>&1; echo $?").first != "0\n") return std::nullopt;
  scratch s;
  // EXPECT and not ASSERT, because GoogleTest's fatal assertions need a function that returns
  // void.
  EXPECT_FALSE(write_file(s.path("m.prom"), text));
  const auto [out, status] = run("promtool check metrics < '" + s.path("m.prom") + "' 2>&1");
  // Output that comes with status 0 is passed on as it is, so even a mere remark fails the
  // caller's comparison with an empty string. Any other status adds a prefix and so is never
  // empty.
  return status == 0 ? out : "status " + std::to_string(status) + ": " + out;
}

TEST(Prom, MetricsPassPrometheusOwnCheck) {
  collect_verdicts v;
  v.threshold = 0.05;
  v.nodes = {verdict("node01", verdict_kind::slow), verdict("node02", verdict_kind::missing),
             verdict("we\"ird\\\n\xff", verdict_kind::ok)};
  std::vector<prom_node> nodes;
  for (const node_verdict& n : v.nodes) {
    prom_node p;
    p.node = n.node_name;
    p.verdict = n.kind;
    // A missing node keeps its figures unset; the checks below want a verdict line for node02 but
    // no flops line.
    if (n.kind != verdict_kind::missing) {
      p.mflops = 1234.5;
      p.copies = 15;
      p.fill = true;
      p.ended = unix_seconds("2027-01-02T10:05:00Z");
    }
    nodes.push_back(p);
  }
  const std::string collect = prom_text(nodes, &v);
  // No node name is set, so the lines expected from this run carry no node label, and the verdict
  // left at its default is printed as ok.
  prom_node self;  // a rate run: the node the file is on
  self.mflops = 99.5;
  self.copies = 1;
  self.fill = false;
  self.ended = unix_seconds("2027-01-02T10:05:00.250Z");
  const std::string run_text = prom_text({self}, nullptr);
  // The metric is in FLOPS, the field in MFLOPS: 1234.5 becomes 1234500000.
  EXPECT_NE(collect.find("relaxbench_node_flops{node=\"node01\"} 1234500000\n"), std::string::npos)
      << collect;
  EXPECT_NE(collect.find("relaxbench_node_verdict{node=\"node01\",verdict=\"slow\"} 1\n"),
            std::string::npos);
  EXPECT_NE(collect.find("relaxbench_node_verdict{node=\"node02\",verdict=\"missing\"} 1\n"),
            std::string::npos);
  EXPECT_EQ(collect.find("relaxbench_node_flops{node=\"node02\"}"), std::string::npos);
  // Two layers of escaping: the byte ff is first spelled as a backslash and xFF, then that
  // backslash is doubled for the label, as the name's own backslash is. The quote and the newline
  // get one backslash each.
  EXPECT_NE(collect.find("node=\"we\\\"ird\\\\\\n\\\\xFF\""), std::string::npos) << collect;
  EXPECT_NE(collect.find("relaxbench_collect_nodes{verdict=\"slow\"} 1\n"), std::string::npos);
  EXPECT_NE(run_text.find("relaxbench_node_last_run_timestamp_seconds 1798884300.25\n"),
            std::string::npos)
      << run_text;
  EXPECT_NE(run_text.find("relaxbench_node_verdict{verdict=\"ok\"} 1\n"), std::string::npos);
  for (const std::string& text : {collect, run_text}) {
    const auto said = promtool(text);
    if (!said) {
      // Both branches leave the test at once. The text checks above have run by then; the check of
      // promtool itself below has not.
      if (std::getenv("RELAXBENCH_REQUIRE_PROMTOOL")) FAIL() << "no promtool on PATH";
      GTEST_SKIP() << "no promtool on PATH (Debian: prometheus)";
    }
    EXPECT_EQ(*said, "") << text;
  }
  // And promtool catches what is wrong, so that its silence means something.
  const auto bad =
      promtool("relaxbench_node_flops{node=\"a\"} 1\nrelaxbench_node_flops{node=\"a\"} 2\n");
  // The same series is given twice, which the checker must refuse. The loop got past its own
  // lookup of promtool, so a result is expected here.
  ASSERT_TRUE(bad);
  EXPECT_NE(*bad, "");
}

TEST(Prom, UtcTimesAsUnixSeconds) {
  EXPECT_EQ(unix_seconds("1970-01-01T00:00:00Z"), 0.0);
  // The day after a leap day in a century year that has one: 10957 days to 2000-01-01, plus 31 and
  // 29, is 11017, times 86400 is 951868800, plus one second.
  EXPECT_EQ(unix_seconds("2000-03-01T00:00:01Z"), 951868801.0);
  EXPECT_EQ(unix_seconds("2027-01-02T10:05:00.250Z"), 1798884300.25);
  // Each text breaks the form in one way: empty, a space for the T, month 13, no Z, a letter among
  // the digits. The answer must be nullopt, since 0 is a valid time.
  for (const char* bad : {"", "2027-01-02 10:05:00Z", "2027-13-02T10:05:00Z", "2027-01-02T10:05:00",
                          "2027-01-02T10:05:0xZ"})
    EXPECT_EQ(unix_seconds(bad), std::nullopt) << bad;
}

}  // namespace
