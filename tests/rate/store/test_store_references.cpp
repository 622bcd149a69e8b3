// Each host against its reference, the run it was accepted by: --accept
// sets it (from a file or a stored run), --regressions judges the latest run
// against it for as long as it stands, only when the two can be compared,
// and gives the verdicts to scripts as JSON.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <nlohmann/json.hpp>

#include "output/results_json.hpp"
#include "scratch_dir.hpp"
#include "store/reference_lookup.hpp"
#include "store/store_run.hpp"
#include "store_fixture.hpp"

namespace {

struct io_capture {
  std::string out, err, json;
  store_io io(bool with_json = false) {
    store_io to{[this](const std::string& s) { out += s; },
                [this](const std::string& s) { err += s; },
                {},
                {},
                {}};
    if (with_json)
      to.regressions_json = [this](const std::string& text) -> std::optional<std::string> {
        json = text;
        return std::nullopt;
      };
    return to;
  }
};

// A week's run of a host: five repeats about rate, as a run writes them.
std::string week_file(const scratch& s, const std::string& host, int week, double rate,
                      const std::string& cpu = "Test CPU") {
  char day[32];
  std::snprintf(day, sizeof day, "2027-01-%02dT00:00:00Z", 1 + 7 * week);
  rate_results r =
      timed_run(host, day, {rate * 0.998, rate, rate * 1.001, rate * 0.999, rate * 1.002});
  r.provenance->system.cpu_model = cpu;
  const std::string path = s.path(host + ".w" + std::to_string(week) + ".json");
  EXPECT_FALSE(write_file(path, results_json(r)));
  return path;
}

options store_mode(const std::string& db) {
  options o;
  o.store = db;
  return o;
}

int accept(const std::string& db, std::vector<std::string> given, io_capture& c) {
  options o = store_mode(db);
  o.accept = std::move(given);
  return run_store_accept(o, c.io());
}

int add(const std::string& db, std::vector<std::string> files) {
  options o = store_mode(db);
  o.add = std::move(files);
  io_capture c;
  const int status = run_store_add(o, c.io());
  EXPECT_EQ(status, 0) << c.err;
  return status;
}

// --regressions --fail-below 5 --json: the status and each host's verdict.
std::pair<int, std::map<std::string, std::string>> verdicts(const std::string& db, io_capture& c) {
  options o = store_mode(db);
  o.regressions = true;
  o.fail_below = 5;
  const int status = run_store_regressions(o, c.io(true));
  std::map<std::string, std::string> by_host;
  const auto j = nlohmann::json::parse(c.json);
  EXPECT_EQ(j.at("status").get<int>(), status);
  for (const auto& h : j.at("hosts")) by_host[h.at("host")] = h.at("verdict");
  return {status, by_host};
}

// The month after acceptance: two nodes 6 % slower from the first week on,
// one 6 % faster, two as they were, one moved to another processor, and a
// node accepted by none, judged against its past.
struct month {
  scratch s;
  std::string db = s.path("s.db");
  std::vector<std::string> accepted;
  month() {
    for (const char* host : {"a", "b", "c", "d", "e", "moved", "new"})
      accepted.push_back(week_file(s, host, 0, 1000));
    std::vector<std::string> later;
    for (int week = 1; week <= 4; ++week) {
      later.push_back(week_file(s, "a", week, 940));
      later.push_back(week_file(s, "b", week, 940));
      later.push_back(week_file(s, "c", week, 1060));
      later.push_back(week_file(s, "d", week, 1000));
      later.push_back(week_file(s, "e", week, 1001));
      later.push_back(week_file(s, "moved", week, 1000, week == 4 ? "Other CPU" : "Test CPU"));
      later.push_back(week_file(s, "new", week, 1000));
    }
    io_capture c;
    EXPECT_EQ(accept(db, {accepted.begin(), accepted.end() - 1}, c), 0) << c.err;
    EXPECT_NE(c.out.find("a: its reference is now a@2027-01-01T00:00:00Z\n"), std::string::npos)
        << c.out;
    EXPECT_NE(c.out.find("6 runs added, 0 stored already; 6 references set"), std::string::npos)
        << c.out;
    add(db, {accepted.back()});
    add(db, later);
  }
};

TEST(StoreReferences, APersistingDropIsNamedAgainstTheReferenceWeekAfterWeek) {
  month m;
  io_capture c;
  const auto [status, by_host] = verdicts(m.db, c);
  EXPECT_EQ(status, 1) << c.out << c.err;
  const std::map<std::string, std::string> expected{
      {"a", "slower"},     {"b", "slower"},    {"c", "faster"},
      {"d", "unchanged"},  {"e", "unchanged"}, {"moved", "not_comparable"},
      {"new", "unchanged"}};
  EXPECT_EQ(by_host, expected) << c.json;
  EXPECT_NE(c.out.find("a  2027-01-29T00:00:00Z  2 copies, fill on: 940.0 against 1000.0 MFLOPS "
                       "of its reference a@2027-01-01T00:00:00Z (ratio 0.940"),
            std::string::npos)
      << c.out;
  EXPECT_NE(c.out.find("moved: not judged: its reference moved@2027-01-01T00:00:00Z ran on "
                       "another kind of machine (processor Test CPU | Other CPU): accept a run of "
                       "the node as it is now\n"),
            std::string::npos)
      << c.out;
  EXPECT_NE(c.out.find("7 hosts: 3 changed, 1 not judged; each latest run against 6 against "
                       "their reference"),
            std::string::npos)
      << c.out;
  const auto j = nlohmann::json::parse(c.json);
  const auto& a = j.at("hosts").at(0);
  EXPECT_EQ(a.at("against"), "reference");
  EXPECT_EQ(a.at("base_run"), "a@2027-01-01T00:00:00Z");
  EXPECT_EQ(a.at("regressed"), true);
  EXPECT_NEAR(a.at("steps").at(0).at("change_percent").get<double>(), -6.0, 1e-9);
  EXPECT_EQ(j.at("counts").at("slower"), 2);
  EXPECT_EQ(j.at("hosts").at(5).at("changes").at(0).at("field"), "processor");
}

TEST(StoreReferences, WithoutOneTheDropSinksIntoItsOwnPast) {
  // The same month, no node accepted: by the fourth week a's and b's slow
  // runs are most of their own pool, and the drop is no longer seen.
  month m;
  scratch s;
  const std::string db = s.path("plain.db");
  std::vector<std::string> all = m.accepted;
  for (int week = 1; week <= 4; ++week)
    for (const char* host : {"a", "b"}) all.push_back(week_file(s, host, week, 940));
  add(db, all);
  io_capture c;
  const auto [status, by_host] = verdicts(db, c);
  EXPECT_NE(by_host.at("a"), "slower") << c.out;
  EXPECT_NE(by_host.at("b"), "slower") << c.out;
}

TEST(StoreReferences, MovingTheReferenceEndsTheFinding) {
  month m;
  io_capture moved;
  // By name, as --history shows the run: a's latest, after its repair.
  ASSERT_EQ(accept(m.db, {"a@2027-01-29T00:00:00Z"}, moved), 0) << moved.err;
  EXPECT_NE(moved.out.find("0 runs added, 0 stored already; 1 reference set"), std::string::npos)
      << moved.out;
  io_capture c;
  const auto [status, by_host] = verdicts(m.db, c);
  EXPECT_EQ(by_host.at("a"), "not_judged");
  EXPECT_NE(c.out.find("a: not judged: its latest run is its reference"), std::string::npos)
      << c.out;
  EXPECT_EQ(by_host.at("b"), "slower");
  EXPECT_EQ(status, 1);
  // A file stored already is accepted without being stored again.
  io_capture again;
  ASSERT_EQ(accept(m.db, {m.accepted[0]}, again), 0) << again.err;
  EXPECT_NE(again.out.find("stored already"), std::string::npos) << again.out;
  io_capture back;
  EXPECT_EQ(verdicts(m.db, back).second.at("a"), "slower") << back.out;
}

TEST(StoreReferences, AcceptRefusesWhatNamesNoSingleRunAndSetsNothing) {
  month m;
  const std::vector<std::pair<std::vector<std::string>, std::string>> cases{
      {{"a@2026-01-01T00:00:00Z"}, "no such run is stored"},
      // A start's prefix that two runs share.
      {{"a@2027-01-2"}, "names 2 runs; give the whole start"},
      {{m.s.path("gone.json")}, "nor is it a stored run named HOST@STARTED"},
      {{m.s.dir.string()}, "is a directory"},
      // One bad name among good ones: none is set.
      {{"b@2027-01-29T00:00:00Z", "b@2026-01-01T00:00:00Z"}, "no such run is stored"},
  };
  for (const auto& [given, said] : cases) {
    io_capture c;
    EXPECT_EQ(accept(m.db, given, c), 2) << given[0];
    EXPECT_NE(c.err.find(said), std::string::npos) << given[0] << ": " << c.err;
  }
  io_capture c;
  EXPECT_EQ(verdicts(m.db, c).second.at("b"), "slower") << "b's reference was not moved";
}

}  // namespace

namespace {

// The node a collect's verdicts ask about: its row and its file's provenance.
node_result node_of(const std::string& host, int copies, std::optional<bool> fill,
                    const std::string& cpu) {
  node_result n;
  n.host = host;
  n.result = timed_run(host, "2027-02-01T00:00:00Z", {900, 901, 899, 902, 898}).steps[0];
  n.result.summary.copies = copies;
  n.result.fill = fill;
  n.provenance.schema = 2;
  n.provenance.cpu_model = cpu;
  n.provenance.cpus_online = 2;
  n.provenance.sweep_form = "exact/avx2";
  return n;
}

TEST(StoreReferences, ACollectHoldsEachNodeToAComparableReferenceOnly) {
  month m;
  auto found = store_collect_references(m.db);
  ASSERT_EQ(found.index(), 0u) << std::get<std::string>(found);
  const collect_references refs = std::get<collect_references>(found);
  struct row {
    node_result node;
    std::optional<double> sum;
  };
  const std::vector<row> rows{
      {node_of("a", 2, true, "Test CPU"), 1000},
      // Another processor, another row, a host accepted by none: no reference.
      {node_of("a", 2, true, "Other CPU"), std::nullopt},
      {node_of("a", 4, true, "Test CPU"), std::nullopt},
      {node_of("a", 2, false, "Test CPU"), std::nullopt},
      {node_of("new", 2, true, "Test CPU"), std::nullopt},
  };
  for (const row& r : rows) {
    const auto got = refs.lookup(r.node);
    ASSERT_EQ(got.has_value(), r.sum.has_value())
        << r.node.host << " " << r.node.result.summary.copies;
    if (got) {
      EXPECT_EQ(got->sum, *r.sum);
      EXPECT_EQ(got->accepted, "2027-01-01T00:00:00Z");
    }
  }
  EXPECT_FALSE(refs.error());
  // A store not made yet holds none; a file that is no store is refused.
  auto none = store_collect_references(m.s.path("new.db"));
  ASSERT_EQ(none.index(), 0u);
  EXPECT_FALSE(std::get<collect_references>(none).lookup);
  ASSERT_FALSE(write_file(m.s.path("text.db"), std::string(4096, 'x')));
  auto refused = store_collect_references(m.s.path("text.db"));
  ASSERT_EQ(refused.index(), 1u);
  EXPECT_NE(std::get<std::string>(refused).find("is not an SQLite database"), std::string::npos);
}

}  // namespace
