/*
 * Lays history entries out as a fixed-width table, with a heading and a column header for each
 * block of one host's entries. Each entry becomes one line, and a value it lacks is shown as "-".
 * The header and the lines repeat the same column widths, so a width changed in one must be
 * changed in the other.
 */
#include <cstdio>

#include "compare/statistics.hpp"
#include "output/names.hpp"
#include "store/store_run.hpp"

namespace {

std::string format(const char* f, double v) {
  char text[64];
  std::snprintf(text, sizeof text, f, v);
  return text;
}

// Text as long as the column or longer is neither cut nor followed by a space.
std::string padded(const std::string& s, std::size_t width) {
  return s.size() >= width ? s : s + std::string(width - s.size(), ' ');
}

std::string fill_word(const std::optional<bool>& fill) {
  return !fill ? "-" : *fill ? "on" : "off";
}

std::string history_line(const history_entry& e) {
  std::string line = "  " + padded(shown_name(e.started.empty() ? "-" : e.started), 26) +
                     padded(shown_name(e.sweep_form.value_or("-")), 14) +
                     padded(std::to_string(e.copies), 7) + padded(fill_word(e.fill), 5);
  line += padded(format("%.1f", e.median), 14);
  std::string range = "-";
  if (e.repeats > 1)
    range = format("%.1f", e.low) + " to " + format("%.1f", e.high) + " (" +
            std::to_string(e.repeats) + ", " +
            format("%.0f %%)", median_range_chance(e.repeats) * 100);
  line += padded(range, 32);
  // The spread is held as a fraction: 0.0123 prints as "1.23 %".
  line += padded(e.spread ? format("%.2f %%", *e.spread * 100) : std::string("-"), 9);
  std::string words;
  for (const std::string& w : e.warnings) words += (words.empty() ? "" : "; ") + shown_name(w);
  line += words.empty() ? "-" : words;
  return line + "\n";
}

}  // namespace

std::string history_text(const std::vector<history_entry>& entries) {
  if (entries.empty()) return "no run stored\n";
  std::string out;
  const std::string header = "  " + padded("started (UTC)", 26) + padded("form", 14) +
                             padded("copies", 7) + padded("fill", 5) + padded("median MFLOPS", 14) +
                             padded("range (repeats, chance)", 32) + padded("spread", 9) +
                             "warnings\n";
  for (std::size_t k = 0; k < entries.size(); ++k) {
    // Only the entry just before is compared, so the entries must come grouped by host, or a host
    // gets a second block. Testing k first keeps entries[k - 1] from being read at 0.
    if (k == 0 || entries[k].host != entries[k - 1].host) {
      if (k) out += "\n";
      out += "host ";
      out += shown_name(entries[k].host);
      out += "\n";
      out += header;
    }
    out += history_line(entries[k]);
  }
  return out;
}
