/*
 * Builds rate_results by hand, prints them with results_json and checks the text in three ways:
 * the order of its keys, the digits of its numbers, and what parse_results_json makes of it. The
 * parser returns a variant holding either the results or a string saying why the text was refused,
 * so a test asks which one it holds before using it. sample() supplies the rich case with repeats,
 * a failed copy and an unread one. The last two tests feed hand-written JSON to the parser, one
 * document with fewer keys and several that must be refused.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <nlohmann/json.hpp>

#include "results/results_json.hpp"

namespace {

// A copy whose report was read. A failed one keeps all its figures and differs only in ok and
// error, so the tests can tell "failed" from "unread".
copy_result run(std::optional<int> cpu, std::optional<std::string> file, double mflops, bool ok) {
  copy_result r;
  r.cpu = cpu;
  r.file = std::move(file);
  r.read = true;
  r.ok = ok;
  r.values.mflops = mflops;
  r.values.seconds = 60.12345;
  r.values.sweeps = 2712;
  // Given with an exponent here, but expected in the text as 0.0012345678.
  r.values.gosa = 1.2345678e-3;
  if (!ok) r.error = "exit status 1";
  return r;
}

rate_results sample() {
  rate_results res;
  res.program = "bin/relaxbench";
  step_result one;
  one.copies = {run(0, std::nullopt, 27149.12, true)};
  one.summary.copies = 1;
  one.summary.sum = 27149.12;
  // About 327.73 with no rounding, so the read-back comparison of scores holds only if the writer
  // prints enough digits to restore the same double.
  one.summary.score = 27149.12 / 82.84;
  one.summary.efficiency = 1.0;
  one.summary.overlap = 1.0;
  one.summary.shortest = one.summary.longest = 60.12345;
  one.summary.ok = true;
  one.fill = true;
  one.load_copies = 0;
  // Two runs, the second reported.
  repeat_result first;
  // This repeat differs from the second in sum, overlap, ok and load copies, so repeats that were
  // swapped or merged would show up when read back.
  first.copies = {run(0, std::nullopt, 26000, true)};
  first.summary = one.summary;
  first.summary.sum = 26000;
  first.summary.overlap = 0.995;
  first.load_copies = 1;
  first.load_error = "load copy on CPU 2: exit status 1";
  first.summary.ok = false;
  repeat_result second;
  // The reported run carries the same copies and summary as the step itself.
  second.copies = one.copies;
  second.summary = one.summary;
  one.repeats = {first, second};
  step_result two;
  // Nothing but a CPU and a reason: read is not set, and the figures are expected as null in the
  // JSON.
  copy_result unread;
  unread.cpu = 3;
  unread.error = "report record 10: missing";
  two.copies = {run(1, std::nullopt, 26867.5, false), unread};
  // Only this one figure is not finite. Its key must become null while the copy's other figures
  // stay numbers.
  two.copies[0].values.gosa = NAN;
  two.summary.copies = 2;
  // Efficiency and overlap are left unset in this step, which is what the null check on its
  // efficiency relies on.
  two.summary.sum = 26867.5;
  two.summary.score = 26867.5 / 82.84;
  res.steps = {one, two};
  return res;
}

TEST(ResultsJson, ShapeAndOrderOfKeys) {
  // ordered_json keeps keys in document order. Plain nlohmann::json sorts them, which would hide a
  // change in the writer's order.
  const auto doc = nlohmann::ordered_json::parse(results_json(sample()));
  auto keys = [](const nlohmann::ordered_json& j) {
    std::vector<std::string> k;
    for (const auto& item : j.items()) k.push_back(item.key());
    return k;
  };
  using names = std::vector<std::string>;
  // The sample sets neither host nor cpus, yet both keys must be there.
  EXPECT_EQ(keys(doc), (names{"program", "host", "cpus", "steps"}));
  EXPECT_EQ(keys(doc["steps"][0]), (names{"copies", "aggregate_mflops", "score", "efficiency",
                                          "overlap", "shortest_seconds", "longest_seconds", "ok",
                                          "fill", "load_copies", "runs", "repeats"}));
  // A repeat has no "copies" or "fill" of its own, and its runs come last.
  EXPECT_EQ(keys(doc["steps"][0]["repeats"][0]),
            (names{"aggregate_mflops", "score", "efficiency", "overlap", "shortest_seconds",
                   "longest_seconds", "ok", "load_copies", "load_error", "runs"}));
  EXPECT_EQ(doc["steps"][0]["fill"], true);
  EXPECT_EQ(doc["steps"][0]["load_copies"], 0);
  EXPECT_EQ(doc["steps"][0]["repeats"].size(), 2u);
  EXPECT_EQ(keys(doc["steps"][0]["runs"][0]),
            (names{"cpu", "file", "mflops", "seconds", "sweeps", "gosa", "ok", "error"}));
  EXPECT_EQ(doc["program"], "bin/relaxbench");
  EXPECT_TRUE(doc["steps"][1]["efficiency"].is_null());
  EXPECT_TRUE(doc["steps"][0]["runs"][0]["file"].is_null());
  EXPECT_TRUE(doc["steps"][0]["runs"][0]["error"].is_null());
  // A value not finite has no JSON number, nor does an unread report.
  EXPECT_TRUE(doc["steps"][1]["runs"][0]["gosa"].is_null());
  EXPECT_TRUE(doc["steps"][1]["runs"][1]["mflops"].is_null());
  EXPECT_EQ(doc["steps"][1]["runs"][1]["error"], "report record 10: missing");
}

TEST(ResultsJson, NumbersAreThePrintedValues) {
  const std::string text = results_json(sample());
  // The comma in the searched text pins the end of the number: 27149.120000000001 would not match.
  EXPECT_NE(text.find("\"mflops\": 27149.12,"), std::string::npos) << text;
  EXPECT_NE(text.find("\"seconds\": 60.12345,"), std::string::npos) << text;
  EXPECT_NE(text.find("\"gosa\": 0.0012345678,"), std::string::npos) << text;
}

TEST(ResultsJson, ReadBackGivesWhatWasWritten) {
  // The other shape a document can have: no program, and copies known by file instead of CPU.
  rate_results collected;
  step_result step;
  step.copies = {run(std::nullopt, "a.rank0.txt", 100, true),
                 run(std::nullopt, "b.rank1.txt", 50, false)};
  step.summary.copies = 2;
  step.summary.sum = 150;
  step.summary.score = 150 / 82.84;
  collected.steps = {step};

  for (const rate_results& written : {sample(), collected}) {
    const auto parsed = parse_results_json(results_json(written));
    // The streamed std::get runs only when the assertion fails, and then the variant does hold the
    // string.
    ASSERT_TRUE(std::holds_alternative<rate_results>(parsed)) << std::get<std::string>(parsed);
    const rate_results& back = std::get<rate_results>(parsed);
    EXPECT_EQ(back.program, written.program);
    ASSERT_EQ(back.steps.size(), written.steps.size());
    for (std::size_t s = 0; s < back.steps.size(); ++s) {
      const step_result& a = written.steps[s];
      const step_result& b = back.steps[s];
      EXPECT_EQ(b.summary.copies, a.summary.copies);
      // Compared exactly, not within a tolerance: a double must survive being printed and parsed.
      EXPECT_EQ(b.summary.sum, a.summary.sum);
      EXPECT_EQ(b.summary.score, a.summary.score);
      EXPECT_EQ(b.summary.efficiency, a.summary.efficiency);
      EXPECT_EQ(b.summary.overlap, a.summary.overlap);
      EXPECT_EQ(b.summary.ok, a.summary.ok);
      EXPECT_EQ(b.fill, a.fill);
      EXPECT_EQ(b.load_copies, a.load_copies);
      // NaN is unequal even to itself, so a plain EXPECT_EQ would fail for a step whose run
      // lengths were not set.
      for (auto [x, y] : {std::pair{a.summary.shortest, b.summary.shortest},
                          std::pair{a.summary.longest, b.summary.longest}})
        EXPECT_TRUE(x == y || (std::isnan(x) && std::isnan(y))) << x << " " << y;
      ASSERT_EQ(b.repeats.size(), a.repeats.size());
      for (std::size_t k = 0; k < a.repeats.size(); ++k) {
        EXPECT_EQ(b.repeats[k].summary.sum, a.repeats[k].summary.sum);
        EXPECT_EQ(b.repeats[k].summary.overlap, a.repeats[k].summary.overlap);
        EXPECT_EQ(b.repeats[k].summary.ok, a.repeats[k].summary.ok);
        EXPECT_EQ(b.repeats[k].load_copies, a.repeats[k].load_copies);
        EXPECT_EQ(b.repeats[k].load_error, a.repeats[k].load_error);
        ASSERT_EQ(b.repeats[k].copies.size(), a.repeats[k].copies.size());
        // Needs at least one copy in each repeat, which sample() provides. The size check above
        // proves only that the counts agree.
        EXPECT_EQ(b.repeats[k].copies[0].values.mflops, a.repeats[k].copies[0].values.mflops);
      }
      ASSERT_EQ(b.copies.size(), a.copies.size());
      for (std::size_t i = 0; i < a.copies.size(); ++i) {
        const copy_result& x = a.copies[i];
        const copy_result& y = b.copies[i];
        EXPECT_EQ(y.cpu, x.cpu);
        EXPECT_EQ(y.file, x.file);
        EXPECT_EQ(y.read, x.read);
        EXPECT_EQ(y.ok, x.ok);
        EXPECT_EQ(y.error, x.error);
        // An unread copy has no figures to compare; its CPU, file, flags and error were checked
        // above.
        if (!x.read) continue;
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

// A document without the keys added later (shortest and longest run, ok,
// fill, load copies, repeats) still reads.
TEST(ResultsJson, OlderDocumentsRead) {
  const auto parsed = parse_results_json(
      R"({"program": null, "steps": [{"copies": 1, "aggregate_mflops": 5.5, "score": 1.0,
          "efficiency": null, "overlap": null, "runs": [{"cpu": null, "file": "a.txt",
          "mflops": 5.5, "seconds": 60, "sweeps": 9, "gosa": 0.001, "ok": true,
          "error": null}]}]})");
  ASSERT_TRUE(std::holds_alternative<rate_results>(parsed)) << std::get<std::string>(parsed);
  const step_result& s = std::get<rate_results>(parsed).steps.at(0);
  EXPECT_EQ(s.summary.sum, 5.5);
  // The step has no "ok" key, yet reads as ok; its one run is ok.
  EXPECT_TRUE(s.summary.ok);
  EXPECT_FALSE(s.fill);
  EXPECT_TRUE(s.repeats.empty());
  // A missing run length comes back as NaN, not as 0, which would look like a measured time.
  EXPECT_TRUE(std::isnan(s.summary.shortest));
}

TEST(ResultsJson, ReadingSomethingElseSaysWhy) {
  // Empty text, an array at the top, no "steps", and a program that is a number. Only the presence
  // of a reason is checked, not its wording.
  for (const char* text : {"", "[]", "{\"program\": null}", "{\"program\": 3, \"steps\": []}"})
    EXPECT_TRUE(std::holds_alternative<std::string>(parse_results_json(text))) << text;
}

}  // namespace
