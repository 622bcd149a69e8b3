#include <cstdio>

#include "output/names.hpp"
#include "regressions/regressions.hpp"
#include "store/store_mode_steps.hpp"
#include "store/store_read.hpp"

namespace {

std::string format(const char* f, double v) {
  char text[160];
  std::snprintf(text, sizeof text, f, v);
  return text;
}

std::string changes_text(const regression_check& h) {
  std::string out;
  if (!h.c) return out;
  for (const comparison_row& r : h.c->rows) {
    if (!changed(r)) continue;
    out += shown_name(h.host) + "  " + shown_name(h.latest) + "  " + step_name(r.copies, r.fill) +
           ": " + format("%.1f", r.cand_median) + " against " + format("%.1f", r.base_median) +
           " MFLOPS of " + shown_name(h.base) + " (ratio " + format("%.3f", r.ratio) + ", " +
           std::to_string(r.cand_repeats) + " v " + std::to_string(r.base_repeats) +
           " repeats, p " + format("%.4g", r.test.p_value) + "): " + verdict_name(r.result) + "\n";
  }
  if (out.empty()) return out;
  for (const provenance_difference& d : h.c->differences)
    out += "  " + d.field + " differs: " + shown_name(d.base) + " | " + shown_name(d.cand) + "\n";
  return out;
}

// Splits HOST@STARTED at its last "@".
std::optional<std::pair<std::string, std::string>> run_name(const std::string& name) {
  const std::size_t at = name.rfind('@');
  if (at == std::string::npos || at == 0 || at + 1 == name.size()) return std::nullopt;
  return std::pair{name.substr(0, at), name.substr(at + 1)};
}

}  // namespace

int run_store_regressions(const options& o, const store_io& io) {
  auto opened_store = opened(*o.store, store_access::read, io);
  if (auto* status = std::get_if<int>(&opened_store)) return *status;
  const store& s = *std::get<std::unique_ptr<store>>(opened_store);
  std::optional<stored_run> baseline;
  if (o.baseline) {
    const auto name = run_name(*o.baseline);
    if (!name) {
      say(io, *o.store,
          "--baseline " + *o.baseline + ": not HOST@STARTED as --history shows a run");
      return 2;
    }
    auto found = find_runs(s, name->first, name->second);
    if (auto* e = std::get_if<std::string>(&found)) {
      say(io, *o.store, *e);
      return 2;
    }
    auto& runs = std::get<std::vector<stored_run>>(found);
    if (runs.empty()) {
      say(io, *o.store, "--baseline " + *o.baseline + ": no such run is stored");
      return 2;
    }
    // Any start's beginning names a run (a date will do), but only one.
    if (runs.size() > 1) {
      std::string starts;
      for (const stored_run& r : runs) starts += (starts.empty() ? "" : ", ") + r.started;
      say(io, *o.store,
          "--baseline " + *o.baseline + ": names " + std::to_string(runs.size()) +
              " runs of the host (" + starts + "); give more of its start");
      return 2;
    }
    baseline = std::move(runs.front());
  }
  std::vector<regression_check> checks;
  auto e = for_each_host(s, o.host, [&](const std::vector<stored_run>& runs) {
    checks.push_back(check_host(runs, baseline ? &*baseline : nullptr, o.alpha));
  });
  if (e) {
    say(io, *o.store, *e);
    return 2;
  }
  std::string text, unjudged_text;
  std::size_t changes = 0, unjudged = 0;
  for (const regression_check& h : checks) {
    text += changes_text(h);
    changes += changed(h);
    // Runs of another kind of machine are not in a base; say which.
    if (h.c)
      for (const provenance_change& d : h.changes)
        text += shown_name(h.host) + ": " + std::to_string(d.runs) + " earlier run" +
                (d.runs == 1 ? " is" : "s are") + " not in its base: " + d.field + " " +
                shown_name(d.earlier) + " | " + shown_name(d.latest) + "\n";
    if (h.unjudged.empty()) continue;
    ++unjudged;
    std::string why;
    for (const std::string& w : h.unjudged) why += (why.empty() ? "" : "; ") + w;
    unjudged_text += shown_name(h.host) + ": not judged: " + shown_name(why) + "\n";
  }
  if (checks.empty())
    unjudged_text += o.host ? "no run of host " + shown_name(*o.host) + " is stored\n"
                            : std::string("no run stored\n");
  io.out(text + unjudged_text);
  char alpha[32];
  std::snprintf(alpha, sizeof alpha, "%g", o.alpha);
  const std::string against =
      baseline ? "the baseline" : std::string("its host's previous runs' repeat sums together");
  io.out(std::to_string(checks.size()) + (checks.size() == 1 ? " host" : " hosts") + ": " +
         std::to_string(changes) + " changed, " + std::to_string(unjudged) +
         " not judged; each latest run against " + against +
         ", exact two-sided Mann-Whitney U test, alpha " + alpha + "\n");
  if (io.regressions_page)
    if (auto page = io.regressions_page(checks, against, o.alpha)) {
      io.err("relaxbench-rate: --html " + *page + "\n");
      return 2;
    }
  if (!o.fail_below) return 0;
  return regressions_gate(checks, *o.fail_below);
}
