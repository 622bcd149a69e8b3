// What a collect's verdicts write for a site (the drain list, the metrics,
// the chart of its nodes) and a rate run's metrics, through the program's
// own collect of files its writer made.
#include <gtest/gtest.h>

#include "node_fixture.hpp"
#include "output/results_json.hpp"
#include "rate_fixture.hpp"
#include "run/collect_mode.hpp"
#include "run/verdict_outputs.hpp"
#include "scratch_dir.hpp"

namespace {

struct written {
  int status = 0;
  std::string err;
};

written collect(const scratch& s, options o) {
  const std::vector<std::pair<std::string, double>> nodes = {
      {"n1", 100}, {"n2", 100.2}, {"n3", 99.9}, {"n4", 90}};
  for (const auto& [host, rate] : nodes) {
    const std::string path = s.path(host + ".json");
    EXPECT_FALSE(write_file(
        path, results_json(on_machine(node_run(host, std::vector<int>{0, 1}, {{rate, rate}}),
                                      "AMD EPYC 9555", host + "-slurm"))));
    o.collect.push_back(path);
  }
  written w;
  rate_io io;
  io.out = [](const std::string&) {};
  io.err = [&](const std::string& t) { w.err += t; };
  w.status = run_collect(o, io);
  return w;
}

TEST(VerdictOutputs, ACollectWritesItsDrainListMetricsAndNodesChart) {
  scratch s;
  options o;
  o.expect = "n[1-5]-slurm";
  o.drain = s.path("drain.txt");
  o.prom = s.path("relaxbench.prom");
  o.svg = s.path("nodes.svg");
  const written w = collect(s, o);
  EXPECT_EQ(w.status, 1) << w.err;  // a node missing fails even with no gate
  // The Slurm names the runs recorded, the slow one and the missing one.
  EXPECT_EQ(*read_file(s.path("drain.txt")),
            "scontrol update NodeName=n5-slurm State=DRAIN Reason=\"relaxbench: no result from "
            "the node\"\n"
            "scontrol update NodeName=n4-slurm State=DRAIN Reason=\"relaxbench: slow, 10.0 % "
            "below its peers' median\"\n");
  const std::string prom = *read_file(s.path("relaxbench.prom"));
  EXPECT_NE(prom.find("relaxbench_node_verdict{node=\"n4-slurm\",verdict=\"slow\"} 1\n"),
            std::string::npos)
      << prom;
  EXPECT_NE(prom.find("relaxbench_node_flops{node=\"n1-slurm\"} 200000000\n"), std::string::npos);
  EXPECT_NE(prom.find("relaxbench_node_last_run_timestamp_seconds{node=\"n1-slurm\"} 1798884300\n"),
            std::string::npos);
  EXPECT_NE(prom.find("relaxbench_collect_nodes{verdict=\"missing\"} 1\n"), std::string::npos);
  // The chart of a collect draws its nodes, not copies against MFLOPS.
  const std::string svg = *read_file(s.path("nodes.svg"));
  EXPECT_EQ(svg.find("against copies"), std::string::npos);
  for (const char* host : {"n1", "n2", "n3", "n4"})
    EXPECT_NE(svg.find(std::string(">") + host + "</text>"), std::string::npos) << host;
  EXPECT_NE(svg.find("180.0 slow</text>"), std::string::npos) << svg;
  // No output may be one of the files read, by any name.
  for (const char* host : {"n1", "n2", "n3", "n4"}) o.collect.push_back(s.path(host) + ".json");
  o.drain = s.path("n1.json");
  const auto refusal = check_outputs(o);
  ASSERT_TRUE(refusal);
  EXPECT_NE(refusal->find("--drain " + s.path("n1.json") + " and --collect"), std::string::npos)
      << *refusal;
  EXPECT_NE(refusal->find("the output would replace what is read"), std::string::npos) << *refusal;
  o.drain.reset();
  o.prom = s.path(".") + "/n4.json";
  EXPECT_TRUE(check_outputs(o));
  // A node list read from a file is an input too.
  o.prom = s.path("n.prom");
  o.expect = s.path("n.prom");
  ASSERT_FALSE(write_file(*o.expect, "n1\n"));
  EXPECT_TRUE(check_outputs(o));
  o.expect.reset();
  EXPECT_EQ(check_outputs(o), std::nullopt);
}

TEST(VerdictOutputs, SavedReportsHaveNoNodeToJudge) {
  scratch s;
  options o;
  o.collect = {s.path("r.txt")};
  ASSERT_FALSE(write_file(o.collect[0], report_bytes()));
  o.fail_below = 5;
  std::string err;
  rate_io io;
  io.out = [](const std::string&) {};
  io.err = [&](const std::string& t) { err += t; };
  EXPECT_EQ(run_collect(o, io), 2);
  EXPECT_NE(err.find("judge nodes"), std::string::npos) << err;
}

TEST(VerdictOutputs, ARateRunsMetricsAreOfItsNode) {
  rate_results run = on_machine(node_run("n1", std::vector<int>{0, 1}, {{100}, {99, 98}}), "x");
  std::vector<prom_node> p = prom_nodes_of(run);
  ASSERT_EQ(p.size(), 1u);
  EXPECT_EQ(p[0].node, std::nullopt);  // the exporter names the node it runs on
  EXPECT_EQ(p[0].mflops, run.steps[1].summary.sum);
  EXPECT_EQ(p[0].copies, 2);
  EXPECT_EQ(p[0].ended, 1798884300.0);
  EXPECT_EQ(p[0].verdict, verdict_kind::ok);
  run.steps[1].copies[0].ok = false;
  run.steps[1].summary.ok = false;
  EXPECT_EQ(prom_nodes_of(run)[0].verdict, verdict_kind::failed);
  run.interrupted = true;
  run.steps[1].copies[0].ok = true;
  EXPECT_EQ(prom_nodes_of(run)[0].verdict, verdict_kind::failed);
}

}  // namespace
