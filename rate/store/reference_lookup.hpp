#pragma once
#include <functional>
#include <optional>
#include <string>
#include <variant>

#include "results/results.hpp"
#include "verdicts/judge.hpp"

// --collect --store: each node held to its host's reference in the store, as
// the verdicts ask for it. A reference counts only where the node's row can
// be set against it: the same processor, CPUs online and sweep form (the
// regressions' provenance_changes), a passed step of the same copies and
// fill.
struct collect_references {
  // Empty when the store holds no reference (or does not exist yet).
  std::function<std::optional<host_reference>(const node_result&)> lookup;
  // After the collect: the reason a reference could not be read, if any.
  std::function<std::optional<std::string>()> error;
};

// The store's references, or the one-line reason it cannot be read.
std::variant<collect_references, std::string> store_collect_references(const std::string& path);
