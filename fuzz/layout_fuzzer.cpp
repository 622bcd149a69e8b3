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

// Reads the items back from the lines, left to right.
class reader {
 public:
  explicit reader(const std::vector<std::string>& lines) : lines_(lines) {}

  void number(const std::string& field) {
    if (col_ + field.size() > line_limit) next_line();
    expect(field);
    after_text_ = false;
  }

  void text(const std::string& t) {
    const bool blank = col_ == 0 || !after_text_;
    const std::size_t need = (blank ? 1 : 0) + t.size();
    if (col_ + need <= line_limit) {
      if (blank) expect(" ");
      expect(t);
    } else {
      if (col_ > 0) next_line();
      // On a line of its own: a leading blank, then the text in pieces that
      // fill each line to the limit, every further line starting with a blank.
      expect(" ");
      std::size_t at = 0;
      while (true) {
        const std::size_t piece = std::min(t.size() - at, line_limit - col_);
        expect(t.substr(at, piece));
        at += piece;
        if (at == t.size()) break;
        next_line();
        expect(" ");
      }
    }
    after_text_ = true;
  }

  void finish() {
    require(line_ + 1 == lines_.size(), "lines left over after the last item");
    require(lines_[line_].size() == col_, "columns left over after the last item");
  }

 private:
  void expect(const std::string& s) {
    require(line_ < lines_.size(), "an item is missing");
    require(
        col_ + s.size() <= lines_[line_].size() && lines_[line_].compare(col_, s.size(), s) == 0,
        "an item is not where the rules put it");
    col_ += s.size();
  }

  void next_line() {
    require(line_ < lines_.size() && lines_[line_].size() == col_,
            "a line ends before the item that did not fit");
    ++line_;
    col_ = 0;
    after_text_ = false;
  }

  const std::vector<std::string>& lines_;
  std::size_t line_ = 0;
  std::size_t col_ = 0;
  bool after_text_ = false;
};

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

  reader r(lines);
  for (const ReportItem& item : items) {
    if (const auto* t = std::get_if<std::string_view>(&item)) {
      r.text(std::string(*t));
    } else if (const auto* v = std::get_if<int32_t>(&item)) {
      r.number(format_int_field(*v));
    } else {
      r.number(format_real_field(std::get<float>(item)));
    }
  }
  r.finish();
  return 0;
}
