// --collect files refused before they are read, or read whole, and sizes as
// the messages give them.
#include <gtest/gtest.h>

#include <cstdint>

#include "collect/collect_file.hpp"
#include "run/files.hpp"
#include "scratch_dir.hpp"

namespace {

// Files refused before they are read, or read whole; the kinds only POSIX
// systems have are in test_collect_file_posix.cpp.
TEST(CollectFile, OnlyRegularFilesWithinTheLimitAreRead) {
  scratch s;
  ASSERT_FALSE(write_file(s.path("ten"), "0123456789"));
  ASSERT_FALSE(write_file(s.path("empty"), ""));
  const struct {
    std::string path;
    std::uint64_t limit;
    const char* error;  // its start; empty: read
  } cases[] = {
      {s.path("missing"), collect_file_limit, "cannot be read: "},
      {s.dir.string(), collect_file_limit, "is a directory, not a regular file"},
      {s.path("ten"), 9, "is 10 bytes, more than the 9 bytes a report or JSON file can be"},
      {s.path("ten"), 10, ""},
      {s.path("empty"), collect_file_limit, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    const collect_file f = read_collect_file(c.path, c.limit);
    EXPECT_EQ(f.error.substr(0, std::string(c.error).size()), c.error) << f.error;
    EXPECT_EQ(f.error.empty(), !*c.error) << f.error;
    EXPECT_EQ(bool(f.bytes), !*c.error);
    if (f.bytes) {
      EXPECT_EQ(*f.bytes, *read_file(c.path));
    }
  }
}

TEST(CollectFile, SizesAsTheMessagesGiveThem) {
  const struct {
    std::uint64_t bytes;
    const char* text;
  } cases[] = {{0, "0 bytes"},        {1023, "1023 bytes"},
               {1024, "1 KiB"},       {1536, "1.5 KiB"},
               {64u << 20, "64 MiB"}, {(std::uint64_t{1} << 40) + 1, "1.0 TiB"},
               {UINT64_MAX, "16 EiB"}};
  for (const auto& c : cases) EXPECT_EQ(size_text(c.bytes), c.text) << c.bytes;
}

}  // namespace
