#include <cstdint>
#include <filesystem>
#include <map>

#include "collect/collect.hpp"
#include "collect/collect_file.hpp"
#include "output/names.hpp"
#include "store/store_mode_steps.hpp"
#include "store/store_read.hpp"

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

int run_store_accept(const options& o, const store_io& io) {
  const std::string& path = *o.store;
  // Each argument a file where there is one, else a stored run's name: a
  // file is what a new node's run is, a name what a repaired node's latest
  // stored run is.
  std::vector<std::string> files;
  std::vector<std::pair<std::string, std::string>> names;
  for (const std::string& given : o.accept) {
    std::error_code ec;
    const bool there =
        std::filesystem::symlink_status(given, ec).type() != std::filesystem::file_type::not_found;
    const auto name = run_name(given);
    if (!there && name) {
      names.push_back(*name);
      continue;
    }
    if (auto why = collect_file_refused(given)) {
      say(io, path,
          "--accept: " + given + " " + *why +
              (there ? "" : "; nor is it a stored run named HOST@STARTED as --history shows it"));
      return 2;
    }
    files.push_back(given);
  }
  auto s = opened(path, store_access::write, io);
  if (auto* status = std::get_if<int>(&s)) return *status;
  store& st = *std::get<std::unique_ptr<store>>(s);
  accepted_runs accept;
  for (const auto& [host, started] : names) {
    auto found = find_runs(st, host, started);
    if (auto* e = std::get_if<std::string>(&found)) {
      say(io, path, *e);
      return 2;
    }
    const auto& runs = std::get<std::vector<stored_run>>(found);
    const std::string named = host + "@" + started;
    if (runs.size() != 1) {
      say(io, path,
          "--accept " + named +
              (runs.empty() ? std::string(": no such run is stored; nothing was set")
                            : ": names " + std::to_string(runs.size()) +
                                  " runs; give the whole start; nothing was set"));
      return 2;
    }
    accept.names.emplace_back(host, runs.front().started);
    accept.ids.push_back(runs.front().id);
  }
  std::vector<kept_run> runs;
  std::uint64_t left = add_total_limit;
  std::map<std::pair<std::uint64_t, std::uint64_t>, std::string> seen;
  for (const std::string& file : files) {
    auto read = read_added(file, left, seen);
    if (auto* e = std::get_if<std::string>(&read)) {
      say(io, path, "--accept: " + file + " " + *e + "; nothing was added or set");
      return 2;
    }
    runs.push_back({file, std::move(std::get<rate_results>(read))});
  }
  return add_and_say(st, runs, io, &accept);
}
