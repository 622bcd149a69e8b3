// The step's rules over a stand-in platform: scripted copies on a virtual
// clock, every start, release, end and reap recorded.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <stdexcept>

#include "checks/checks.hpp"
#include "checks/reference.hpp"
#include "checks/report_lines.hpp"
#include "checks/report_reader.hpp"
#include "rate_fixture.hpp"
#include "step/step.hpp"

namespace {

// What one copy does once released, in seconds from its release.
struct script {
  double setup = 0.5;      // records 1 to 4
  double rehearsal = 0.5;  // then record 5
  double run = 60;         // records 6 to 9 at once, then the measured run to record 10
  int lines = 14;          // how many of the report's lines it writes (14: all, prompt too)
  bool exits = true;       // exits after its last line; else stays, silent
  bool closes = true;      // its streams close as it exits; else something it
                           // started holds them open
  int exit_code = 0;
  std::string err;        // written to standard error at the end of its set-up
  std::size_t flood = 0;  // bytes of 'y' written to standard output after set-up
  bool cannot_start = false;
};

struct copy_log {
  int cpu;
  double started, released = -1, ended_by_step = -1, reaped = -1;
};

struct pending_event {
  double at;
  copy_event e;
};

struct scripted_platform {
  // The script of the n-th copy started on a CPU (counting from 0); a good
  // relaxbench by default.
  std::function<script(int cpu, int nth)> script_of = [](int, int) { return script{}; };
  double interrupt_at = INFINITY;
  int interrupt_signal = 2;

  double clock = 100;  // not 0: the step's times are its own
  std::vector<copy_log> log;
  std::map<int, int> starts_on;  // per CPU
  std::vector<pending_event> events;
  std::vector<script> scripts;

  copy_log& of(int id) { return log.at(static_cast<std::size_t>(id)); }

  step_platform platform() {
    step_platform p;
    p.now = [this] { return clock; };
    p.start = [this](const std::string& program, int cpu, std::string& error) {
      EXPECT_EQ(program, "relaxbench");
      const script s = script_of(cpu, starts_on[cpu]++);
      if (s.cannot_start) {
        error = "no such thing";
        return -1;
      }
      log.push_back({cpu, clock});
      scripts.push_back(s);
      return static_cast<int>(log.size() - 1);
    };
    p.release = [this](int id) {
      EXPECT_LT(of(id).released, 0) << "released twice";
      of(id).released = clock;
      schedule(id, scripts.at(static_cast<std::size_t>(id)));
      return std::string();
    };
    p.end = [this](int id) {
      EXPECT_LT(of(id).ended_by_step, 0) << "ended twice";
      of(id).ended_by_step = clock;
      const bool had_end = drop(id);
      if (had_end) {
        copy_event e;
        e.kind = copy_event::ended;
        e.copy = id;
        e.exit.signal = 9;
        events.push_back({clock, e});
      }
    };
    p.wait = [this](double seconds) { return wait(seconds); };
    return p;
  }

  void add(double at, int id, copy_event::kind_t kind, bool is_err = false,
           std::string bytes = {}) {
    copy_event e;
    e.kind = kind;
    e.copy = id;
    e.is_err = is_err;
    e.bytes = std::move(bytes);
    events.push_back({at, e});
  }

  void schedule(int id, const script& s) {
    const std::vector<std::string> lines = report_lines(sample_values());
    const double t = clock;
    for (int k = 0; k < s.lines; ++k) {
      const double at = t + (k < 4   ? s.setup
                             : k < 5 ? s.setup + s.rehearsal
                             : k < 9 ? s.setup + s.rehearsal + 0.1
                                     : s.setup + s.rehearsal + 0.1 + s.run);
      add(at, id, copy_event::output, false, lines[static_cast<std::size_t>(k)]);
    }
    const double last = t + s.setup + s.rehearsal + 0.1 + (s.lines > 9 ? s.run : 0);
    if (!s.err.empty()) add(t + s.setup, id, copy_event::output, true, s.err);
    for (std::size_t done = 0; done < s.flood; done += 65536)
      add(t + s.setup, id, copy_event::output, false, std::string(65536, 'y'));
    if (!s.exits) return;
    if (s.closes) {
      add(last + 0.01, id, copy_event::closed, false);
      add(last + 0.01, id, copy_event::closed, true);
    }
    copy_event e;
    e.kind = copy_event::ended;
    e.copy = id;
    e.exit.exited = true;
    e.exit.exit_code = s.exit_code;
    events.push_back({last + 0.02, e});
  }

  // Removes the copy's events; whether its end was among them (or had not
  // been scheduled yet: it never exits by itself).
  bool drop(int id) {
    const bool reaped_already = of(id).reaped >= 0;
    events.erase(std::remove_if(events.begin(), events.end(),
                                [&](const pending_event& p) { return p.e.copy == id; }),
                 events.end());
    return !reaped_already;
  }

  copy_event wait(double seconds) {
    EXPECT_GE(seconds, 0);
    // A step that waits on with nothing left to come never ends.
    if (clock > 100 + 86400) throw std::runtime_error("the step did not end in a day");
    auto first = std::min_element(
        events.begin(), events.end(),
        [](const pending_event& a, const pending_event& b) { return a.at < b.at; });
    const double limit = clock + seconds;
    if (interrupt_at <= limit && (first == events.end() || interrupt_at <= first->at)) {
      clock = std::max(clock, interrupt_at);
      interrupt_at = INFINITY;
      copy_event e;
      e.kind = copy_event::interrupt;
      e.signal = interrupt_signal;
      return e;
    }
    if (first == events.end() || first->at > limit) {
      clock = limit;
      return copy_event{};
    }
    clock = std::max(clock, first->at);
    copy_event e = first->e;
    e.at = clock;
    events.erase(first);
    if (e.kind == copy_event::ended) of(e.copy).reaped = clock;
    return e;
  }

  // Every copy started was released or ended, and reaped.
  void expect_nothing_left() const {
    for (std::size_t i = 0; i < log.size(); ++i)
      EXPECT_GE(log[i].reaped, 0) << "copy " << i << " on CPU " << log[i].cpu << " not reaped";
  }

  std::vector<int> cpus_started() const {
    std::vector<int> cpus;
    for (const copy_log& l : log) cpus.push_back(l.cpu);
    return cpus;
  }
};

step_request request(std::vector<int> cpus, bool fill = true) {
  step_request r;
  r.program = "relaxbench";
  r.cpus = std::move(cpus);
  r.fill = fill;
  return r;
}

TEST(Step, HandOverOneCpuAtATimeThenRefillThenEndTheLoad) {
  scripted_platform os;
  std::vector<step_counts> seen;
  const step_outcome o = run_step(os.platform(), request({4, 5, 6}),
                                  [&](double, const step_counts& c) { seen.push_back(c); });
  os.expect_nothing_left();
  EXPECT_EQ(o.interrupt, 0);
  EXPECT_EQ(o.load_error, "");
  // Load on 5 and 6; the counted copies on 4, 5, 6 in turn; then a load copy
  // on 4 and on 5 as their counted copies end before the one on 6.
  EXPECT_EQ(os.cpus_started(), (std::vector<int>{5, 6, 4, 5, 6, 4, 5}));
  EXPECT_EQ(o.load_copies, 4);
  const auto& l = os.log;
  // The first counted copy once both load copies are in their measured runs.
  EXPECT_DOUBLE_EQ(l[2].started, l[0].released + 1.1);
  // Each next one once the previous has printed record 5, in place of the
  // CPU's load copy, ended at that moment.
  EXPECT_DOUBLE_EQ(l[3].started, l[2].released + 1.0);
  EXPECT_DOUBLE_EQ(l[0].ended_by_step, l[3].started);
  EXPECT_DOUBLE_EQ(l[4].started, l[3].released + 1.0);
  EXPECT_DOUBLE_EQ(l[1].ended_by_step, l[4].started);
  // Counted copies end by themselves; the refills are ended when the last
  // counted copy has ended.
  for (std::size_t k : {2u, 3u, 4u}) EXPECT_LT(l[k].ended_by_step, 0) << k;
  EXPECT_DOUBLE_EQ(l[5].started, l[2].reaped);
  EXPECT_DOUBLE_EQ(l[5].ended_by_step, l[4].reaped);
  EXPECT_DOUBLE_EQ(l[6].ended_by_step, l[4].reaped);

  ASSERT_EQ(o.counted.size(), 3u);
  for (std::size_t k = 0; k < 3; ++k) {
    const copy_result r = check_copy(o.counted[k]);
    EXPECT_TRUE(r.ok) << r.error;
    EXPECT_EQ(o.counted[k].cpu, 4 + static_cast<int>(k));
    EXPECT_EQ(o.counted[k].overlap, 1.0) << k;
    // Times are the step's own, from its start.
    EXPECT_NEAR(o.counted[k].line_times[8], 1.1 + static_cast<double>(k) + 1.1, 1e-9);
  }
  // Load copies that got to record 5 gave their residuals: the first two and
  // the refill on 4, two seconds old when ended.
  EXPECT_GE(o.load_residuals.size(), 3u);
  for (const auto& [cpu, residual] : o.load_residuals) EXPECT_EQ(residual, reference_residual());

  ASSERT_FALSE(seen.empty());
  // A second in, only the two load copies run.
  EXPECT_EQ(seen.front().counted, 0);
  EXPECT_EQ(seen.front().load, 2);
  EXPECT_EQ(seen.front().total, 3);
  EXPECT_EQ(seen.back().finished, 2);
}

// What a CPU runs, by the nth copy started on it.
struct step_case {
  const char* name;  // the test's name
  std::vector<int> cpus;
  bool fill = true;
  std::function<script(int cpu, int nth)> scripts = [](int, int) { return script{}; };
  double silence = silence_limit;
  double interrupt_at = INFINITY;
  std::vector<int> started = {};          // CPUs in the order copies started
  std::string load_error = {};            // part of it
  std::vector<std::string> counted = {};  // part of each counted copy's error ("" for ok)
  std::vector<double> overlap = {};       // NaN: no measured run seen
  int interrupt = 0;
};

// Named in the test's name; this is for a failure's "GetParam() = ".
void PrintTo(const step_case& c, std::ostream* os) { *os << c.name; }

const std::string cannot = "load copy on CPU 5: could not start: no such thing";

const step_case step_cases[] = {
    // A load copy ends by itself and its CPU is refilled before the
    // hand-over reaches it.
    {.name = "LoadCopyEndsEarlyAndIsRefilled",
     .cpus = {4, 5},
     .scripts =
         [](int cpu, int nth) {
           script s;
           if (cpu == 5 && nth == 0) s.run = 0.5;  // ends at 1.62, before counted 4's record 5
           return s;
         },
     .started = {5, 4, 5, 5, 4},
     .counted = {"", ""},
     .overlap = {1.0, 1.0}},
    {.name = "CountedCopyEndsEarlyAndGetsALoadCopy",
     .cpus = {4, 5},
     .scripts =
         [](int cpu, int nth) {
           script s;
           if (cpu == 4 && nth == 0) s.run = 10;
           return s;
         },
     .started = {5, 4, 5, 4},
     .counted = {"", ""},
     .overlap = {1.0, 1.0}},
    // It fails the step and ends everything.
    {.name = "LoadCopyFailingByItself",
     .cpus = {4, 5, 6},
     .scripts =
         [](int cpu, int) {
           script s;
           if (cpu == 6) s.exit_code = 3, s.lines = 4, s.run = 0;
           return s;
         },
     .started = {5, 6},
     .load_error = "load copy on CPU 6: exit status 3",
     .counted = {"not started: a load copy failed", "not started", "not started"},
     .overlap = {NAN, NAN, NAN}},
    // It fails the step though the step ends it.
    {.name = "LoadCopyWritingToStandardError",
     .cpus = {4, 5},
     .scripts =
         [](int cpu, int) {
           script s;
           if (cpu == 5) s.err = "warning: odd\n";
           return s;
         },
     .started = {5},
     .load_error = "load copy on CPU 5: standard error: warning: odd",
     .counted = {"not started", "not started"},
     .overlap = {NAN, NAN}},
    {.name = "LoadCopyThatCannotStart",
     .cpus = {4, 5},
     .scripts =
         [](int cpu, int) {
           script s;
           s.cannot_start = cpu == 5;
           return s;
         },
     .load_error = cannot,
     .counted = {"not started", "not started"},
     .overlap = {NAN, NAN}},
    // It is ended, with the step's own limit in its message; the rest of the
    // step goes on. The load copies on 5 end by themselves every 4.12 s until
    // the silent copy is ended, 20 s after its record 9.
    {.name = "SilentCountedCopy",
     .cpus = {4, 5},
     .scripts =
         [](int cpu, int nth) {
           script s;
           s.run = 3;
           if (cpu == 4 && nth == 0) s.lines = 9, s.exits = false;
           return s;
         },
     .silence = 20,
     .started = {5, 4, 5, 5, 5, 5, 5},
     .counted = {"wrote nothing for 20 seconds and was ended", ""},
     .overlap = {NAN, 1.0}},
    // It fails the step, with the step's own limit in the message: silent
    // after its record 5, it never settles, so it is never handed over.
    {.name = "SilentLoadCopy",
     .cpus = {4, 5},
     .scripts =
         [](int cpu, int) {
           script s;
           if (cpu == 5) s.lines = 5, s.exits = false;
           return s;
         },
     .silence = 90,
     .started = {5},
     .load_error = "load copy on CPU 5: wrote nothing for 90 seconds and was ended",
     .counted = {"not started: a load copy failed", "not started"},
     .overlap = {NAN, NAN}},
    {.name = "InterruptDuringTheHandOver",
     .cpus = {4, 5, 6},
     .interrupt_at = 1.5,
     .started = {5, 6, 4},
     .counted = {"ended when the run was interrupted", "not started", "not started"},
     .overlap = {NAN, NAN, NAN},
     .interrupt = 2},
    // Its end has come before the step ends it: taken then, not waited for.
    {.name = "InterruptAfterACopyExitedWithItsStreamsHeld",
     .cpus = {4},
     .fill = false,
     .scripts =
         [](int, int) {
           script s;
           s.run = 0, s.closes = false;
           return s;
         },
     .interrupt_at = 1.5,
     .started = {4},
     .counted = {""},
     .interrupt = 2},
    // Copies that end at once are never all settled at one moment (CPU 5's
    // in their measured runs from 1.1 to 1.12 s of every 1.12, 6's from 1.15
    // to 1.17 of every 1.17): the step fails at the seventh load copy's end,
    // three on average per CPU, instead of restarting them without end.
    {.name = "ShortCopiesThatCannotBeHandedOver",
     .cpus = {4, 5, 6},
     .scripts =
         [](int cpu, int) {
           script s;
           s.run = 0;
           if (cpu == 6) s.setup = 0.55;
           return s;
         },
     .started = {5, 6, 5, 6, 5, 6, 5, 6},
     .load_error = "the hand-over to CPU 4 could not be made: the other CPUs' copies were never "
                   "all settled at once, and their load copies ended by themselves 7 times",
     .counted = {"not started: the hand-over could not be made", "not started", "not started"},
     .overlap = {NAN, NAN, NAN}},
    {.name = "CountedCopyWritingPastTheLimit",
     .cpus = {4, 5},
     .scripts =
         [](int cpu, int nth) {
           script s;
           if (cpu == 5 && nth == 1) s.flood = 2 << 20, s.exits = false;
           return s;
         },
     .started = {5, 4, 5, 5},
     .counted = {"", "wrote more than 1 MiB on standard output: not a relaxbench report"},
     .overlap = {1.0, NAN}},
    {.name = "LoadCopyWritingPastTheLimit",
     .cpus = {4, 5},
     .scripts =
         [](int cpu, int) {
           script s;
           if (cpu == 5) s.flood = 2 << 20, s.exits = false;
           return s;
         },
     .started = {5},
     .load_error = "load copy on CPU 5: wrote more than 1 MiB on standard output",
     .counted = {"not started", "not started"},
     .overlap = {NAN, NAN}},
    // The copies start together and the gap after an early end counts.
    {.name = "WithoutFill",
     .cpus = {4, 5},
     .fill = false,
     .scripts =
         [](int cpu, int) {
           script s;
           if (cpu == 4) s.run = 30;
           return s;
         },
     .started = {4, 5},
     .counted = {"", ""},
     .overlap = {1.0, (30 + 0.02) / 60}},
    {.name = "OneCopyWithFillNeedsNoLoadCopy",
     .cpus = {7},
     .started = {7},
     .counted = {""},
     .overlap = {1.0}},
};

class scripted_step : public ::testing::TestWithParam<step_case> {};

TEST_P(scripted_step, Runs) {
  const step_case& c = GetParam();
  scripted_platform os;
  os.script_of = c.scripts;
  os.interrupt_at = 100 + c.interrupt_at;
  step_request rq = request(c.cpus, c.fill);
  rq.silence = c.silence;
  const step_outcome o = run_step(os.platform(), rq, nullptr);
  os.expect_nothing_left();
  EXPECT_EQ(os.cpus_started(), c.started);
  // Load copies started: those of the log that are no counted copy.
  std::size_t counted_started = 0;
  for (const copy_capture& r : o.counted)
    counted_started += r.start_error.empty() && r.stopped.find("not started") == std::string::npos;
  EXPECT_EQ(static_cast<std::size_t>(o.load_copies), os.log.size() - counted_started);
  EXPECT_EQ(o.interrupt, c.interrupt);
  if (c.load_error.empty())
    EXPECT_EQ(o.load_error, "");
  else
    EXPECT_NE(o.load_error.find(c.load_error), std::string::npos) << o.load_error;
  ASSERT_EQ(o.counted.size(), c.cpus.size());
  ASSERT_EQ(c.counted.size(), c.cpus.size());
  for (std::size_t k = 0; k < c.counted.size(); ++k) {
    const copy_result r = check_copy(o.counted[k], rq.limits());
    EXPECT_EQ(o.counted[k].cpu, c.cpus[k]);
    // A copy the step ended has no status of its own.
    const copy_capture& got = o.counted[k];
    if (got.silenced || !got.over_limit.empty() || !got.stopped.empty()) {
      EXPECT_FALSE(got.exit.exited) << k;
      EXPECT_EQ(got.exit.signal, 0) << k;
    }
    if (c.counted[k].empty())
      EXPECT_TRUE(r.ok) << k << ": " << r.error;
    else
      EXPECT_NE(r.error.find(c.counted[k]), std::string::npos) << k << ": " << r.error;
  }
  for (std::size_t k = 0; k < c.overlap.size(); ++k)
    if (std::isnan(c.overlap[k]))
      EXPECT_TRUE(std::isnan(o.counted[k].overlap)) << k;
    else
      EXPECT_NEAR(o.counted[k].overlap, c.overlap[k], 1e-9) << k;
}

INSTANTIATE_TEST_SUITE_P(Step, scripted_step, ::testing::ValuesIn(step_cases),
                         [](const ::testing::TestParamInfo<step_case>& named) {
                           return std::string(named.param.name);
                         });

// A load copy's record 5 residual is checked as it arrives: one that is
// not the benchmark's fails the step then (the scripted clock a second in),
// not when the copy ends a minute later; the right one lets it run.
TEST(Step, ALoadCopyWithAWrongResidualFailsTheStepAtOnce) {
  const std::string right = read_report(report_bytes()).values.rehearsal_gosa;
  const struct {
    std::string expected;
    std::string load_error;  // empty: none
  } cases[] = {
      {right, ""},
      {"9.9999999E-03", "load copy on CPU 5: record 5 residual \"" + right +
                            "\" is not the \"9.9999999E-03\" of the benchmark's rehearsal"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expected);
    scripted_platform os;
    step_request rq = request({4, 5, 6}, true);
    rq.residual = c.expected;
    const step_outcome o = run_step(os.platform(), rq, nullptr);
    os.expect_nothing_left();
    EXPECT_EQ(o.load_error, c.load_error);
    ASSERT_EQ(o.counted.size(), 3u);
    if (c.load_error.empty()) {
      EXPECT_GT(os.clock, 100 + 60);
      continue;
    }
    EXPECT_LT(os.clock, 100 + 5);
    for (const copy_capture& r : o.counted)
      EXPECT_NE(r.stopped.find("not started: a load copy failed"), std::string::npos);
  }
}

// Each counted copy's CPU use is read as its records 9 and 10 arrive: here
// a copy runs share of the clock on its CPU, so that its CPU seconds between
// the two samples over the wall seconds between are that share. A copy
// that ends before record 10 has no second sample.
TEST(Step, SamplesCpuUseAsTheMeasuredRunOpensAndCloses) {
  scripted_platform os;
  os.script_of = [](int cpu, int) {
    script s;
    if (cpu == 6) s.lines = 9;
    return s;
  };
  const std::map<int, double> share{{4, 1.0}, {5, 0.5}, {6, 1.0}};
  step_platform p = os.platform();
  int samples = 0;
  p.cpu = [&](int id) -> std::optional<cpu_sample> {
    ++samples;
    const copy_log& l = os.of(id);
    return cpu_sample{(os.clock - l.released) * share.at(l.cpu), samples};
  };
  const step_outcome o = run_step(p, request({4, 5, 6}, false), nullptr);
  ASSERT_EQ(o.counted.size(), 3u);
  for (std::size_t k = 0; k < 2; ++k) {
    const copy_capture& c = o.counted[k];
    ASSERT_TRUE(c.cpu_at_start && c.cpu_at_end) << k;
    const double wall = record_time(c.line_times, measure_end_record) -
                        record_time(c.line_times, measure_start_record);
    EXPECT_NEAR((c.cpu_at_end->seconds - c.cpu_at_start->seconds) / wall, share.at(c.cpu), 1e-9);
    EXPECT_GT(c.cpu_at_end->involuntary_switches, c.cpu_at_start->involuntary_switches);
  }
  EXPECT_TRUE(o.counted[2].cpu_at_start);
  EXPECT_FALSE(o.counted[2].cpu_at_end);
  EXPECT_EQ(samples, 5);  // two a copy, one for the copy cut short
}

}  // namespace
