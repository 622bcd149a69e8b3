// --collect files of the kinds only POSIX systems have: none may block, be
// read or fill memory.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "collect/collect_file.hpp"
#include "run/files.hpp"
#include "scratch_dir.hpp"

namespace fs = std::filesystem;

namespace {

TEST(CollectFile, FifosDevicesAndHugeFilesAreRefusedUnread) {
  const fs::path dir = fs::temp_directory_path() / "rate_collect_file_posix";
  fs::remove_all(dir);
  fs::create_directories(dir);
  const std::string fifo = (dir / "fifo").string();
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const std::string sparse = (dir / "sparse").string();
  const int fd = ::open(sparse.c_str(), O_WRONLY | O_CREAT, 0600);
  ASSERT_GE(fd, 0);
  // 1 TiB of nothing, which most file systems store in no block at all.
  const bool grown = ::ftruncate(fd, off_t{1} << 40) == 0;
  ::close(fd);
  const struct {
    std::string path;
    const char* error;
  } cases[] = {
      // No writer: opening it for reading would wait for one.
      {fifo, "is a FIFO, not a regular file"},
      {"/dev/zero", "is a character device, not a regular file"},
      {sparse, "is 1 TiB, more than the 64 MiB a report or JSON file can be"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    if (c.path == sparse && !grown) continue;
    const collect_file f = read_collect_file(c.path);
    EXPECT_EQ(f.error, c.error);
    EXPECT_FALSE(f.bytes);
  }
  fs::remove_all(dir);
}

// A file read tells which file it is, however it is named: the same file
// by another path or a link is the same, a copy with the same bytes is not.
TEST(CollectFile, AFileReadTellsWhichFileItIs) {
  scratch s;
  ASSERT_FALSE(write_file(s.path("r1.txt"), "0123456789"));
  ASSERT_FALSE(write_file(s.path("copy.txt"), "0123456789"));
  std::filesystem::create_symlink(s.path("r1.txt"), s.path("r2.txt"));
  const collect_file a = read_collect_file(s.path("r1.txt"));
  const collect_file b = read_collect_file(s.path("r2.txt"));
  const collect_file c = read_collect_file(s.dir.string() + "/./r1.txt");
  const collect_file d = read_collect_file(s.path("copy.txt"));
  ASSERT_TRUE(a.bytes && b.bytes && c.bytes && d.bytes);
  EXPECT_TRUE(a.volume || a.index);
  EXPECT_TRUE(a.volume == b.volume && a.index == b.index);
  EXPECT_TRUE(a.volume == c.volume && a.index == c.index);
  EXPECT_FALSE(a.volume == d.volume && a.index == d.index);
}

}  // namespace
