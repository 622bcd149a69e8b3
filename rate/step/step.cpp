#include "step/step.hpp"

#include <algorithm>
#include <cmath>
#include <map>

#include "checks/checks.hpp"

namespace {

// Lines whose times anyone reads: the report's 13 and a little more.
constexpr std::size_t timed_lines = 16;

struct tracked {
  int id = -1;
  std::size_t slot = 0;  // index into the step's CPUs
  bool counted = false;
  copy_capture result;
  bool live = false;  // released, not yet ended
  bool exited = false;
  bool out_open = true, err_open = true;
  bool ended_by_step = false;  // os.end was called
  bool for_failure = false;    // ended because the step failed
  double last_heard = 0;
};

struct step_run {
  const step_platform& os;
  const step_request& rq;
  double t0 = 0;
  std::size_t n = 0;
  std::vector<tracked> copies;  // every copy started, in order
  std::map<int, std::size_t> by_id;
  std::vector<int> current;        // per slot: index into copies, -1 when none
  std::vector<int> counted_of;     // per slot: index of its counted copy, -1 before it
  std::vector<bool> counted_done;  // per slot
  std::size_t next_handover = 0;   // fill: the next slot to get its counted copy
  int live_slots = 0;
  double gap_from = 0;  // when the current gap (a CPU without a live copy) began
  std::vector<std::pair<double, double>> gaps;
  bool failed = false;  // a load copy failed, or an interrupt came: ending all
  bool loads_ended = false;
  step_outcome out;

  step_run(const step_platform& p, const step_request& r) : os(p), rq(r) {}

  double now() const { return os.now() - t0; }

  static bool done(const tracked& c) { return c.exited && !c.out_open && !c.err_open; }

  bool all_counted_done() const {
    return std::all_of(counted_done.begin(), counted_done.end(), [](bool d) { return d; });
  }

  // Whether the step still needs load copies.
  bool needs_load() const { return rq.fill && !failed && !all_counted_done(); }

  void set_live(tracked& c, bool live, double at) {
    if (c.live == live) return;
    c.live = live;
    const bool was_full = live_slots == static_cast<int>(n);
    live_slots += live ? 1 : -1;
    const bool full = live_slots == static_cast<int>(n);
    if (was_full && !full) gap_from = at;
    if (!was_full && full) gaps.emplace_back(gap_from, at);
  }

  // Starts and releases a copy on slot; its index, or -1 when it could not
  // start (a counted copy's result then says why).
  int launch(std::size_t slot, bool counted) {
    tracked c;
    c.slot = slot;
    c.counted = counted;
    c.result.cpu = rq.cpus[slot];
    std::string error;
    c.id = os.start(rq.program, c.result.cpu, error);
    if (c.id < 0) {
      c.result.start_error = error;
      if (counted) {
        copies.push_back(std::move(c));
        finish(copies.size() - 1);
      } else {
        fail_step("load copy on CPU " + std::to_string(c.result.cpu) +
                  ": could not start: " + error);
      }
      return -1;
    }
    if (!counted) ++out.load_copies;
    copies.push_back(std::move(c));
    const std::size_t k = copies.size() - 1;
    by_id[copies[k].id] = k;
    current[slot] = static_cast<int>(k);
    if (counted) counted_of[slot] = static_cast<int>(k);
    return static_cast<int>(k);
  }

  void release(std::size_t k) {
    tracked& c = copies[k];
    // Live from here: the release returns once the copy is the program.
    set_live(c, true, now());
    c.result.start_error = os.release(c.id);
    c.last_heard = now();
  }

  void end(tracked& c, bool for_failure) {
    if (c.ended_by_step) return;
    c.ended_by_step = true;
    c.for_failure = for_failure;
    os.end(c.id);
    set_live(c, false, now());
    c.out_open = c.err_open = false;
  }

  // Ends every copy; nothing more is started.
  void fail_step(const std::string& why) {
    if (failed) return;
    failed = true;
    if (out.load_error.empty() && !why.empty()) out.load_error = why;
    const std::string reason = why.empty() ? "the run was interrupted" : "a load copy failed";
    for (std::size_t slot = 0; slot < n; ++slot) {
      if (counted_of[slot] < 0 && !counted_done[slot]) {
        copy_capture r;
        r.cpu = rq.cpus[slot];
        r.stopped = "not started: " + reason + " before its turn";
        out.counted[slot] = r;
        counted_done[slot] = true;
      }
    }
    for (tracked& c : copies) {
      if (c.id < 0 || done(c)) continue;
      if (c.counted && !c.exited && !c.ended_by_step) c.result.stopped = "ended when " + reason;
      end(c, true);
    }
  }

  // A copy that has ended and been heard to its end.
  void finish(std::size_t k) {
    tracked& c = copies[k];
    if (current[c.slot] == static_cast<int>(k)) current[c.slot] = -1;
    if (c.id >= 0) by_id.erase(c.id);
    if (c.counted) {
      counted_done[c.slot] = true;
      out.counted[c.slot] = std::move(c.result);
    } else {
      const load_check check = check_load_copy(
          c.result, c.ended_by_step && !c.result.silenced && c.result.over_limit.empty());
      if (!check.residual.empty()) out.load_residuals.emplace_back(c.result.cpu, check.residual);
      if (!check.error.empty() && !c.for_failure)
        fail_step("load copy on CPU " + std::to_string(c.result.cpu) + ": " + check.error);
      // Its bytes are no longer needed.
      c.result = copy_capture{};
      c.result.cpu = rq.cpus[c.slot];
    }
    if (needs_load() && current[c.slot] < 0) {
      const int j = launch(c.slot, false);
      if (j >= 0) release(static_cast<std::size_t>(j));
    }
    if (rq.fill && !loads_ended && all_counted_done()) {
      loads_ended = true;
      for (tracked& other : copies)
        if (!other.counted && other.id >= 0 && !other.ended_by_step && !done(other))
          end(other, false);
    }
  }

  void maybe_finish(std::size_t k) {
    if (done(copies[k]) && by_id.count(copies[k].id)) finish(k);
  }

  // The copy on slot has settled: past its set-up and first sweeps.
  bool settled(std::size_t slot) const {
    if (current[slot] < 0) return false;
    const tracked& c = copies[static_cast<std::size_t>(current[slot])];
    return c.live && c.result.line_times.size() >= (c.counted ? 5u : 9u);
  }

  void handover() {
    while (rq.fill && !failed && next_handover < n) {
      for (std::size_t s = 0; s < n; ++s)
        if (s != next_handover && !settled(s)) return;
      const std::size_t slot = next_handover++;
      if (current[slot] >= 0) end(copies[static_cast<std::size_t>(current[slot])], false);
      current[slot] = -1;
      const int k = launch(slot, true);
      if (k >= 0) release(static_cast<std::size_t>(k));
    }
  }

  void take_output(tracked& c, const copy_event& e) {
    std::string& into = e.is_err ? c.result.err : c.result.out;
    const std::size_t room = rq.limit - std::min(rq.limit, into.size());
    const bool over = e.bytes.size() > room;
    const std::size_t kept = over ? room : e.bytes.size();
    if (!e.is_err)
      for (std::size_t i = 0; i < kept && c.result.line_times.size() < timed_lines; ++i)
        if (e.bytes[i] == '\n') c.result.line_times.push_back(e.at - t0);
    into.append(e.bytes, 0, kept);
    if (!e.bytes.empty()) c.last_heard = e.at - t0;
    // A load copy's complaint fails the step at once.
    if (e.is_err && !c.counted && !c.for_failure) {
      end(c, false);
      fail_step("load copy on CPU " + std::to_string(c.result.cpu) + ": standard error: " +
                into.substr(0, std::min<std::size_t>(into.find_first_of("\r\n"), 120)));
      return;
    }
    if (over) {
      c.result.over_limit = e.is_err ? "standard error" : "standard output";
      end(c, false);
      if (!c.counted)
        fail_step("load copy on CPU " + std::to_string(c.result.cpu) + ": wrote more than " +
                  std::to_string(rq.limit >> 20) + " MiB on " + c.result.over_limit);
    }
  }

  void handle(const copy_event& e) {
    if (e.kind == copy_event::interrupt) {
      out.interrupt = e.signal;
      fail_step("");
      return;
    }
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
          c.result.exited = e.exit.exited;
          c.result.exit_code = e.exit.exit_code;
          c.result.signal = e.exit.signal;
        }
        set_live(c, false, e.at - t0);
        break;
      default:
        break;
    }
    maybe_finish(k);
  }

  // Copies silent too long are ended; a silent load copy fails the step.
  void check_silence() {
    const double t = now();
    for (std::size_t k = 0; k < copies.size(); ++k) {
      tracked& c = copies[k];
      if (c.id < 0 || c.result.silenced || c.ended_by_step || done(c) || !by_id.count(c.id))
        continue;
      if (t - c.last_heard < rq.silence) continue;
      c.result.silenced = true;
      end(c, false);
      if (!c.counted)
        fail_step("load copy on CPU " + std::to_string(c.result.cpu) + ": " +
                  check_copy(c.result).error);
      maybe_finish(k);
    }
  }

  double next_silence() const {
    double t = INFINITY;
    for (const tracked& c : copies)
      if (c.id >= 0 && !c.result.silenced && !c.ended_by_step && !done(c) && by_id.count(c.id))
        t = std::min(t, c.last_heard + rq.silence);
    return t;
  }

  step_counts counts() const {
    step_counts s;
    s.total = static_cast<int>(n);
    for (const tracked& c : copies)
      if (c.live) ++(c.counted ? s.counted : s.load);
    for (std::size_t slot = 0; slot < n; ++slot)
      if (counted_done[slot]) ++s.finished;
    return s;
  }

  // The share of a measured run with no gap in it.
  double share(const copy_capture& r) const {
    if (r.line_times.size() < 10) return NAN;
    const double a = r.line_times[8], b = r.line_times[9];
    if (!(b > a)) return b == a ? 1.0 : NAN;
    double lost = 0;
    for (const auto& [from, to] : gaps) lost += std::max(0.0, std::min(b, to) - std::max(a, from));
    return std::max(0.0, 1.0 - lost / (b - a));
  }

  step_outcome run(const step_progress& progress) {
    n = rq.cpus.size();
    out.counted.resize(n);
    current.assign(n, -1);
    counted_of.assign(n, -1);
    counted_done.assign(n, false);
    for (std::size_t slot = 0; slot < n; ++slot) out.counted[slot].cpu = rq.cpus[slot];
    t0 = os.now();
    if (n == 0) return out;

    if (rq.fill) {
      // Every CPU but the first of the hand-over gets a load copy; the first
      // counted copy then needs none on its own CPU.
      for (std::size_t slot = 1; slot < n && !failed; ++slot) {
        const int k = launch(slot, false);
        if (k >= 0) release(static_cast<std::size_t>(k));
      }
    } else {
      // Held, then released together.
      std::vector<std::size_t> held;
      for (std::size_t slot = 0; slot < n; ++slot)
        if (const int k = launch(slot, true); k >= 0) held.push_back(static_cast<std::size_t>(k));
      for (std::size_t k : held) release(k);
    }

    double next_progress = 1.0;
    for (;;) {
      handover();
      if (!by_id.size()) break;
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
    }
    const double t_end = now();
    if (live_slots < static_cast<int>(n)) gaps.emplace_back(gap_from, t_end);
    for (copy_capture& r : out.counted) r.overlap = share(r);
    return out;
  }
};

}  // namespace

step_outcome run_step(const step_platform& os, const step_request& request,
                      const step_progress& progress) {
  step_run s(os, request);
  return s.run(progress);
}
