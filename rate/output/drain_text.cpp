#include "output/drain_text.hpp"

#include <cstdio>
#include <string_view>

#include "output/names.hpp"

namespace {

std::string figure(const char* pattern, double v) {
  char text[64];
  std::snprintf(text, sizeof text, pattern, v);
  return text;
}

bool plain(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' ||
         c == '_' || c == '-';
}

bool control(unsigned char c) { return c < 0x20 || c >= 0x7f; }

// The reason as Slurm shows it: the program's words and figures; text read
// from a file (a copy's error) keeps only characters that mean nothing to a
// shell inside double quotes, and a length sinfo shows whole.
std::string reason_of(const node_verdict& n) {
  std::string words;
  switch (n.kind) {
    case verdict_kind::slow:
      words = n.slow_cpu ? "slow, cpu " + std::to_string(*n.slow_cpu) + " " +
                               figure("%.1f", n.slow_cpu_below.value_or(0) * 100) +
                               " % below its peers' median copy"
                         : "slow, " + figure("%.1f", n.below_peers.value_or(0) * 100) +
                               " % below its peers' median";
      break;
    case verdict_kind::slow_reference:
      words =
          "slow, " + figure("%.1f", n.below_reference.value_or(0) * 100) + " % below its reference";
      break;
    case verdict_kind::failed:
      words = "failed: " + n.reason;
      break;
    case verdict_kind::missing:
      words = "no result from the node";
      break;
    default:
      break;
  }
  std::string out = drain_prefix;
  for (const char c : words) {
    const bool safe =
        plain(c) || std::string_view(" ,:;%()+=/'#@[]").find(c) != std::string_view::npos;
    out += safe ? c : '_';
    if (out.size() >= 160) break;
  }
  return out;
}

// A node name as one shell word: bare when plain, else in single quotes
// (each quote in it closed, escaped and reopened).
std::string shell_word(const std::string& name) {
  bool bare = !name.empty();
  for (const char c : name) bare = bare && plain(c);
  if (bare) return name;
  std::string out = "'";
  for (const char c : name) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

}  // namespace

std::string drain_text(const collect_verdicts& v) {
  std::string out;
  for (const node_verdict& n : v.nodes) {
    if (!acts_on(n.kind)) continue;
    bool one_line = !n.node_name.empty();
    for (const char c : n.node_name) one_line = one_line && !control(static_cast<unsigned char>(c));
    if (!one_line) {
      out += "# not drained: the node name " + shown_name(n.node_name) +
             " holds a character a command line cannot\n";
      continue;
    }
    out += "scontrol update NodeName=" + shell_word(n.node_name) + " State=DRAIN Reason=\"" +
           reason_of(n) + "\"\n";
  }
  if (out.empty()) out = "# relaxbench: no node to drain\n";
  return out;
}
