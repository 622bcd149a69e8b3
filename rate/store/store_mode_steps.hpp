#pragma once
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "regressions/regressions.hpp"
#include "store/store.hpp"
#include "store/store_read.hpp"
#include "store/store_run.hpp"

// What the store's modes share: their messages, the store opened for them,
// and runs added with what was found said.

// "relaxbench-rate: --store FILE what": what follows the name was read, and
// is shown escaped.
void say(const store_io& io, const std::string& path, const std::string& what);

// The store opened, or the mode's status (2) once the reason is said.
std::variant<std::unique_ptr<store>, int> opened(const std::string& path, store_access access,
                                                 const store_io& io);

// Adds the runs in one write and says how many were added and which were
// stored already: 0, or 2 when the store refused the write.
// --accept: the runs, and the stored runs named (each a host's name and
// start, its id), made their hosts' references in the same write, each
// said.
struct accepted_runs {
  std::vector<std::pair<std::string, std::string>> names;
  std::vector<std::int64_t> ids;
};
int add_and_say(store& s, const std::vector<kept_run>& runs, const store_io& io,
                const accepted_runs* accept = nullptr);

// A stored run's name as --history shows it, HOST@STARTED, split at its last
// "@"; none when it is not of that form.
std::optional<std::pair<std::string, std::string>> run_name(const std::string& name);

// A host's latest run checked as --regressions checks it, for every mode
// that shows its verdict: against its reference when it has one (among the
// runs), else against the baseline when given, else its previous runs.
regression_check latest_run_check(const std::vector<stored_run>& runs,
                                  const std::map<std::string, stored_reference>& references,
                                  const stored_run* baseline, double alpha);
