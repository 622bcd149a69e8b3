#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "run/health_mode.hpp"
#include "scratch_dir.hpp"

namespace {

const std::string list =
    "# relaxbench-rate --drain: 2 nodes\n"
    "scontrol update NodeName=node07 State=DRAIN Reason=\"relaxbench: 6.2 % below its "
    "reference\"\n"
    "\n"
    "scontrol update NodeName=node1 State=DRAIN Reason=\"relaxbench: wrote no "
    "\\\"rate\\\" file\"\r\n";

TEST(HealthMode, NodeJudgedByItsLineOfTheDrainList) {
  struct row {
    std::string text, node;
    std::optional<std::string> fault;
  };
  const std::vector<row> rows{
      {list, "node07", "6.2 % below its reference"},
      // Names compared whole: node1 is not node10 nor a prefix of node07.
      {list, "node1", "wrote no \"rate\" file"},
      {list, "node10", std::nullopt},
      {list, "node0", std::nullopt},
      {"", "node07", std::nullopt},
      {"# no node is drained\n", "node07", std::nullopt},
      // A reason without the prefix is shown as it stands.
      {"scontrol update NodeName=n State=DRAIN Reason=\"hand-made\"\n", "n", "hand-made"},
      {"scontrol update NodeName=n State=DRAIN Reason=\"relaxbench: \"\n", "n",
       "drained by its verdicts, no reason given"},
  };
  for (const row& r : rows)
    EXPECT_EQ(node_fault_in_drain_list(r.text, r.node), r.fault) << r.node << " in " << r.text;
}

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
    std::string out;
  };
  const std::vector<row> rows{
      {drain, "node03.cluster", 0, ""},
      {drain, "node07.cluster", 1, "ERROR: relaxbench: 6.2 % below its reference\n"},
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
    if (r.status == 0) EXPECT_EQ(out, "");
    // One line: a scheduler takes the first line as the reason.
    EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), r.status) << out;
    EXPECT_EQ(err, "");
  }
}

}  // namespace
