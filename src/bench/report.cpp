#include "bench/report.hpp"

#include <charconv>
#include <cmath>
#include <cstdlib>

#include "runtime/output.hpp"

namespace {
constexpr std::size_t fixed_width = 11;

std::string right_justify(std::string_view text, std::size_t width) {
  std::string field(width > text.size() ? width - text.size() : 0, ' ');
  field += text;
  return field;
}

// Digits of |x| before the decimal point (0 for |x| < 1); |x| < 1e7.
int integer_digits(float a) {
  int n = 0;
  for (float bound = 1.0f; n < 7 && a >= bound; bound *= 10.0f) ++n;
  return n;
}
}  // namespace

std::string format_int_field(int32_t value) {
  char buf[16];
  auto res = std::to_chars(buf, buf + sizeof buf, value);
  return right_justify(std::string_view(buf, static_cast<std::size_t>(res.ptr - buf)),
                       int_field_width);
}

std::string format_real_field(float x) {
  if (std::isnan(x)) return " NaN           ";
  if (std::isinf(x)) return x > 0 ? " Infinity      " : " -Infinity     ";
  if (x == 0.0f) return "  0.0000000E+00";

  // to_chars rounds the exact binary value to the requested digits, ties to
  // even, which is the rounding the report prescribes.
  const float a = std::fabs(x);
  char buf[64];
  buf[0] = '-';
  char* const first = buf + 1;
  if (a >= 0.1f && a < 1.0e7f) {
    const int n = integer_digits(a);
    auto res = std::to_chars(first, buf + sizeof buf, a, std::chars_format::fixed, 7 - n);
    char* end = res.ptr;
    if (n == 7) *end++ = '.';
    const char* start = x < 0 ? buf : first;
    return right_justify(std::string_view(start, static_cast<std::size_t>(end - start)),
                         fixed_width) +
           "    ";
  }
  auto res = std::to_chars(first, buf + sizeof buf, a, std::chars_format::scientific, 7);
  for (char* c = first; c != res.ptr; ++c)
    if (*c == 'e') *c = 'E';
  const char* start = x < 0 ? buf : first;
  return right_justify(std::string_view(start, static_cast<std::size_t>(res.ptr - start)),
                       real_field_width);
}

namespace {

// The one layout of a record, telling placed where each number goes.
template <class on_field>
std::vector<std::string> lay_out(const std::vector<ReportItem>& items, on_field placed) {
  std::vector<std::string> lines;
  std::string line;
  bool after_text = false;  // the item placed last on this line was a text

  auto new_line = [&] {
    lines.push_back(std::move(line));
    line.clear();
    after_text = false;
  };
  auto place_field = [&](const std::string& field, bool integer) {
    if (!line.empty() && line.size() + field.size() > line_limit) new_line();
    placed(FieldPlace{lines.size(), line.size(), field.size(), integer});
    line += field;
    after_text = false;
  };

  for (const ReportItem& item : items) {
    if (const auto* text = std::get_if<std::string_view>(&item)) {
      // The blank after a number is placed only where a column is free.
      bool blank = line.empty() || (!after_text && line.size() < line_limit);
      const std::size_t need = (blank ? 1 : 0) + text->size();
      if (!line.empty() && line.size() + need > line_limit) {
        new_line();
        blank = true;
      }
      if (blank) line += ' ';
      for (char c : *text) {
        if (line.size() == line_limit) {
          // A text longer than a line continues on the next, after one blank.
          new_line();
          line += ' ';
        }
        line += c;
      }
      after_text = true;
    } else if (const auto* value = std::get_if<int32_t>(&item)) {
      place_field(format_int_field(*value), true);
    } else {
      place_field(format_real_field(std::get<float>(item)), false);
    }
  }
  lines.push_back(std::move(line));
  return lines;
}

}  // namespace

std::vector<std::string> layout_record(const std::vector<ReportItem>& items) {
  return lay_out(items, [](const FieldPlace&) {});
}

std::vector<FieldPlace> field_places(const std::vector<ReportItem>& items) {
  std::vector<FieldPlace> places;
  lay_out(items, [&](const FieldPlace& p) { places.push_back(p); });
  return places;
}

void write_record(const std::vector<ReportItem>& items) {
  for (std::string& line : layout_record(items)) {
    line += "\r\n";
    write_raw(line.data(), line.size());
  }
}
