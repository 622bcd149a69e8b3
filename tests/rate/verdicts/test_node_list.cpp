// Node lists as Slurm writes them, expanded, and the ones refused.
#include <gtest/gtest.h>

#include "verdicts/node_list.hpp"

namespace {

using names = std::vector<std::string>;

// Order and zero padding both count here: 01-03 keeps its two digits, while 8-11 grows from one
// digit to two. With two brackets the last varies fastest, so r1-n10 comes before r2-n09.
TEST(NodeList, ExpandsAsSlurmWritesThem) {
  const struct {
    const char* list;
    names want;
  } cases[] = {
      {"node07", {"node07"}},
      {"node[01-03,60]", {"node01", "node02", "node03", "node60"}},
      {"a,b[8-11]", {"a", "b8", "b9", "b10", "b11"}},
      {"r[1-2]-n[09-10]", {"r1-n09", "r1-n10", "r2-n09", "r2-n10"}},
      {"gpu[7]x.site", {"gpu7x.site"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.list);
    const auto got = expand_node_list(c.list);
    // The streamed std::get runs only when the assertion fails, when the variant holds the error
    // text.
    ASSERT_TRUE(std::holds_alternative<names>(got)) << std::get<std::string>(got);
    EXPECT_EQ(std::get<names>(got), c.want);
  }
}

// The bound applies to the product of the brackets: 1000 by 1000 makes 1000000 names, though each
// range alone would fit.
TEST(NodeList, RefusesWhatIsNoListAndWhatIsTooLong) {
  const struct {
    std::string list;
    std::string why;
  } cases[] = {
      {"node[01-", "unmatched bracket"},
      {"node]1[", "unmatched bracket"},
      {"node[3-1]", "not a number or a range"},
      {"node[a-b]", "not a number or a range"},
      {"node[1-2", "unmatched bracket"},
      {"a,,b", "an empty name"},
      {"a b", "a space or a control character"},
      {"a\nb", "a space or a control character"},
      {"node[1-100000000]", "names more than 100000"},
      {"a[1-1000]b[1-1000]", "names more than 100000"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.list);
    const auto got = expand_node_list(c.list);
    ASSERT_TRUE(std::holds_alternative<std::string>(got));
    // A substring match leaves the message free to say more than the reason.
    EXPECT_NE(std::get<std::string>(got).find(c.why), std::string::npos)
        << std::get<std::string>(got);
  }
  // The largest list taken: exactly the bound.
  const auto most = expand_node_list("n[1-100000]");
  ASSERT_TRUE(std::holds_alternative<names>(most));
  EXPECT_EQ(std::get<names>(most).size(), most_names);
}

TEST(NodeList, AFileOfListsWithComments) {
  // One text covers a comment line, two lists on a line, a CRLF ending, a blank line, indentation
  // and a trailing comment.
  const auto got = expand_node_file("# rack 1\nnode[01-02]  node05\r\n\n  gpu1 # the new one\n");
  ASSERT_TRUE(std::holds_alternative<names>(got));
  EXPECT_EQ(std::get<names>(got), (names{"node01", "node02", "node05", "gpu1"}));
  const auto bad = expand_node_file("a\nb[2-\n");
  ASSERT_TRUE(std::holds_alternative<std::string>(bad));
  // rfind from position 0 tests for a prefix; lines count from one.
  EXPECT_EQ(std::get<std::string>(bad).rfind("line 2: ", 0), 0u) << std::get<std::string>(bad);
  // Comments alone give an error, not an empty list.
  EXPECT_TRUE(std::holds_alternative<std::string>(expand_node_file("# nothing\n")));
}

}  // namespace
