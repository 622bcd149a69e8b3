#include "run/health_mode.hpp"

#include <string_view>

#include "collect/collect_file.hpp"
#include "output/drain_text.hpp"
#include "output/names.hpp"

namespace {

// A drain list holds a line per node at most, each well under 1 KiB: 16 MiB
// is a cluster of many thousand nodes, read in a fraction of a second.
constexpr std::uint64_t drain_list_limit = std::uint64_t{16} << 20;

// What every line of a drain list is (--drain's writer): Slurm's command,
// its fields in this order, the reason quoted and prefixed so that a resume
// can tell the nodes this program drained.
constexpr std::string_view command = drain_command;
constexpr std::string_view state = drain_fields;
constexpr std::string_view prefix = drain_prefix;

std::string_view trimmed(std::string_view line) {
  while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t'))
    line.remove_suffix(1);
  while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
  return line;
}

// The reason as the shell reads it from within its double quotes.
std::string unquoted(std::string_view quoted) {
  std::string out;
  for (std::size_t k = 0; k < quoted.size(); ++k) {
    if (quoted[k] == '\\' && k + 1 < quoted.size()) ++k;
    out += quoted[k];
  }
  return out;
}

// The node's name as the shell reads it: bare, or in single quotes (a quote
// within written '\'').
std::string shell_unquoted(std::string_view word) {
  if (word.size() < 2 || word.front() != '\'' || word.back() != '\'') return std::string(word);
  std::string out;
  for (std::size_t k = 1; k + 1 < word.size(); ++k) {
    if (word.substr(k, 4) == "'\\''") {
      out += '\'';
      k += 3;
      continue;
    }
    out += word[k];
  }
  return out;
}

}  // namespace

std::optional<std::string> node_fault_in_drain_list(const std::string& text,
                                                    const std::string& node) {
  std::size_t number = 0;
  for (std::size_t from = 0; from < text.size();) {
    const std::size_t end = std::min(text.find('\n', from), text.size());
    const std::string_view line = trimmed(std::string_view(text).substr(from, end - from));
    from = end + 1;
    ++number;
    if (line.empty() || line.front() == '#') continue;
    const auto bad = [&] {
      return "its verdicts are not a drain list (line " + std::to_string(number) +
             " is not \"scontrol update NodeName=... State=DRAIN Reason=\\\"...\\\"\")";
    };
    if (line.substr(0, command.size()) != command) return bad();
    const std::string_view rest = line.substr(command.size());
    const std::size_t fields = rest.find(state);
    if (fields == std::string_view::npos || fields == 0 || rest.back() != '"' ||
        rest.size() < fields + state.size() + 1)
      return bad();
    if (shell_unquoted(rest.substr(0, fields)) != node) continue;
    std::string reason =
        unquoted(rest.substr(fields + state.size(), rest.size() - fields - state.size() - 1));
    if (reason.substr(0, prefix.size()) == prefix) reason.erase(0, prefix.size());
    return reason.empty() ? std::string("drained by its verdicts, no reason given") : reason;
  }
  return std::nullopt;
}

std::string checked_node(const std::optional<std::string>& host, const std::string& host_name) {
  if (host) return *host;
  return host_name.substr(0, host_name.find('.'));
}

int run_health(const options& o, const rate_io& io) {
  const std::string node = checked_node(o.host, io.host);
  std::optional<std::string> fault;
  if (node.empty()) {
    fault = "this host has no name to find among the verdicts: give --host";
  } else {
    const collect_file f = read_collect_file(*o.health, drain_list_limit);
    fault = f.bytes ? node_fault_in_drain_list(*f.bytes, node)
                    : "cannot read its verdicts: " + *o.health + " " + f.error;
  }
  if (!fault) return 0;
  io.out("ERROR: relaxbench: " + shown_name(*fault) + "\n");
  return 1;
}
