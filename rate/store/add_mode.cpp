#include <cstdint>
#include <map>

#include "collect/collect.hpp"
#include "collect/collect_file.hpp"
#include "output/names.hpp"
#include "store/store_mode_steps.hpp"

namespace {

// One --add file read and checked as --collect's are: a node's rate run.
// One write holds the runs of every file given: they are bounded together.
constexpr std::uint64_t add_total_limit = std::uint64_t{256} << 20;

// A file's run, its bytes taken from what the files may hold together.
std::variant<rate_results, std::string> read_added(
    const std::string& file, std::uint64_t& left,
    std::map<std::pair<std::uint64_t, std::uint64_t>, std::string>& seen) {
  const collect_file f = read_collect_file(file);
  if (!f.bytes) return f.error;
  if (f.volume || f.index) {
    const auto [at, added] = seen.emplace(std::pair{f.volume, f.index}, file);
    if (!added) return "is the same file as " + at->second;
  }
  if (f.bytes->size() > left)
    return "takes the files past " + size_text(add_total_limit) + " together; add them in parts";
  left -= f.bytes->size();
  collect_input in = read_collect_input(*f.bytes);
  if (!in.error.empty()) return in.error;
  if (!in.run)
    return std::string(
        "is a saved report, not a rate run's JSON: it has no host or time to store it by");
  // A --collect's summary or a file of no step is no node's run.
  auto node = node_of(*in.run, file);
  if (auto* e = std::get_if<std::string>(&node)) return *e;
  return std::move(*in.run);
}

}  // namespace

int run_store_add(const options& o, const store_io& io) {
  const std::string& path = *o.store;
  // Every file's kind and size before any is read.
  for (const std::string& file : o.add)
    if (auto why = collect_file_refused(file)) {
      say(io, path, "--add: " + file + " " + *why);
      return 2;
    }
  // The store as a write would find it, before the files are read; made
  // only once they all are, so that a refused file leaves no new store.
  if (auto e = check_store(path)) {
    io.err("relaxbench-rate: " + *e + "\n");
    return 2;
  }
  std::vector<kept_run> runs;
  std::uint64_t left = add_total_limit;
  // One file by two names (./a.json, a link) is refused, as --collect
  // refuses it: it would say "stored already" of itself.
  std::map<std::pair<std::uint64_t, std::uint64_t>, std::string> seen;
  for (const std::string& file : o.add) {
    auto read = read_added(file, left, seen);
    if (auto* e = std::get_if<std::string>(&read)) {
      say(io, path, "--add: " + file + " " + *e + "; nothing was added");
      return 2;
    }
    runs.push_back({file, std::move(std::get<rate_results>(read))});
  }
  auto s = opened(path, store_access::write, io);
  if (auto* status = std::get_if<int>(&s)) return *status;
  return add_and_say(*std::get<std::unique_ptr<store>>(s), runs, io);
}
