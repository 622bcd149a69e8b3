// The store's modes in a relaxbench-rate built without SQLite: each says
// so, before anything runs.
#include "store/reference_lookup.hpp"
#include "store/store_run.hpp"

namespace {

const std::string not_built =
    "--store: this relaxbench-rate was built without the store (it needs SQLite: Debian's "
    "libsqlite3-dev)";

int refuse(const store_io& io) {
  io.err("relaxbench-rate: " + not_built + "\n");
  return 2;
}

}  // namespace

std::optional<std::string> check_store(const std::string&) { return not_built; }
int store_kept(const std::string&, const std::vector<kept_run>&, const store_io& io) {
  return refuse(io);
}
int run_store_add(const options&, const store_io& io) { return refuse(io); }
int run_store_accept(const options&, const store_io& io) { return refuse(io); }
int run_store_history(const options&, const store_io& io) { return refuse(io); }
int run_store_regressions(const options&, const store_io& io) { return refuse(io); }

// No store, no reference: the verdicts judge by peers alone.
std::variant<collect_references, std::string> store_collect_references(const std::string&) {
  return collect_references{};
}
