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

// The 12-column integer field.
std::string format_int_field(int32_t value);

// The 15-column real field: 7 significant digits in fixed form for
// 0.1 <= |x| < 1e7, otherwise 8 in exponent form.
std::string format_real_field(float x);

// Lays out one record's items as lines of at most line_limit columns,
// without terminators. A record longer than a line becomes several.
std::vector<std::string> layout_record(const std::vector<ReportItem>& items);

// Lays out the record and writes each of its lines with CR LF to standard
// output, one write per line.
void write_record(const std::vector<ReportItem>& items);
