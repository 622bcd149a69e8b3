/*
 * Builds a drain list from made-up verdicts with drain_text and has the health check read it back,
 * so the writer and the reader are held to the same format. The list is one constant shared by the
 * tests: node_fault_in_drain_list gets it as text, and run_health gets it through a file.
 * Hand-written texts cover edited lines and content that is no drain list. The last test checks
 * the whole path from host name to exit status and the single line printed.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "output/drain_text.hpp"
#include "run/health_mode.hpp"
#include "scratch_dir.hpp"

namespace {

// Every verdict gets all the figures whatever its kind, so the expected texts show that the kind
// picks among them: slow uses 0.084 as 8.4 %, slow_reference uses 0.062 as 6.2 %, and failed uses
// the reason. The host differs from the node name, and the list is searched by the latter.
node_verdict judged(verdict_kind kind, const std::string& name) {
  node_verdict v;
  v.kind = kind;
  v.host = name + ".cluster";
  v.node_name = name;
  v.sum = 940;
  v.reason = "a copy exited with status 1";
  v.below_peers = 0.084;
  v.reference = 1000;
  v.below_reference = 0.062;
  return v;
}

// The drain list as --drain writes it for these verdicts.
std::string drain_list_of(std::vector<node_verdict> nodes) {
  collect_verdicts v;
  v.nodes = std::move(nodes);
  return drain_text(v);
}

const std::string list = drain_list_of({
    judged(verdict_kind::slow_reference, "node07"),
    judged(verdict_kind::missing, "node1"),
    judged(verdict_kind::slow, "node2"),
    judged(verdict_kind::failed, "node3"),
    judged(verdict_kind::ok, "node4"),
    judged(verdict_kind::too_few_peers, "node5"),
    // A name a shell would split, which the list quotes.
    judged(verdict_kind::slow, "it's odd"),
});

TEST(HealthMode, NodeJudgedByItsLineOfTheDrainList) {
  struct row {
    std::string text, node;
    // The reason expected without its "relaxbench: " prefix, or nullopt when the node is not
    // drained.
    std::optional<std::string> fault;
  };
  const std::vector<row> rows{
      {list, "node07", "slow, 6.2 % below its reference"},
      // Names compared whole: node1 is not node10 nor a prefix of node07.
      {list, "node1", "no result from the node"},
      {list, "node2", "slow, 8.4 % below its peers' median"},
      {list, "node3", "failed: a copy exited with status 1"},
      {list, "it's odd", "slow, 8.4 % below its peers' median"},
      // Well, or not judged: not drained, so well to a health check.
      {list, "node4", std::nullopt},
      {list, "node5", std::nullopt},
      {list, "node10", std::nullopt},
      {list, "node0", std::nullopt},
      {drain_list_of({}), "node07", std::nullopt},
      {"", "node07", std::nullopt},
      // A line edited by hand, without the prefix, is shown as it stands.
      {"scontrol update NodeName=n State=DRAIN Reason=\"hand-made\"\r\n", "n", "hand-made"},
      {"scontrol update NodeName=n State=DRAIN Reason=\"relaxbench: \"\n", "n",
       "drained by its verdicts, no reason given"},
  };
  for (const row& r : rows)
    EXPECT_EQ(node_fault_in_drain_list(r.text, r.node), r.fault) << r.node << " in " << r.text;
}

// A file is judged whole: the last text names only node m and then holds a foreign line, yet the
// check for n still reports a fault. The others fail on JSON, on a state other than DRAIN, on an
// empty node name and on an unclosed quote.
TEST(HealthMode, AFileThatIsNotADrainListIsAFault) {
  for (const std::string text : {
           "{\"hosts\": []}\n",
           "scontrol update NodeName=n State=RESUME\n",
           "scontrol update NodeName= State=DRAIN Reason=\"x\"\n",
           "scontrol update NodeName=n State=DRAIN Reason=\"cut\n",
           "scontrol update NodeName=m State=DRAIN Reason=\"x\"\nrm -rf /\n",
       }) {
    const auto fault = node_fault_in_drain_list(text, "n");
    ASSERT_TRUE(fault) << text;
    EXPECT_NE(fault->find("not a drain list"), std::string::npos) << *fault;
  }
}

// Only a name taken from the host is cut at its first dot; a name given by the user comes first.
TEST(HealthMode, ChecksThisHostsShortNameUnlessGivenOne) {
  EXPECT_EQ(checked_node(std::nullopt, "node07.cluster.example"), "node07");
  EXPECT_EQ(checked_node(std::nullopt, "node07"), "node07");
  EXPECT_EQ(checked_node(std::string("n3"), "node07.cluster"), "n3");
}

TEST(HealthMode, PrintsNothingWhenWellOneErrorLineOtherwise) {
  scratch s;
  const std::string drain = s.path("drain.sh");
  ASSERT_FALSE(write_file(drain, list));
  struct row {
    std::string file, host;
    int status;
    // The start of the expected output. The unreadable cases end in a reason that the test leaves
    // open.
    std::string out;
  };
  const std::vector<row> rows{
      {drain, "node03.cluster", 0, ""},
      {drain, "node07.cluster", 1, "ERROR: relaxbench: slow, 6.2 % below its reference\n"},
      {s.path("none.sh"), "node03", 1, "ERROR: relaxbench: cannot read its verdicts: "},
      {s.dir.string(), "node03", 1, "ERROR: relaxbench: cannot read its verdicts: "},
      {drain, "", 1, "ERROR: relaxbench: this host has no name"},
  };
  for (const row& r : rows) {
    options o;
    o.health = r.file;
    rate_io io;
    io.host = r.host;
    std::string out, err;
    io.out = [&](const std::string& t) { out += t; };
    io.err = [&](const std::string& t) { err += t; };
    EXPECT_EQ(run_health(o, io), r.status) << r.file << " " << r.host;
    EXPECT_EQ(out.substr(0, r.out.size()), r.out);
    // An empty prefix matches any output, so the well case needs this exact check.
    if (r.status == 0) {
      EXPECT_EQ(out, "");
    }
    // One line: a scheduler takes the first line as the reason.
    EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), r.status) << out;
    // Even a fault goes to standard output, and standard error stays empty.
    EXPECT_EQ(err, "");
  }
}

}  // namespace
