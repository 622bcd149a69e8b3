// Fuzzes the record layout with random sequences of text, integer and real
// items and checks the written lines against the layout rules: every line at
// most 80 columns and ended by CR LF in a write of its own, and every item
// found again, in order, where the rules put it.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/report.hpp"
#include "capture.hpp"

namespace {

void require(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "layout property violated: %s\n", what);
    std::abort();
  }
}

// Where reading the items back from the lines, left to right, has got to.
struct Cursor {
  const std::vector<std::string>& lines;
  std::size_t line = 0;
  std::size_t col = 0;
  bool after_text = false;  // the item read last on this line was a text
};

void expect(Cursor& at, const std::string& s) {
  require(at.line < at.lines.size(), "an item is missing");
  const std::string& l = at.lines[at.line];
  require(at.col + s.size() <= l.size() && l.compare(at.col, s.size(), s) == 0,
          "an item is not where the rules put it");
  at.col += s.size();
}

void next_line(Cursor& at) {
  require(at.line < at.lines.size() && at.lines[at.line].size() == at.col,
          "a line ends before the item that did not fit");
  ++at.line;
  at.col = 0;
  at.after_text = false;
}

void read_number(Cursor& at, const std::string& field) {
  if (at.col + field.size() > line_limit) next_line(at);
  expect(at, field);
  at.after_text = false;
}

void read_text(Cursor& at, const std::string& t) {
  // The blank after a number only where a column is still free.
  const bool blank = at.col == 0 || (!at.after_text && at.col < line_limit);
  const std::size_t need = (blank ? 1 : 0) + t.size();
  if (at.col + need <= line_limit) {
    if (blank) expect(at, " ");
    expect(at, t);
  } else {
    if (at.col > 0) next_line(at);
    // On a line of its own: a leading blank, then the text in pieces that
    // fill each line to the limit, every further line starting with a blank.
    expect(at, " ");
    std::size_t done = 0;
    while (true) {
      const std::size_t piece = std::min(t.size() - done, line_limit - at.col);
      expect(at, t.substr(done, piece));
      done += piece;
      if (done == t.size()) break;
      next_line(at);
      expect(at, " ");
    }
  }
  at.after_text = true;
}

void read_end(const Cursor& at) {
  require(at.line + 1 == at.lines.size(), "lines left over after the last item");
  require(at.lines[at.line].size() == at.col, "columns left over after the last item");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);
  std::vector<std::string> texts;  // owns what the text items view
  texts.reserve(size);
  std::vector<ReportItem> items;
  while (in.remaining_bytes() > 0) {
    switch (in.ConsumeIntegralInRange<int>(0, 2)) {
      case 0: {
        // Printable characters, blanks included, up to two and a half lines.
        std::string t = in.ConsumeBytesAsString(in.ConsumeIntegralInRange<std::size_t>(0, 200));
        for (char& c : t) c = static_cast<char>(' ' + static_cast<unsigned char>(c) % 95);
        texts.push_back(std::move(t));
        items.emplace_back(std::string_view(texts.back()));
        break;
      }
      case 1:
        items.emplace_back(in.ConsumeIntegral<int32_t>());
        break;
      default:
        items.emplace_back(std::bit_cast<float>(in.ConsumeIntegral<uint32_t>()));
        break;
    }
  }

  captured_writes().clear();
  write_record(items);
  std::vector<std::string> lines;
  for (const std::string& w : captured_writes()) {
    require(w.size() >= 2 && w.compare(w.size() - 2, 2, "\r\n") == 0,
            "a write is not one line ended by CR LF");
    std::string line = w.substr(0, w.size() - 2);
    require(line.find_first_of("\r\n") == std::string::npos, "a line holds a CR or LF");
    require(line.size() <= line_limit, "a line is longer than 80 columns");
    lines.push_back(std::move(line));
  }
  require(!lines.empty(), "a record wrote nothing");
  require(lines == layout_record(items), "the written lines differ from the layout");

  Cursor at{lines};
  for (const ReportItem& item : items) {
    if (const auto* t = std::get_if<std::string_view>(&item)) {
      read_text(at, std::string(*t));
    } else if (const auto* v = std::get_if<int32_t>(&item)) {
      read_number(at, format_int_field(*v));
    } else {
      read_number(at, format_real_field(std::get<float>(item)));
    }
  }
  read_end(at);
  return 0;
}
