#pragma once
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "store/store.hpp"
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
int add_and_say(store& s, const std::vector<kept_run>& runs, const store_io& io);
