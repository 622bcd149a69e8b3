/*
 * Turns stored runs into history rows, one for each step, and shows them as a text table and,
 * where a page is asked for, on that page too. The store is opened for reading and walked host by
 * host, and the walk fills the rows and the page's checks together. The table is written only
 * after the walk has succeeded, so a read that fails midway gives status 2 and no partial table.
 */
#include <algorithm>
#include <map>

#include "compare/statistics.hpp"
#include "output/names.hpp"
#include "store/store_mode_steps.hpp"
#include "store/store_read.hpp"

std::vector<history_entry> history_entries(const stored_run& r) {
  std::vector<history_entry> out;
  for (std::size_t k = 0; k < r.run.steps.size(); ++k) {
    const step_result& step = r.run.steps[k];
    history_entry e;
    e.host = r.host;
    // Each step's own start; a file that did not record it, its run's.
    e.started = step.started.empty() ? r.started : step.started;
    e.sweep_form = r.run.recorded.sweep_form;
    e.copies = step.summary.copies;
    e.fill = step.fill;
    // A step without repeat sums counts as one repeat of its summary's sum, so sums is never empty
    // and the minimum and maximum below can be dereferenced.
    const std::vector<double> sums =
        step.repeat_sums.empty() ? std::vector<double>{step.summary.sum} : step.repeat_sums;
    e.repeats = sums.size();
    e.median = median(sums);
    e.low = *std::min_element(sums.begin(), sums.end());
    e.high = *std::max_element(sums.begin(), sums.end());
    if (sums.size() > 1)
      if (const double s = robust_spread(sums); std::isfinite(s)) e.spread = s;
    // Warnings belong to steps by position; the list may be shorter than the steps, and those past
    // its end get none.
    if (k < r.warnings.size()) e.warnings = r.warnings[k];
    out.push_back(std::move(e));
  }
  return out;
}

int run_store_history(const options& o, const store_io& io) {
  auto s = opened(*o.store, store_access::read, io);
  if (auto* status = std::get_if<int>(&s)) return *status;
  const store& st = *std::get<std::unique_ptr<store>>(s);
  // The page names each host's latest verdict as --regressions finds it.
  std::map<std::string, stored_reference> references;
  if (io.history_page) {
    auto found = store_references(st, o.host);
    if (auto* e = std::get_if<std::string>(&found)) {
      say(io, *o.store, *e);
      return 2;
    }
    references = std::move(std::get<std::map<std::string, stored_reference>>(found));
  }
  std::vector<history_entry> entries;
  std::vector<regression_check> checks;
  auto e = for_each_host(st, o.host, [&](const std::vector<stored_run>& runs) {
    for (const stored_run& r : runs)
      for (history_entry& h : history_entries(r)) entries.push_back(std::move(h));
    // latest_run_check reads the last run, so an empty list must not reach it.
    if (io.history_page && !runs.empty())
      checks.push_back(latest_run_check(runs, references, nullptr, o.alpha));
  });
  if (e) {
    say(io, *o.store, *e);
    return 2;
  }
  if (entries.empty() && o.host)
    io.out("no run of host " + shown_name(*o.host) + " is stored\n");
  else
    io.out(history_text(entries));
  if (io.history_page)
    if (auto page = io.history_page(entries, checks)) {
      io.err("relaxbench-rate: --html " + *page + "\n");
      return 2;
    }
  return 0;
}
