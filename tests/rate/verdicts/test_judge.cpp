// The verdicts of a collect's nodes, through the program's own collect of
// node files its own writer made: who is slow, failed, missing, of another
// processor or too few to judge, the gate's status and the JSON a script
// reads.
#include <gtest/gtest.h>

#include <map>
#include <nlohmann/json.hpp>

#include "node_fixture.hpp"
#include "output/results_json.hpp"
#include "run/collect_mode.hpp"
#include "scratch_dir.hpp"
#include "verdicts/judge.hpp"

namespace {

constexpr const char* epyc = "AMD EPYC 9555";

// A node of copies CPUs each at rate, some CPUs at others; its processor.
struct node_spec {
  std::string host;
  std::vector<double> rates;
  std::string model = epyc;
  bool failed = false;
};

std::vector<double> even(std::size_t copies, double rate) {
  return std::vector<double>(copies, rate);
}

std::vector<double> with_one(std::size_t copies, double rate, double slow) {
  std::vector<double> r(copies, rate);
  r[2] = slow;
  return r;
}

rate_results run_of(const node_spec& n) {
  std::vector<int> cpus;
  for (std::size_t k = 0; k < n.rates.size(); ++k) cpus.push_back(static_cast<int>(k));
  rate_results r = on_machine(node_run(n.host, cpus, {n.rates}), n.model);
  if (n.failed) {
    r.steps[0].copies[1].ok = false;
    r.steps[0].copies[1].error = "exit status 3";
    r.steps[0].summary.ok = false;
  }
  return r;
}

struct outcome {
  int status = 0;
  std::string out, err;
  nlohmann::json verdicts;
  std::map<std::string, std::string> of;  // node name: verdict
};

outcome collect(const std::vector<node_spec>& nodes, options o, const rate_io& base = {}) {
  scratch s;
  for (const node_spec& n : nodes) {
    const std::string path = s.path(n.host + ".json");
    EXPECT_FALSE(write_file(path, results_json(run_of(n))));
    o.collect.push_back(path);
  }
  o.json = s.path("collect.json");
  outcome got;
  rate_io io = base;
  io.out = [&](const std::string& t) { got.out += t; };
  io.err = [&](const std::string& t) { got.err += t; };
  got.status = run_collect(o, io);
  if (auto text = read_file(s.path("collect.json"))) {
    got.verdicts = nlohmann::json::parse(*text).at("verdicts");
    for (const auto& n : got.verdicts.at("nodes"))
      got.of[n.at("node_name").get<std::string>()] = n.at("verdict").get<std::string>();
  }
  return got;
}

std::vector<node_spec> peers(int count, std::size_t copies = 8, double rate = 100) {
  std::vector<node_spec> out;
  for (int k = 1; k <= count; ++k)
    // A spread of a few tenths of a percent, as one model's nodes show.
    out.push_back({"n" + std::to_string(k), even(copies, rate * (1 + 0.002 * (k % 3)))});
  return out;
}

TEST(Verdicts, EachNodeNamedByWhatItIsAndTheGateByTheWorst) {
  struct verdict_case {
    const char* name;
    std::vector<node_spec> extra;  // beside five peers
    std::optional<std::string> expect;
    std::map<std::string, std::string> want;  // beside the peers, all ok
    int status;                               // with --fail-below 5
    int status_ungated;
  };
  const std::vector<verdict_case> cases = {
      {"all alike", {}, {}, {}, 0, 0},
      // 8 % below: the old fixed 10 % line let it pass.
      {"a slow node", {{"slow", even(8, 92)}}, {}, {{"slow", "slow"}}, 1, 0},
      // One CPU of eight 25 % slow moves the sum 3 %: found by its copy.
      {"a slow core", {{"core", with_one(8, 100, 75)}}, {}, {{"core", "slow"}}, 1, 0},
      {"a failed node", {{"bad", even(8, 100), epyc, true}}, {}, {{"bad", "failed"}}, 1, 1},
      {"a missing node", {}, "n[1-6]", {{"n6", "missing"}}, 1, 1},
      {"another model",
       {{"xeon", even(8, 80), "Intel Xeon 6980P"}},
       {},
       {{"xeon", "other_processor"}},
       3,
       0},
  };
  for (const verdict_case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<node_spec> nodes = peers(5);
    nodes.insert(nodes.end(), c.extra.begin(), c.extra.end());
    options o;
    o.expect = c.expect;
    o.fail_below = 5;
    const outcome got = collect(nodes, o);
    EXPECT_EQ(got.status, c.status) << got.err;
    std::map<std::string, std::string> want = c.want;
    for (int k = 1; k <= 5; ++k) want.emplace("n" + std::to_string(k), "ok");
    EXPECT_EQ(got.of, want) << got.out;
    // The gate names every node it fails on.
    for (const auto& [name, verdict] : c.want) {
      EXPECT_NE(got.err.find(name + " (" + verdict + ")"), std::string::npos) << got.err;
    }
    o.fail_below.reset();
    EXPECT_EQ(collect(nodes, o).status, c.status_ungated);
  }
}

TEST(Verdicts, GroupsTooSmallSayTheGapTheySee) {
  options o;
  o.fail_below = 5;
  // Two nodes a third apart: a finding, though not which of them is slow.
  const outcome two = collect({{"a", even(4, 100)}, {"b", even(4, 67)}}, o);
  EXPECT_EQ(two.status, 3);
  EXPECT_EQ(two.of,
            (std::map<std::string, std::string>{{"a", "too_few_peers"}, {"b", "too_few_peers"}}));
  ASSERT_EQ(two.verdicts.at("groups").size(), 1u);
  EXPECT_NEAR(two.verdicts["groups"][0].at("gap_percent").get<double>(), 33.0, 1e-9);
  EXPECT_NE(two.out.find("2 nodes comparable, 33.0 % apart"), std::string::npos) << two.out;
  // A node alone, and peers split by their copy count, fill or CPUs: none
  // is judged against a node it cannot be compared with.
  const outcome alone = collect({{"a", even(4, 100)}}, o);
  EXPECT_EQ(alone.status, 3);
  EXPECT_EQ(alone.of.at("a"), "too_few_peers");
  const outcome split = collect(
      {{"a", even(4, 100)}, {"b", even(4, 100)}, {"c", even(2, 50)}, {"d", even(2, 50)}}, o);
  EXPECT_EQ(split.status, 3);
  EXPECT_EQ(split.verdicts.at("groups").size(), 2u);
}

TEST(Verdicts, TheMedianAndSpreadOfPeersAreGivenBesideEachNode) {
  options o;
  o.fail_below = 5;
  const outcome got = collect(
      {{"a", even(2, 100)}, {"b", even(2, 101)}, {"c", even(2, 103)}, {"d", even(2, 90)}}, o);
  // Sums 200, 202, 206, 180: median 201 (the midpoint of the middle two),
  // deviations 1, 1, 5, 21: MAD 3.
  const auto& g = got.verdicts.at("groups").at(0);
  EXPECT_EQ(g.at("median_mflops"), 201.0);
  EXPECT_EQ(g.at("mad_mflops"), 3.0);
  const auto& d = got.verdicts.at("nodes").at(0);
  EXPECT_EQ(d.at("host"), "d");
  EXPECT_EQ(d.at("verdict"), "slow");
  EXPECT_NEAR(d.at("below_peers_percent").get<double>(), (1 - 180.0 / 201) * 100, 1e-9);
  EXPECT_NEAR(d.at("mads_below").get<double>(), 7.0, 1e-12);
  EXPECT_EQ(got.verdicts.at("counts").at("slow"), 1);
  EXPECT_EQ(got.verdicts.at("counts").at("ok"), 3);
  EXPECT_EQ(got.verdicts.at("threshold_percent"), 5.0);
  // A threshold wider than the gap: not slow.
  o.fail_below = 12;
  EXPECT_EQ(
      collect({{"a", even(2, 100)}, {"b", even(2, 101)}, {"c", even(2, 103)}, {"d", even(2, 90)}},
              o)
          .status,
      0);
}

TEST(Verdicts, ANodeIsHeldToTheReferenceItIsGiven) {
  // Two nodes, too few to judge by peers, each with an accepted reference:
  // one 9 % below its own, one within it.
  rate_io io;
  io.reference = [](const std::string& host) -> std::optional<host_reference> {
    if (host == "a") return host_reference{440, "2026-12-01T00:00:00Z"};
    if (host == "b") return host_reference{401, ""};
    return std::nullopt;
  };
  options o;
  o.fail_below = 5;
  const outcome got = collect({{"a", even(4, 100)}, {"b", even(4, 100)}}, o, io);
  EXPECT_EQ(got.status, 1) << got.err;
  EXPECT_EQ(got.of, (std::map<std::string, std::string>{{"a", "slow_reference"}, {"b", "ok"}}));
  const auto& a = got.verdicts.at("nodes").at(0);
  EXPECT_EQ(a.at("reference_mflops"), 440.0);
  EXPECT_NEAR(a.at("below_reference_percent").get<double>(), (1 - 400.0 / 440) * 100, 1e-9);
  EXPECT_NE(a.at("reason").get<std::string>().find("accepted 2026-12-01T00:00:00Z"),
            std::string::npos);
}

TEST(Verdicts, ExpectedNodesMatchTheSlurmNameOrTheShortHostName) {
  scratch s;
  options o;
  // One run recorded its Slurm node name, one only its full host name.
  const auto one = on_machine(node_run("c1.cluster.example", std::vector<int>{0}, {{100}}), epyc,
                              std::string("node01"));
  const auto two =
      on_machine(node_run("node02.cluster.example", std::vector<int>{0}, {{100}}), epyc);
  for (const auto& [name, run] : {std::pair{"1.json", one}, std::pair{"2.json", two}}) {
    ASSERT_FALSE(write_file(s.path(name), results_json(run)));
    o.collect.push_back(s.path(name));
  }
  o.expect = "node[01-03]";
  o.json = s.path("c.json");
  std::string err;
  rate_io io;
  io.out = [](const std::string&) {};
  io.err = [&](const std::string& t) { err += t; };
  EXPECT_EQ(run_collect(o, io), 1);
  const auto v = nlohmann::json::parse(*read_file(s.path("c.json"))).at("verdicts");
  ASSERT_EQ(v.at("nodes").size(), 3u);
  EXPECT_EQ(v["nodes"][0].at("node_name"), "node03");
  EXPECT_EQ(v["nodes"][0].at("verdict"), "missing");
  std::vector<std::string> names;
  for (const auto& n : v.at("nodes")) names.push_back(n.at("node_name"));
  EXPECT_EQ(names, (std::vector<std::string>{"node03", "node01", "node02"}));
  // A file of names, as Slurm takes one (the argument holds a /).
  ASSERT_FALSE(write_file(s.path("nodes.txt"), "# the rack\nnode01 node02\n"));
  o.expect = s.path("nodes.txt");
  EXPECT_EQ(run_collect(o, io), 0) << err;
  // A list that is not one is refused before any file is read.
  o.expect = "node[01-";
  err.clear();
  EXPECT_EQ(run_collect(o, io), 2);
  EXPECT_NE(err.find("--expect: "), std::string::npos) << err;
}

}  // namespace

namespace {

// A cluster of 50 nodes of 15 CPUs as an acceptance meets it: four nodes 8
// to 15 % slower, one with a slow core, one failed, one of another model,
// one that wrote no file.
TEST(Verdicts, FiftyNodesEachNamedOnce) {
  std::vector<node_spec> nodes;
  const std::map<int, double> slower = {{7, 0.92}, {13, 0.936}, {22, 0.88}, {31, 0.85}};
  for (int k = 1; k <= 49; ++k) {
    char name[16];
    std::snprintf(name, sizeof name, "node%02d", k);
    const double rate = 1500 * (1 + 0.001 * (k % 5)) * (slower.count(k) ? slower.at(k) : 1.0);
    node_spec n{name, even(15, rate)};
    if (k == 40) n.rates = with_one(15, rate, 900);
    if (k == 41) n.failed = true;
    if (k == 45) n.model = "Intel Xeon 6980P";
    nodes.push_back(n);
  }
  options o;
  o.expect = "node[01-50]";
  o.fail_below = 5;
  const outcome got = collect(nodes, o);
  EXPECT_EQ(got.status, 1);
  std::map<std::string, std::vector<std::string>> named;
  for (const auto& [node, verdict] : got.of)
    if (verdict != "ok") named[verdict].push_back(node);
  EXPECT_EQ(named, (std::map<std::string, std::vector<std::string>>{
                       {"slow", {"node07", "node13", "node22", "node31", "node40"}},
                       {"failed", {"node41"}},
                       {"missing", {"node50"}},
                       {"other_processor", {"node45"}}}))
      << got.out;
  EXPECT_EQ(got.verdicts.at("counts").at("ok"), 42);
  EXPECT_NE(got.err.find("--fail-below: 7 nodes slow by more than 5.0 %, failed or missing: "
                         "node41 (failed), node50 (missing), node31 (slow), node22 (slow), "
                         "node07 (slow), node13 (slow), node40 (slow)\n"),
            std::string::npos)
      << got.err;
}

}  // namespace
