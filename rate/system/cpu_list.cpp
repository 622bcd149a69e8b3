/*
 * Expands comma-separated CPU text into a flat list of numbers, one item per pass of a single
 * loop. Each item is split at its first dash and both halves must be plain digits; the range is
 * then checked before it is expanded. The first failed check returns at once with a copy of the
 * item.
 */
#include "system/cpu_list.hpp"

#include <algorithm>
#include <charconv>
#include <cstddef>
#include <optional>

std::optional<int> digits_number(std::string_view s) {
  // from_chars would accept a leading minus, so the digits are checked first; it still has to
  // catch values beyond int.
  if (s.empty() || !std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return std::nullopt;
  int v = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return v;
}

std::variant<std::vector<int>, cpu_list_fault> parse_cpu_list(std::string_view text, int most,
                                                              bool distinct) {
  std::vector<int> cpus;
  std::vector<bool> seen(distinct ? static_cast<std::size_t>(most) + 1 : 0);
  for (;;) {
    const std::size_t comma = text.find(',');
    const std::string_view item = text.substr(0, comma);
    const auto fault = [&](cpu_list_fault::kind_t kind, int cpu = 0) {
      return cpu_list_fault{kind, std::string(item), cpu};
    };
    const std::size_t dash = item.find('-');
    const std::optional<int> first = digits_number(item.substr(0, dash));
    const std::optional<int> last =
        dash == std::string_view::npos ? first : digits_number(item.substr(dash + 1));
    if (!first || !last) return fault(cpu_list_fault::not_a_cpu);
    if (*last > most) return fault(cpu_list_fault::too_high);
    if (*last < *first) return fault(cpu_list_fault::backwards);
    // Checked before expanding, so a huge range costs no memory. With most 7 and 6 CPUs held,
    // "0-1" passes (6 + 1 = 7) and fills the list to 8; "0-2" fails.
    if (!distinct &&
        cpus.size() + static_cast<std::size_t>(*last - *first) > static_cast<std::size_t>(most))
      return fault(cpu_list_fault::too_high);
    for (int cpu = *first; cpu <= *last; ++cpu) {
      if (distinct) {
        if (seen[static_cast<std::size_t>(cpu)]) return fault(cpu_list_fault::twice, cpu);
        seen[static_cast<std::size_t>(cpu)] = true;
      }
      cpus.push_back(cpu);
    }
    // After a trailing comma the loop runs once more on an empty item, so "0," is a fault.
    if (comma == std::string_view::npos) return cpus;
    text.remove_prefix(comma + 1);
  }
}
