/*
 * Expands node lists such as n[01-03],login into single names, from one string or from a file's
 * text. expand_node_list splits at the commas outside brackets, expand_item builds one item's
 * names and takes each bracket's numbers from expand_bracket, and expand_node_file passes each
 * word of a line through expand_node_list. A failure comes back as a message in place of the
 * names, and the first one ends the work.
 */
#include "verdicts/node_list.hpp"

#include <algorithm>
#include <cstdint>
#include <optional>

namespace {

using names_or_error = std::variant<std::vector<std::string>, std::string>;

std::string quoted(std::string_view s) {
  std::string out = "\"";
  // Control characters become '?' so that a message stays on one line. The cast keeps bytes from
  // 0x80 up from looking negative where char is signed.
  for (const char c : s) out += static_cast<unsigned char>(c) < 0x20 || c == 0x7f ? '?' : c;
  return out + "\"";
}

// At most nine digits, so number cannot overflow and its loop sees nothing but digits.
bool digits(std::string_view s) {
  return !s.empty() && s.size() <= 9 && s.find_first_not_of("0123456789") == std::string_view::npos;
}

std::uint64_t number(std::string_view s) {
  std::uint64_t v = 0;
  for (const char c : s) v = v * 10 + static_cast<std::uint64_t>(c - '0');
  return v;
}

// One bracket's numbers as text, each padded to its range's first number's
// width; the reason when the bracket is not a list of ranges.
std::variant<std::vector<std::string>, std::string> expand_bracket(std::string_view inside) {
  std::vector<std::string> out;
  std::size_t at = 0;
  // The <= lets an empty bracket or a trailing comma yield an empty range, which digits then
  // refuses.
  while (at <= inside.size()) {
    const std::size_t comma = std::min(inside.find(',', at), inside.size());
    const std::string_view range = inside.substr(at, comma - at);
    const std::size_t dash = range.find('-');
    const std::string_view low = range.substr(0, dash);
    const std::string_view high = dash == std::string_view::npos ? low : range.substr(dash + 1);
    if (!digits(low) || !digits(high) || number(high) < number(low))
      return "[" + std::string(inside) + "] holds " + quoted(range) +
             ", not a number or a range low-high";
    // A range holds high - low + 1 numbers, hence >=: with room for 10, 1-10 passes and 1-11 is
    // refused, before any of it is built.
    if (number(high) - number(low) >= most_names - out.size())
      return "[" + std::string(inside) + "] names more than " + std::to_string(most_names);
    for (std::uint64_t v = number(low); v <= number(high); ++v) {
      std::string text = std::to_string(v);
      // 08-11 gives 08, 09, 10, 11, while 8-11 gives 8, 9, 10, 11.
      if (text.size() < low.size()) text.insert(0, low.size() - text.size(), '0');
      out.push_back(std::move(text));
    }
    at = comma + 1;
  }
  return out;
}

// One name with brackets: every name it stands for, appended to out.
std::optional<std::string> expand_item(std::string_view item, std::vector<std::string>& out) {
  if (item.empty()) return "an empty name";
  // One empty name to start from, so that the first text and the first bracket have something to
  // extend.
  std::vector<std::string> names{""};
  std::size_t at = 0;
  while (at < item.size()) {
    const std::size_t open = item.find_first_of("[]", at);
    const std::string_view text =
        item.substr(at, open == std::string_view::npos ? open : open - at);
    for (std::string& n : names) n += text;
    if (open == std::string_view::npos) break;
    const std::size_t close = item.find(']', open);
    // The last test finds a second '[' before the close; with none, npos is never below close.
    if (item[open] == ']' || close == std::string_view::npos || item.find('[', open + 1) < close)
      return quoted(item) + " has an unmatched bracket";
    auto numbers = expand_bracket(item.substr(open + 1, close - open - 1));
    if (auto* e = std::get_if<std::string>(&numbers)) return *e;
    const auto& values = std::get<std::vector<std::string>>(numbers);
    if (names.size() * values.size() > most_names - out.size())
      return quoted(item) + " names more than " + std::to_string(most_names);
    std::vector<std::string> next;
    next.reserve(names.size() * values.size());
    // The first bracket varies slowest: r[1-2]n[1-2] gives r1n1, r1n2, r2n1, r2n2.
    for (const std::string& n : names)
      for (const std::string& v : values) next.push_back(n + v);
    names = std::move(next);
    at = close + 1;
  }
  for (std::string& n : names) out.push_back(std::move(n));
  return std::nullopt;
}

}  // namespace

names_or_error expand_node_list(std::string_view list) {
  for (const char c : list)
    if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7f)
      return quoted(list) + " holds a space or a control character";
  std::vector<std::string> out;
  std::size_t at = 0;
  int depth = 0;
  // The step past the end acts as a closing comma, so an empty list or a trailing comma reaches
  // expand_item as an empty name and is refused.
  for (std::size_t i = 0; i <= list.size(); ++i) {
    if (i < list.size() && list[i] == '[') ++depth;
    if (i < list.size() && list[i] == ']') --depth;
    // A stray ']' takes depth below 0, where commas still split, and expand_item then reports the
    // bracket.
    if (i < list.size() && (list[i] != ',' || depth > 0)) continue;
    if (auto e = expand_item(list.substr(at, i - at), out)) return *e;
    at = i + 1;
  }
  return out;
}

names_or_error expand_node_file(std::string_view text) {
  std::vector<std::string> out;
  std::size_t line_start = 0;
  int line = 1;
  while (line_start <= text.size()) {
    const std::size_t end = std::min(text.find('\n', line_start), text.size());
    std::string_view l = text.substr(line_start, end - line_start);
    l = l.substr(0, l.find('#'));
    std::size_t at = 0;
    while (at < l.size()) {
      // Counting '\r' as a blank lets files with CRLF line ends work.
      const std::size_t start = l.find_first_not_of(" \t\r", at);
      if (start == std::string_view::npos) break;
      const std::size_t stop = std::min(l.find_first_of(" \t\r", start), l.size());
      auto names = expand_node_list(l.substr(start, stop - start));
      if (auto* e = std::get_if<std::string>(&names))
        return "line " + std::to_string(line) + ": " + *e;
      for (std::string& n : std::get<std::vector<std::string>>(names)) {
        // The limit holds for the whole file, across its lines.
        if (out.size() == most_names) return "names more than " + std::to_string(most_names);
        out.push_back(std::move(n));
      }
      at = stop;
    }
    line_start = end + 1;
    ++line;
  }
  // A file of only blanks and comments is an error, not an empty list.
  if (out.empty()) return std::string("names no node");
  return out;
}
