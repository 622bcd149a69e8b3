#pragma once
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "command_line/options.hpp"
#include "regressions/regressions.hpp"
#include "results/history.hpp"
#include "results/results.hpp"

// The store's modes (--add, --history, --regressions) and the storing of
// what a run, --collect or --compare made or read. Built without SQLite,
// each says so (status 2).

struct store_io {
  std::function<void(const std::string&)> out;
  std::function<void(const std::string&)> err;
  // --history --html: writes the page of the entries and each host's
  // latest check; the reason it could not, if any. Empty without --html.
  std::function<std::optional<std::string>(const std::vector<history_entry>&,
                                           const std::vector<regression_check>&)>
      history_page;
  // --regressions --json: writes the JSON's text whole; the reason it could
  // not, if any. Empty without --json.
  std::function<std::optional<std::string>(const std::string&)> regressions_json;
  // --regressions --html: likewise, the page of every host's check, what
  // each latest run was set against and the test's alpha.
  std::function<std::optional<std::string>(const std::vector<regression_check>&,
                                           const std::string& against, double alpha)>
      regressions_page;
};

// A run to keep: its results and the file it was read from (empty for a
// run made here).
struct kept_run {
  std::string source;
  rate_results run;
};

// --store FILE before a run, --collect or --compare: the store opened for a
// write (made when missing, refused as open_store refuses it); the one-line
// reason it cannot be, if any.
std::optional<std::string> check_store(const std::string& path);

// Adds the runs in one write and says how many were added and which were
// stored already. Status 0, or 2 when the store refused the write (nothing
// was added).
int store_kept(const std::string& path, const std::vector<kept_run>& runs, const store_io& io);

// --store FILE --add F...: every file checked (by kind and size, then read
// and checked as --collect checks it) before any is stored, then all in
// one write. Status 0, or 2 when a file or the store is refused.
int run_store_add(const options& o, const store_io& io);

// --store FILE --accept FILE|HOST@STARTED...: each file's run stored (as
// --add stores it) and each named stored run made its host's reference,
// replacing the one before; all in one write, each reference said. Status
// 0, or 2 when a file, a name or the store is refused (nothing was set).
int run_store_accept(const options& o, const store_io& io);

// The history's entries of a stored run, one a step, each at its own start.
std::vector<history_entry> history_entries(const stored_run& r);

// The history's text: a header, then one line per entry, each host's under
// its name; everything read is shown escaped.
std::string history_text(const std::vector<history_entry>& entries);

// --store FILE --history [--host H] [--html F]. Status 0, or 2 when the
// store is refused or the page cannot be written.
int run_store_history(const options& o, const store_io& io);

// --store FILE --regressions [--host H] [--baseline RUN] [--fail-below PCT]
// [--alpha P] [--html F]: each host's latest run against its previous runs (their
// repeat sums together) or the baseline run, by --compare's test, listing
// what changed and the hosts that could not be judged. Status 0; with
// --fail-below 1 when a host is slower by more than PCT, else 3 when some
// host's gate could not have failed; 2 when the store or the baseline is
// refused.
int run_store_regressions(const options& o, const store_io& io);
