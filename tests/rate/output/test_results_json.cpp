/*
 * Checks the JSON writer from two sides: by parsing its text with nlohmann::json, and by handing
 * it to read_results and comparing the structures. Most tests start from sample(), whose two steps
 * cover a clean copy, a failed copy, an unread one and repeated runs. The reader takes back only
 * part of a document, so what it leaves out is compared in the parsed JSON instead. A new key
 * therefore needs its place in the key lists, and a check in the read-back test if the reader
 * takes it.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <nlohmann/json.hpp>

#include "output/results_json.hpp"
#include "results/results_reader.hpp"

namespace {

// Builds a copy whose report was read. With ok false it still has its figures and gains an error,
// which differs from an unread copy, where read stays false and there are no figures to write.
copy_result run(std::optional<int> cpu, std::optional<std::string> file, double mflops, bool ok) {
  copy_result r;
  r.cpu = cpu;
  r.file = std::move(file);
  r.read = true;
  r.ok = ok;
  r.values.mflops = mflops;
  r.values.seconds = 60.12345;
  r.values.sweeps = 2712;
  r.values.gosa = 1.2345678e-3;
  if (!ok) r.error = "exit status 1";
  return r;
}

// Summaries are filled in by hand and not computed from the copies, so the tests depend on the
// writer and reader alone. Fields left unset matter as well: they are what the tests expect as
// null.
rate_results sample() {
  rate_results res;
  res.program = "bin/relaxbench";
  step_result one;
  one.copies = {run(0, std::nullopt, 27149.12, true)};
  one.summary.copies = 1;
  one.summary.sum = 27149.12;
  // The quotient, about 327.73, has no short decimal form, so comparing it for equality after
  // reading back tests that enough digits were written.
  one.summary.score = 27149.12 / 82.84;
  one.summary.efficiency = 1.0;
  one.summary.overlap = 1.0;
  one.summary.shortest = one.summary.longest = 60.12345;
  one.summary.ok = true;
  one.fill = true;
  one.load_copies = 0;
  // Two runs, the second reported.
  repeat_result first;
  first.copies = {run(0, std::nullopt, 26000, true)};
  // Starts from the step's summary, which must be complete by this point. The sum, overlap and ok
  // are then changed, so a writer that printed the step's figures for this repeat would be caught.
  first.summary = one.summary;
  first.summary.sum = 26000;
  first.summary.overlap = 0.995;
  first.load_copies = 1;
  first.load_error = "load copy on CPU 2: exit status 1";
  first.summary.ok = false;
  repeat_result second;
  // The reported repeat holds the same copies and summary as the step itself, so both places in
  // the document must show the same figures.
  second.copies = one.copies;
  second.summary = one.summary;
  one.repeats = {first, second};
  step_result two;
  copy_result unread;
  unread.cpu = 3;
  unread.error = "report record 10: missing";
  // One copy failed but was read, the other has no report. The sum set below is therefore the
  // first copy's 26867.5 alone, although the step counts two copies.
  two.copies = {run(1, std::nullopt, 26867.5, false), unread};
  two.copies[0].values.gosa = NAN;
  two.summary.copies = 2;
  two.summary.sum = 26867.5;
  two.summary.score = 26867.5 / 82.84;
  res.steps = {one, two};
  return res;
}

TEST(ResultsJson, ShapeAndOrderOfKeys) {
  // ordered_json keeps keys in the order of the text; plain json would sort them by name and hide
  // a change of order.
  const auto doc = nlohmann::ordered_json::parse(results_json(sample()));
  auto keys = [](const nlohmann::ordered_json& j) {
    std::vector<std::string> k;
    for (const auto& item : j.items()) k.push_back(item.key());
    return k;
  };
  using names = std::vector<std::string>;
  // Whole lists are compared, so an added, dropped or moved key fails. The sample has no
  // provenance, and so steps follows cpus directly.
  EXPECT_EQ(keys(doc), (names{"schema", "program", "host", "cpus", "steps"}));
  EXPECT_EQ(keys(doc["steps"][0]),
            (names{"copies", "aggregate_mflops", "measured_copies", "score", "efficiency",
                   "overlap", "shortest_seconds", "longest_seconds", "ok", "fill", "load_copies",
                   "started", "ended", "spread", "conditions", "runs", "repeats"}));
  // A repeat has load_error, which the step lacks, and leaves out copies, fill, spread, conditions
  // and a nested repeats.
  EXPECT_EQ(keys(doc["steps"][0]["repeats"][0]),
            (names{"aggregate_mflops", "measured_copies", "score", "efficiency", "overlap",
                   "shortest_seconds", "longest_seconds", "ok", "load_copies", "load_error",
                   "started", "ended", "runs"}));
  EXPECT_EQ(doc["steps"][0]["fill"], true);
  EXPECT_EQ(doc["steps"][0]["load_copies"], 0);
  EXPECT_EQ(doc["steps"][0]["repeats"].size(), 2u);
  EXPECT_EQ(keys(doc["steps"][0]["runs"][0]),
            (names{"cpu", "file", "mflops", "seconds", "sweeps", "gosa", "ok", "error", "started",
                   "ended", "cpu_share", "involuntary_switches", "rehearsal_mflops"}));
  EXPECT_EQ(doc["program"], "bin/relaxbench");
  EXPECT_TRUE(doc["steps"][1]["efficiency"].is_null());
  EXPECT_TRUE(doc["steps"][0]["runs"][0]["file"].is_null());
  EXPECT_TRUE(doc["steps"][0]["runs"][0]["error"].is_null());
  // A value not finite has no JSON number, nor does an unread report.
  EXPECT_TRUE(doc["steps"][1]["runs"][0]["gosa"].is_null());
  // The figures of an unread copy are written as null, not as whatever number the structure holds,
  // and the error gives the reason.
  EXPECT_TRUE(doc["steps"][1]["runs"][1]["mflops"].is_null());
  EXPECT_EQ(doc["steps"][1]["runs"][1]["error"], "report record 10: missing");
}

// A run's provenance: the program, the machine, the launcher, before the
// steps; null where a field is not known, with the reason for the form.
TEST(ResultsJson, ProvenanceOfARun) {
  rate_results res = sample();
  run_provenance p;
  p.rate_version = "1.2.3";
  p.program_sha256 = std::string(64, 'a');
  // The sweep form itself stays unset, so the document must show null for it and give this reason
  // beside it.
  p.sweep_form_reason = "not the relaxbench built with this relaxbench-rate";
  p.started = "2026-12-25T10:00:00.000Z";
  p.ended = "2026-12-25T10:05:00.000Z";
  p.system.os = "Linux";
  p.system.cpu_model = "Some CPU";
  p.system.cpus_usable = 4;
  p.system.caches = {
      {.level = 3, .type = "Unified", .size_kib = 32768, .sharing = 4, .instances = 1}};
  // Only Slurm is filled in, with its ids as text; open_mpi must then come out as null, and so
  // must the other optional fields left unset above.
  p.launcher.slurm =
      slurm_ids{.job = "77", .step = "0", .task = "3", .node = "1", .node_name = std::nullopt};
  // Stored as a copy, so p can still serve as the expected value in the checks below.
  res.provenance = p;
  res.steps[0].conditions = step_state{
      .load_1min = 0.5, .runnable = 2, .steal = std::nullopt, .other_load = std::nullopt};
  res.steps[0].spread = 0.03;
  // Set on one copy only: the second step's first copy must still show null, which proves the
  // values are written per copy.
  res.steps[0].copies[0].cpu_share = 0.5;
  res.steps[0].copies[0].involuntary_switches = 12;
  const auto doc = nlohmann::json::parse(results_json(res));
  EXPECT_EQ(doc["schema"], 2);
  EXPECT_EQ(doc["relaxbench_rate_version"], "1.2.3");
  EXPECT_EQ(doc["program_sha256"], std::string(64, 'a'));
  EXPECT_TRUE(doc["sweep_form"].is_null());
  EXPECT_EQ(doc["sweep_form_reason"], p.sweep_form_reason);
  EXPECT_EQ(doc["started"], p.started);
  EXPECT_EQ(doc["system"]["cpu_model"], "Some CPU");
  // The document is const, and nlohmann's const operator[] requires the key to exist. These checks
  // therefore rely on the writer putting null for an unknown field and not dropping its key.
  EXPECT_TRUE(doc["system"]["governor"].is_null());
  EXPECT_TRUE(doc["system"]["cores"].is_null());
  EXPECT_EQ(doc["system"]["caches"][0]["size_kib"], 32768);
  EXPECT_EQ(doc["system"]["caches"][0]["sharing"], 4);
  EXPECT_EQ(doc["launcher"]["slurm"]["task"], "3");
  EXPECT_TRUE(doc["launcher"]["open_mpi"].is_null());
  const auto& step = doc["steps"][0];
  EXPECT_EQ(step["conditions"]["runnable"], 2);
  EXPECT_TRUE(step["conditions"]["steal"].is_null());
  EXPECT_EQ(step["spread"], 0.03);
  EXPECT_EQ(step["runs"][0]["cpu_share"], 0.5);
  EXPECT_EQ(step["runs"][0]["involuntary_switches"], 12);
  EXPECT_TRUE(doc["steps"][1]["conditions"].is_null());
  EXPECT_TRUE(doc["steps"][1]["runs"][0]["cpu_share"].is_null());
}

TEST(ResultsJson, NumbersAreThePrintedValues) {
  const std::string text = results_json(sample());
  // Searches the raw text, because parsing would make 27149.12 and a longer spelling of the same
  // double look alike. The comma in the pattern rules out further digits.
  EXPECT_NE(text.find("\"mflops\": 27149.12,"), std::string::npos) << text;
  EXPECT_NE(text.find("\"seconds\": 60.12345,"), std::string::npos) << text;
  EXPECT_NE(text.find("\"gosa\": 0.0012345678,"), std::string::npos) << text;
}

// The program's one reader takes back what it needs of a document: the
// program, host and CPUs, each step's copies and figures, and every copy.
TEST(ResultsJson, ReadBackGivesWhatWasWritten) {
  // The shape of a collection from files: copies known by file and not by CPU, and no program,
  // host or CPU list. The sum, 150, includes the failed copy's 50.
  rate_results collected;
  step_result step;
  step.copies = {run(std::nullopt, "a.rank0.txt", 100, true),
                 run(std::nullopt, "b.rank1.txt", 50, false)};
  step.summary.copies = 2;
  step.summary.sum = 150;
  step.summary.score = 150 / 82.84;
  collected.steps = {step};
  rate_results node = sample();
  node.host = "node7";
  // The outer braces are the optional's, the inner ones the vector's. The gap between 1 and 3
  // would expose a list rebuilt by counting.
  node.cpus = {{0, 1, 3}};

  for (const rate_results& written : {sample(), collected, node}) {
    const auto parsed = read_results(results_json(written));
    // read_results returns either the results or a message. The message is fetched only when the
    // assertion fails; fetching it on success would throw, as the variant then holds the other
    // type.
    ASSERT_TRUE(std::holds_alternative<rate_results>(parsed)) << std::get<std::string>(parsed);
    const rate_results& back = std::get<rate_results>(parsed);
    EXPECT_EQ(back.program, written.program);
    EXPECT_EQ(back.host, written.host);
    EXPECT_EQ(back.cpus, written.cpus);
    // Fatal, as the loop below indexes both lists by the same position; the copies' sizes are
    // checked the same way before their loop.
    ASSERT_EQ(back.steps.size(), written.steps.size());
    for (std::size_t s = 0; s < back.steps.size(); ++s) {
      const step_result& a = written.steps[s];
      const step_result& b = back.steps[s];
      EXPECT_EQ(b.summary.copies, a.summary.copies);
      EXPECT_EQ(b.summary.sum, a.summary.sum);
      EXPECT_EQ(b.summary.score, a.summary.score);
      EXPECT_EQ(b.summary.efficiency, a.summary.efficiency);
      EXPECT_EQ(b.summary.overlap, a.summary.overlap);
      ASSERT_EQ(b.copies.size(), a.copies.size());
      for (std::size_t i = 0; i < a.copies.size(); ++i) {
        const copy_result& x = a.copies[i];
        const copy_result& y = b.copies[i];
        // CPU and file are optional, and an empty one equals only another empty one, so a null
        // read back as 0 or as an empty name fails.
        EXPECT_EQ(y.cpu, x.cpu);
        EXPECT_EQ(y.file, x.file);
        EXPECT_EQ(y.read, x.read);
        EXPECT_EQ(y.ok, x.ok);
        EXPECT_EQ(y.error, x.error);
        // An unread copy's figures went out as null, so there is nothing to compare; its read flag
        // and error have been checked by now.
        if (!x.read) continue;
        // Exact equality is intended: the digits written must bring back the very same double.
        EXPECT_EQ(y.values.mflops, x.values.mflops);
        EXPECT_EQ(y.values.seconds, x.values.seconds);
        EXPECT_EQ(y.values.sweeps, x.values.sweeps);
        // NaN back as NaN, anything else exactly.
        EXPECT_TRUE(y.values.gosa == x.values.gosa ||
                    (std::isnan(y.values.gosa) && std::isnan(x.values.gosa)));
      }
    }
  }
}

// What the reader does not take back is written as the results hold it: the
// step's ok, fill, load copies, measured-run range and every repeat.
TEST(ResultsJson, StepAndRepeatKeysHoldTheirFigures) {
  const rate_results written = sample();
  const auto doc = nlohmann::json::parse(results_json(written));
  ASSERT_EQ(doc["steps"].size(), written.steps.size());
  for (std::size_t s = 0; s < written.steps.size(); ++s) {
    const step_result& a = written.steps[s];
    const auto& j = doc["steps"][s];
    EXPECT_EQ(j["ok"], a.summary.ok);
    // Null is tested first because converting a JSON null to bool throws. The second step never
    // sets fill and takes this path; load_copies below works the same way.
    EXPECT_EQ(j["fill"].is_null() ? std::nullopt : std::optional<bool>(j["fill"]), a.fill);
    EXPECT_EQ(j["load_copies"].is_null() ? std::nullopt : std::optional<int>(j["load_copies"]),
              a.load_copies);
    // The range marks a missing value with NaN and not with an empty optional, so null is expected
    // exactly where isnan holds. The first step must show 60.12345 for both ends.
    for (auto [key, v] : {std::pair{"shortest_seconds", a.summary.shortest},
                          std::pair{"longest_seconds", a.summary.longest}})
      EXPECT_TRUE(std::isnan(v) ? j[key].is_null() : j[key] == v) << key;
    ASSERT_EQ(j["repeats"].size(), a.repeats.size());
    for (std::size_t k = 0; k < a.repeats.size(); ++k) {
      const repeat_result& r = a.repeats[k];
      const auto& rj = j["repeats"][k];
      EXPECT_EQ(rj["aggregate_mflops"], r.summary.sum);
      // Dereferenced without a check, which holds because sample() gives both repeats an overlap,
      // 0.995 and 1.0. A repeat added there needs one too.
      EXPECT_EQ(rj["overlap"], *r.summary.overlap);
      EXPECT_EQ(rj["ok"], r.summary.ok);
      EXPECT_EQ(rj["load_copies"], r.load_copies);
      EXPECT_EQ(rj["load_error"].is_null() ? "" : rj["load_error"].get<std::string>(),
                r.load_error);
      // The size must match before run 0 is read; each repeat in the sample has one copy.
      ASSERT_EQ(rj["runs"].size(), r.copies.size());
      EXPECT_EQ(rj["runs"][0]["mflops"], r.copies[0].values.mflops);
    }
  }
  EXPECT_EQ(doc["steps"][0]["repeats"][0]["load_error"], "load copy on CPU 2: exit status 1");
  // The loop treats null and an empty string alike, so this line pins down that a repeat without a
  // load error is written as null.
  EXPECT_TRUE(doc["steps"][0]["repeats"][1]["load_error"].is_null());
}

// A document from before the keys added later (the host and CPUs, the
// measured-run range, ok, fill, load copies, repeats) still reads.
TEST(ResultsJson, OlderDocumentsRead) {
  // Null and absent are different cases here: program and efficiency are present as null, while
  // host, cpus and the later keys are not there at all. The reader must accept both.
  const auto parsed = read_results(
      R"({"program": null, "steps": [{"copies": 1, "aggregate_mflops": 5.5, "score": 1.0,
          "efficiency": null, "overlap": null, "runs": [{"cpu": null, "file": "a.txt",
          "mflops": 5.5, "seconds": 60, "sweeps": 9, "gosa": 0.001, "ok": true,
          "error": null}]}]})");
  ASSERT_TRUE(std::holds_alternative<rate_results>(parsed)) << std::get<std::string>(parsed);
  const rate_results& r = std::get<rate_results>(parsed);
  EXPECT_FALSE(r.host);
  EXPECT_FALSE(r.cpus);
  // at() throws if no step was read, where operator[] on an empty vector would be undefined.
  const step_result& s = r.steps.at(0);
  EXPECT_EQ(s.summary.sum, 5.5);
  EXPECT_EQ(s.summary.score, 1.0);
  ASSERT_EQ(s.copies.size(), 1u);
  EXPECT_EQ(s.copies[0].file, "a.txt");
  EXPECT_EQ(s.copies[0].values.sweeps, 9);
  EXPECT_TRUE(s.copies[0].ok);
}

// The cases get one stage further each: text that is not JSON, JSON that is not an object, an
// object without steps, and a key of the wrong type. Only a fragment of each message is compared,
// so the wording around it may change.
TEST(ResultsJson, ReadingSomethingElseSaysWhy) {
  const struct {
    const char* text;
    const char* said;
  } cases[] = {
      {"", "parse error"},
      {"[]", "is not a JSON object"},
      {"{\"program\": null}", "has no \"steps\""},
      {"{\"program\": 3, \"steps\": []}", "\"program\" is not a string or null"},
  };
  for (const auto& c : cases) {
    const auto read = read_results(c.text);
    // Fatal, since the next line takes the string out of the variant and would throw if the text
    // had been accepted as results.
    ASSERT_TRUE(std::holds_alternative<std::string>(read)) << c.text;
    EXPECT_NE(std::get<std::string>(read).find(c.said), std::string::npos)
        << c.text << ": " << std::get<std::string>(read);
  }
}

}  // namespace
