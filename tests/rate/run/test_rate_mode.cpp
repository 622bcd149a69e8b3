#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>

#include "checks/reference.hpp"
#include "output/results_json.hpp"
#include "rate_fixture.hpp"
#include "results/results_reader.hpp"
#include "run/compare_mode.hpp"
#include "run/files.hpp"
#include "run/rate_mode.hpp"
#include "scratch_dir.hpp"

namespace fs = std::filesystem;

namespace {

// The step runner's stand-in: each step's counted copies as make_copy gives
// them (the index counts every run of every step), the steps asked for
// recorded.
struct stand_in {
  std::function<copy_capture(std::size_t step, int cpu)> make_copy;
  std::vector<std::vector<int>> asked;
  std::vector<bool> fills;
  std::string out, err;

  rate_io io() {
    rate_io io;
    io.run_step = [this](const step_request& rq, const step_progress&) {
      EXPECT_EQ(rq.program, "bin/relaxbench");
      EXPECT_EQ(rq.silence, 600);
      EXPECT_EQ(rq.limit, 1u << 20);
      step_outcome o;
      for (int cpu : rq.cpus) o.counted.push_back(make_copy(asked.size(), cpu));
      o.load_copies = rq.fill ? static_cast<int>(rq.cpus.size()) : 0;
      asked.push_back(rq.cpus);
      fills.push_back(rq.fill);
      return o;
    };
    io.out = [this](const std::string& s) { out += s; };
    io.err = [this](const std::string& s) { err += s; };
    return io;
  }
};

rate_results json_of(const std::string& text) {
  auto parsed = read_results(text);
  EXPECT_TRUE(std::holds_alternative<rate_results>(parsed)) << text;
  return std::get<rate_results>(parsed);
}

TEST(RateRun, StepsInOrderWithKeptReportsJsonAndChart) {
  scratch s;
  stand_in w;
  // Two copies slower together, the second's measured run three quarters
  // under the full load.
  w.make_copy = [](std::size_t step, int cpu) {
    if (step == 0) return good_copy(cpu, 5, 65, 27000.f);
    copy_capture c = cpu == 0 ? good_copy(cpu, 5, 65, 25000.f) : good_copy(cpu, 20, 80, 24000.f);
    c.overlap = cpu == 0 ? 1.0 : 0.75;
    return c;
  };
  options o;
  o.keep = s.path("kept");
  o.json = s.path("r.json");
  o.svg = s.path("r.svg");
  ASSERT_FALSE(check_outputs(o));
  const plan p{"bin/relaxbench", {{0}, {0, 1}}};
  EXPECT_EQ(run_rate(p, o, w.io()), 0) << w.err;
  EXPECT_EQ(w.asked, p.steps);
  EXPECT_EQ(w.fills, (std::vector<bool>{true, true}));
  // Before the first step, how long the plan takes.
  EXPECT_EQ(w.err,
            "relaxbench-rate: 2 steps of 1 run, about 65 s a run (the benchmark's minute, its "
            "set-up and rehearsal): about 2 min in all\n");

  // The header, one row per step, and the overlap warning under step 2.
  EXPECT_EQ(w.out.find("copies"), 0u) << w.out;
  EXPECT_NE(w.out.find("\n     1  0 "), std::string::npos) << w.out;
  EXPECT_NE(w.out.find("\n     2  0,1 "), std::string::npos) << w.out;
  EXPECT_NE(w.out.find("overlap below 90 %"), std::string::npos) << w.out;

  for (const char* name : {"copies-1.cpu-0.txt", "copies-2.cpu-0.txt", "copies-2.cpu-1.txt"})
    EXPECT_TRUE(read_file(s.path("kept") + "/" + name)) << name;
  EXPECT_EQ(read_file(s.path("kept") + "/copies-2.cpu-1.txt"), good_copy(1, 20, 80, 24000.f).out);

  const rate_results r = json_of(*read_file(s.path("r.json")));
  EXPECT_EQ(r.program, "bin/relaxbench");
  ASSERT_EQ(r.steps.size(), 2u);
  EXPECT_EQ(r.steps[0].summary.efficiency, 1.0);
  EXPECT_EQ(r.steps[1].summary.sum, 49000);
  EXPECT_DOUBLE_EQ(*r.steps[1].summary.efficiency, 49000.0 / 54000);
  EXPECT_EQ(*r.steps[1].summary.overlap, 0.75);
  EXPECT_EQ(r.steps[1].copies[1].cpu, 1);
  // What the reader does not take, from the document itself.
  const auto doc = nlohmann::json::parse(*read_file(s.path("r.json")));
  EXPECT_EQ(doc["steps"][1]["fill"], true);
  EXPECT_EQ(doc["steps"][1]["load_copies"], 2);
  ASSERT_EQ(doc["steps"][1]["repeats"].size(), 1u);
  EXPECT_EQ(doc["steps"][1]["repeats"][0]["aggregate_mflops"], 49000);

  const std::string svg = *read_file(s.path("r.svg"));
  EXPECT_EQ(svg.find("<?xml"), 0u);
  EXPECT_NE(svg.find("</svg>\n"), std::string::npos);
}

TEST(RateRun, FailedCopyFailsItsStepOnly) {
  stand_in w;
  w.make_copy = [](std::size_t step, int cpu) {
    copy_capture c = good_copy(cpu, 5, 65);
    if (step == 1 && cpu == 3) {
      c.out.resize(c.out.find("  Loop"));
      c.exit.exited = false;
      c.exit.signal = 9;
    }
    return c;
  };
  options o;
  o.json = "-";
  const plan p{"bin/relaxbench", {{2}, {2, 3}, {2}}};
  EXPECT_EQ(run_rate(p, o, w.io()), 1);
  EXPECT_EQ(w.asked.size(), 3u);  // the step after the failed one still runs
  EXPECT_NE(w.err.find("relaxbench-rate: copy 2 of 2 on CPU 3: died of signal 9\n"),
            std::string::npos)
      << w.err;
  // With the JSON on standard output, the table goes to standard error.
  EXPECT_NE(w.err.find("FAILED"), std::string::npos) << w.err;
  const rate_results r = json_of(w.out);
  ASSERT_EQ(r.steps.size(), 3u);
  EXPECT_TRUE(r.steps[0].copies[0].ok);
  EXPECT_FALSE(r.steps[1].copies[1].ok);
  EXPECT_FALSE(r.steps[1].copies[1].read);
  EXPECT_EQ(r.steps[1].summary.sum, 27149.12);
  EXPECT_TRUE(r.steps[2].copies[0].ok);
}

TEST(RateRun, ResidualIsComparedAcrossSteps) {
  stand_in w;
  w.make_copy = [](std::size_t step, int cpu) {
    copy_capture c = good_copy(cpu, 5, 65);
    ReportValues v = sample_values();
    if (step == 1) v.gosa = 2e-3f;
    c.out = report_bytes(v);
    return c;
  };
  options o;
  EXPECT_EQ(run_rate(plan{"bin/relaxbench", {{0}, {0, 1}}}, o, w.io()), 1);
  EXPECT_NE(w.err.find("copy 1 of 2 on CPU 0: record 5 residual"), std::string::npos) << w.err;
}

TEST(RateRun, ProgressOnlyWhenAsked) {
  for (bool terminal : {false, true}) {
    stand_in w;
    w.make_copy = [](std::size_t, int cpu) { return good_copy(cpu, 5, 65); };
    rate_io io = w.io();
    io.progress = terminal;
    auto runner = io.run_step;
    io.run_step = [runner, terminal](const step_request& rq, const step_progress& progress) {
      EXPECT_EQ(bool(progress), terminal);
      step_outcome o = runner(rq, progress);
      if (progress) progress(12.4, step_counts{3, 12, 1, 15});
      return o;
    };
    options o;
    o.repeat = 2;
    EXPECT_EQ(run_rate(plan{"bin/relaxbench", {{0, 1}}}, o, io), 0);
    // The estimate first, whether or not standard error is a terminal; the
    // progress line counts down to it: 65 s less the 12 s of the last run.
    EXPECT_EQ(w.err.find("relaxbench-rate: 1 step of 2 runs, about 65 s a run (the benchmark's "
                         "minute, its set-up and rehearsal): about 2 min in all\n"),
              0u)
        << w.err;
    if (terminal)
      EXPECT_NE(w.err.find("\rstep 1 of 1, run 2 of 2: 12 s, 3 counted, 12 load, 1 of 15 counted "
                           "finished, about 53 s left "),
                std::string::npos)
          << w.err;
    else
      EXPECT_EQ(w.err.find('\r'), std::string::npos) << w.err;
  }
}

// Each step runs K times; the row and the JSON's step figures are the run
// of median sum, every run is kept, and the one-copy reference is the first
// one-copy step's reported run.
TEST(RateRun, RepeatsGiveTheMedianSumWithEverySum) {
  scratch s;
  stand_in w;
  // Runs 0-2: one copy; runs 3-5: two copies.
  const float one[] = {20000.f, 26000.f, 23000.f};
  const float two[] = {21000.f, 18000.f, 24000.f};
  w.make_copy = [&](std::size_t run, int cpu) {
    return good_copy(cpu, 5, 65, run < 3 ? one[run] : two[run - 3]);
  };
  options o;
  o.repeat = 3;
  o.no_fill = true;
  o.json = s.path("r.json");
  o.keep = s.path("kept");
  ASSERT_FALSE(check_outputs(o));
  EXPECT_EQ(run_rate(plan{"bin/relaxbench", {{0}, {0, 1}}}, o, w.io()), 0) << w.err;
  EXPECT_EQ(w.asked.size(), 6u);
  EXPECT_EQ(w.fills, std::vector<bool>(6, false));
  EXPECT_NE(w.out.find("  sums 20000.0 26000.0 23000.0\n"), std::string::npos) << w.out;
  EXPECT_NE(w.out.find("  sums 42000.0 36000.0 48000.0\n"), std::string::npos) << w.out;
  EXPECT_TRUE(read_file(s.path("kept") + "/copies-2.run-3.cpu-1.txt"));

  const rate_results r = json_of(*read_file(s.path("r.json")));
  ASSERT_EQ(r.steps.size(), 2u);
  EXPECT_EQ(r.steps[0].summary.sum, 23000);
  EXPECT_EQ(r.steps[1].summary.sum, 42000);
  EXPECT_EQ(r.steps[1].copies[0].values.mflops, 21000);
  EXPECT_DOUBLE_EQ(*r.steps[1].summary.efficiency, 42000.0 / (2 * 23000));
  const auto doc = nlohmann::json::parse(*read_file(s.path("r.json")));
  EXPECT_EQ(doc["steps"][1]["fill"], false);
  ASSERT_EQ(doc["steps"][1]["repeats"].size(), 3u);
  EXPECT_EQ(doc["steps"][1]["repeats"][1]["aggregate_mflops"], 36000);
  EXPECT_DOUBLE_EQ(doc["steps"][0]["repeats"][1]["efficiency"].get<double>(), 26000.0 / 23000);

  // An even count: the row, the "median of K" line, the JSON and --compare
  // all give the lower middle run, a sum that was reached.
  const float four[] = {23000.f, 20000.f, 26000.f, 21000.f};
  stand_in even;
  even.make_copy = [&](std::size_t run, int cpu) { return good_copy(cpu, 5, 65, four[run]); };
  o.repeat = 4;
  o.json = s.path("even.json");
  o.keep.reset();
  EXPECT_EQ(run_rate(plan{"bin/relaxbench", {{0}}}, o, even.io()), 0) << even.err;
  const std::size_t row = even.out.find("\n     1  0 ");
  ASSERT_NE(row, std::string::npos) << even.out;
  EXPECT_NE(even.out.find(" 21000.0 ", row), std::string::npos) << even.out;
  EXPECT_EQ(even.out.find(" 22000.0 "), std::string::npos) << even.out;
  EXPECT_NE(even.out.find("  median of 4 runs 21000.0 MFLOPS, range 20000.0 to 26000.0"),
            std::string::npos)
      << even.out;
  const rate_results e = json_of(*read_file(s.path("even.json")));
  EXPECT_EQ(e.steps[0].summary.sum, 21000);
  EXPECT_EQ(e.steps[0].copies[0].values.mflops, 21000);
  stand_in compared;
  options c;
  c.compare = {s.path("even.json"), s.path("even.json")};
  c.json = "-";
  run_compare(c, compared.io());
  const auto cmp = nlohmann::json::parse(compared.out);
  EXPECT_EQ(cmp["comparisons"][0]["base_median"], 21000) << compared.out;
  EXPECT_EQ(cmp["comparisons"][0]["cand_median"], 21000) << compared.out;
}

// A load copy's failure fails the step and is named; a load copy whose
// residual is not the counted copies' fails it too.
TEST(RateRun, LoadCopiesFailTheirStep) {
  stand_in w;
  w.make_copy = [](std::size_t, int cpu) { return good_copy(cpu, 5, 65); };
  rate_io io = w.io();
  auto runner = io.run_step;
  int step = 0;
  io.run_step = [&](const step_request& rq, const step_progress& progress) {
    step_outcome o = runner(rq, progress);
    ++step;
    if (step == 1) o.load_error = "load copy on CPU 1: exit status 3";
    if (step == 2) o.load_residuals = {{1, reference_residual()}, {0, "   9.999999E-03"}};
    return o;
  };
  options o;
  EXPECT_EQ(run_rate(plan{"bin/relaxbench", {{0, 1}, {0, 1}, {0, 1}}}, o, io), 1);
  EXPECT_NE(w.err.find("relaxbench-rate: load copy on CPU 1: exit status 3\n"), std::string::npos)
      << w.err;
  EXPECT_NE(w.err.find("relaxbench-rate: load copy on CPU 0: record 5 residual \"   "
                       "9.999999E-03\" is not"),
            std::string::npos)
      << w.err;
  EXPECT_EQ(w.err.find("CPU 1: record 5"), std::string::npos) << w.err;
  // Steps 1 and 2 failed, step 3 did not.
  std::size_t failed = 0;
  for (std::size_t at = 0; (at = w.out.find("FAILED", at)) != std::string::npos; ++at) ++failed;
  EXPECT_EQ(failed, 2u) << w.out;
}

// An interrupt ends the run at once with 128 + the signal, writing nothing
// more.
TEST(RateRun, InterruptEndsTheRun) {
  scratch s;
  stand_in w;
  w.make_copy = [](std::size_t, int cpu) { return good_copy(cpu, 5, 65); };
  rate_io io = w.io();
  auto runner = io.run_step;
  io.run_step = [&](const step_request& rq, const step_progress& progress) {
    step_outcome o = runner(rq, progress);
    if (w.asked.size() == 2) o.interrupt = 15;
    return o;
  };
  options o;
  o.json = s.path("r.json");
  EXPECT_EQ(run_rate(plan{"bin/relaxbench", {{0}, {0, 1}, {0, 1}}}, o, io), 128 + 15);
  EXPECT_EQ(w.asked.size(), 2u);
  EXPECT_NE(w.err.find("relaxbench-rate: interrupted (signal 15)\n"), std::string::npos) << w.err;
  // The step that finished is saved, the file marked as cut short.
  const auto text = read_file(s.path("r.json"));
  ASSERT_TRUE(text);
  const auto doc = nlohmann::ordered_json::parse(*text);
  EXPECT_EQ(doc.begin().key(), "interrupted");
  EXPECT_EQ(doc["interrupted"], true);
  ASSERT_EQ(doc["steps"].size(), 1u);
  EXPECT_EQ(doc["steps"][0]["copies"], 1);
}

// Interrupted in its first step, a run has nothing to save: an old file
// stays as it was.
TEST(RateRun, InterruptInTheFirstStepSavesNothing) {
  scratch s;
  stand_in w;
  w.make_copy = [](std::size_t, int cpu) { return good_copy(cpu, 5, 65); };
  rate_io io = w.io();
  auto runner = io.run_step;
  io.run_step = [&](const step_request& rq, const step_progress& progress) {
    step_outcome o = runner(rq, progress);
    o.interrupt = 2;
    return o;
  };
  options o;
  o.json = s.path("r.json");
  ASSERT_FALSE(write_file(*o.json, "old"));
  EXPECT_EQ(run_rate(plan{"bin/relaxbench", {{0}, {0, 1}}}, o, io), 128 + 2);
  EXPECT_NE(w.err.find("interrupted (signal 2)"), std::string::npos) << w.err;
  EXPECT_EQ(read_file(s.path("r.json")), "old");
}

// With the platform's provenance: the machine's line first, each step's
// conditions and spread and each copy's CPU share in the JSON, the repeats'
// range and a shared CPU under the row.
TEST(RateRun, ProvenanceOfTheRunItsStepsAndCopies) {
  stand_in w;
  int runs = 0;
  w.make_copy = [&](std::size_t, int cpu) {
    copy_capture c = good_copy(cpu, 5, 65, 27000.f + 100.f * static_cast<float>(runs++));
    // CPU 1 gets half of its measured run.
    c.cpu_at_start = cpu_sample{4, 7};
    c.cpu_at_end = cpu_sample{cpu == 1 ? 34.0 : 63.5, 9};
    return c;
  };
  rate_io io = w.io();
  io.provenance = [](const std::optional<std::string>& program) {
    EXPECT_EQ(program, "bin/relaxbench");
    run_provenance p;
    p.rate_version = "1.2.3";
    p.sweep_form = "exact/avx2";
    p.system.os = "Linux";
    p.system.kernel = "6.1.0";
    p.system.cpu_model = "Some CPU";
    p.system.cpus_usable = 2;
    p.system.cpus_online = 2;
    return p;
  };
  int read = 0;
  io.conditions = [&] {
    step_conditions c;
    c.load_1min = 0.0;
    c.ticks = {{.cpu = 0, .total = 100, .steal = 0}, {.cpu = 1, .total = 100, .steal = 0}};
    if (read++ % 2)
      c.ticks = {{.cpu = 0, .total = 200, .steal = 1}, {.cpu = 1, .total = 200, .steal = 1}};
    return c;
  };
  io.host = "n1";
  options o;
  o.repeat = 3;
  o.json = "-";
  const plan p{"bin/relaxbench", {{0, 1}}};
  EXPECT_EQ(run_rate(p, o, io), 0) << w.err;
  EXPECT_EQ(read, 2);  // once a step at its start and once at its end
  const std::string table = w.err.substr(w.err.find('\n') + 1);
  EXPECT_EQ(table.substr(0, table.find('\n')),
            "n1 · Some CPU · 2 usable CPUs · Linux 6.1.0 · exact/avx2");
  EXPECT_NE(w.err.find("median of 3 runs"), std::string::npos) << w.err;
  EXPECT_NE(w.err.find("75 % chance to hold the true median"), std::string::npos) << w.err;
  EXPECT_NE(w.err.find("warning: CPU 1 in run 3: the copy ran 50 %"), std::string::npos) << w.err;
  EXPECT_EQ(w.err.find("warning: CPU 0"), std::string::npos) << w.err;
  const auto doc = nlohmann::json::parse(w.out);
  EXPECT_EQ(doc["relaxbench_rate_version"], "1.2.3");
  EXPECT_FALSE(doc["ended"].is_null());
  const auto& step = doc["steps"][0];
  EXPECT_DOUBLE_EQ(step["conditions"]["steal"].get<double>(), 0.01);
  EXPECT_EQ(step["conditions"]["load_1min"], 0.0);
  // A step of a moment: too short for the load average to tell.
  EXPECT_TRUE(step["conditions"]["other_load"].is_null());
  EXPECT_GT(step["spread"].get<double>(), 0.0);
  EXPECT_EQ(step["repeats"].size(), 3u);
  for (const auto& r : step["repeats"]) EXPECT_LE(r["started"], r["ended"]);
  EXPECT_DOUBLE_EQ(step["runs"][1]["cpu_share"].get<double>(), 0.5);
  EXPECT_DOUBLE_EQ(step["runs"][0]["cpu_share"].get<double>(), 59.5 / 60);
  EXPECT_EQ(step["runs"][0]["involuntary_switches"], 2);
  // The fixture's rehearsal prints the measured run's rate.
  EXPECT_NEAR(step["runs"][0]["rehearsal_mflops"].get<double>(),
              step["runs"][0]["mflops"].get<double>(), 0.01);
}

}  // namespace
