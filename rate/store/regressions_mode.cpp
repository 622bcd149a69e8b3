/*
 * Judges each host's latest stored run against a base and reports what changed. The base is the
 * one run given by --baseline, else the host's reference, else its previous runs. The options are
 * resolved first, then every host is checked in one walk of the store, and the collected checks
 * feed the text, the page, the gate and the JSON in that order. A failure to read the store or to
 * write the page or JSON returns 2; otherwise the gate decides the status.
 */
#include <cstdio>
#include <map>

#include "output/names.hpp"
#include "output/regressions_json.hpp"
#include "regressions/regressions.hpp"
#include "store/store_mode_steps.hpp"
#include "store/store_read.hpp"

namespace {

std::string format(const char* f, double v) {
  char text[160];
  std::snprintf(text, sizeof text, f, v);
  return text;
}

// Gives one line for each changed step; a check without a comparison, or with no changed step,
// gives an empty text.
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
  // Differences in provenance are told only beneath a change they may bear on, never by
  // themselves.
  if (out.empty()) return out;
  for (const provenance_difference& d : h.c->differences)
    out += "  " + d.field + " differs: " + shown_name(d.base) + " | " + shown_name(d.cand) + "\n";
  return out;
}

}  // namespace

// The runs must not be empty, and the last one is taken as the latest: its host selects the
// reference. A reference whose run is not among them is passed over, and the host is judged by
// check_host as if it had none.
regression_check latest_run_check(const std::vector<stored_run>& runs,
                                  const std::map<std::string, stored_reference>& references,
                                  const stored_run* baseline, double alpha) {
  if (auto ref = references.find(runs.back().host); ref != references.end())
    for (const stored_run& r : runs)
      if (r.id == ref->second.run) return check_against_reference(runs, r, alpha);
  return check_host(runs, baseline, alpha);
}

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
    // Moved out because found ends with this block, while the walk below needs the baseline
    // through a pointer.
    baseline = std::move(runs.front());
  }
  // Each host's reference, unless --baseline sets every host against one run.
  std::map<std::string, stored_reference> references;
  // With a baseline the map stays empty, so latest_run_check finds no reference and passes the
  // baseline on to check_host.
  if (!baseline) {
    auto found = store_references(s, o.host);
    if (auto* e = std::get_if<std::string>(&found)) {
      say(io, *o.store, *e);
      return 2;
    }
    references = std::move(std::get<std::map<std::string, stored_reference>>(found));
  }
  std::vector<regression_check> checks;
  std::size_t referenced = 0;
  auto e = for_each_host(s, o.host, [&](const std::vector<stored_run>& runs) {
    checks.push_back(latest_run_check(runs, references, baseline ? &*baseline : nullptr, o.alpha));
    // The comparison adds 1 or 0; the count later chooses the wording of the summary line.
    referenced += checks.back().against == regression_base::reference;
  });
  if (e) {
    say(io, *o.store, *e);
    return 2;
  }
  // Hosts not judged are gathered apart so that their lines follow all the changes, whatever the
  // order of the hosts.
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
    // Counted apart from the changes: a check that carries reasons here is counted as not judged
    // even if it also has a changed step.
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
  // Written with %g, so that 0.05 reads "0.05" and not "0.050000" as std::to_string would give.
  char alpha[32];
  std::snprintf(alpha, sizeof alpha, "%g", o.alpha);
  const std::size_t hosts = checks.size();
  // The cases are tried in order. With 5 hosts of which 3 have a reference, the first three fail
  // and the text begins "3 against their reference, the others".
  const std::string against =
      baseline              ? std::string("the baseline")
      : referenced == hosts ? std::string("its host's reference")
      : referenced == 0     ? std::string("its host's previous runs' repeat sums together")
                            : std::to_string(referenced) + " against their reference, the others " +
                              "against their previous runs' repeat sums together";
  io.out(std::to_string(hosts) + (hosts == 1 ? " host" : " hosts") + ": " +
         std::to_string(changes) + " changed, " + std::to_string(unjudged) +
         " not judged; each latest run against " + against +
         ", exact two-sided Mann-Whitney U test, alpha " + alpha + "\n");
  if (io.regressions_page)
    if (auto page = io.regressions_page(checks, against, o.alpha)) {
      io.err("relaxbench-rate: --html " + *page + "\n");
      return 2;
    }
  // Worked out before the JSON is written, because the JSON records it. Without a threshold to
  // fail below, the status is 0 even when hosts changed.
  const int status = o.fail_below ? regressions_gate(checks, *o.fail_below) : 0;
  if (io.regressions_json)
    if (auto failed =
            io.regressions_json(regressions_json(checks, o.alpha, o.fail_below, status))) {
      io.err("relaxbench-rate: --json " + *failed + "\n");
      return 2;
    }
  return status;
}
