#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "results/results.hpp"
#include "store/store.hpp"

// Runs written to the store, each once, all of a write or none.

// A run to store: a rate run's results (made here or read back), the host it
// is stored under, where it came from, and each step's warnings in words.
struct store_input {
  const rate_results* run = nullptr;
  std::string host;
  std::string source;  // the file it was read from; empty for a run made here
  std::vector<std::vector<std::string>> warnings;  // one list per step
};

// What adding found: each input added or already stored (by its content),
// in order.
struct store_added {
  std::vector<bool> added;
  std::vector<std::int64_t> ids;  // each input's run in the store, new or not
  std::size_t count() const;
};

// Adds the runs in one transaction: all of them or, on any failure (a full
// disk, a lock, damage), none. A run whose content (host, times, program
// hash, figures) is stored already is not added again. The one-line reason
// when nothing was added. as_references (--accept): each run, new or
// stored already, becomes its host's reference in the same transaction.
// more_references: stored runs (by id) made references in that
// transaction too.
std::variant<store_added, std::string> add_runs(
    store& s, const std::vector<store_input>& runs, bool as_references = false,
    const std::vector<std::int64_t>& more_references = {});

// Makes the stored runs (by id) their hosts' references, in one
// transaction; the reason when nothing could be set.
std::optional<std::string> set_references(store& s, const std::vector<std::int64_t>& ids);

// A run's identity: the SHA-256 of its host, times, program hash and
// figures, as add_runs compares them.
std::string run_identity(const store_input& in);
