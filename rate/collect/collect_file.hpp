#pragma once
#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// Above any report (about 1 KB) or rate run's JSON (a few hundred bytes a
// copy: a node of 256 CPUs run at every count from 1 to 256 writes about
// 8 MiB): a --collect file beyond it is refused unread.
constexpr std::uint64_t collect_file_limit = std::uint64_t{64} << 20;

// A --collect file's bytes, or the one-line reason it is not read: missing or
// unreadable, not a regular file (a directory, a FIFO, a device), or larger
// than limit. The kind and size are those of the file opened, checked before
// a byte is read, and no more than limit bytes are read whatever it does
// meanwhile; opening it never waits for a writer.
struct collect_file {
  std::optional<std::string> bytes;
  std::string error;  // "is a directory", "is 80 GiB, ...": follows the name
  // Which file was read (file_read.hpp's volume and index; 0, 0 unknown):
  // one file given twice, by two names or a link, is told by it.
  std::uint64_t volume = 0;
  std::uint64_t index = 0;
};

collect_file read_collect_file(const std::string& path, std::uint64_t limit = collect_file_limit);

// The reason read_collect_file would refuse the file, asked of its name
// without opening it (by its kind and size as the system says), so that all
// of a command line's files can be checked before any is read; none when it
// may be read. Windows tells a pipe or a device only once it is opened.
std::optional<std::string> collect_file_refused(const std::string& path,
                                                std::uint64_t limit = collect_file_limit);

// Which file a name is, by identity (read_collect_file's volume and index),
// asked without reading it; none when it does not exist or the system cannot
// say. Two names of one file (./a.json and a.json, a link, a hard link) have
// one identity.
struct file_identity {
  std::uint64_t volume = 0;
  std::uint64_t index = 0;
  auto operator<=>(const file_identity&) const = default;
};
std::optional<file_identity> identity_of(const std::string& path);

// "64 MiB", "1.5 GiB", "900 bytes": a size as the messages give it.
std::string size_text(std::uint64_t bytes);
