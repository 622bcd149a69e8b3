// The rate run's JSON read back: what the writer writes, later and older
// files, and what is no such document.
#include <gtest/gtest.h>

#include <cmath>
#include <nlohmann/json.hpp>

#include "node_fixture.hpp"
#include "output/results_json.hpp"
#include "results/results_reader.hpp"

namespace {

// Reads text that is expected to be good. ASSERT macros need a function returning void, so a
// refusal is recorded with EXPECT and an empty rate_results is returned. The test then carries on,
// which is why callers check the number of steps before they index into them.
rate_results read_back(const std::string& text) {
  auto read = read_results(text);
  EXPECT_TRUE(std::holds_alternative<rate_results>(read)) << std::get<std::string>(read);
  return std::holds_alternative<rate_results>(read) ? std::get<rate_results>(read) : rate_results{};
}

TEST(ResultsReader, ReadsWhatResultsJsonWrites) {
  // Each inner list is one step and each number in it one copy's rate: here a step of one copy,
  // then a step of two.
  rate_results written = node_run("n1", std::vector<int>{4, 5}, {{27000.5}, {26000.25, 25000}});
  // The flag and the error text have to change together. The reader refuses a run that is not ok
  // but has no error, and one that is ok with an error.
  written.steps[1].copies[1].ok = false;
  written.steps[1].copies[1].error = "exit status 3";
  written.steps[1].copies[1].values.gosa = NAN;
  copy_result unread;
  unread.cpu = 6;
  unread.error = "report record 10: missing";
  written.steps[1].copies.push_back(unread);
  // Raised from 2 to match the copy just added, because the reader refuses a step whose number of
  // runs differs from its "copies".
  written.steps[1].summary.copies = 3;
  const rate_results back = read_back(results_json(written));
  EXPECT_EQ(back.program, "bin/relaxbench");
  EXPECT_EQ(back.host, "n1");
  EXPECT_EQ(back.cpus, (std::vector<int>{4, 5}));
  ASSERT_EQ(back.steps.size(), 2u);
  for (std::size_t k = 0; k < 2; ++k) {
    const step_summary& a = written.steps[k].summary;
    const step_summary& b = back.steps[k].summary;
    EXPECT_EQ(b.copies, a.copies);
    EXPECT_EQ(b.sum, a.sum);
    EXPECT_EQ(b.score, a.score);
    // Efficiency and overlap are optionals, so these lines also check that an absent value comes
    // back absent.
    EXPECT_EQ(b.efficiency, a.efficiency);
    EXPECT_EQ(b.overlap, a.overlap);
    ASSERT_EQ(back.steps[k].copies.size(), written.steps[k].copies.size());
    for (std::size_t i = 0; i < written.steps[k].copies.size(); ++i) {
      const copy_result& x = written.steps[k].copies[i];
      const copy_result& y = back.steps[k].copies[i];
      EXPECT_EQ(y.cpu, x.cpu);
      EXPECT_EQ(y.file, x.file);
      EXPECT_EQ(y.read, x.read);
      EXPECT_EQ(y.ok, x.ok);
      EXPECT_EQ(y.error, x.error);
      // The figures of the unread third copy mean nothing, so only its CPU, file, flags and error
      // are compared.
      if (!x.read) continue;
      EXPECT_EQ(y.values.mflops, x.values.mflops);
      EXPECT_EQ(y.values.seconds, x.values.seconds);
      EXPECT_EQ(y.values.sweeps, x.values.sweeps);
      EXPECT_TRUE(y.values.gosa == x.values.gosa ||
                  (std::isnan(y.values.gosa) && std::isnan(x.values.gosa)));
    }
  }
}

// --compare matches steps by their fill, so it must come back as written.
TEST(ResultsReader, ReadsEachStepsFillBack) {
  // Three steps for the three states of fill: true, false and never set. The last must come back
  // empty rather than false.
  rate_results written = node_run("n1", std::vector<int>{4, 5}, {{27000.5}, {26000.25}, {26000}});
  written.steps[0].fill = true;
  written.steps[1].fill = false;
  const rate_results back = read_back(results_json(written));
  ASSERT_EQ(back.steps.size(), 3u);
  EXPECT_EQ(back.steps[0].fill, std::optional<bool>(true));
  EXPECT_EQ(back.steps[1].fill, std::optional<bool>(false));
  EXPECT_EQ(back.steps[2].fill, std::nullopt);
  auto text = nlohmann::json::parse(results_json(written));
  // A fill of the wrong type makes the whole document refused; it is not treated as absent.
  text["steps"][0]["fill"] = "yes";
  EXPECT_TRUE(std::holds_alternative<std::string>(read_results(text.dump())));
}

// A file of a later version, with keys this one does not know anywhere, and
// one from before "host" and "cpus".
TEST(ResultsReader, SkipsKeysItDoesNotKnowAndTakesOldFiles) {
  using json = nlohmann::ordered_json;
  json doc = json::parse(results_json(node_run("n1", std::vector<int>{0}, {{100}})));
  // An unknown key with arrays and objects nested inside it: the reader has to skip the whole
  // value, not just one token.
  doc["nodes"] = json::array({{{"deep", {{"er", json::array({1, {{"x", nullptr}}})}}}}});
  doc["steps"][0]["fill"] = true;
  // These repeats are arrays of numbers, not objects, and the document must still read.
  doc["steps"][0]["repeats"] = json::array({json::array({1.5, 2.5})});
  doc["steps"][0]["runs"][0]["measured_seconds"] = 59.5;
  // A key that means something at the top level turns up inside a run, holding a string. It must
  // be skipped there, and the document's own list must still give one step.
  doc["steps"][0]["runs"][0]["steps"] = "not the steps";
  rate_results back = read_back(doc.dump());
  EXPECT_EQ(back.host, "n1");
  ASSERT_EQ(back.steps.size(), 1u);
  EXPECT_EQ(back.steps[0].copies[0].values.mflops, 100);

  // With both keys gone the fields are empty optionals, and the steps are read as before.
  doc.erase("host");
  doc.erase("cpus");
  back = read_back(doc.dump());
  EXPECT_FALSE(back.host);
  EXPECT_FALSE(back.cpus);
  EXPECT_EQ(back.steps.size(), 1u);
}

// What a comparison needs of a schema-2 file: its provenance and each
// repeat's sum; a file without "schema" is one from before provenance.
TEST(ResultsReader, ReadsProvenanceAndRepeatSums) {
  using json = nlohmann::ordered_json;
  json doc = json::parse(results_json(node_run("n1", std::vector<int>{0}, {{100}})));
  // The writer puts the schema in itself; nothing has been added to the document yet.
  EXPECT_EQ(read_back(doc.dump()).recorded.schema, 2);
  doc["relaxbench_rate_version"] = "1.0.0";
  doc["program_sha256"] = "ab12";
  doc["sweep_form"] = "exact/avx2";
  doc["system"] = {{"os", "Linux"},
                   {"kernel", "6.1.0"},
                   {"cpu_model", "X"},
                   {"caches", json::array({{{"level", 1}}})}};
  // One repeat has runs and the other only its sum. Both sums must be collected in document order,
  // the integer 100 as the double 100.
  doc["steps"][0]["repeats"] = json::array(
      {{{"aggregate_mflops", 99.5}, {"runs", json::array()}}, {{"aggregate_mflops", 100}}});
  rate_results back = read_back(doc.dump());
  EXPECT_EQ(back.recorded.rate_version, "1.0.0");
  EXPECT_EQ(back.recorded.program_sha256, "ab12");
  EXPECT_EQ(back.recorded.sweep_form, "exact/avx2");
  // Kernel and CPU model come from inside the "system" object but land beside the top-level values
  // in recorded. The "caches" list in there must not upset the reader, and arch, which is not
  // given, stays empty.
  EXPECT_EQ(back.recorded.kernel, "6.1.0");
  EXPECT_EQ(back.recorded.cpu_model, "X");
  EXPECT_FALSE(back.recorded.arch);
  EXPECT_EQ(back.steps[0].repeat_sums, (std::vector<double>{99.5, 100}));

  // From here on doc has no "schema", so the faults in "sweep_form" and "system" are found in a
  // schema 1 document too.
  doc.erase("schema");
  EXPECT_EQ(read_back(doc.dump()).recorded.schema, 1);
  const struct {
    const char* key;
    json value;
    const char* why;
  } faults[] = {
      {"schema", 3, "\"schema\" is not a schema this program reads (1 or 2)"},
      {"sweep_form", 5, "\"sweep_form\" is not a string or null"},
      {"system", "Linux", "\"system\" is not an object"},
  };
  for (const auto& f : faults) {
    // A fresh copy for each fault, so that one value is wrong at a time and the message can be
    // compared whole.
    json bad = doc;
    bad[f.key] = f.value;
    const auto read = read_results(bad.dump());
    ASSERT_TRUE(std::holds_alternative<std::string>(read)) << f.key;
    EXPECT_EQ(std::get<std::string>(read), f.why);
  }
  json bad = doc;
  // Messages count from 1: index 0 of the steps is "step 1" and index 1 of the repeats is "repeat
  // 2".
  bad["steps"][0]["repeats"][1]["aggregate_mflops"] = "fast";
  const auto read = read_results(bad.dump());
  ASSERT_TRUE(std::holds_alternative<std::string>(read));
  EXPECT_EQ(std::get<std::string>(read),
            "step 1, repeat 2: \"aggregate_mflops\" is not a finite number");
}

TEST(ResultsReader, TimesAreUtcAsRunsWriteThem) {
  // The date has to exist: 2000 is a leap year because 400 divides it, 1900 is not because only
  // 100 does, and April has no 31st. A fraction needs at least one digit after its point, the T
  // must be upper case, the month needs two digits, and nothing may follow the Z, not even a
  // newline.
  const std::pair<const char*, bool> cases[] = {
      {"2027-01-03T13:06:01Z", true},
      {"2027-01-03T13:06:01.123Z", true},
      {"2028-02-29T23:59:59.5Z", true},
      {"2000-02-29T00:00:00Z", true},
      {"1900-02-29T00:00:00Z", false},
      {"2027-13-01T00:00:00Z", false},
      {"2027-04-31T00:00:00Z", false},
      {"2027-01-03T13:60:00Z", false},
      {"2027-01-03T13:06:01.Z", false},
      {"2027-01-03T13:06:01", false},
      {"2027-01-03t13:06:01Z", false},
      {"2027-1-03T13:06:01Z", false},
      {"", false},
      {"2027-01-03T13:06:01Z\n", false},
  };
  for (const auto& [text, ok] : cases) EXPECT_EQ(is_utc_time(text), ok) << text;
}

TEST(ResultsReader, RefusesWhatIsNotSuchADocument) {
  // One valid run, which the cases below spoil in one place each.
  const std::string run =
      R"({"cpu": 0, "file": null, "mflops": 1.5, "seconds": 60, "sweeps": 9, "gosa": 0.5,)"
      R"( "ok": true, "error": null})";
  // Wraps runs in a document with one step of "copies": 1. The step_tail goes in just before
  // "runs", so a tail of ", \"copies\": 2" gives that key twice.
  auto doc = [&](const std::string& step_tail, const std::string& runs) {
    return R"({"program": "p", "host": "h", "cpus": [0], "steps": [{"copies": 1,)"
           R"( "aggregate_mflops": 1.5, "score": 0.02, "efficiency": null, "overlap": 1)" +
           step_tail + R"(, "runs": [)" + runs + "]}]}";
  };
  // The valid document with the first match of from in its run replaced. The text of from must
  // occur in run exactly as written, spaces included: otherwise find gives npos and replace throws
  // std::out_of_range.
  auto with = [&](const std::string& from, const std::string& to) {
    std::string r = run;
    r.replace(r.find(from), from.size(), to);
    return doc("", r);
  };
  // The unspoiled document has to read, or the refusals below could come from the template instead
  // of the fault put in.
  ASSERT_TRUE(std::holds_alternative<rate_results>(read_results(doc("", run))));
  // A hundred nested arrays under a key the reader does not know: the limit on depth holds for
  // values that are skipped as well.
  std::string deep = "{\"program\": \"p\", \"steps\": [], \"x\": ";
  for (int k = 0; k < 100; ++k) deep += "[";
  for (int k = 0; k < 100; ++k) deep += "]";
  deep += "}";
  // Some numbers sit at the edges of types: 1e999 is too large for a double, 3000000000 is above
  // the largest 32-bit int, 2147483647, and 18446744073709551615 is 2 to the 64th less 1, which
  // would turn into -1 if it were cut to a signed type. Other cases break rules between keys, such
  // as a rate without its seconds.
  const struct {
    std::string text;
    const char* said;
  } cases[] = {
      {"", "parse error"},
      {"[1, 2]", "not a JSON object"},
      {doc("", run) + " {}", "parse error"},
      {R"({"program": "p"})", "has no \"steps\""},
      {R"({"steps": []})", "has no \"program\""},
      {R"({"program": "p", "program": "q", "steps": []})", "\"program\" given twice"},
      {R"({"program": 3, "steps": []})", "\"program\" is not a string or null"},
      {R"({"program": "p", "cpus": [0, -1], "steps": []})", "CPU numbers"},
      {R"({"program": "p", "steps": {}})", "\"steps\" is an object"},
      {R"({"program": "p", "steps": [1]})", "\"steps\" holds something other than objects"},
      {doc(", \"copies\": 2", run), "\"copies\" given twice"},
      {doc("", run + ", " + run), "step 1: 2 runs for 1 copies"},
      {doc("", ""), "step 1: 0 runs for 1 copies"},
      {with("\"mflops\": 1.5", "\"mflops\": 1e999"), "number overflow"},
      {with("\"mflops\": 1.5", "\"mflops\": \"1.5\""), "\"mflops\" is not a finite number"},
      {with("\"sweeps\": 9", "\"sweeps\": 9.5"), "\"sweeps\" is not a sweep count"},
      {with("\"sweeps\": 9", "\"sweeps\": 3000000000"), "\"sweeps\" is not a sweep count"},
      {with("\"cpu\": 0", "\"cpu\": 18446744073709551615"), "\"cpu\" is not a CPU number"},
      {with(", \"gosa\": 0.5", ""), "step 1, run 1: has no \"gosa\""},
      {with("\"seconds\": 60", "\"seconds\": null"), "\"mflops\" without"},
      {with("\"mflops\": 1.5", "\"mflops\": null"), "without \"mflops\""},
      {with("\"error\": null", "\"error\": \"exit status 1\""), "\"ok\" with an error"},
      {with("\"ok\": true", "\"ok\": false"), "not \"ok\" but no error"},
      {with("\"ok\": true", "\"ok\": 1"), "\"ok\" is not true or false"},
      {deep, "nested deeper than 64"},
      // A NUL ends the parser's input: the document before it is not the file.
      {doc("", run) + std::string(1, '\0') + "{\"more\": 1}", "holds a NUL byte at offset"},
      {R"({"program": "p", "started": "not a time", "steps": []})",
       "\"started\" is not a UTC time"},
      {R"({"program": "p", "ended": "2027-02-29T00:00:00Z", "steps": []})",
       "\"ended\" is not a UTC time"},
      {R"({"program": "p", "started": "2027-01-03 13:06:01", "steps": []})",
       "\"started\" is not a UTC time"},
      {R"({"program": "p", "started": "2027-01-03T13:06:01+01:00", "steps": []})",
       "\"started\" is not a UTC time"},
      {R"({"program": "p", "started": "2027-01-03T24:00:00Z", "steps": []})",
       "\"started\" is not a UTC time"},
  };
  for (const auto& c : cases) {
    // Cut short because the nested text and the full documents would swamp the log.
    SCOPED_TRACE(c.text.substr(0, 200));
    const auto read = read_results(c.text);
    ASSERT_TRUE(std::holds_alternative<std::string>(read));
    // Only part of the message is looked for, so its position prefix and the parser's own wording
    // may differ.
    EXPECT_NE(std::get<std::string>(read).find(c.said), std::string::npos)
        << std::get<std::string>(read);
  }
}

}  // namespace
