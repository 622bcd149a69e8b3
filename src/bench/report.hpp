#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

// One item of a report record: a text, an integer or a single-precision real.
using ReportItem = std::variant<std::string_view, int32_t, float>;

// Columns of a line, the terminator not counted.
constexpr std::size_t line_limit = 80;

constexpr std::size_t int_field_width = 12;
constexpr std::size_t real_field_width = 15;

// The integer field, right-justified.
std::string format_int_field(int32_t value);

// The real field: 7 significant digits in fixed form for 0.1 <= |x| < 1e7,
// otherwise 8 in exponent form.
std::string format_real_field(float x);

// Lays out one record's items as lines of at most line_limit columns,
// without terminators. A record longer than a line becomes several.
std::vector<std::string> layout_record(const std::vector<ReportItem>& items);

// Where layout_record places a number of a record: its line, its first
// column (from 0) and its width. Fields have fixed widths and the blank
// before a text depends only on what precedes it, so the places do not
// depend on the values.
struct FieldPlace {
  std::size_t line;
  std::size_t column;
  std::size_t width;
  bool integer;
};
std::vector<FieldPlace> field_places(const std::vector<ReportItem>& items);

// Lays out the record and writes each of its lines with CR LF to standard
// output, one write per line.
void write_record(const std::vector<ReportItem>& items);
