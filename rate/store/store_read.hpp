#pragma once
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "results/history.hpp"
#include "store/store.hpp"

// The store's one reader: every row a mode reads comes back as a run its
// file would be, through the reader and the figure checks a file passes
// (results_builder, run_fault). A row that fails them makes the store
// "damaged", the message naming the table, the row and the figure: no mode
// reads the store on trust.

// Calls each_host with every host's runs, oldest first (runs without a
// recorded start, from files before provenance, first, in the order they
// were added), one host at a time, so that memory holds one host; of that
// host alone when host is given. The reason when the store cannot be read
// or a row is damaged (each_host has then seen the hosts before it).
std::optional<std::string> for_each_host(
    const store& s, const std::optional<std::string>& host,
    const std::function<void(const std::vector<stored_run>&)>& each_host);

// The runs of host whose start begins with started (the whole start, or a
// date), oldest first; the reason when the store cannot be read.
std::variant<std::vector<stored_run>, std::string> find_runs(const store& s,
                                                             const std::string& host,
                                                             const std::string& started);

// A host's reference: the stored run it is judged against (runs.id) and
// when it was made so.
struct stored_reference {
  std::int64_t run = 0;
  std::string started;  // the run's start, as find_runs takes it
  std::string accepted;
};

// Every host's reference, by host (of that host alone when host is given);
// the reason when the store cannot be read.
std::variant<std::map<std::string, stored_reference>, std::string> store_references(
    const store& s, const std::optional<std::string>& host = std::nullopt);
