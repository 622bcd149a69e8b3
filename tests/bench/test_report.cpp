#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <string>

#include "bench/records.hpp"
#include "bench/report.hpp"

namespace {

struct RealCase {
  float x;
  const char* field;
};

float from_bits(uint32_t bits) { return std::bit_cast<float>(bits); }

TEST(RealField, WorkedExamples) {
  const RealCase cases[] = {
      {0.0f, "  0.0000000E+00"},
      {-0.0f, "  0.0000000E+00"},
      {1.0f, "   1.000000    "},
      {82.84f, "   82.84000    "},
      {123.4567f, "   123.4567    "},
      {0.8f, "  0.8000000    "},
      {0.1f, "  0.1000000    "},
      {std::nextafter(0.1f, 0.0f), "  9.9999994E-02"},
      {0.0034f, "  3.4000000E-03"},
      {1.0e-10f, "  1.0000000E-10"},
      {1234567.0f, "   1234567.    "},
      {9999999.0f, "   9999999.    "},
      {10000000.0f, "  1.0000000E+07"},
      {12345678.0f, "  1.2345678E+07"},
      {1048576.5f, "   1048576.    "},
      {1048577.5f, "   1048578.    "},
      {std::nextafter(1.0f, 0.0f), "  0.9999999    "},
      {-5.5f, "  -5.500000    "},
      {-0.5f, " -0.5000000    "},
      {-82.84f, "  -82.84000    "},
      {-0.001f, " -1.0000000E-03"},
      {std::numeric_limits<float>::max(), "  3.4028235E+38"},
      {std::numeric_limits<float>::denorm_min(), "  1.4012985E-45"},
      {std::numeric_limits<float>::infinity(), " Infinity      "},
      {-std::numeric_limits<float>::infinity(), " -Infinity     "},
      {std::numeric_limits<float>::quiet_NaN(), " NaN           "},
      // Beyond the worked examples: a negative NaN with a payload, the
      // largest value below 10 (no carry into two integer digits), the edge
      // of fixed form with a sign, and the residual of the printed records.
      {from_bits(0xFFC01234u), " NaN           "},
      {std::nextafter(10.0f, 0.0f), "   9.999999    "},
      {-9999999.0f, "  -9999999.    "},
      {-10000000.0f, " -1.0000000E+07"},
      {0.0012345678f, "  1.2345678E-03"},
      {std::numeric_limits<float>::min(), "  1.1754944E-38"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::bit_cast<uint32_t>(c.x));
    EXPECT_EQ(format_real_field(c.x), c.field);
  }
}

TEST(IntField, Examples) {
  const std::pair<int32_t, const char*> cases[] = {
      {0, "           0"},          {129, "         129"},       {-1, "          -1"},
      {2147483647, "  2147483647"}, {INT32_MIN, " -2147483648"},
  };
  for (const auto& [value, field] : cases) EXPECT_EQ(format_int_field(value), field) << value;
}

// The report with the example values; every record fits one line.
TEST(Records, AsPrinted) {
  const ReportValues v{128, 64, 64, 520, 123.4567f, 0.3456789f, 0.0012345678f, 1.490303f};
  const char* lines[report_records] = {
      "  mimax=         129  mjmax=          65  mkmax=          65",
      "  imax=         128  jmax=          64  kmax=          64",
      "  Start rehearsal measurement process.",
      "  Measure the performance in 3 times.",
      "   MFLOPS:   123.4567       time(s):  0.3456789      1.2345678E-03",
      " Now, start the actual measurement process.",
      " The loop will be excuted in         520  times.",
      " This will take about one minute.",
      " Wait for a while.",
      "  Loop executed for          520  times",
      "  Gosa :  1.2345678E-03",
      "  MFLOPS:   123.4567       time(s):  0.3456789    ",
      "  Score based on Pentium III 600MHz :   1.490303    ",
  };
  for (int n = 1; n <= report_records; ++n) {
    const auto out = layout_record(report_record(n, v));
    ASSERT_EQ(out.size(), 1u) << "record " << n;
    EXPECT_EQ(out[0], lines[n - 1]) << "record " << n;
  }
  EXPECT_EQ(layout_record(report_record(1, v))[0].size(), 60u);
  EXPECT_EQ(layout_record(report_record(5, v))[0].size(), 66u);
}

TEST(Records, ExtremeValues) {
  const float inf = std::numeric_limits<float>::infinity();
  const ReportValues v{128, 64, 64, INT32_MIN, inf, 0.0f, -0.0f, -inf};
  EXPECT_EQ(layout_record(report_record(7, v))[0],
            " The loop will be excuted in -2147483648  times.");
  EXPECT_EQ(layout_record(report_record(11, v))[0], "  Gosa :  0.0000000E+00");
  EXPECT_EQ(layout_record(report_record(12, v))[0],
            "  MFLOPS: Infinity         time(s):  0.0000000E+00");
  EXPECT_EQ(layout_record(report_record(13, v))[0],
            "  Score based on Pentium III 600MHz : -Infinity     ");
}

TEST(Layout, TextAndNumberSpacing) {
  // Consecutive texts join; a text after a number gets one blank; numbers
  // touch the text before them and each other.
  const std::vector<ReportItem> items = {"a", "b", int32_t{1}, "c", 1.0f, 2.0f};
  const auto out = layout_record(items);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0], " ab           1 c   1.000000       2.000000    ");
  EXPECT_EQ(layout_record({}), std::vector<std::string>{""});
}

TEST(Layout, LineLimit) {
  const std::string t79(79, 'x');
  const std::string t200(200, 'y');
  struct Case {
    const char* name;
    std::vector<ReportItem> items;
    std::vector<std::string> lines;
  };
  const Case cases[] = {
      {"exactly 80 columns stay on one line", {t79}, {" " + t79}},
      {"a number that does not fit starts the next line directly",
       {std::string_view(t79.data(), 70), int32_t{7}},
       {" " + t79.substr(0, 70), "           7"}},
      {"a text after a number on a full line starts a new line with its blank",
       {std::string_view(t79.data(), 67), int32_t{5}, "z"},
       {" " + t79.substr(0, 67) + "           5", " z"}},
      {"an empty text after a number that ends the line adds nothing",
       {std::string_view(t79.data(), 67), int32_t{5}, ""},
       {" " + t79.substr(0, 67) + "           5"}},
      {"a joined text that does not fit moves whole to the next line",
       {std::string_view(t79.data(), 75), "abcdef"},
       {" " + t79.substr(0, 75), " abcdef"}},
      {"a text longer than a line fills lines of 80 and continues after a blank",
       {t200},
       {" " + t200.substr(0, 79), " " + t200.substr(79, 79), " " + t200.substr(158)}},
      {"a long text after a number starts on a fresh line",
       {int32_t{1}, t200},
       {"           1", " " + t200.substr(0, 79), " " + t200.substr(79, 79),
        " " + t200.substr(158)}},
  };
  for (const auto& c : cases) {
    const auto out = layout_record(c.items);
    EXPECT_EQ(out, c.lines) << c.name;
    for (const auto& line : out) EXPECT_LE(line.size(), line_limit) << c.name;
  }
}

}  // namespace

// The places field_places gives hold the fields layout_record writes, on
// every record and where a number moves to the next line.
TEST(Layout, FieldPlacesHoldTheFields) {
  const ReportValues v{128, 64, 64, 2712, 27149.12f, 60.12345f, 1.2345678e-3f, 327.73f};
  std::vector<std::vector<ReportItem>> records;
  for (int n = 1; n <= report_records; ++n) records.push_back(report_record(n, v));
  const std::string t70(70, 'x');
  records.push_back({std::string_view(t70), int32_t{7}, 2.5f});
  for (const auto& items : records) {
    const std::vector<std::string> lines = layout_record(items);
    std::vector<std::string> fields;
    for (const ReportItem& item : items) {
      if (const auto* i = std::get_if<int32_t>(&item)) fields.push_back(format_int_field(*i));
      if (const auto* f = std::get_if<float>(&item)) fields.push_back(format_real_field(*f));
    }
    const std::vector<FieldPlace> places = field_places(items);
    ASSERT_EQ(places.size(), fields.size());
    for (std::size_t k = 0; k < places.size(); ++k) {
      const FieldPlace& p = places[k];
      ASSERT_LT(p.line, lines.size());
      EXPECT_EQ(lines[p.line].substr(p.column, p.width), fields[k]) << lines[p.line];
      EXPECT_EQ(p.width, p.integer ? int_field_width : real_field_width);
    }
  }
}
