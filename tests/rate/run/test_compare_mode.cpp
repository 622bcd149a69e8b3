// --compare over files as the program writes them, today's and older: the
// verdicts, --fail-below, --json, and the files it refuses.
#include <gtest/gtest.h>

#include <map>
#include <nlohmann/json.hpp>

#include "compare/statistics.hpp"
#include "node_fixture.hpp"
#include "output/results_json.hpp"
#include "run/compare_mode.hpp"
#include "run/files.hpp"
#include "scratch_dir.hpp"

namespace {

using json = nlohmann::ordered_json;

// Keeps standard output and standard error apart for the checks. The callbacks hold a pointer to
// this object, so the rate_io must not be used once the io_capture is gone. A temporary, as in
// io_capture{}.io(), lives until the full expression ends, which covers the run it is passed to.
struct io_capture {
  std::string out, err;
  rate_io io() {
    rate_io io;
    io.out = [this](const std::string& s) { out += s; };
    io.err = [this](const std::string& s) { err += s; };
    return io;
  }
};

// A run of one 2-copy step repeated once per sum, on a processor; without
// one, a file from before provenance.
std::string run_file(const scratch& s, const std::string& name, const std::vector<double>& sums,
                     std::optional<std::string> processor) {
  // sums must not be empty. The copies given here are replaced below by those of the median
  // repeat.
  rate_results r = node_run("n1", std::vector<int>{0, 1}, {{sums[0] / 2, sums[0] / 2}});
  step_result& step = r.steps[0];
  step.fill = true;
  // Each repeat's runs make its sum, as a rate run writes them; the step is
  // its repeat of median sum.
  for (double sum : sums) {
    // Each sum is split evenly over copies 0 and 1, so 1010 becomes 505 and 505, and the summary
    // is computed from the copies.
    repeat_result rep;
    rep.copies = {copy(0, sum / 2), copy(1, sum / 2)};
    rep.summary = summarize(rep.copies, std::nullopt, overlaps::unmeasured);
    rep.summary.ok = true;
    step.repeats.push_back(rep);
  }
  // Taken only after the loop, since a push_back may move the repeats and leave the reference
  // dangling. For 1000, 1010, 990, 1005, 995 the median is 1000, so the first repeat becomes the
  // step.
  const repeat_result& median = step.repeats[median_index(sums)];
  step.copies = median.copies;
  step.summary = median.summary;
  if (processor) {
    r.provenance.emplace();
    r.provenance->system.cpu_model = processor;
    r.provenance->sweep_form = "exact/avx2";
  }
  json doc = json::parse(results_json(r));
  // Without a processor the file has neither provenance nor a schema key, and run_compare must
  // still read it.
  if (!processor) doc.erase("schema");
  const std::string path = s.path(name);
  // write_file returns a value only when it fails, so false means written, here and in the tests
  // below.
  EXPECT_FALSE(write_file(path, doc.dump(1)));
  return path;
}

// The first file is the base and each later one a candidate against it, so three files give two
// comparisons.
options compare_of(std::vector<std::string> files) {
  options o;
  o.compare = std::move(files);
  return o;
}

TEST(RunCompare, VerdictsFailBelowAndJson) {
  scratch s;
  const std::string base = run_file(s, "base.json", {1000, 1010, 990, 1005, 995}, std::nullopt);
  const std::string slower = run_file(s, "slow.json", {900, 905, 895, 910, 890}, "CPU B");
  // Each sum is within 1 of the base's at the same place, far less than the spread between
  // repeats, so no difference can be claimed.
  const std::string same = run_file(s, "same.json", {1001, 1011, 989, 1004, 996}, "CPU A");
  io_capture c;
  options o = compare_of({base, slower, same});
  EXPECT_EQ(run_compare(o, c.io()), 0) << c.err;
  EXPECT_NE(c.out.find("slower"), std::string::npos) << c.out;
  EXPECT_NE(c.out.find("not different"), std::string::npos) << c.out;
  EXPECT_NE(c.out.find("no provenance"), std::string::npos) << c.out;

  // 10 % slower: fails a 5 % bound, not a 20 % one.
  o.fail_below = 5;
  EXPECT_EQ(run_compare(o, io_capture{}.io()), 1);
  o.fail_below = 20;
  EXPECT_EQ(run_compare(o, io_capture{}.io()), 0);

  io_capture j;
  // With "-" the JSON has standard output to itself and the table moves to standard error, which
  // the last check reads. The bound is still 20 here, so the status is 0.
  o.json = "-";
  EXPECT_EQ(run_compare(o, j.io()), 0);
  const json doc = json::parse(j.out);  // the JSON alone
  ASSERT_EQ(doc["comparisons"].size(), 2u);
  EXPECT_EQ(doc["comparisons"][0]["verdict"], "slower");
  EXPECT_EQ(doc["comparisons"][0]["copies"], 2);
  EXPECT_NEAR(doc["comparisons"][0]["ratio"].get<double>(), 900.0 / 1000, 1e-12);
  EXPECT_EQ(doc["comparisons"][1]["verdict"], "not different");
  EXPECT_NE(j.err.find("slower"), std::string::npos);
}

TEST(RunCompare, RefusedFilesNameThemselves) {
  scratch s;
  const std::string good = run_file(s, "good.json", {1000, 1010, 990}, "CPU A");
  const std::string report = s.path("report.txt");
  ASSERT_FALSE(write_file(report, "not a report\n"));
  const std::string broken = s.path("broken.json");
  // This parses as JSON and is refused for its content, while report.txt is not JSON at all and
  // gets another message.
  ASSERT_FALSE(write_file(broken, "{\"program\": 3}"));
  const struct {
    std::string file;
    // The text that must follow the path. It is empty for the missing file, where the test asks
    // only that the path is named.
    const char* why;
  } cases[] = {
      {s.path("missing.json"), ""},
      {report, "is not a relaxbench report"},
      {broken, "is not a relaxbench-rate JSON file"},
      {s.dir.string(), "is a directory"},
  };
  for (const auto& k : cases) {
    io_capture c;
    EXPECT_EQ(run_compare(compare_of({good, k.file}), c.io()), 2) << k.file;
    EXPECT_NE(c.err.find("--compare: " + k.file + " " + k.why), std::string::npos) << c.err;
    // The first file is good, yet a refused second one must leave standard output empty, with no
    // partial table.
    EXPECT_TRUE(c.out.empty()) << c.out;
  }
}

// A collect of nodes is compared node by node, matched by host whatever
// their order.
TEST(RunCompare, CollectedNodesMatchByHost) {
  scratch s;
  // Writes a collect whose nodes carry a summary but no repeat_sums. That is why the verdict below
  // is "too few repeats" even for a node at half its base rate.
  auto collect_file = [&](const std::string& name,
                          const std::vector<std::pair<std::string, double>>& nodes) {
    rate_results r = node_run(std::nullopt, std::nullopt, {{1}});
    r.program.reset();
    for (const auto& [host, sum] : nodes) {
      node_result n;
      n.host = host;
      n.file = host + ".json";
      n.result.summary.copies = 4;
      n.result.summary.sum = sum;
      n.result.summary.ok = true;
      r.nodes.push_back(n);
    }
    const std::string path = s.path(name);
    EXPECT_FALSE(write_file(path, results_json(r)));
    return path;
  };
  const std::string base = collect_file("base.json", {{"n1", 1000}, {"n2", 2000}});
  // The hosts stand in the opposite order to the base. n1 gives 1000 / 1000 = 1.0 and n2 gives
  // 1000 / 2000 = 0.5.
  const std::string cand = collect_file("cand.json", {{"n2", 1000}, {"n1", 1000}});
  io_capture c;
  options o = compare_of({base, cand});
  o.json = "-";
  ASSERT_EQ(run_compare(o, c.io()), 0) << c.err;
  const json doc = json::parse(c.out);
  ASSERT_EQ(doc["comparisons"].size(), 2u) << c.out;
  std::map<std::string, double> ratio;
  for (const json& row : doc["comparisons"]) {
    EXPECT_EQ(row["copies"], 4);
    EXPECT_EQ(row["verdict"], "too few repeats");
    ratio[row["host"].get<std::string>()] = row["ratio"].get<double>();
  }
  EXPECT_EQ(ratio, (std::map<std::string, double>{{"n1", 1.0}, {"n2", 0.5}}));
}

}  // namespace

namespace {

// A failed or interrupted side, read from its file, is named in the table
// and the JSON and gives no verdict; the gate then exits 3, as it does for
// sizes that cannot reach p < alpha.
TEST(RunCompare, AFailedOrInterruptedSideGivesNoVerdictAndTheGateThree) {
  scratch s;
  const std::string base = run_file(s, "base.json", {1000, 1010, 990, 1005, 995}, "CPU A");
  // Half the base's rate, so far past the 10 % bound set below. A status of 3 rather than 1
  // therefore shows that a failed or interrupted side is settled before the sums are judged.
  const std::string good = run_file(s, "good.json", {500, 505, 495, 510, 490}, "CPU A");
  // Reads the good file afresh for each case, so one case's edit never reaches the next. The
  // change is a plain function pointer, so the lambdas passed in cannot capture anything.
  const auto changed = [&](const std::string& name, void (*change)(json&)) {
    json doc = json::parse(*read_file(good));
    change(doc);
    const std::string path = s.path(name);
    EXPECT_FALSE(write_file(path, doc.dump(1)));
    return path;
  };
  const struct {
    const char* what;
    std::string file;
    const char* failure;
  } cases[] = {
      {"a step not ok", changed("notok.json", [](json& d) { d["steps"][0]["ok"] = false; }),
       "candidate: its step failed in its rate run"},
      {"a copy died of a signal",
       changed("signal.json",
               [](json& d) {
                 d["steps"][0]["ok"] = false;
                 // The copy's own error is reported in place of the general message that the step
                 // failed.
                 d["steps"][0]["runs"][0]["ok"] = false;
                 d["steps"][0]["runs"][0]["error"] = "killed by signal 9";
               }),
       "candidate: a copy failed: killed by signal 9"},
      {"a load error",
       changed("load.json",
               [](json& d) {
                 d["steps"][0]["ok"] = false;
                 // Index 2 in the file is "run 3" in the message, which counts from one.
                 d["steps"][0]["repeats"][2]["ok"] = false;
                 d["steps"][0]["repeats"][2]["load_error"] = "load copy on CPU 1: exit status 1";
               }),
       "candidate: run 3 of its step failed in its rate run: load copy on CPU 1: exit status 1"},
      {"an interrupted run", changed("int.json", [](json& d) { d["interrupted"] = true; }),
       "candidate: its run was interrupted"},
  };
  for (const auto& k : cases) {
    io_capture c;
    options o = compare_of({base, k.file});
    o.fail_below = 10;
    o.json = "-";
    EXPECT_EQ(run_compare(o, c.io()), 3) << k.what << c.err;
    const json doc = json::parse(c.out);
    ASSERT_EQ(doc["comparisons"].size(), 1u) << k.what;
    EXPECT_EQ(doc["comparisons"][0]["verdict"], "no verdict") << k.what;
    EXPECT_EQ(doc["comparisons"][0]["failure"], k.failure) << k.what;
    EXPECT_NE(c.err.find(std::string("no verdict (") + k.failure + ")"), std::string::npos)
        << k.what << c.err;
    EXPECT_NE(c.err.find("relaxbench-rate: --fail-below: a side failed, "), std::string::npos)
        << c.err;
  }
  // Far slower, but 3 repeats a side cannot show it: 3, saying why.
  const std::string three = run_file(s, "three.json", {1000, 1010, 1020}, "CPU A");
  // The sums do not overlap at all, yet the sizes decide. An exact two-sided rank test gives at
  // best 2 / 20 = 0.1 for 3 against 3, and 2 / 70, about 0.029, for 4 against 4, which agrees with
  // the message.
  const std::string slow3 = run_file(s, "slow3.json", {100, 101, 102}, "CPU A");
  io_capture c;
  options o = compare_of({three, slow3});
  o.fail_below = 10;
  EXPECT_EQ(run_compare(o, c.io()), 3);
  EXPECT_NE(c.err.find("3 repeats a side cannot reach p < 0.05; 4 a side can"), std::string::npos)
      << c.err;
  o.fail_below.reset();
  EXPECT_EQ(run_compare(o, io_capture{}.io()), 0);  // without the gate: a report
}

// A collect's nodes keep their fill and repeats: a plain run's step meets
// each node with a verdict the repeats can give.
TEST(RunCompare, APlainRunMeetsEachNodeOfACollectWithItsRepeats) {
  scratch s;
  const std::string plain = run_file(s, "plain.json", {1000, 1010, 990, 1005, 995}, "CPU A");
  rate_results collect = node_run(std::nullopt, std::nullopt, {{1}});
  collect.program.reset();
  for (const char* host : {"n1", "n2"}) {
    node_result n;
    n.host = host;
    n.file = std::string(host) + ".json";
    // Copies and fill are set as run_file sets them for the plain step, so that the two sides
    // describe the same kind of step. The sum, 900, is the median of repeat_sums.
    n.result.summary.copies = 2;
    n.result.summary.sum = 900;
    n.result.summary.ok = true;
    n.result.fill = true;
    n.result.repeat_sums = {900, 905, 895, 910, 890};
    collect.nodes.push_back(n);
  }
  const std::string nodes = s.path("nodes.json");
  ASSERT_FALSE(write_file(nodes, results_json(collect)));
  io_capture c;
  options o = compare_of({plain, nodes});
  o.json = "-";
  o.fail_below = 5;
  // The one plain step is the base for both nodes, giving two rows. Each is 900 / 1000, 10 %
  // slower, which breaks the 5 % bound.
  EXPECT_EQ(run_compare(o, c.io()), 1) << c.err;
  const json doc = json::parse(c.out);
  ASSERT_EQ(doc["comparisons"].size(), 2u) << c.out;
  for (const json& row : doc["comparisons"]) {
    EXPECT_EQ(row["verdict"], "slower");
    EXPECT_EQ(row["cand_repeats"], 5);
  }
}

}  // namespace

namespace {

// A collect's provenance is its nodes', read from its file, not that of the
// machine that ran the collect.
TEST(RunCompare, ACollectsProvenanceIsItsNodes) {
  scratch s;
  const std::string plain = run_file(s, "plain.json", {1000, 1010, 990, 1005, 995}, "CPU A");
  rate_results collect = node_run(std::nullopt, std::nullopt, {{1}});
  collect.program.reset();
  collect.provenance.emplace();
  // A processor name found in no node, so if it turned up as the candidate's, the wrong provenance
  // was read.
  collect.provenance->system.cpu_model = "the collecting machine";
  collect.provenance->sweep_form = "exact/avx2";
  for (const char* host : {"n1", "n2"}) {
    node_result n;
    n.host = host;
    n.file = std::string(host) + ".json";
    n.result.summary.copies = 2;
    n.result.summary.sum = 1000;
    n.result.summary.ok = true;
    n.provenance.schema = 2;
    n.provenance.cpu_model = "CPU N";
    n.provenance.sweep_form = "exact/avx2";
    // The kernel differs by node, "6.n1" and "6.n2", so it is reported as a count of values, while
    // the processor they share is reported by name.
    n.provenance.kernel = std::string("6.") + host;
    collect.nodes.push_back(n);
  }
  const std::string nodes = s.path("nodes.json");
  ASSERT_FALSE(write_file(nodes, results_json(collect)));
  io_capture c;
  options o = compare_of({plain, nodes});
  o.json = "-";
  ASSERT_EQ(run_compare(o, c.io()), 0) << c.err;
  std::map<std::string, std::string> differs;
  const json doc = json::parse(c.out);
  for (const json& d : doc["differences"])
    differs[d["field"].get<std::string>()] = d["cand"].get<std::string>();
  EXPECT_EQ(differs["processor"], "CPU N");
  EXPECT_EQ(differs["kernel"], "2 values across its nodes");
  // Both sides have the form "exact/avx2", and a field that agrees is left out of the differences.
  EXPECT_EQ(differs.count("form"), 0u);
}

}  // namespace
