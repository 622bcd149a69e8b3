#include "step/step.hpp"

#include <algorithm>
#include <cmath>
#include <map>

#include "checks/checks.hpp"
#include "checks/report_lines.hpp"
#include "checks/report_reader.hpp"
#include "step/overlap.hpp"

// The step in four steps: start (the load copies, or the counted copies
// together), hand-over (a counted copy takes a settled CPU), refill (a CPU
// whose copy ended gets a load copy) and end (of the load, once every counted
// copy is done). Around them, the events of the copies and the two ways a
// step stops early: a load copy that failed, an interrupt.

namespace {

// Lines whose times anyone reads: the report's 13 and a little more.
constexpr std::size_t timed_lines = 16;

constexpr int no_copy = -1;

// How many times, on average, each other CPU's load copy may end by itself
// while one hand-over waits for every CPU to be settled at once. A real
// copy's run is far longer than a hand-over's wait, so this is only reached
// by copies too short to ever be settled together: the step then fails,
// instead of restarting load copies without end.
constexpr std::size_t handover_patience = 3;

struct tracked {
  int id = -1;
  std::size_t slot = 0;  // index into the step's CPUs
  bool counted = false;
  copy_capture result;
  bool live = false;  // released, not yet ended
  bool exited = false;
  bool out_open = true, err_open = true;
  bool ended_by_step = false;  // os.end was called
  bool for_failure = false;    // ended because the step stopped early
  double last_heard = 0;
};

// One CPU of the step.
struct cpu_slot {
  int current = no_copy;  // index into copies of the copy it runs
  int counted = no_copy;  // index of its counted copy, once started
  bool counted_done = false;
};

struct step_machine {
  const step_platform& os;
  const step_request& rq;
  double t0 = 0;
  std::vector<tracked> copies;       // every copy started, in order
  std::map<int, std::size_t> by_id;  // the copies still heard from
  std::vector<cpu_slot> slots;
  std::size_t next_handover = 0;  // fill: the next slot to get its counted copy
  // Load copies that ended by themselves while the next hand-over waited.
  std::size_t load_ends_waiting = 0;
  overlap_log overlap;
  bool stopping = false;  // a load copy failed, or an interrupt came: ending all
  bool load_ended = false;
  step_outcome out;

  step_machine(const step_platform& p, const step_request& r)
      : os(p), rq(r), slots(r.cpus.size()), overlap(r.cpus.size()) {}

  double now() const { return os.now() - t0; }
  std::size_t cpus() const { return slots.size(); }
  bool all_counted_done() const;
  bool needs_load() const;

  // The four steps.
  void start();
  void hand_over();
  void refill(std::size_t slot);
  void end_load_when_done();
  void count_load_end(const tracked& c);

  // A copy's life.
  int launch(std::size_t slot, bool counted);
  void release(std::size_t k);
  void end(tracked& c, bool for_failure);
  void set_live(tracked& c, bool live, double at);
  bool settled(std::size_t slot) const;

  // A copy's end, once heard to its end.
  void copy_ended(std::size_t k);
  void take_ended();
  void keep_result(tracked& c);
  void judge_load_copy(tracked& c);

  // Stopping early.
  void load_copy_failed(int cpu, const std::string& what);
  void interrupted(int signal);
  void stop_all(const std::string& reason);

  // Events.
  void handle(const copy_event& e);
  void take_output(tracked& c, const copy_event& e);
  bool wrong_residual(tracked& c, std::size_t lines_before);
  void sample_cpu(tracked& c, std::size_t lines_before);
  bool heard_out(const tracked& c) const;
  bool listening(const tracked& c) const;
  void check_silence();
  double next_silence() const;

  step_counts counts() const;
  step_outcome run(const step_progress& progress);
};

bool done(const tracked& c) { return c.exited && !c.out_open && !c.err_open; }

bool step_machine::all_counted_done() const {
  return std::all_of(slots.begin(), slots.end(), [](const cpu_slot& s) { return s.counted_done; });
}

// Whether the step still needs load copies.
bool step_machine::needs_load() const { return rq.fill && !stopping && !all_counted_done(); }

// With fill, every CPU but the first of the hand-over gets a load copy: the
// first counted copy then needs none on its own CPU. Without, the counted
// copies are held, then released together.
void step_machine::start() {
  if (rq.fill) {
    for (std::size_t slot = 1; slot < cpus() && !stopping; ++slot) {
      const int k = launch(slot, false);
      if (k >= 0) release(static_cast<std::size_t>(k));
    }
    return;
  }
  std::vector<std::size_t> held;
  for (std::size_t slot = 0; slot < cpus(); ++slot)
    if (const int k = launch(slot, true); k >= 0) held.push_back(static_cast<std::size_t>(k));
  for (std::size_t k : held) release(k);
}

// The next counted copy takes its CPU once every other CPU has settled, so
// that it rehearses and is timed while all others are past their set-up.
void step_machine::hand_over() {
  while (rq.fill && !stopping && next_handover < cpus()) {
    for (std::size_t s = 0; s < cpus(); ++s)
      if (s != next_handover && !settled(s)) return;
    const std::size_t slot = next_handover++;
    load_ends_waiting = 0;
    if (slots[slot].current >= 0) end(copies[static_cast<std::size_t>(slots[slot].current)], false);
    slots[slot].current = no_copy;
    const int k = launch(slot, true);
    if (k >= 0) release(static_cast<std::size_t>(k));
  }
}

// A hand-over that waits while the load copies keep ending by themselves
// is one that cannot be made: the step fails, saying why.
void step_machine::count_load_end(const tracked& c) {
  if (!rq.fill || stopping || c.counted || c.ended_by_step || next_handover >= cpus()) return;
  if (++load_ends_waiting <= handover_patience * (cpus() - 1)) return;
  out.load_error = "the hand-over to CPU " + std::to_string(rq.cpus[next_handover]) +
                   " could not be made: the other CPUs' copies were never all settled at once, " +
                   "and their load copies ended by themselves " +
                   std::to_string(load_ends_waiting) +
                   " times meanwhile (copies this short cannot be run under steady load; " +
                   "--no-fill runs them without)";
  stop_all("the hand-over could not be made");
}

void step_machine::refill(std::size_t slot) {
  if (!needs_load() || slots[slot].current >= 0) return;
  const int k = launch(slot, false);
  if (k >= 0) release(static_cast<std::size_t>(k));
}

// The load is there for the counted copies: once all are done, it ends.
void step_machine::end_load_when_done() {
  if (!rq.fill || load_ended || !all_counted_done()) return;
  load_ended = true;
  for (tracked& c : copies)
    if (!c.counted && c.id >= 0 && !c.ended_by_step && !done(c)) end(c, false);
}

// Starts a copy on slot, held; its index, or -1 when it could not start (a
// counted copy's result then says why, a load copy's fails the step).
int step_machine::launch(std::size_t slot, bool counted) {
  tracked c;
  c.slot = slot;
  c.counted = counted;
  c.result.cpu = rq.cpus[slot];
  std::string error;
  c.id = os.start(rq.program, c.result.cpu, error);
  if (c.id < 0) {
    c.result.start_error = error;
    if (!counted) {
      load_copy_failed(c.result.cpu, "could not start: " + error);
      return -1;
    }
    copies.push_back(std::move(c));
    copy_ended(copies.size() - 1);
    return -1;
  }
  if (!counted) ++out.load_copies;
  copies.push_back(std::move(c));
  const std::size_t k = copies.size() - 1;
  by_id[copies[k].id] = k;
  slots[slot].current = static_cast<int>(k);
  if (counted) slots[slot].counted = static_cast<int>(k);
  return static_cast<int>(k);
}

void step_machine::release(std::size_t k) {
  tracked& c = copies[k];
  // Live from here: the release returns once the copy is the program.
  set_live(c, true, now());
  c.result.start_error = os.release(c.id);
  c.last_heard = now();
}

void step_machine::end(tracked& c, bool for_failure) {
  if (c.ended_by_step) return;
  c.ended_by_step = true;
  c.for_failure = for_failure;
  os.end(c.id);
  set_live(c, false, now());
  c.out_open = c.err_open = false;
}

void step_machine::set_live(tracked& c, bool live, double at) {
  if (c.live == live) return;
  c.live = live;
  if (live)
    overlap.copy_live(at);
  else
    overlap.copy_gone(at);
}

// The copy on slot is past its set-up: a counted one past its rehearsal, a
// load one in its measured run.
bool step_machine::settled(std::size_t slot) const {
  if (slots[slot].current < 0) return false;
  const tracked& c = copies[static_cast<std::size_t>(slots[slot].current)];
  return c.live &&
         record_seen(c.result.line_times, c.counted ? rehearsal_record : measure_start_record);
}

// The effects of a copy's end: its CPU is free and refilled while the load
// is needed; the load ends with the last counted copy.
void step_machine::copy_ended(std::size_t k) {
  tracked& c = copies[k];
  const std::size_t slot = c.slot;  // c does not outlive a refill's start
  if (slots[slot].current == static_cast<int>(k)) slots[slot].current = no_copy;
  if (c.id >= 0) by_id.erase(c.id);
  if (c.counted) {
    keep_result(c);
  } else {
    count_load_end(c);
    judge_load_copy(c);
  }
  refill(slot);
  end_load_when_done();
}

void step_machine::keep_result(tracked& c) {
  slots[c.slot].counted_done = true;
  out.counted[c.slot] = std::move(c.result);
}

// A load copy the step ended is judged as far as it got, unless it was
// ended for a fault of its own; its residual is kept for the counted copies'.
void step_machine::judge_load_copy(tracked& c) {
  const bool cut_by_step = c.ended_by_step && !c.result.silenced && c.result.over_limit.empty();
  const load_check check = check_load_copy(c.result, cut_by_step, rq.limits());
  if (!check.residual.empty()) out.load_residuals.emplace_back(c.result.cpu, check.residual);
  if (!check.error.empty() && !c.for_failure) load_copy_failed(c.result.cpu, check.error);
  // Its bytes are no longer needed.
  c.result = copy_capture{};
  c.result.cpu = rq.cpus[c.slot];
}

void step_machine::load_copy_failed(int cpu, const std::string& what) {
  if (stopping) return;
  out.load_error = "load copy on CPU " + std::to_string(cpu) + ": " + what;
  stop_all("a load copy failed");
}

void step_machine::interrupted(int signal) {
  out.interrupt = signal;
  if (stopping) return;
  stop_all("the run was interrupted");
}

// Ends every copy and starts no more; counted copies not yet started are
// reported as such.
void step_machine::stop_all(const std::string& reason) {
  stopping = true;
  for (std::size_t slot = 0; slot < cpus(); ++slot) {
    cpu_slot& s = slots[slot];
    if (s.counted >= 0 || s.counted_done) continue;
    copy_capture r;
    r.cpu = rq.cpus[slot];
    r.stopped = "not started: " + reason + " before its turn";
    out.counted[slot] = r;
    s.counted_done = true;
  }
  for (tracked& c : copies) {
    if (c.id < 0 || done(c)) continue;
    if (c.counted && !c.exited && !c.ended_by_step) c.result.stopped = "ended when " + reason;
    end(c, true);
  }
}

void step_machine::handle(const copy_event& e) {
  if (e.kind == copy_event::interrupt) return interrupted(e.signal);
  const auto found = by_id.find(e.copy);
  if (found == by_id.end()) return;
  const std::size_t k = found->second;
  tracked& c = copies[k];
  switch (e.kind) {
    case copy_event::output:
      if (!c.ended_by_step) take_output(c, e);
      break;
    case copy_event::closed:
      (e.is_err ? c.err_open : c.out_open) = false;
      break;
    case copy_event::ended:
      c.exited = true;
      // How a copy the step ended died says nothing of it, and differs
      // between systems (a signal here, an exit code there).
      if (!c.ended_by_step) {
        c.result.exit = e.exit;
      }
      set_live(c, false, e.at - t0);
      break;
    default:
      break;
  }
  if (heard_out(c)) copy_ended(k);
}

// Takes the end of every copy heard to its end, whatever the order its
// events came in: a copy that exited with a stream open, then was ended by
// the step, has no event left to come.
void step_machine::take_ended() {
  for (std::size_t k = 0; k < copies.size(); ++k)
    if (heard_out(copies[k])) copy_ended(k);
}

// Ended, both streams closed, and not yet taken as ended.
bool step_machine::heard_out(const tracked& c) const { return done(c) && by_id.count(c.id); }

// Not yet heard to its end.
bool step_machine::listening(const tracked& c) const { return !done(c) && by_id.count(c.id); }

// A load copy whose rehearsal residual is not the benchmark's did other
// arithmetic: the step fails as soon as its record 5 is in, not a minute
// later when the copy ends.
bool step_machine::wrong_residual(tracked& c, std::size_t lines_before) {
  const std::size_t record = static_cast<std::size_t>(rehearsal_record);
  if (rq.residual.empty() || lines_before >= record || c.result.line_times.size() < record)
    return false;
  const report_outcome report = read_report(c.result.out);
  if (!(report.ok || report.record > rehearsal_record)) return false;
  const std::string& residual = report.values.rehearsal_gosa;
  if (residual == rq.residual) return false;
  end(c, false);
  load_copy_failed(c.result.cpu, "record 5 residual \"" + residual + "\" is not the \"" +
                                     rq.residual + "\" of the benchmark's rehearsal");
  return true;
}

void step_machine::take_output(tracked& c, const copy_event& e) {
  std::string& into = e.is_err ? c.result.err : c.result.out;
  const std::size_t room = rq.limit - std::min(rq.limit, into.size());
  const bool over = e.bytes.size() > room;
  const std::size_t kept = over ? room : e.bytes.size();
  const std::size_t lines_before = c.result.line_times.size();
  if (!e.is_err)
    for (std::size_t i = 0; i < kept && c.result.line_times.size() < timed_lines; ++i)
      if (e.bytes[i] == '\n') c.result.line_times.push_back(e.at - t0);
  if (c.counted && !e.is_err) sample_cpu(c, lines_before);
  into.append(e.bytes, 0, kept);
  if (!c.counted && !e.is_err && !c.for_failure && wrong_residual(c, lines_before)) return;
  if (!e.bytes.empty()) c.last_heard = e.at - t0;
  // A load copy's complaint fails the step at once.
  if (e.is_err && !c.counted && !c.for_failure) {
    end(c, false);
    load_copy_failed(c.result.cpu,
                     "standard error: " +
                         into.substr(0, std::min<std::size_t>(into.find_first_of("\r\n"), 120)));
    return;
  }
  if (!over) return;
  c.result.over_limit = e.is_err ? "standard error" : "standard output";
  end(c, false);
  if (!c.counted)
    load_copy_failed(c.result.cpu, "wrote more than " + output_limit_text(rq.limit) + " on " +
                                       c.result.over_limit);
}

// A counted copy's CPU use as its measured run opens and closes, read as the
// line arrives: what it ran in between, over the wall time between, tells
// whether it had its CPU alone.
void step_machine::sample_cpu(tracked& c, std::size_t lines_before) {
  if (!os.cpu) return;
  const std::size_t lines = c.result.line_times.size();
  const auto crossed = [&](int record) {
    return lines_before < static_cast<std::size_t>(record) &&
           lines >= static_cast<std::size_t>(record);
  };
  for (int record : {measure_start_record, measure_end_record}) {
    if (!crossed(record)) continue;
    (record == measure_start_record ? c.result.cpu_at_start : c.result.cpu_at_end) = os.cpu(c.id);
  }
}

// Copies silent too long are ended; a silent load copy fails the step.
void step_machine::check_silence() {
  const double t = now();
  for (std::size_t k = 0; k < copies.size(); ++k) {
    tracked& c = copies[k];
    if (c.id < 0 || c.result.silenced || c.ended_by_step || !listening(c)) continue;
    if (t - c.last_heard < rq.silence) continue;
    c.result.silenced = true;
    end(c, false);
    if (!c.counted) load_copy_failed(c.result.cpu, check_copy(c.result, rq.limits()).error);
    if (heard_out(c)) copy_ended(k);
  }
}

double step_machine::next_silence() const {
  double t = INFINITY;
  for (const tracked& c : copies)
    if (c.id >= 0 && !c.result.silenced && !c.ended_by_step && listening(c))
      t = std::min(t, c.last_heard + rq.silence);
  return t;
}

step_counts step_machine::counts() const {
  step_counts s;
  s.total = static_cast<int>(cpus());
  for (const tracked& c : copies)
    if (c.live) ++(c.counted ? s.counted : s.load);
  for (const cpu_slot& slot : slots)
    if (slot.counted_done) ++s.finished;
  return s;
}

// The share of a counted copy's measured run during which every CPU had a
// live copy; NaN when its run was not seen.
double measured_share(const overlap_log& log, const copy_capture& r) {
  if (!record_seen(r.line_times, measure_end_record)) return NAN;
  return log.share(record_time(r.line_times, measure_start_record),
                   record_time(r.line_times, measure_end_record));
}

step_outcome step_machine::run(const step_progress& progress) {
  out.counted.resize(cpus());
  for (std::size_t slot = 0; slot < cpus(); ++slot) out.counted[slot].cpu = rq.cpus[slot];
  t0 = os.now();
  if (cpus() == 0) return out;
  start();
  double next_progress = 1.0;
  for (;;) {
    hand_over();
    take_ended();
    if (by_id.empty()) break;
    const double t = now();
    if (progress && t >= next_progress) {
      progress(t, counts());
      next_progress = t + 1.0;
    }
    const double deadline = std::min(progress ? next_progress : INFINITY, next_silence());
    const double wait = std::isfinite(deadline) ? std::max(0.0, deadline - t) : 1.0;
    const copy_event e = os.wait(wait);
    if (e.kind != copy_event::none) handle(e);
    check_silence();
    take_ended();
  }
  overlap.close(now());
  for (copy_capture& r : out.counted) r.overlap = measured_share(overlap, r);
  return out;
}

}  // namespace

step_outcome run_step(const step_platform& os, const step_request& request,
                      const step_progress& progress) {
  step_machine s(os, request);
  return s.run(progress);
}
