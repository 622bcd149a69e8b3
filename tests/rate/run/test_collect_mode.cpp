// --collect of a cluster's nodes as run: the row of each node, the totals
// and who is named slow, the refused mixes, every file checked first.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>

#include "checks/reference.hpp"
#include "collect/collect_file.hpp"
#include "node_fixture.hpp"
#include "output/results_json.hpp"
#include "rate_fixture.hpp"
#include "results/results_reader.hpp"
#include "run/collect_mode.hpp"
#include "run/files.hpp"
#include "scratch_dir.hpp"

namespace fs = std::filesystem;

namespace {

// Collects what a run prints into two strings. The callbacks hold a pointer to this object, so it
// must outlive the rate_io it hands out and stay where it is. Text is appended, so a second run
// with the same object adds to the first one's.
struct io_capture {
  std::string out, err;
  rate_io io() {
    rate_io io;
    io.out = [this](const std::string& s) { out += s; };
    io.err = [this](const std::string& s) { err += s; };
    return io;
  }
};

// Writes one node's results as JSON into the scratch directory and returns the path, which the
// tests use both as input and in the messages they expect. write_file returns something true on
// failure, hence the EXPECT_FALSE.
std::string write_node(const scratch& s, const std::string& name, const rate_results& r) {
  const std::string path = s.path(name);
  EXPECT_FALSE(write_file(path, results_json(r)));
  return path;
}

TEST(CollectNodes, OneRowANodeSlowestFirstThenTotalsAndTheSlow) {
  scratch s;
  options o;
  // Each node ran a step of one copy and then one of two. The second steps sum to 100 + 99.5 =
  // 199.5, 70 + 100.25 = 170.25 and 101 + 98 = 199, together 568.75.
  o.collect = {
      write_node(s, "rate.n1.json", node_run("n1", std::vector<int>{0, 1}, {{101}, {100, 99.5}})),
      write_node(s, "rate.n2.json", node_run("n2", std::vector<int>{0, 1}, {{101}, {70, 100.25}})),
      write_node(s, "rate.n3.json", node_run("n3", std::vector<int>{2, 3}, {{100}, {101, 98}})),
  };
  o.json = s.path("c.json");
  io_capture w;
  rate_io io = w.io();
  io.host = "login1";
  // A slow node is reported but does not make the collect fail.
  EXPECT_EQ(run_collect(o, io), 0) << w.err;
  EXPECT_EQ(w.err, "");
  const std::string& t = w.out;
  SCOPED_TRACE(t);
  // Slowest node first: n2 (170.25), n3 (199), n1 (199.5); then the totals.
  const std::size_t n1 = t.find("\nn1 "), n2 = t.find("\nn2 "), n3 = t.find("\nn3 ");
  const std::size_t total = t.find("\ntotal ");
  // npos is the largest size_t, so once n1 is known to be found, n2 < n3 < n1 proves that the
  // other two rows were found as well.
  ASSERT_NE(n1, std::string::npos);
  EXPECT_LT(n2, n3);
  EXPECT_LT(n3, n1);
  EXPECT_LT(n1, total);
  EXPECT_NE(t.find("    568.8 "), std::string::npos) << "sum of the sums";
  // The node's row says how far below its peers it is and its verdict,
  // which the lines under the totals give with their figures.
  EXPECT_NE(t.find("      14.4 %    cpu 0  slow\n"), std::string::npos);
  // The median is 199, and (199 - 170.25) / 199 is 14.4 %. The nodes lie 28.75, 0 and 0.5 away
  // from 199, and the median of those distances is the MAD of 0.5.
  EXPECT_NE(t.find("  slow: 1 (n2)\n  ok: 2\n  n2: slow: sum 170.2 MFLOPS, 14.4 % below its "
                   "peers' median of 199.0 MFLOPS (3 nodes, MAD 0.5 MFLOPS)\n"),
            std::string::npos);

  const auto doc = nlohmann::json::parse(*read_file(s.path("c.json")));
  EXPECT_TRUE(doc.at("program").is_null());
  // The machine that collected, not a node.
  EXPECT_EQ(doc.at("host"), "login1");
  ASSERT_EQ(doc.at("steps").size(), 1u);
  const auto& all = doc["steps"][0];
  // The nodes' two-copy steps are merged into one step of six copies.
  EXPECT_EQ(all.at("copies"), 6);
  EXPECT_EQ(all.at("aggregate_mflops"), 568.75);
  EXPECT_DOUBLE_EQ(all.at("score").get<double>(), 568.75 / 82.84);
  EXPECT_TRUE(all.at("efficiency").is_null());
  EXPECT_TRUE(all.at("overlap").is_null());
  ASSERT_EQ(all.at("runs").size(), 6u);
  // Runs follow the order of the files given, two for each node, so index 2 is the first copy of
  // the second file.
  EXPECT_EQ(all["runs"][2].at("file"), o.collect[1]);
  EXPECT_EQ(all["runs"][2].at("cpu"), 0);
  // The nodes in the order given, each with the step it is shown by.
  const auto& nodes = doc.at("nodes");
  ASSERT_EQ(nodes.size(), 3u);
  EXPECT_EQ(nodes[1].at("host"), "n2");
  EXPECT_EQ(nodes[1].at("file"), o.collect[1]);
  EXPECT_EQ(nodes[1].at("cpus"), nlohmann::json::array({0, 1}));
  // Steps are counted from 1, so this is the two-copy step.
  EXPECT_EQ(nodes[1].at("step"), 2);
  EXPECT_EQ(nodes[1].at("aggregate_mflops"), 170.25);
  // Being slow is a verdict on speed; the node's copies all passed, so it stays ok.
  EXPECT_EQ(nodes[1].at("ok"), true);
  // Not a node's run: collected again, it is refused.
  o.collect.push_back(s.path("c.json"));
  // No JSON is asked for this time, as the output path is now one of the inputs.
  o.json.reset();
  io_capture again;
  // 2 is for input that is refused, where a collected run that failed gives 1.
  EXPECT_EQ(run_collect(o, again.io()), 2);
  EXPECT_EQ(again.err, "relaxbench-rate: --collect: " + s.path("c.json") +
                           " is a summary written by --collect, not a node's rate run\n");
}

TEST(CollectNodes, AFailedCopyOrANodeShortOfItsCpusIsSaid) {
  scratch s;
  // One step of two copies on two CPUs, where the second copy failed and the overlap is half.
  rate_results bad = node_run("n2", std::vector<int>{0, 1}, {{100, 100}});
  bad.steps[0].copies[1].ok = false;
  bad.steps[0].copies[1].error = "exit status 3";
  bad.steps[0].summary.overlap = 0.5;
  // The first node has three CPUs but its largest step has only two copies, so no step fills it.
  options o;
  o.collect = {
      write_node(s, "a.json", node_run("n1", std::vector<int>{0, 1, 2}, {{100}, {99, 98}})),
      write_node(s, "b.json", bad)};
  io_capture w;
  EXPECT_EQ(run_collect(o, w.io()), 1);
  // Copies are counted from 1 while the CPU is the recorded number. The node short of a full step
  // is mentioned only in the table's notes, not as an error.
  EXPECT_EQ(w.err, "relaxbench-rate: n2: copy 2 of 2 on CPU 1: exit status 3\n");
  EXPECT_NE(w.out.find("FAILED\n"), std::string::npos) << w.out;
  EXPECT_NE(w.out.find("  n1: no step of one copy per CPU of its 3; its last step, of 2 copies, is "
                       "shown\n"),
            std::string::npos)
      << w.out;
  EXPECT_NE(w.out.find("  n2: overlap below 90 %"), std::string::npos) << w.out;
}

TEST(CollectNodes, RefusedMixesAndRepeatedHosts) {
  scratch s;
  // Same host as the next file but another CPU and rate: the host alone decides that they clash.
  const std::string n1 = write_node(s, "n1.json", node_run("n1", std::vector<int>{0}, {{100}}));
  const std::string n1_again =
      write_node(s, "n1-again.json", node_run("n1", std::vector<int>{1}, {{90}}));
  const std::string report = s.path("r.txt");
  ASSERT_FALSE(write_file(report, report_bytes()));
  // The first two cases hold the same pair in both orders. The message starts with the second
  // file, the one that departs from the kind set by the first.
  const struct {
    std::vector<std::string> files;
    std::string error;
  } cases[] = {
      {{n1, report},
       report + " is a saved report, but " + n1 +
           " is a rate run's JSON: collect one kind or the "
           "other"},
      {{report, n1},
       n1 + " is a rate run's JSON, but " + report +
           " is a saved report: collect one kind or the "
           "other"},
      {{n1, n1_again}, n1_again + " is of host n1, as " + n1 + " is"},
  };
  for (const auto& c : cases) {
    options o;
    o.collect = c.files;
    o.json = s.path("c.json");
    io_capture w;
    // A refusal leaves no trace but its message: no table is printed and the JSON file is not
    // created.
    EXPECT_EQ(run_collect(o, w.io()), 2);
    EXPECT_EQ(w.err, "relaxbench-rate: --collect: " + c.error + "\n");
    EXPECT_EQ(w.out, "");
    EXPECT_FALSE(fs::exists(s.path("c.json")));
  }
}

// All files are checked before any is read: a bad JSON file given first is
// not what is reported when a directory follows it.
TEST(RunCollect, EveryFileCheckedBeforeAnyIsRead) {
  scratch s;
  ASSERT_FALSE(write_file(s.path("bad.json"), "{"));
  // Not even valid JSON, but this check accepts it: it is a regular file, and its contents are not
  // judged here.
  EXPECT_FALSE(collect_file_refused(s.path("bad.json")));
  EXPECT_EQ(collect_file_refused(s.dir.string()), "is a directory, not a regular file");
  options o;
  // The broken file comes first, so if files were read while being checked, its error would be the
  // one printed.
  o.collect = {s.path("bad.json"), s.dir.string()};
  io_capture w;
  EXPECT_EQ(run_collect(o, w.io()), 2);
  EXPECT_EQ(w.err, "relaxbench-rate: --collect: " + s.dir.string() +
                       " is a directory, not a regular file\n");
}

TEST(RunCollect, SummarisesSavedReports) {
  scratch s;
  // A std::map is walked in key order, so the files are collected as a.rank0, a.rank1, b.rank2,
  // and b.rank2 is copies[2] below.
  const std::map<std::string, float> rates = {
      {"a.rank0.txt", 27000.f}, {"a.rank1.txt", 26000.f}, {"b.rank2.txt", 12000.f}};
  options o;
  for (const auto& [name, mflops] : rates) {
    ASSERT_FALSE(write_file(s.path(name.c_str()), report_bytes(sample_values(mflops))));
    o.collect.push_back(s.path(name.c_str()));
  }
  o.json = s.path("c.json");
  io_capture w;
  // The median of the three rates is 26000, and (26000 - 12000) / 26000 is the 53.8 % expected
  // below. As with nodes, a slow report alone does not fail the collect.
  EXPECT_EQ(run_collect(o, w.io()), 0) << w.err;
  EXPECT_EQ(w.err, "");
  // The slow node named by its file, with how far below the median it is.
  EXPECT_NE(w.out.find(s.path("b.rank2.txt") + ": 12000.0 MFLOPS, 53.8 % below"), std::string::npos)
      << w.out;
  // What --collect writes for saved reports can itself be read as results. There is no program,
  // CPU or overlap in it; each copy is known by its file.
  const auto parsed = read_results(*read_file(s.path("c.json")));
  ASSERT_TRUE(std::holds_alternative<rate_results>(parsed));
  const rate_results& r = std::get<rate_results>(parsed);
  EXPECT_FALSE(r.program);
  ASSERT_EQ(r.steps.size(), 1u);
  EXPECT_EQ(r.steps[0].summary.sum, 65000);
  EXPECT_FALSE(r.steps[0].summary.overlap);
  EXPECT_EQ(r.steps[0].copies[2].file, s.path("b.rank2.txt"));
  EXPECT_FALSE(r.steps[0].copies[2].cpu);
}

// A saved report whose rehearsal residual is not the benchmark's keeps its
// row, marked FAILED, but enters neither the copies' count nor the sum; the
// collect fails.
TEST(RunCollect, ReportThatFailsItsChecksEntersNoCountOrSum) {
  scratch s;
  options o;
  const float rates[] = {27000.f, 26000.f, 25000.f};
  for (int k = 0; k < 3; ++k) {
    std::vector<std::string> lines = report_lines(sample_values(rates[k]));
    if (k == 1) {
      // Index 4 is the record that the error message calls record 5.
      const std::size_t at = lines[4].find(reference_residual());
      ASSERT_NE(at, std::string::npos) << lines[4];
      // The record has to keep the layout of a report. A record of the wrong length is refused as
      // no report at all, with 2 instead of 1, as the last test shows.
      lines[4].replace(at, reference_residual().size(), "  3.3000000E-03");
    }
    const std::string name = "r" + std::to_string(k) + ".txt";
    ASSERT_FALSE(write_file(s.path(name.c_str()), joined(lines)));
    o.collect.push_back(s.path(name.c_str()));
  }
  o.json = s.path("c.json");
  io_capture w;
  EXPECT_EQ(run_collect(o, w.io()), 1) << w.err;
  EXPECT_NE(w.err.find(s.path("r1.txt") + ": record 5 residual"), std::string::npos) << w.err;
  // The failed file's own row, then the totals of the two that passed.
  EXPECT_NE(w.out.find("26000.00"), std::string::npos) << w.out;
  EXPECT_NE(w.out.find("FAILED"), std::string::npos) << w.out;
  // The totals come under a heading line that starts with "copies". Searching from totals + 1
  // steps over the newline that was just matched and finds the end of the heading, so row begins
  // at the line after it.
  const std::size_t totals = w.out.find("\ncopies");
  ASSERT_NE(totals, std::string::npos) << w.out;
  const std::string row = w.out.substr(w.out.find('\n', totals + 1) + 1);
  // A position of 0 means the row starts with the count of 2.
  EXPECT_EQ(row.find("     2 "), 0u) << w.out;
  EXPECT_NE(row.find(" 52000.0 "), std::string::npos) << w.out;
  // 78000 would be the sum with the failed report included; 27000 + 25000 gives the 52000 above.
  EXPECT_EQ(w.out.find("78000.0"), std::string::npos) << w.out;
  EXPECT_NE(row.find("FAILED"), std::string::npos) << w.out;
  EXPECT_NE(row.find("  1 of 3 reports failed their checks and are in no total\n"),
            std::string::npos)
      << w.out;
  // The JSON lists every file's run; its sum is the passing ones'.
  const auto parsed = read_results(*read_file(s.path("c.json")));
  ASSERT_TRUE(std::holds_alternative<rate_results>(parsed));
  const rate_results& r = std::get<rate_results>(parsed);
  ASSERT_EQ(r.steps.size(), 1u);
  EXPECT_EQ(r.steps[0].summary.sum, 52000);
  EXPECT_FALSE(r.steps[0].summary.ok);
  // The failed report is still listed, at its own place in the order given.
  ASSERT_EQ(r.steps[0].copies.size(), 3u);
  EXPECT_FALSE(r.steps[0].copies[1].ok);
}

TEST(RunCollect, RefusesAFileThatIsNotAReport) {
  scratch s;
  std::vector<std::string> lines = report_lines(sample_values());
  // Counts as 40 columns because the line ending is left out of the length. It replaces record 7,
  // index 6.
  lines[6] = "The loop will be executed in 2712 times.\r\n";
  ASSERT_FALSE(write_file(s.path("good.txt"), report_bytes()));
  ASSERT_FALSE(write_file(s.path("bad.txt"), joined(lines)));
  options o;
  o.collect = {s.path("good.txt"), s.path("bad.txt")};
  o.json = s.path("c.json");
  io_capture w;
  // The good file comes first, yet nothing is printed and no JSON is written, because one bad file
  // refuses the whole collect.
  EXPECT_EQ(run_collect(o, w.io()), 2);
  EXPECT_EQ(w.err, "relaxbench-rate: --collect: " + s.path("bad.txt") +
                       " is not a relaxbench report: record 7: is 40 columns long, not 48\n");
  EXPECT_EQ(w.out, "");
  EXPECT_FALSE(read_file(s.path("c.json")));

  o.collect = {s.path("none.txt")};
  // The same io_capture is used again, so err still holds the message before, and the new one is
  // searched for instead of compared whole.
  EXPECT_EQ(run_collect(o, w.io()), 2);
  EXPECT_NE(w.err.find("none.txt cannot be read: "), std::string::npos) << w.err;
}

}  // namespace
