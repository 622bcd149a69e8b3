/*
 * Checks that names of any content or length can be printed without breaking a table or sending
 * control bytes to the terminal. shown_name and cut_text are first tried alone on control bytes,
 * malformed UTF-8 and multibyte characters. The same kinds of name then go through nodes_table,
 * collect_table and verdicts_text as host and file names. For the node tables, node builds a
 * summarized node of one copy and all_of pools the copies into the step that judge_nodes and
 * nodes_table take beside the nodes.
 */
#include <gtest/gtest.h>

#include <string>

#include "output/names.hpp"
#include "output/table.hpp"
#include "output/verdicts_text.hpp"
#include "results/summary.hpp"
#include "verdicts/judge.hpp"

namespace {

// The doubled backslashes in the expected texts are literal ones: the single byte 0x1b must come
// out as four visible characters, a newline as two. A character that is refused has each of its
// bytes escaped.
TEST(ShownNames, ControlsAndReorderingMarksAreEscaped) {
  const struct {
    // Two literals below need care: "31m" is split off because a hex escape would take in its
    // digits, and the name with a zero byte is given its length because a plain literal would end
    // there.
    std::string name, shown;
  } cases[] = {
      {"node-7.example.org", "node-7.example.org"},
      {"caf\xc3\xa9 \xe2\x82\xac", "caf\xc3\xa9 \xe2\x82\xac"},  // UTF-8 stays as it is
      {"a\nb\rc\td", "a\\nb\\rc\\td"},
      {"\x1b[2J\x1b]0;title\x07", "\\x1b[2J\\x1b]0;title\\x07"},
      {"del\x7f", "del\\x7f"},
      {"c1 \xc2\x9b"
       "31m",
       "c1 \\xc2\\x9b31m"},                                         // CSI as one C1 character
      {"evil\xe2\x80\xaegpj.json", "evil\\xe2\\x80\\xaegpj.json"},  // right-to-left override
      {"cut \xc3", "cut \\xc3"},
      {"overlong \xc0\xaf", "overlong \\xc0\\xaf"},
      {"surrogate \xed\xa0\x80", "surrogate \\xed\\xa0\\x80"},
      {std::string("nul\0x", 5), "nul\\x00x"},
  };
  for (const auto& c : cases) EXPECT_EQ(shown_name(c.name), c.shown) << c.shown;
}

// A node of one copy at rate on CPU 0.
node_result node(const std::string& host, double rate) {
  copy_result r;
  r.cpu = 0;
  r.read = true;
  r.ok = true;
  r.values.mflops = rate;
  node_result n;
  n.host = host;
  n.file = host + ".json";
  n.result.copies = {r};
  n.result.summary = summarize(n.result.copies, std::nullopt, overlaps::unmeasured);
  return n;
}

// Summarizes the pooled copies afresh, as a median cannot be had from the nodes' medians.
step_result all_of(const std::vector<node_result>& nodes) {
  step_result all;
  for (const node_result& n : nodes)
    all.copies.insert(all.copies.end(), n.result.copies.begin(), n.result.copies.end());
  all.summary = summarize(all.copies, std::nullopt, overlaps::unmeasured);
  return all;
}

// The limit counts characters, not bytes: three two-byte letters fit in 3. When text is cut, the
// ellipsis takes one of the places, so four letters become two and the mark.
TEST(ShownNames, ACutNameEndsBetweenCharacters) {
  const struct {
    std::string text;
    std::size_t most;
    std::string cut;
  } cases[] = {
      {"abc", 3, "abc"},
      {"abcd", 3, "ab\u2026"},
      {"\xc3\xa9\xc3\xa9\xc3\xa9", 3, "\xc3\xa9\xc3\xa9\xc3\xa9"},
      {"\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9", 3, "\xc3\xa9\xc3\xa9\u2026"},
      {"\xf0\x9f\x96\xa5x\xff\xffy", 3, "\xf0\x9f\x96\xa5x\u2026"},
      {"", 3, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(cut_text(c.text, c.most), c.cut) << c.text;
}

TEST(TableNames, RowsHoldNamesOfAnyLength) {
  // 440 characters, as a file or host name can be: the row keeps its figures.
  const std::string host(440, 'h');
  const std::vector<node_result> nodes{node(host, 1234.5), node("short", 2000.25)};
  const step_result all = all_of(nodes);
  const std::string table = nodes_table(nodes, all, judge_nodes(nodes, all, {}));
  // The full name followed by the column gap shows that it was not cut.
  const std::size_t row = table.find(host + "  ");
  ASSERT_NE(row, std::string::npos) << table;
  const std::string line = table.substr(row, table.find('\n', row) - row);
  EXPECT_NE(line.find("1234.5"), std::string::npos) << line;
  // The CPU comes after the figures, so finding it shows that the long name did not cost the row
  // its end.
  EXPECT_NE(line.find("  cpu 0"), std::string::npos) << line;

  step_result step;
  copy_result r;
  r.file = std::string(600, 'f') + ".txt";
  r.read = true;
  r.ok = true;
  r.values.mflops = 27149.12;
  r.values.sweeps = 2712;
  step.copies = {r};
  step.summary = summarize(step.copies, std::nullopt, overlaps::unmeasured);
  const std::string files = collect_table(step);
  // The rate must follow the 604-character name directly, still padded to its column's width.
  EXPECT_NE(files.find(*r.file + "      27149.12"), std::string::npos) << files;
}

TEST(TableNames, NamesReadFromFilesCannotReachTheTerminal) {
  // A host name that would clear the screen and forge a row of its own.
  const std::string forged = "x\x1b[2J\nfast-node      1  999999.0";
  const std::vector<node_result> nodes{node(forged, 1000), node("b", 1000.5)};
  const step_result all = all_of(nodes);
  // The same verdicts go to the table and to verdicts_text, so that their line counts can be set
  // against each other.
  const collect_verdicts verdicts = judge_nodes(nodes, all, {});
  const std::string table = nodes_table(nodes, all, verdicts);
  EXPECT_EQ(table.find('\x1b'), std::string::npos) << table;
  EXPECT_NE(table.find("x\\x1b[2J\\nfast-node"), std::string::npos) << table;
  // One line per node, the header, the total and the verdicts' (which name
  // the node escaped too): the forged row is not one.
  const std::string words = verdicts_text(verdicts);
  EXPECT_EQ(words.find('\x1b'), std::string::npos) << words;
  // The 4 lines are the header, two nodes and the total. A raw newline in the host's row would add
  // one to the table's side alone.
  EXPECT_EQ(std::count(table.begin(), table.end(), '\n'),
            4 + std::count(words.begin(), words.end(), '\n'))
      << table;

  step_result step;
  copy_result r;
  // The carriage return and cursor movement would overwrite lines already shown. No figures are
  // set, as only the name matters here.
  r.file = "report\r\x1b[1A.txt";
  step.copies = {r};
  step.summary = summarize(step.copies, std::nullopt, overlaps::unmeasured);
  const std::string files = collect_table(step);
  EXPECT_EQ(files.find_first_of("\r\x1b"), std::string::npos) << files;
  EXPECT_NE(files.find("report\\r\\x1b[1A.txt"), std::string::npos) << files;
}

}  // namespace
