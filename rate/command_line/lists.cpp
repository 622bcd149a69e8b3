#include "command_line/lists.hpp"

#include <algorithm>
#include <charconv>
#include <optional>

namespace {

std::vector<std::string_view> split(std::string_view text) {
  std::vector<std::string_view> items;
  for (;;) {
    const std::size_t comma = text.find(',');
    items.push_back(text.substr(0, comma));
    if (comma == std::string_view::npos) return items;
    text.remove_prefix(comma + 1);
  }
}

// Digits only: no sign, no blanks, no plus; and within int.
std::optional<int> whole(std::string_view s) {
  if (s.empty() || !std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return std::nullopt;
  int v = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return v;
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
    const std::optional<int> n = whole(item);
    const bool digits = !item.empty() && item.find_first_not_of("0123456789") == item.npos;
    if (!n && digits) return "--copies: " + quoted(item) + " is more copies than any machine runs";
    if (!n || *n == 0)
      return "--copies: " + quoted(item) +
             " is not a copy count (a whole number of 1 or more, or all)";
    counts.push_back(*n);
  }
  return counts;
}

parsed_list<int> parse_cpus(std::string_view text) {
  std::vector<int> cpus;
  std::vector<bool> seen(cpu_limit);
  for (std::string_view item : split(text)) {
    const std::size_t dash = item.find('-');
    std::optional<int> first = whole(item.substr(0, dash));
    std::optional<int> last = dash == std::string_view::npos ? first : whole(item.substr(dash + 1));
    if (!first || !last)
      return "--cpus: " + quoted(item) + " is not a CPU number or a range of them such as 0-3";
    if (*last >= cpu_limit)
      return "--cpus: " + quoted(item) + " names a CPU above " + std::to_string(cpu_limit - 1);
    if (*last < *first) return "--cpus: " + quoted(item) + " is a range that runs backwards";
    for (int cpu = *first; cpu <= *last; ++cpu) {
      if (seen[static_cast<std::size_t>(cpu)])
        return "--cpus: CPU " + std::to_string(cpu) + " is listed twice";
      seen[static_cast<std::size_t>(cpu)] = true;
      cpus.push_back(cpu);
    }
  }
  return cpus;
}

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
