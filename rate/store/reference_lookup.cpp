#include "store/reference_lookup.hpp"

#include <filesystem>
#include <map>
#include <memory>

#include "compare/statistics.hpp"
#include "output/names.hpp"
#include "regressions/regressions.hpp"
#include "store/store_read.hpp"

namespace {

// The store's references, read once, and each reference run read when its
// node is judged: a collect of thousands of nodes reads one run a node.
struct lookup_state {
  std::unique_ptr<store> s;
  std::map<std::string, stored_reference> references;
  std::optional<std::string> error;
};

// The reference's step the node's row can be set against: the same copies
// and fill, passed; none when the runs cannot be compared.
std::optional<host_reference> reference_for(lookup_state& st, const node_result& n) {
  const auto ref = st.references.find(n.host);
  if (ref == st.references.end() || st.error) return std::nullopt;
  auto found = find_runs(*st.s, n.host, ref->second.started);
  if (auto* e = std::get_if<std::string>(&found)) {
    st.error = *e;
    return std::nullopt;
  }
  for (const stored_run& r : std::get<std::vector<stored_run>>(found)) {
    if (r.id != ref->second.run) continue;
    stored_run node;
    node.run.recorded = n.provenance;
    if (r.run.interrupted || !provenance_changes(r, node).empty()) return std::nullopt;
    for (const step_result& step : r.run.steps)
      if (step.summary.ok && step.summary.copies == n.result.summary.copies &&
          step.fill == n.result.fill)
        // The median of its repeats, as the node's row gives its own.
        return host_reference{
            step.repeat_sums.empty() ? step.summary.sum : median(step.repeat_sums), r.started};
  }
  return std::nullopt;
}

}  // namespace

std::variant<collect_references, std::string> store_collect_references(const std::string& path) {
  auto opened = open_store(path, store_access::read);
  // A store not made yet holds no reference; one that cannot be read is a
  // fault, said as every store mode says it.
  if (auto* e = std::get_if<std::string>(&opened)) {
    std::error_code ec;
    if (!std::filesystem::exists(path, ec) || std::filesystem::file_size(path, ec) == 0)
      return collect_references{};
    return "--store " + shown_name(path) + " " + shown_name(*e);
  }
  auto st = std::make_shared<lookup_state>();
  st->s = std::move(std::get<std::unique_ptr<store>>(opened));
  auto refs = store_references(*st->s);
  if (auto* e = std::get_if<std::string>(&refs)) return "--store " + shown_name(path) + " " + *e;
  st->references = std::move(std::get<std::map<std::string, stored_reference>>(refs));
  collect_references out;
  out.lookup = [st](const node_result& n) { return reference_for(*st, n); };
  out.error = [st, path]() -> std::optional<std::string> {
    if (!st->error) return std::nullopt;
    return "--store " + shown_name(path) + " " + shown_name(*st->error) +
           ": the nodes' references were not all read";
  };
  return out;
}
