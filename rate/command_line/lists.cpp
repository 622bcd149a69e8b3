/*
 * Converts the comma-separated lists of --copies and --cpus to numbers, and a CPU list back to
 * text. Copy counts are split and judged here item by item; CPU lists go to the shared parser,
 * whose faults are put into words here. The first bad item ends the parse, so a caller gets either
 * the whole list or one message.
 */
#include "command_line/lists.hpp"

#include <algorithm>
#include <charconv>
#include <optional>
#include <utility>

#include "system/cpu_list.hpp"

namespace {

// Empty items are kept: an empty text gives one, and "1,,2" gives one in the middle, so a stray
// comma reaches the parser's check.
std::vector<std::string_view> split(std::string_view text) {
  std::vector<std::string_view> items;
  for (;;) {
    const std::size_t comma = text.find(',');
    items.push_back(text.substr(0, comma));
    if (comma == std::string_view::npos) return items;
    text.remove_prefix(comma + 1);
  }
}

std::string quoted(std::string_view s) {
  std::string q(1, '"');
  q += s;
  return q += '"';
}

// Above any machine's CPU numbers; keeps a mistyped range from filling memory.
constexpr int cpu_limit = 1 << 16;

}  // namespace

parsed_list<int> parse_copies(std::string_view text, int all_count) {
  std::vector<int> counts;
  for (std::string_view item : split(text)) {
    if (item == "all") {
      counts.push_back(all_count);
      continue;
    }
    const std::optional<int> n = digits_number(item);
    // An item that gives no number although it is all digits is reported as too large; 0 and other
    // unreadable items get the message after it.
    const bool digits = !item.empty() && item.find_first_not_of("0123456789") == item.npos;
    if (!n && digits) return "--copies: " + quoted(item) + " is more copies than any machine runs";
    if (!n || *n == 0)
      return "--copies: " + quoted(item) +
             " is not a copy count (a whole number of 1 or more, or all)";
    counts.push_back(*n);
  }
  return counts;
}

parsed_list<int> option_cpus(std::string_view text) {
  auto parsed = parse_cpu_list(text, cpu_limit - 1, true);
  if (auto* cpus = std::get_if<std::vector<int>>(&parsed)) return std::move(*cpus);
  const cpu_list_fault& f = std::get<cpu_list_fault>(parsed);
  switch (f.kind) {
    case cpu_list_fault::not_a_cpu:
      return "--cpus: " + quoted(f.item) + " is not a CPU number or a range of them such as 0-3";
    case cpu_list_fault::too_high:
      return "--cpus: " + quoted(f.item) + " names a CPU above " + std::to_string(cpu_limit - 1);
    case cpu_list_fault::backwards:
      return "--cpus: " + quoted(f.item) + " is a range that runs backwards";
    case cpu_list_fault::twice:
      break;
  }
  return "--cpus: CPU " + std::to_string(f.cpu) + " is listed twice";
}

// {0,1,4,5,6} gives "0,1,4-6": the run 0,1 is too short to join, so 0 is written alone and the
// scan resumes at 1. The order is kept, so {3,2,1} gives "3,2,1".
std::string format_cpus(const std::vector<int>& cpus) {
  std::string out;
  for (std::size_t i = 0; i < cpus.size();) {
    std::size_t j = i;
    while (j + 1 < cpus.size() && cpus[j + 1] == cpus[j] + 1) ++j;
    if (!out.empty()) out += ',';
    if (j - i >= 2) {
      out += std::to_string(cpus[i]) + "-" + std::to_string(cpus[j]);
      i = j + 1;
    } else {
      out += std::to_string(cpus[i]);
      ++i;
    }
  }
  return out;
}
