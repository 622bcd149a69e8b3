/*
 * Lays a comparison out for a terminal: the base's name, then for each candidate its provenance
 * differences and a table of its rows, then a note on the statistics. comparison_texts_of turns a
 * row's figures into unpadded cells, and comparison_text pads and joins them.
 */
#include "output/comparison_text.hpp"

#include <cmath>
#include <cstdio>
#include <string>

#include "output/names.hpp"

namespace {

std::string number(const char* format, double v) {
  if (!std::isfinite(v)) return "-";
  char text[64];
  std::snprintf(text, sizeof text, format, v);
  return text;
}

// Right-aligns by bytes: "0.953" at width 8 gets three leading spaces. Text already as wide as the
// column is kept whole and pushes the rest of its line right.
std::string padded(const std::string& s, std::size_t width) {
  return s.size() >= width ? s : std::string(width - s.size(), ' ') + s;
}

}  // namespace

// The values fill comparison_texts by position and its members are all strings, so a swapped pair
// would compile and print under the wrong heading.
comparison_texts comparison_texts_of(const comparison_row& r) {
  return {fill_text(r.fill),
          number("%.1f", r.base_median),
          number("%.1f", r.cand_median),
          number("%.3f", r.ratio),
          std::to_string(r.base_repeats) + " v " + std::to_string(r.cand_repeats),
          number("%.4f", r.test.p_value),
          number("%.2f", r.test.prob_faster),
          verdict_name(r.result)};
}

std::string comparison_text(const comparison& c) {
  // Names, hosts and provenance are the files' own: shown safely.
  const auto shown = [](const std::string& s) { return shown_name(s); };
  std::string out = "base: " + shown(c.base) + (c.base_provenance ? "" : " (no provenance)") + "\n";
  // Decided over all rows, so that either every candidate's table has the host column or none has.
  bool hosts = false;
  for (const comparison_row& r : c.rows) hosts = hosts || r.host.has_value();
  for (std::size_t k = 0; k < c.candidates.size(); ++k) {
    out += "\ncandidate: " + shown(c.candidates[k]) +
           (c.candidate_provenance[k] ? "" : " (no provenance)") + "\n";
    for (const provenance_difference& d : c.differences) {
      if (d.candidate == k)
        out += "  " + d.field + " differs: " + shown(d.base) + " | " + shown(d.cand) + "\n";
    }
    // Rows are gathered before the header, so that a candidate without any gets a message instead
    // of a bare header.
    std::string table;
    for (const comparison_row& r : c.rows) {
      if (r.candidate != k) continue;
      const comparison_texts t = comparison_texts_of(r);
      table += padded(std::to_string(r.copies), 6) + padded(t.fill, 8);
      if (hosts) table += "  " + shown(r.host.value_or("-"));
      table += padded(t.base_median, 14) + padded(t.cand_median, 14) + padded(t.ratio, 8) +
               padded(t.repeats, 10) + padded(t.p_value, 9) + padded(t.prob_faster, 11) + "  " +
               t.verdict + (r.failure.empty() ? "" : " (" + shown(r.failure) + ")") + "\n";
    }
    if (table.empty()) {
      out += "  no step matches the base's (by copies and fill)\n";
      continue;
    }
    // These widths must match those of the row cells above.
    std::string header = padded("copies", 6) + padded("fill", 8);
    if (hosts) header += "  host";
    header += padded("base MFLOPS", 14) + padded("cand MFLOPS", 14) + padded("ratio", 8) +
              padded("repeats", 10) + padded("p", 9) + padded("P(faster)", 11) + "  verdict\n";
    out += header + table;
  }
  char alpha[64];
  std::snprintf(alpha, sizeof alpha, "%g", c.alpha);
  out += std::string("\nmedians of the repeat sums; p: exact two-sided Mann-Whitney U test, ") +
         "alpha " + alpha + "; P(faster): chance a candidate repeat beats a base repeat\n";
  return out;
}
