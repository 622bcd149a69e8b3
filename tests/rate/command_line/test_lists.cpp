/*
 * Runs the list parsers for copy counts and CPU numbers, and the formatter for CPU lists, over
 * tables of texts. Both parsers return a variant holding either the numbers or one error message,
 * and check() tests whichever side a case expects. The last test feeds the formatter's text back
 * to the CPU parser.
 */
#include <gtest/gtest.h>

#include "command_line/lists.hpp"

namespace {

struct list_case {
  const char* text;
  std::vector<int> list;  // empty: an error is expected
  const char* error = "";
};

template <class Parse>
void check(const list_case& c, Parse parse) {
  const auto r = parse(c.text);
  if (c.list.empty()) {
    // Stops this case before std::get, which would throw if the parser had accepted the text.
    ASSERT_TRUE(std::holds_alternative<std::string>(r)) << '"' << c.text << '"';
    const std::string& e = std::get<std::string>(r);
    EXPECT_NE(e.find(c.error), std::string::npos) << '"' << c.text << "\": " << e;
    EXPECT_EQ(e.find('\n'), std::string::npos) << e;
  } else {
    ASSERT_TRUE(std::holds_alternative<std::vector<int>>(r))
        << '"' << c.text << "\": " << std::get<std::string>(r);
    EXPECT_EQ(std::get<std::vector<int>>(r), c.list) << '"' << c.text << '"';
  }
}

TEST(Lists, CopyCounts) {
  const list_case cases[] = {
      {"1", {1}},
      {"1,2,4,8,15", {1, 2, 4, 8, 15}},
      {"8,1,8", {8, 1, 8}},  // the order given, repeats kept
      {"all", {15}},
      {"1,all", {1, 15}},
      {"0", {}, "\"0\" is not a copy count"},
      {"-1", {}, "\"-1\""},
      {"two", {}, "\"two\""},
      {"", {}, "\"\""},
      {"1,", {}, "\"\""},
      {",1", {}, "\"\""},
      {"1,,2", {}, "\"\""},
      {"1.5", {}, "\"1.5\""},
      {"+2", {}, "\"+2\""},
      {" 2", {}, "\" 2\""},
      {"ALL", {}, "\"ALL\""},
      {"99999999999", {}, "\"99999999999\" is more copies than any machine runs"},
      {"010", {10}, ""},
  };
  // 15 is what "all" turns into, so "1,all" gives {1, 15}.
  for (const list_case& c : cases) check(c, [](std::string_view t) { return parse_copies(t, 15); });
}

TEST(Lists, Cpus) {
  const list_case cases[] = {
      {"0-3,8", {0, 1, 2, 3, 8}},
      {"8,0-1", {8, 0, 1}},
      {"5", {5}},
      {"3-3", {3}},
      {"65535", {65535}},
      {"3-1", {}, "runs backwards"},
      {"1,1", {}, "CPU 1 is listed twice"},
      {"0-3,2", {}, "CPU 2 is listed twice"},
      {"65536", {}, "above 65535"},
      {"0-99999999999", {}, "\"0-99999999999\""},
      {"", {}, "\"\""},
      {"a", {}, "\"a\""},
      {"1-", {}, "\"1-\""},
      {"-1", {}, "\"-1\""},
      {"1-2-3", {}, "\"1-2-3\""},
      {"0,", {}, "\"\""},
  };
  for (const list_case& c : cases) check(c, [](std::string_view t) { return option_cpus(t); });
}

// Three or more consecutive CPUs become a range while two stay separate, so {0, 1} is "0,1" but
// {8, 0, 1, 2} is "8,0-2".
TEST(Lists, FormatCpusIsReadBackTheSame) {
  const std::pair<std::vector<int>, const char*> cases[] = {
      {{0, 1, 2, 3, 8}, "0-3,8"},        {{0, 1}, "0,1"}, {{8, 0, 1, 2}, "8,0-2"}, {{4}, "4"},
      {{0, 2, 3, 4, 6, 7}, "0,2-4,6,7"}, {{}, ""},
  };
  for (const auto& [cpus, text] : cases) {
    EXPECT_EQ(format_cpus(cpus), text);
    // No CPUs format as "", which option_cpus refuses, so that case cannot make the round trip.
    if (!cpus.empty()) {
      EXPECT_EQ(std::get<std::vector<int>>(option_cpus(text)), cpus) << text;
    }
  }
}

}  // namespace
